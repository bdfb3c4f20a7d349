# Two entry points for a fresh machine: `make demo` and `make test`.
# `make test SANITIZE=1` builds and tests with AddressSanitizer + UBSan in
# build-san/; `make test CLANG=1` builds and tests with clang++-14 in
# build-clang/ (both together: build-clang-san/).
SANITIZE ?= 0
CLANG ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(SANITIZE),1)
BUILD_NAME := build-san
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIX_SANITIZE=ON -DTARNIX_BENCH=OFF -DTARNIX_MPI=ON
# A sanitizer finding must never pass for one of the program's own exit
# statuses (1, 2, 255), so it gets statuses of its own; leaks are reported.
export ASAN_OPTIONS ?= exitcode=86:detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS ?= exitcode=87:halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/lsan.supp
else
BUILD_NAME := build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DTARNIX_MPI=ON
endif

# The second compiler keeps the code to the language rather than to GCC's
# extensions; its build tree is its own, so the two never mix objects.
ifeq ($(CLANG),1)
BUILD_NAME := $(subst build,build-clang,$(BUILD_NAME))
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=clang++-14
endif

# The Python module is built where pybind11 and numpy are installed: CMake
# decides (TARNIX_PYTHON=AUTO) when it runs, after setup.sh.

BUILD ?= $(BUILD_NAME)
DEMO := $(BUILD)/demo
SHELL := /bin/bash

.PHONY: deps build demo test test-long fuzz clean install deb

deps:
	@scripts/setup.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The programs, manual pages, manuals and bash completion under PREFIX
# (DESTDIR=... stages them for a package).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/tarnix_VERSION_amd64.deb, from the same build.
deb: build
	cd $(BUILD) && cpack -G DEB

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE long

# The checks labelled long (minutes each; sizes beyond 32-bit indices).
test-long: build
	cd $(BUILD) && ctest --output-on-failure -L long

# Each example/*.par runs in a directory of its own under $(DEMO), on a copy
# of example/, so that runs with the same K do not overwrite each other's
# files and the repository stays clean. Then the analysis of the example as
# a user would run it: several K, cross-validation, repeats and the report.
demo: build
	@set -e; \
	pars=$$(cd example 2>/dev/null && ls *.par 2>/dev/null || true); \
	if [ -z "$$pars" ]; then \
	    echo "make demo: example/ holds no parameter file (*.par), so there is nothing to run." >&2; exit 1; \
	fi; \
	rm -rf $(DEMO); summary=""; \
	for p in $$pars; do \
	    dir=$(DEMO)/$${p%.par}; mkdir -p $$dir; cp -R example/. $$dir/; \
	    before=$$(cd $$dir && find . -type f | sort); \
	    echo "==== tarnix $$p (in $$dir)"; \
	    (cd $$dir && $(CURDIR)/$(BUILD)/tarnix $$p); \
	    made=$$(comm -13 <(echo "$$before") <(cd $$dir && find . -type f | sort) | sed 's|^\./|  |'); \
	    summary="$$summary"$$'\n'"Files written by the run of $$p, in $$dir/:"$$'\n'"$$made"; \
	done; \
	echo "$$summary"; \
	dir=$(DEMO)/analysis; mkdir -p $$dir; \
	echo; echo "==== tarnix analysis of example/demo.bed: K = 2-4, 5-fold CV, 2 runs per K (in $$dir)"; \
	(cd $$dir && $(CURDIR)/$(BUILD)/tarnix --bfile $(CURDIR)/example/demo --K 2-4 --cv --reps 2 \
	    --labels $(CURDIR)/example/demo.labels --out demo); \
	echo; echo "Report: $(CURDIR)/$$dir/demo.report.html"

# Every libFuzzer harness of fuzz/ for FUZZ_SECONDS each (clang build in
# build-fuzz/); fails on any finding.
FUZZ_SECONDS ?= 60
fuzz: deps
	scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-san build-clang build-clang-san build-fuzz
