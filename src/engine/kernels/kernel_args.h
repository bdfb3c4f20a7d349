// What the kernels over a block of markers read: the current point (Q, P)
// and the block's observations. The kernels of EM (em_kernel.h) and of the
// Newton updates (newton_kernel.h) take the same arguments.
#ifndef TARNIX_ENGINE_KERNEL_ARGS_H
#define TARNIX_ENGINE_KERNEL_ARGS_H

#include <cstddef>
#include <cstdint>

namespace tarnix {

// The most components a fit takes; the kernels size their per-marker
// arrays by it when K is not a template constant.
constexpr int kMaxK = 64;

// Row padding of Q and of the per-individual sums: a whole number of the
// widest vectors.
constexpr size_t kIndividualPad = 16;

// The padded row length for I individuals.
constexpr size_t padded_individuals(size_t I) { return (I + kIndividualPad - 1) / kIndividualPad * kIndividualPad; }

// The current point as a block's kernels read it. Q is component-major
// with a padded row length: Q[k * i_pad + i]; entries i >= n_individuals
// must hold a valid proportion (the kernels treat those individuals as
// missing everywhere). Marker j of a block is row j of P and of `skip`.
struct PointArgs {
    int K = 0;
    size_t n_individuals = 0;
    size_t i_pad = 0;               // multiple of kIndividualPad, >= n_individuals
    const double *Q = nullptr;      // K x i_pad
    const double *P = nullptr;      // marker-major: P[j * K + k]
    const uint8_t *skip = nullptr;  // markers with skip[j] != 0 are left out entirely (may be null)
    double eps = 1e-5;
    // The Q Newton kernel (q_derivatives, newton_kernel.h) forms only the K
    // diagonal entries of each negative Hessian; sources honour it only when
    // Observations::reduced_curvature() says so.
    bool hessian_diagonal = false;
    // The individuals the point covers are individuals i_begin + i of the
    // source's rows (a window, so that per-individual sums need not span
    // every individual at once); a multiple of 4, so that a window of
    // 2-bit calls starts on a byte. The kernels never read it: the source
    // moves its rows, and Q and n_individuals are the window's already.
    size_t i_begin = 0;
};

// The point and a block of 2-bit calls (.bed coding), what the kernels over
// hard calls take: marker j's row at genotypes + j * row_bytes.
struct KernelArgs : PointArgs {
    const uint8_t *genotypes = nullptr;
    size_t row_bytes = 0;
};

}  // namespace tarnix

#endif
