// The plain-EM reference for a GL fit: the library's EM pass repeated
// without acceleration, from the first random start the engine draws, until
// it reaches a given log-likelihood (the engine's final one), so the two
// can be compared by time to the same value.
//
//   bench_gl_em FILE.beagle[.gz] K THREADS TARGET_LOGLIK [MAX_ITER]
//
// Prints, for the target less 1, less 0.1 and the target itself, the EM
// updates and seconds it took (reading the file not included).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "beagle_reader.h"
#include "fit_options.h"
#include "fit_passes.h"
#include "gl_observations.h"
#include "start_values.h"
#include "thread_pool.h"

using namespace tarnix;

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_gl_em FILE.beagle[.gz] K THREADS TARGET_LOGLIK [MAX_ITER]\n");
        return 2;
    }
    const int K = std::atoi(argv[2]), threads = std::atoi(argv[3]);
    const double target = std::atof(argv[4]);
    const int max_iter = argc > 5 ? std::atoi(argv[5]) : 100000;
    GlStore store;
    ReadReport report;
    const Status st = read_beagle(argv[1], nullptr, &store, &report);
    if (!st.ok()) {
        std::fprintf(stderr, "bench_gl_em: %s\n", st.message().c_str());
        return 1;
    }
    const StoredGlRows rows(store.likelihoods);
    const GlObservations obs(rows);
    const FitOptions o;
    ThreadPool pool(threads);
    FitPasses pass(obs, 0, obs.n_markers(), K, o.eps, o.block_markers, &pool, nullptr);
    if (!pass.prepare(false).ok()) return 1;
    const size_t I = pass.n_individuals(), ip = pass.i_pad(), M = pass.n_markers();
    std::vector<double> Q(K * ip), P(M * K), Q2(K * ip), P2(M * K);
    StartRandom r(o.seed, 0);
    random_q(r, K, I, ip, Q.data());
    random_p(o.seed, 0, K, 0, M, P.data());
    for (size_t j = 0; j < M; j++)
        if (pass.kinds()[j] != MarkerKind::polymorphic)
            for (int k = 0; k < K; k++) P[j * K + k] = pass.held_frequency(pass.kinds()[j]);
    const double marks[3] = {target - 1.0, target - 0.1, target};
    int next = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double ll = 0.0;
    for (int it = 0; it < max_iter && next < 3; it++) {
        // The likelihood a step reports is that of its starting point.
        if (!pass.step(Q.data(), P.data(), Q2.data(), P2.data(), true, {}, &ll).ok()) return 1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        while (next < 3 && ll >= marks[next]) {
            std::printf("reached %.6f (target %+g) after %d EM updates, %.2f s\n", ll, marks[next] - target, it, s);
            std::fflush(stdout);
            next++;
        }
        if (it % 500 == 0) {
            std::printf("  update %d: log-likelihood %.6f, %.2f s\n", it, ll, s);
            std::fflush(stdout);
        }
        std::swap(Q, Q2);
        std::swap(P, P2);
    }
    if (next < 3) std::printf("stopped at %.6f after %d updates without reaching the target\n", ll, max_iter);
    return 0;
}
