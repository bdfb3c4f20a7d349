// Checkpoints of the fast engine: a fit resumed from the state saved after
// any iteration ends with the uninterrupted fit's bits (every mode, another
// thread count); the file keeps every bit and refuses damage; a checkpoint
// of other data or options is refused by name; and end to end, a run killed
// part way and resumed writes the uninterrupted run's files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_rows.h"
#include "checkpoint_file.h"
#include "content_hash.h"
#include "engine_data.h"
#include "fit.h"
#include "hard_calls.h"
#include "harness.h"
#include "run_identity.h"

using namespace tarnix;

namespace {

// Keeps a copy of the state at the chosen iterations.
class KeepStates : public CheckpointSink {
  public:
    explicit KeepStates(std::vector<int> at) : at_(std::move(at)) {}
    Status iteration_end(const FitState &s) override
    {
        for (int n : at_)
            if (s.iteration == n) kept[n] = s;
        return Status();
    }
    std::map<int, FitState> kept;

  private:
    std::vector<int> at_;
};

SimSettings small_set(int64_t individuals, int64_t markers)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = markers;
    s.populations = 3;
    s.unadmixed = 5;
    s.missing = 0.02;
    s.seed = 11;
    return s;
}

// Resumed after iteration 1 (one secant pair), 3, 5 (the ring of three has
// wrapped) and 10, through the file, on one thread where the original ran
// on two: Q, P, log-likelihood and counts are the uninterrupted fit's.
TEST(CheckpointFit, ResumingAnyIterationGivesTheUninterruptedBits)
{
    SimTruth truth;
    // 1300 markers: three reduction blocks, so the threads share the work.
    const GenotypeStore store = sim_store(small_set(90, 1300), &truth);
    std::vector<int> labels(store.individuals.size(), -1);
    for (size_t i = 0; i < labels.size(); i++)
        if (i % 3 == 0) labels[i] = static_cast<int>(i / 3 % 3);
    StartValues init_q, projected;
    init_q.Q.assign(store.individuals.size() * 3, 1.0 / 3);
    for (size_t i = 0; i < store.individuals.size(); i++) init_q.Q[i * 3 + i % 3] = 0.6;
    projected.P = truth_p(truth);

    struct Mode {
        const char *name;
        std::function<void(FitOptions *)> set;
        const StartValues *start;
    };
    const std::vector<Mode> modes = {
        {"random starts", [](FitOptions *) {}, nullptr},
        {"supervised", [&](FitOptions *o) { o->fixed_component = labels; }, nullptr},
        // With P given every marker informs Q, and this fit reaches its
        // optimum to the last bit after 8 iterations: fewer are run.
        {"projection", [](FitOptions *o) { o->fix_p = true, o->max_iter = 6; }, &projected},
        {"start Q given", [](FitOptions *) {}, &init_q},
        // Off-diagonal curvature from every second block of markers, as at
        // large K: the sample is part of the state a resumed run must redo.
        {"sampled curvature", [](FitOptions *o) { o->curvature_stride = 2; }, nullptr},
    };
    const TempDir dir;
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        FitOptions o = default_fit_options();
        o.K = 3;
        o.threads = 2;
        o.tol = 0;  // a fixed number of iterations, past every resumption point
        o.max_iter = 12;
        m.set(&o);
        const std::vector<int> points = o.max_iter == 12 ? std::vector<int>{1, 3, 5, 10} : std::vector<int>{1, 3, 5};
        KeepStates keep(points);
        FitHooks hooks;
        hooks.checkpoint = &keep;
        FitResult whole;
        ASSERT_TRUE(fit(store, o, m.start, &whole, nullptr, hooks).ok());
        ASSERT_EQ(whole.iterations, o.max_iter);
        ASSERT_EQ(keep.kept.size(), points.size());

        for (const auto &at : keep.kept) {
            SCOPED_TRACE("resumed after iteration " + std::to_string(at.first));
            const std::string path = dir.file("fit.ckpt");
            ASSERT_TRUE(write_checkpoint(path, RunIdentity(), at.second).ok());
            Checkpoint c;
            ASSERT_TRUE(read_checkpoint(path, &c).ok());
            FitOptions o1 = o;
            o1.threads = 1;
            FitHooks resume;
            resume.resume = &c.state;
            FitResult part;
            ASSERT_TRUE(fit(store, o1, m.start, &part, nullptr, resume).ok());
            EXPECT_TRUE(same_bits(part.Q, whole.Q));
            EXPECT_TRUE(same_bits(part.P, whole.P));
            EXPECT_EQ(part.loglik, whole.loglik);
            EXPECT_EQ(part.iterations, whole.iterations);
            EXPECT_EQ(part.updates, whole.updates);
            EXPECT_EQ(part.converged, whole.converged);
        }
    }
}

