#!/usr/bin/env python3
"""The layering of docs/development.md against the link graph CMake built:
each library under src/ reaches (directly or through others) only the
libraries its layer allows. An include across the rule fails to compile
only while the link lines hold it; this catches a link line that widens a
layer (the engine's core linking src/io, say) and a library of src/ that
has no layer yet.
Usage: link_layers.py LINKS_FILE, whose lines are "LIBRARY: LINKED;LINKED;..."
"""

import sys

# What each library may reach, transitively. The engine's rooms: kernels
# below observations below the fit (tarnix_engine, its core); checkpoints
# beside it, the one room of the engine that reads and writes files.
ENGINE_CORE = {"tarnix_base", "tarnix_geno", "tarnix_engine_kernels", "tarnix_engine_observations"}
ALLOWED = {
    "tarnix_base": set(),
    "tarnix_geno": {"tarnix_base"},
    "tarnix_io": {"tarnix_base", "tarnix_geno"},
    "tarnix_classic": {"tarnix_base", "tarnix_geno"},
    "tarnix_sim": {"tarnix_base"},
    "tarnix_render": {"tarnix_base"},
    "tarnix_engine_kernels": {"tarnix_base", "tarnix_geno"},
    "tarnix_engine_observations": {"tarnix_base", "tarnix_geno", "tarnix_engine_kernels"},
    "tarnix_engine": ENGINE_CORE,
    "tarnix_engine_checkpoint": ENGINE_CORE | {"tarnix_engine", "tarnix_io"},
}
ENGINE = ALLOWED["tarnix_engine_checkpoint"] | {"tarnix_engine_checkpoint"}
ALLOWED["tarnix_report"] = ENGINE
ALLOWED["tarnix_mpi"] = ENGINE
ALLOWED["tarnix_run"] = ENGINE | {"tarnix_report"}
ALLOWED["tarnix_api"] = ALLOWED["tarnix_run"] | {"tarnix_run"}

links = {}
for line in open(sys.argv[1]):
    name, _, linked = line.strip().partition(":")
    if name:
        links[name] = {x for x in linked.strip().split(";") if x.startswith("tarnix_")}


def reached(name):
    seen, todo = set(), [name]
    while todo:
        for other in links.get(todo.pop(), ()):
            if other not in seen:
                seen.add(other)
                todo.append(other)
    return seen


problems = []
for name in sorted(links):
    if name not in ALLOWED:
        problems.append(f"{name}: a library of src/ without a layer (add it to {sys.argv[0]} and docs/development.md)")
        continue
    wrong = reached(name) - ALLOWED[name]
    if wrong:
        problems.append(f"{name} reaches {', '.join(sorted(wrong))}, above or beside its layer")
for name in sorted(set(ALLOWED) - set(links) - {"tarnix_mpi", "tarnix_render"}):
    problems.append(f"{name}: no such library in the build (the table is out of date)")
print("\n".join(problems) or f"{len(links)} libraries, each within its layer")
sys.exit(1 if problems else 0)
