#!/usr/bin/env python3
"""Only the per-instruction-set kernel files (NAME_avx2.cpp, NAME_avx512.cpp)
may be compiled with flags that let the compiler use instructions beyond
x86-64's baseline; anything else so compiled could run an AVX instruction on
a CPU without it, before the run-time probe is ever asked.
Usage: isa_flags.py BUILD_DIR/compile_commands.json"""

import json
import re
import shlex
import sys

WIDENING = re.compile(r"^-m(arch|tune|cpu)=|^-m(avx|fma|sse4|bmi|f16c|popcnt|lzcnt)")
KERNEL_FILE = re.compile(r"_(avx2|avx512)\.cpp$")

entries = json.load(open(sys.argv[1]))
problems = []
kernels = 0
for e in entries:
    args = e.get("arguments") or shlex.split(e["command"])
    wide = [a for a in args if WIDENING.match(a)]
    if KERNEL_FILE.search(e["file"]):
        kernels += 1
        if not wide:
            problems.append(f"{e['file']}: a kernel file compiled without its instruction set's flags")
    elif wide:
        problems.append(f"{e['file']}: compiled with {' '.join(wide)}")
if kernels == 0:
    problems.append("no per-instruction-set kernel file in the compile commands")
print("\n".join(problems) or f"{len(entries)} files; only the {kernels} kernel files get vector flags")
sys.exit(1 if problems else 0)