TEST(CheckpointFit, StateOfOtherDimensionsIsRefused)
{
    const GenotypeStore store = sim_store(small_set(40, 300), nullptr);
    FitOptions o = default_fit_options();
    o.K = 3;
    o.threads = 1;
    o.max_iter = 3;
    KeepStates keep({2});
    FitHooks hooks;
    hooks.checkpoint = &keep;
    FitResult r;
    ASSERT_TRUE(fit(store, o, nullptr, &r, nullptr, hooks).ok());
    ASSERT_EQ(keep.kept.count(2), 1u);
    const FitState good = keep.kept[2];
    const std::vector<std::pair<const char *, std::function<void(FitState *)>>> breaks = {
        {"P of another marker count", [](FitState *s) { s->p0.P.pop_back(); }},
        {"a short secant pair", [](FitState *s) { s->V[kSecantPairs - 1].Q.pop_back(); }},
        {"no ring", [](FitState *s) { s->U.clear(); }},
        {"slot out of range", [](FitState *s) { s->slot = kSecantPairs; }},
    };
    for (const auto &b : breaks) {
        FitState s = good;
        b.second(&s);
        FitHooks resume;
        resume.resume = &s;
        const Status st = fit(store, o, nullptr, &r, nullptr, resume);
        EXPECT_EQ(st.code(), StatusCode::invalid_input) << b.first;
        EXPECT_NE(st.message().find("does not fit 40 individuals, 300 markers and K = 3"), std::string::npos)
            << b.first << ": " << st.message();
    }
}

// A small state holding doubles that text would not carry exactly.
FitState odd_state()
{
    const double specials[] = {-0.0, std::numeric_limits<double>::denorm_min(), 0.1, 1.0 / 3,
                               std::numeric_limits<double>::infinity(), -1e308, std::nextafter(1.0, 2.0)};
    size_t next = 0;
    auto point = [&]() {
        FitPoint p;
        for (int x = 0; x < 3; x++) p.Q.push_back(specials[next++ % 7]);
        for (int x = 0; x < 5; x++) p.P.push_back(specials[next++ % 7] * 0.5);
        return p;
    };
    FitState s;
    s.iteration = 17;
    s.have_prev = true;
    s.prev_loglik = -12345.678901234567;
    s.prev_gain = 0.1 / 3;
    s.updates = 51;
    s.seconds = 2.5;
    s.cur = point();
    s.p0 = point();
    s.p2 = point();
    for (int j = 0; j < kSecantPairs; j++) {
        s.U.push_back(point());
        s.V.push_back(point());
        for (int k = 0; k < kSecantPairs; k++) {
            s.UU[j][k] = specials[(j + k) % 7];
            s.UV[j][k] = -specials[(j * k) % 7];
        }
    }
    s.secants = 6;
    s.slot = 5;
    s.step_limit = std::numeric_limits<double>::infinity();
    s.last_step = std::nextafter(1.0, 2.0);
    return s;
}

