# Two entry points for a fresh machine: `make demo` and `make test`.
BUILD ?= build
SANITIZE ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(SANITIZE),1)
BUILD := build-san
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIX_SANITIZE=ON -DTARNIX_BENCH=OFF
else
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif

.PHONY: deps build demo test clean

deps:
	@scripts/setup.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@echo "demo not ready yet"

clean:
	rm -rf build build-san
