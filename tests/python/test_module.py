"""The Python module against the command line and against itself: the same
numbers from the same data however they are handed over, and a ValueError
naming the problem for arrays that are not genotypes."""

import os
import subprocess
import threading
import time
import _thread

import numpy as np
import pytest

import tarnix

SOURCE = os.environ["TARNIX_SOURCE_DIR"]
TARNIX = os.environ["TARNIX_BIN"]
DEMO = os.path.join(SOURCE, "example", "demo")
I, M = 100, 2000


def run_cli(tmp_path, *args):
    r = subprocess.run([TARNIX, "--bfile", DEMO, "--threads", "2", *args], cwd=tmp_path,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout


def as_printed(matrix):
    """A matrix as the command line writes .Q and .P files."""
    return "".join(" ".join("%.6f" % v for v in row) + "\n" for row in matrix)


def decode_bed(prefix, n_samples, n_variants):
    """The .bed read without the module: samples x variants, copies of A2, -1 missing."""
    raw = np.fromfile(prefix + ".bed", dtype=np.uint8)
    assert list(raw[:3]) == [0x6C, 0x1B, 0x01]
    rows = raw[3:].reshape(n_variants, -1)
    codes = np.stack([(rows >> (2 * s)) & 3 for s in range(4)], axis=2).reshape(n_variants, -1)[:, :n_samples]
    return np.array([0, -1, 1, 2], dtype=np.int8)[codes].T.copy()


@pytest.fixture(scope="module")
def demo():
    return tarnix.read_bed(DEMO)


def test_records_are_the_fam_and_bim(demo):
    assert (demo.n_samples, demo.n_variants) == (I, M)
    fam = [line.split() for line in open(DEMO + ".fam")]
    bim = [line.split() for line in open(DEMO + ".bim")]
    assert list(demo.samples["iid"]) == [f[1] for f in fam]
    assert list(demo.samples["fid"]) == [f[0] for f in fam]
    assert list(demo.variants["id"]) == [b[1] for b in bim]
    assert list(demo.variants["pos"]) == [int(b[3]) for b in bim]
    assert list(demo.variants["a2"]) == [b[5] for b in bim]


def test_read_pgen_equals_the_bed_plink2_writes(tmp_path, demo):
    """A PLINK 2 set read with read_pgen() fits as its .bed does (A1 = ALT, A2 = REF)."""
    made = subprocess.run(["plink2", "--bfile", DEMO, "--make-pgen", "vzs", "--threads", "1", "--out",
                           str(tmp_path / "d")], capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    pg = tarnix.read_pgen(str(tmp_path / "d"))
    assert (pg.n_samples, pg.n_variants) == (I, M)
    assert list(pg.variants["a2"]) == list(demo.variants["a2"])
    a, b = tarnix.fit(pg, 2, threads=2, max_iter=5), tarnix.fit(demo, 2, threads=2, max_iter=5)
    assert np.array_equal(a.Q, b.Q) and np.array_equal(a.P, b.P)
    with pytest.raises(OSError, match="nowhere.psam"):
        tarnix.read_pgen(str(tmp_path / "nowhere"))


# (name, extra command-line flags, extra module arguments given the plain fit's P and the .pop labels)
CLI_CASES = [
    ("plain", [], lambda p, pops: {}),
    ("supervised", ["--supervised", "demo.pop"], lambda p, pops: {"supervised": pops}),
    ("projected", ["--project", "plain.3.P"], lambda p, pops: {"project_p": p}),
    ("random", ["--start", "random"], lambda p, pops: {"start": "random"}),
    ("no_pair_moves", ["--pair-moves", "0"], lambda p, pops: {"pair_moves": 0}),
]


def test_fits_equal_the_command_lines_files(tmp_path, demo):
    # Reference individuals: the first ten of each labelled population,
    # the rest estimated, as a .pop file gives them to the command line.
    labels = [line.split()[2] for line in open(DEMO + ".labels")]
    names = list(dict.fromkeys(labels))[:3]
    seen = {}
    pops = []
    for lab in labels:
        seen[lab] = seen.get(lab, 0) + 1
        pops.append(lab if lab in names and seen[lab] <= 10 else "-")
    (tmp_path / "demo.pop").write_text("".join(p + "\n" for p in pops))
    plain_p = None
    for name, flags, module_args in CLI_CASES:
        run_cli(tmp_path, "--K", "3", "--seed", "7", "--out", name, *flags)
        r = tarnix.fit(demo, 3, threads=2, seed=7, **module_args(plain_p, pops))
        assert r.Q.shape == (I, 3) and r.P.shape == (M, 3)
        assert as_printed(r.Q) == (tmp_path / (name + ".3.Q")).read_text(), name
        assert as_printed(r.P) == (tmp_path / (name + ".3.P")).read_text(), name
        log = (tmp_path / (name + ".3.log")).read_text()
        assert "%.6f" % r.loglik in log, name
        if name == "plain":
            plain_p = np.loadtxt(tmp_path / "plain.3.P")
            assert r.converged and r.iterations > 0
        if name == "supervised":
            assert r.populations == names
            fixed = [i for i, p in enumerate(pops) if p != "-"]
            assert np.all(r.Q[fixed].max(axis=1) > 0.999)


def test_arrays_equal_the_bed(demo):
    g = decode_bed(DEMO, I, M)
    assert (g == -1).any(), "the fixture should hold missing calls"
    ref = tarnix.fit(demo, 2, threads=2, max_iter=20)
    as_float = np.where(g < 0, np.nan, g).astype(np.float64)
    for data, kw in [(g, {}),
                     (np.asfortranarray(g), {}),
                     (g.T, {"orientation": "variants"}),
                     (as_float, {}),
                     (as_float.astype(np.float32), {}),
                     (tarnix.from_array(g.T.copy(), "variants"), {})]:
        r = tarnix.fit(data, 2, threads=2, max_iter=20, **kw)
        assert np.array_equal(r.Q, ref.Q) and np.array_equal(r.P, ref.P)
        assert r.loglik == ref.loglik


BAD_INPUTS = [
    (np.zeros((4, 5), dtype=np.int64), {}, "dtype int64"),
    (np.zeros((4, 5), dtype=bool), {}, "dtype bool"),
    (np.array([["0", "1"], ["1", "2"]]), {}, "dtype <U1"),
    (np.full((4, 5), 3, dtype=np.int8), {}, "value 3 of sample 0 at variant 0"),
    (np.full((4, 5), -2, dtype=np.int8), {}, "value -2"),
    (np.full((4, 5), 0.5), {}, "value 0.5"),
    (np.full((4, 5), -1.0), {}, "NaN for missing"),
    (np.zeros(5, dtype=np.int8), {}, "2-D array"),
    (np.zeros((2, 3, 4), dtype=np.int8), {}, "got 3 dimension"),
    (np.zeros((0, 4), dtype=np.int8), {}, "no samples or no variants"),
    (np.zeros((4, 5), dtype=np.int8), {"orientation": "rows"}, "orientation 'rows'"),
    (np.zeros((4, 5), dtype=np.int8), {"supervised": [0, 1]}, "2 labels for 4 samples"),
    (np.zeros((4, 5), dtype=np.int8), {"project_p": np.full((4, 2), 0.5)}, "5 variants x 2"),
    (np.zeros((4, 5), dtype=np.int8), {"project_p": np.full((5, 2), 1.5)}, "frequency in [0, 1]"),
    (np.zeros((4, 5), dtype=np.int8), {"threads": 0}, "threads must be at least 1"),
    (np.zeros((4, 5), dtype=np.int8), {"start": "best"}, "start must be 'sketch' or 'random'"),
    (np.zeros((4, 5), dtype=np.int8), {"pair_moves": -1}, "no pair-move setting may be negative"),
    # The command line's bound: never tens of thousands of threads.
    (np.zeros((60, 400), dtype=np.int8), {"threads": 100000, "max_iter": 2}, "threads must be at most"),
    ([[0, 1], [1, 2]], {}, "numpy array"),
]


@pytest.mark.parametrize("data,kw,needle", BAD_INPUTS)
def test_bad_inputs_raise_value_error(data, kw, needle):
    with pytest.raises(ValueError) as e:
        tarnix.fit(data, 2, **kw)
    assert needle in str(e.value)


# The command line's rules, applied by the same code below both front-ends.
ANALYSIS_REFUSALS = [
    ({"cv": 1}, "cross-validation takes 2 to 1000 folds, not 1"),
    ({"cv": 10**9}, "not 1000000000"),
    ({"cv": 31}, "31 folds on 30 individuals"),
    ({"threads": 100000}, "threads must be at most"),
]


@pytest.mark.parametrize("kw,needle", ANALYSIS_REFUSALS)
def test_analysis_refuses_what_the_command_line_refuses(kw, needle):
    g = np.random.default_rng(1).integers(0, 3, (30, 200)).astype(np.int8)
    with pytest.raises(ValueError, match=needle):
        tarnix.analyse(g, [2], max_iter=2, **kw)


def test_data_without_a_call_are_refused_and_a_large_k_warns():
    missing = np.full((10, 50), -1, dtype=np.int8)
    with pytest.raises(ValueError, match="no genotype is observed in the 10 individuals and 50 markers"):
        tarnix.fit(missing, 2)
    with pytest.raises(ValueError, match="no genotype is observed"):
        tarnix.analyse(missing, [2])
    g = np.random.default_rng(2).integers(0, 3, (3, 100)).astype(np.int8)
    with pytest.warns(UserWarning, match="K = 3 is not below the 3 individuals"):
        tarnix.fit(g, 3, max_iter=2)
    with pytest.warns(UserWarning, match="K = 4 is not below the 3 individuals"):
        tarnix.analyse(g, [2, 4], max_iter=2)


def test_unreadable_bed_raises_oserror(tmp_path):
    with pytest.raises(OSError, match="nowhere"):
        tarnix.read_bed(str(tmp_path / "nowhere"))


def test_analysis_equals_the_command_lines_summary(tmp_path, demo):
    run_cli(tmp_path, "--K", "2-3", "--cv", "2", "--reps", "2", "--out", "a")
    res = tarnix.analyse(demo, [2, 3], cv=2, reps=2, threads=2)
    assert sorted(res) == [2, 3]
    lines = [line.rstrip("\n").split("\t") for line in open(tmp_path / "a.summary.tsv")]
    rows = [dict(zip(lines[0], r)) for r in lines[1:]]
    for K, k in res.items():
        assert k["P"].shape == (M, K)
        assert k["runs"][k["best"]]["mode"] == 0
        for run in k["runs"]:
            row = next(r for r in rows if int(r["K"]) == K and int(r["rep"]) == run["rep"])
            assert "%.6f" % run["loglik"] == row["loglik"]
            assert "%.6f" % run["similarity"] == row["similarity"]
            assert run["mode"] + 1 == int(row["mode"])  # the file counts modes from 1
            assert run["iterations"] == int(row["iterations"])
            assert (row["best"] == "yes") == (run is k["runs"][k["best"]])
            if row["best"] == "yes":
                assert float(row["cv_error"]) == pytest.approx(k["cv_error"], rel=1e-4)
            assert run["Q"].shape == (I, K)
            np.testing.assert_allclose(run["Q"].sum(axis=1), 1.0, atol=1e-9)
    # Aligned Q: each run's fitted Q with its columns reordered onto the best run's.
    best = res[3]["runs"][res[3]["best"]]
    for run in res[3]["runs"]:
        q = tarnix.fit(demo, 3, threads=2, seed=run["seed"]).Q
        assert sorted(map(tuple, q.T)) == sorted(map(tuple, run["Q"].T))
        order = [int(np.argmin([np.abs(run["Q"][:, c] - q[:, d]).max() for d in range(3)])) for c in range(3)]
        assert sorted(order) == [0, 1, 2]
        if run["mode"] == 0:
            assert np.abs(run["Q"] - best["Q"]).mean() < 0.02


def noisy(n_samples=400, n_variants=20000, seed=3):
    return np.random.default_rng(seed).integers(0, 3, size=(n_samples, n_variants), dtype=np.int8)


def test_fit_releases_the_interpreter():
    g = noisy()
    done = []
    t = threading.Thread(target=lambda: done.append(tarnix.fit(g, 3, threads=1, tol=0, max_iter=10)))
    t.start()
    ticks = 0
    while t.is_alive():
        time.sleep(0.001)
        ticks += 1
    t.join()
    assert done and done[0].iterations == 10
    # Held through the fit, the lock would let this thread run once or twice.
    assert ticks > 20


def test_ctrl_c_stops_a_fit_with_keyboard_interrupt():
    g = noisy()
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    t0 = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        tarnix.fit(g, 3, threads=1, tol=0, max_iter=100000)
    timer.join()
    # Tens of milliseconds an iteration: the whole fit would take hours, so
    # only a fit that stopped at the signal returns this soon.
    assert time.monotonic() - t0 < 10


def three_groups(tmp_path):
    path = tmp_path / "groups.txt"
    path.write_text("".join(("north" if i < 30 else "south" if i < 70 else "east") + "\n" for i in range(I)))
    return str(path)


def test_analysis_writes_the_figure_its_arguments_ask_for(tmp_path, demo):
    out = str(tmp_path / "py")
    res = tarnix.analyse(demo, [2, 3], threads=2, out=out, labels=three_groups(tmp_path),
                         group_order=["east", "south"], colours="tol-bright", plot_k=[3],
                         plot_size=(8, 4.5), font_size=13, title="Demo, K = 3")
    assert sorted(res) == [2, 3]
    svg = open(out + ".admixture.svg").read()
    assert 'width="768" height="432"' in svg
    assert ">Demo, K = 3</text>" in svg
    assert 'class="panel" data-k="3"' in svg and 'class="panel" data-k="2"' not in svg
    assert 'fill="#4477AA"' in svg and 'fill="#0072B2"' not in svg
    east, south, north = (svg.index(">%s</text>" % g) for g in ("east", "south", "north"))
    x = lambda at: float(svg[svg.rindex('x="', 0, at) + 3:].split('"')[0])
    assert x(east) < x(south) < x(north)
    assert os.path.exists(out + ".report.html") and os.path.exists(out + ".3.Q")
    # The same files as the command line's for the same fits.
    run_cli(tmp_path, "--K", "2-3", "--labels", three_groups(tmp_path), "--out", "cli")
    assert open(tmp_path / "cli.3.Q").read() == open(out + ".3.Q").read()


FIGURE_REFUSALS = [
    ({"out": "x", "group_order": ["east", "east"]}, "group_order: group 'east' is named twice"),
    ({"out": "x", "group_order": "west"}, "--group-order: 'west' is not a group of the individuals"),
    ({"out": "x", "colours": "rainbow"}, "colours: 'rainbow' is not a palette"),
    ({"out": "x", "colours": ["#123456", "zz"]}, "colours: 'zz' is not a colour"),
    ({"out": "x", "plot_k": [4]}, r"plot_k: K=4 is not one of the K fitted \(2\)"),
    ({"out": "x", "plot_size": (0, 3)}, "plot_size: .*both sizes must be positive"),
    ({"out": "x", "font_size": 0}, "font_size: a font size from 4 to 72"),
    ({"title": "no files"}, "need out=PREFIX"),
]


@pytest.mark.parametrize("kw,needle", FIGURE_REFUSALS)
def test_bad_figure_arguments_are_refused_naming_them(tmp_path, demo, kw, needle):
    kw = dict(kw)
    if "out" in kw:
        kw["out"] = str(tmp_path / kw["out"])
    with pytest.raises(ValueError, match=needle):
        tarnix.analyse(demo, [2], threads=2, max_iter=2, labels=three_groups(tmp_path), **kw)
    assert sorted(os.listdir(tmp_path)) == ["groups.txt"]