bool same_point(const FitPoint &a, const FitPoint &b) { return same_bits(a.Q, b.Q) && same_bits(a.P, b.P); }

TEST(CheckpointFile, KeepsEveryBitAndTheIdentity)
{
    const TempDir dir;
    const FitState s = odd_state();
    RunIdentity id;
    id.add("K", "3");
    id.add_digest("genotypes", "0123456789abcdef");
    ASSERT_TRUE(write_checkpoint(dir.file("a.ckpt"), id, s).ok());
    Checkpoint c;
    ASSERT_TRUE(read_checkpoint(dir.file("a.ckpt"), &c).ok());
    EXPECT_TRUE(c.identity.facts == id.facts);
    const FitState &r = c.state;
    EXPECT_EQ(r.iteration, s.iteration);
    EXPECT_EQ(r.have_prev, s.have_prev);
    EXPECT_TRUE(same_bits({r.prev_loglik, r.prev_gain, r.seconds}, {s.prev_loglik, s.prev_gain, s.seconds}));
    EXPECT_EQ(r.updates, s.updates);
    EXPECT_TRUE(same_point(r.cur, s.cur) && same_point(r.p0, s.p0) && same_point(r.p2, s.p2));
    ASSERT_EQ(r.U.size(), s.U.size());
    ASSERT_EQ(r.V.size(), s.V.size());
    for (size_t j = 0; j < s.U.size(); j++) EXPECT_TRUE(same_point(r.U[j], s.U[j]) && same_point(r.V[j], s.V[j]));
    EXPECT_EQ(std::memcmp(r.UU, s.UU, sizeof s.UU), 0);
    EXPECT_EQ(std::memcmp(r.UV, s.UV, sizeof s.UV), 0);
    EXPECT_EQ(r.secants, s.secants);
    EXPECT_EQ(r.slot, s.slot);
    EXPECT_TRUE(same_bits({r.step_limit, r.last_step}, {s.step_limit, s.last_step}));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"a.ckpt"});  // no temporary left
}

// Every prefix of a checkpoint and every byte of it changed: each is an
// invalid_input error naming the file, never a state.
// (read_checkpoint reads the file whole and hands it to parse_checkpoint.)
TEST(CheckpointFile, EveryTruncationAndEveryChangedByteIsRefused)
{
    const TempDir dir;
    RunIdentity id;
    id.add("K", "3");
    ASSERT_TRUE(write_checkpoint(dir.file("a.ckpt"), id, odd_state()).ok());
    const std::string good = dir.read("a.ckpt");
    auto refused = [&](const std::string &bytes, const std::string &why) {
        Checkpoint c;
        const Status st = parse_checkpoint("b.ckpt", bytes, &c);
        EXPECT_EQ(st.code(), StatusCode::invalid_input) << why;
        EXPECT_EQ(st.message().rfind("b.ckpt: ", 0), 0u) << why << ": " << st.message();
        return st.message();
    };
    Checkpoint c;
    ASSERT_TRUE(parse_checkpoint("a.ckpt", good, &c).ok());
    for (size_t n = 0; n < good.size(); n++) {
        const std::string m = refused(good.substr(0, n), "cut to " + std::to_string(n) + " bytes");
        if (n >= 12) {
            EXPECT_NE(m.find("truncated checkpoint"), std::string::npos) << m;
        }
    }
    for (size_t at = 0; at < good.size(); at++) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        refused(bad, "byte " + std::to_string(at) + " changed");
    }
    EXPECT_NE(refused(good + "x", "a byte added").find("damaged checkpoint"), std::string::npos);
    std::string other_version = good;
    other_version[8] = static_cast<char>(kCheckpointVersion + 1);
    const std::string next = std::to_string(kCheckpointVersion + 1);
    EXPECT_NE(refused(other_version, "version " + next)
                  .find("checkpoint format version " + next + "; this tarnix reads version " +
                        std::to_string(kCheckpointVersion)),
              std::string::npos);
    EXPECT_NE(refused("a .bim line\n", "not a checkpoint").find("not a tarnix checkpoint"), std::string::npos);
}

