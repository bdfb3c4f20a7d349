// The benchmarks' shared entry: a --tiny flag (the build's smoke test) is
// taken out of the arguments before Google Benchmark sees them.
#ifndef TARNIX_BENCH_TINY_H
#define TARNIX_BENCH_TINY_H

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

// Runs the registered benchmarks with argv minus --tiny, calling set_tiny()
// first when --tiny was given.
template <typename F>
void run_benchmarks(int argc, char **argv, F set_tiny)
{
    std::vector<char *> args;
    bool tiny = false;
    for (int a = 0; a < argc; a++) {
        if (strcmp(argv[a], "--tiny") == 0) {
            tiny = true;
            continue;
        }
        args.push_back(argv[a]);
    }
    if (tiny) set_tiny();
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

#endif