// Each option the fit's path depends on, and each part of the data, is
// named when it differs; the thread count is not part of the identity.
TEST(CheckpointIdentity, NamesWhatDiffers)
{
    const GenotypeStore store = sim_store(small_set(40, 200), nullptr);
    FitOptions base = default_fit_options();
    base.K = 3;
    StartValues start_q;
    start_q.Q.assign(40 * 3, 1.0 / 3);
    const RunIdentity saved = fit_identity(store, base, nullptr);

    struct Case {
        const char *change;
        std::function<void(GenotypeStore *, FitOptions *)> apply;
        const StartValues *start;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"threads", [](GenotypeStore *, FitOptions *o) { o->threads = 7; }, nullptr, ""},
        {"K", [](GenotypeStore *, FitOptions *o) { o->K = 4; }, nullptr, "K: 3 there, 4 here"},
        {"seed", [](GenotypeStore *, FitOptions *o) { o->seed = 2; }, nullptr, "--seed: 1 there, 2 here"},
        {"tol", [](GenotypeStore *, FitOptions *o) { o->tol = 1e-3; }, nullptr, "--tol: 0.0001 there, 0.001 here"},
        {"max-iter", [](GenotypeStore *, FitOptions *o) { o->max_iter = 9; }, nullptr, "--max-iter: 10000 there, 9 here"},
        {"supervised", [](GenotypeStore *, FitOptions *o) { o->fixed_component.assign(40, -1); }, nullptr,
         "--supervised populations: none there, given here"},
        {"projection", [](GenotypeStore *, FitOptions *o) { o->fix_p = true; }, nullptr,
         "P fixed (--project): no there, yes here"},
        {"start Q", [](GenotypeStore *, FitOptions *) {}, &start_q, "start Q (--init-q): none there, given here"},
        {"one genotype", [](GenotypeStore *s, FitOptions *) { s->genotypes.set(7, 3, s->genotypes.get(7, 3) ^ 2); },
         nullptr, "genotypes: different content"},
        {"a marker's name", [](GenotypeStore *s, FitOptions *) { s->markers[150].name = "rs1"; }, nullptr,
         "marker IDs: different content"},
        {"the alleles", [](GenotypeStore *s, FitOptions *) { std::swap(s->markers[0].allele1, s->markers[0].allele2); },
         nullptr, "marker IDs: different content"},
        {"an individual", [](GenotypeStore *s, FitOptions *) { s->individuals[39].iid = "X"; }, nullptr,
         "individual IDs: different content"},
        {"a marker fewer",
         [](GenotypeStore *s, FitOptions *) {
             s->markers.pop_back();
             s->genotypes = PackedGenotypes(40, 199);
         },
         nullptr, "markers: 200 there, 199 here"},
    };
    for (const Case &c : cases) {
        GenotypeStore s = store;
        FitOptions o = base;
        c.apply(&s, &o);
        const Status st = compare_identity(saved, fit_identity(s, o, c.start));
        if (c.message.empty()) {
            EXPECT_TRUE(st.ok()) << c.change << ": " << st.message();
        } else {
            EXPECT_EQ(st.code(), StatusCode::invalid_input) << c.change;
            EXPECT_EQ(st.message(), "checkpoint of another run (" + c.message + ")") << c.change;
        }
    }
}

// ---------------------------------------------------------------------------
// End to end through the binary.

std::string log_line(const std::string &log, const std::string &key)
{
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line;
    ADD_FAILURE() << "no line " << key << " in\n" << log;
    return "";
}

// PLINK files sim.* (150 x 1000, K = 3), the uninterrupted run ref.5.*, and
// the checkpoint a real run left when killed part way, kept as kept.ckpt.
class CheckpointCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir();
        write_bed(sim_store(small_set(150, 1000), nullptr), dir_->file("sim"));
        const RunResult ref = run_tarnix(*dir_, with({"--out", "ref"}));
        ASSERT_EQ(ref.status, 0) << ref.err;
        // Enough iterations that their progress lines overflow the pipe below.
        ASSERT_GE(std::stoi(log_line(dir_->read("ref.5.log"), "iterations: ").substr(12)), 80);
        kill_part_way();
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::vector<std::string> with(std::vector<std::string> more)
    {
        // K = 5 on three populations with a tight tolerance: a long crawl
        // on a flat likelihood.
        std::vector<std::string> a = {"--bfile", "sim", "--K", "5", "--threads", "2", "--tol", "1e-8"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // Runs with a checkpoint every iteration, its standard output a pipe of
    // one page, read only up to the progress line of iteration 5 (the
    // checkpoint of iteration 4 is then on disk). The run goes on until the
    // pipe is full and then blocks in a progress line, so it cannot finish
    // before the SIGKILL it gets at once, wherever it then is.
    static void kill_part_way()
    {
        int fd[2];
        ASSERT_EQ(pipe(fd), 0);
        ASSERT_EQ(fcntl(fd[1], F_SETPIPE_SZ, 4096), 4096);
        const std::vector<std::string> args = with({"--out", "res", "--checkpoint-every", "0"});
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_->path().c_str()) != 0) _exit(126);
            dup2(fd[1], 1);
            close(fd[0]);
            std::vector<char *> argv{const_cast<char *>(TARNIX_BIN)};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARNIX_BIN, argv.data());
            _exit(127);
        }
        close(fd[1]);
        std::string seen;
        char buf[512];
        ssize_t n;
        while (seen.find("\niter     5 ") == std::string::npos && (n = read(fd[0], buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<size_t>(n));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fd[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended by itself";
        ASSERT_TRUE(dir_->exists("res.5.ckpt"));
        EXPECT_FALSE(dir_->exists("res.5.Q"));
        dir_->write("kept.ckpt", dir_->read("res.5.ckpt"));
    }

    static TempDir *dir_;
};
TempDir *CheckpointCli::dir_ = nullptr;

// Checkpoints written before the observations were asked for their digest
// hold the digest of the store's byte block; the digest must stay that, for
// the stored rows and for a view presenting the same rows, over more markers
// than one run of the hash.
TEST(CheckpointIdentity, GenotypeDigestIsTheDigestOfTheStoredBytes)
{
    const GenotypeStore store = sim_store(small_set(13, 9000), nullptr);
    ContentHash bytes;
    bytes.add(store.genotypes.bytes().data(), store.genotypes.bytes().size());
    const std::string want = hex_digest(bytes.digest());
    auto genotypes_fact = [](const RunIdentity &id) {
        for (const RunFact &f : id.facts)
            if (f.name == "genotypes") return f.value;
        return std::string("absent");
    };
    const FitOptions o = default_fit_options();
    EXPECT_EQ(genotypes_fact(fit_identity(store, o, nullptr)), want);
    std::vector<size_t> all(store.genotypes.n_markers());
    for (size_t j = 0; j < all.size(); j++) all[j] = j;
    const PickedCallRows same(store.genotypes, all);
    EXPECT_EQ(genotypes_fact(fit_identity(store, HardCalls(same), o, nullptr)), want);
    std::swap(all[0], all[1]);
    const PickedCallRows swapped(store.genotypes, all);
    EXPECT_NE(genotypes_fact(fit_identity(store, HardCalls(swapped), o, nullptr)), want);
}

TEST_F(CheckpointCli, KilledRunResumesToTheUninterruptedFiles)
{
    const TempDir &d = *dir_;
    // One thread where the killed run had two, checkpoints still on.
    std::vector<std::string> args = with({"--out", "res", "--checkpoint-every", "0", "--resume", "res.5.ckpt"});
    args[5] = "1";
    const RunResult r = run_tarnix(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("res.5.Q"), d.read("ref.5.Q"));
    EXPECT_EQ(d.read("res.5.P"), d.read("ref.5.P"));
    const std::string log = d.read("res.5.log"), ref = d.read("ref.5.log");
    for (const char *key : {"final log-likelihood: ", "iterations: "}) EXPECT_EQ(log_line(log, key), log_line(ref, key));
    // It went on from where the killed run was, not from the start.
    const std::string head = "resumed: from res.5.ckpt after iteration ";
    EXPECT_GE(std::atoi(log_line(log, head).c_str() + head.size()), 4) << log_line(log, head);
    EXPECT_EQ(log.find("iter     0 "), std::string::npos);
    // The completed run removes its checkpoint and leaves no temporary.
    EXPECT_NE(r.out.find("removed the checkpoint res.5.ckpt"), std::string::npos);
    for (const std::string &f : d.list()) EXPECT_TRUE(f.rfind("res.", 0) != 0 || f == "res.5.Q" || f == "res.5.P" ||
                                                      f == "res.5.log" || f == "res.bim")
        << f << " left";
}

TEST_F(CheckpointCli, CheckpointsOfOtherRunsAndDamagedOnesAreRefused)
{
    const TempDir &d = *dir_;
    write_bed(sim_store(small_set(150, 1000), nullptr), d.file("copy"));
    {
        // The same data but one genotype.
        std::string bed = d.read("copy.bed");
        bed[3 + 250 * 38] = static_cast<char>(bed[3 + 250 * 38] ^ 0x02);
        d.write("copy.bed", bed);
    }
    const std::string kept = d.read("kept.ckpt");
    d.write("cut.ckpt", kept.substr(0, kept.size() / 2));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--bfile", "sim", "--K", "2", "--resume", "kept.ckpt"}, "kept.ckpt: checkpoint of another run (K: 5 there, 2 here)"},
        {{"--bfile", "sim", "--K", "5", "--seed", "4", "--resume", "kept.ckpt"},
         "kept.ckpt: checkpoint of another run (--seed: 1 there, 4 here)"},
        {{"--bfile", "sim", "--K", "5", "--maf", "0.05", "--resume", "kept.ckpt"},
         "kept.ckpt: checkpoint of another run (--maf: 0 there, 0.05 here)"},
        {{"--bfile", "copy", "--K", "5", "--resume", "kept.ckpt"},
         "kept.ckpt: checkpoint of another run (genotypes: different content)"},
        {{"--bfile", "sim", "--K", "5", "--resume", "cut.ckpt"}, "cut.ckpt: truncated checkpoint"},
        {{"--bfile", "sim", "--K", "5", "--resume", "sim.bim"}, "sim.bim: not a tarnix checkpoint"},
        {{"--bfile", "sim", "--K", "5", "--resume", "absent.ckpt"}, "absent.ckpt: cannot read"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--tol", "1e-8", "--out", "other"});  // the kept run's tolerance
        const std::vector<std::string> before = d.list();
        const RunResult r = run_tarnix(d, args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind("tarnix: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(d.list(), before) << c.message << ": files written";
    }
}

// Refused when the command line is read, before any input is.
TEST(CheckpointFlags, OutsideASingleFitTheyAreUsageErrors)
{
    const TempDir d;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--checkpoint-every", "-1"}, "--checkpoint-every: SECONDS must be 0 or more"},
        {{"--checkpoint-every", "60", "--cv", "5"}, "--checkpoint-every applies to a single fit"},
        {{"--resume", "absent.ckpt", "--reps", "2"}, "--resume applies to a single fit"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--bfile", "absent", "--K", "5"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        const RunResult r = run_tarnix(d, args);
        EXPECT_EQ(r.status, 2) << c.second;
        EXPECT_NE(r.err.find(c.second), std::string::npos) << r.err;
    }
}

}  // namespace
