// The half-sweeps on AVX-512: eight sums per vector, the genotype codes
// turned into x values by a two-register table lookup. Built with
// -mavx512f -mavx512bw -mavx512dq -mavx512vl and entered only when
// simd_level() reports AVX-512. Only explicit add and multiply intrinsics:
// every product is rounded before it is added, as in the portable code.
#include <immintrin.h>

#include <cstddef>
#include <vector>

#include "factorkernel_parts.h"

namespace {

// One double lane per sum: 8 markers (P half) or 8 individuals (Q half).
constexpr int32_t VEC = 8;
// Populations whose sums one pass over the genotypes carries; a larger K
// makes several passes, each over its own rows of Q or P.
constexpr int32_t MAX_CHUNK = 6;

// x(code) as a lane table: vpermt2pd picks entry (index & 15) of lo:hi, so
// a lane holding a code in its low four bits (whatever lies above) maps
// to wtfreqmap[code]. Codes never exceed 9.
struct XTable {
    __m512d lo, hi;
    XTable()
    {
        double h[VEC] = {wtfreqmap[8], wtfreqmap[9], 0, 0, 0, 0, 0, 0};
        lo = _mm512_loadu_pd(wtfreqmap);
        hi = _mm512_loadu_pd(h);
    }
    __m512d operator()(__m512i code) const { return _mm512_permutex2var_pd(lo, code, hi); }
};

// Markers per P group: enough to use whole cache lines of each row while
// KC * V sums, the KC broadcasts of Q and the table fit the 32 registers.
constexpr int32_t p_vectors(int32_t KC) { return KC <= 3 ? 8 : 4; }

// P half, one group: out[(k * V + v) * VEC + l] = sum_i Q[k][i] x(i, j0 + v * VEC + l)
// for k < KC, each in ascending i; n < V * VEC markers only when TAIL, and
// then no byte past j0 + n is read (lanes past n hold 0 + 0*x sums).
template <int KC, int V, bool TAIL>
void p_group_sums(int64_t I, genomat G, double *const *Q, int64_t j0, int32_t n, double *out)
{
    const XTable x_of;
    __mmask16 live[V];
    for (int32_t v = 0; v < V; v++) {
        const int32_t left = n - v * VEC;
        live[v] = (__mmask16)(left >= VEC ? 0xff : left <= 0 ? 0 : (1u << left) - 1);
    }
    __m512d acc[KC][V];
    for (int32_t k = 0; k < KC; k++)
        for (int32_t v = 0; v < V; v++) acc[k][v] = _mm512_setzero_pd();
    for (int64_t i = 0; i < I; i++) {
        const geno_t *row = G[i] + j0;
        // Rows lie M bytes apart, a stride the hardware does not foresee;
        // a group may straddle two cache lines.
        if (i + PREFETCH_AHEAD < I) {
            __builtin_prefetch(G[i + PREFETCH_AHEAD] + j0);
            if (!TAIL) __builtin_prefetch(G[i + PREFETCH_AHEAD] + j0 + (V * VEC - 1));
        }
        __m512d q[KC];
        for (int32_t k = 0; k < KC; k++) q[k] = _mm512_set1_pd(Q[k][i]);
        for (int32_t v = 0; v < V; v++) {
            const __m128i c = TAIL ? _mm_maskz_loadu_epi8(live[v], row + v * VEC)
                                   : _mm_loadl_epi64((const __m128i *)(row + v * VEC));
            const __m512d x = x_of(_mm512_maskz_cvtepu8_epi64(0xff, c));
            for (int32_t k = 0; k < KC; k++) acc[k][v] = _mm512_add_pd(acc[k][v], _mm512_mul_pd(q[k], x));
        }
    }
    for (int32_t k = 0; k < KC; k++)
        for (int32_t v = 0; v < V; v++) _mm512_storeu_pd(out + (k * V + v) * VEC, acc[k][v]);
}

template <int V, bool TAIL>
void p_group_sums_kc(int32_t KC, int64_t I, genomat G, double *const *Q, int64_t j0, int32_t n,
                                   double *out)
{
    switch (KC) {
    case 1: p_group_sums<1, V, TAIL>(I, G, Q, j0, n, out); break;
    case 2: p_group_sums<2, V, TAIL>(I, G, Q, j0, n, out); break;
    case 3: p_group_sums<3, V, TAIL>(I, G, Q, j0, n, out); break;
    case 4: p_group_sums<4, V, TAIL>(I, G, Q, j0, n, out); break;
    case 5: p_group_sums<5, V, TAIL>(I, G, Q, j0, n, out); break;
    default: p_group_sums<6, V, TAIL>(I, G, Q, j0, n, out); break;
    }
}

template <int V>
void update_P_avx512_v(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount,
                                     double **P, double **Q, double **gram, double *num, double *den)
{
    constexpr int32_t W = V * VEC;
    std::vector<double> acc((size_t)K * W);
    for (int64_t j0 = 0; j0 < M; j0 += W) {
        const int32_t n = (int32_t)(M - j0 < W ? M - j0 : W);
        for (int32_t k0 = 0; k0 < K; k0 += MAX_CHUNK) {
            const int32_t kc = K - k0 < MAX_CHUNK ? K - k0 : MAX_CHUNK;
            double *out = &acc[(size_t)k0 * W];
            if (n == W)
                p_group_sums_kc<V, false>(kc, I, G, Q + k0, j0, n, out);
            else
                p_group_sums_kc<V, true>(kc, I, G, Q + k0, j0, n, out);
        }
        // Each column is updated from its own sums and the unchanged Gram
        // matrix, so updating after the group's sums is the same as before.
        for (int32_t l = 0; l < n; l++)
            update_column(P, K, j0 + l, &acc[(size_t)l], W, markcount[j0 + l], I, gram, num, den);
    }
}

void p_half(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
            double **gram, double *num, double *den)
{
    switch (p_vectors(K < MAX_CHUNK ? K : MAX_CHUNK)) {
    case 8: update_P_avx512_v<8>(M, I, K, G, markcount, P, Q, gram, num, den); break;
    case 4: update_P_avx512_v<4>(M, I, K, G, markcount, P, Q, gram, num, den); break;
    default: update_P_avx512_v<2>(M, I, K, G, markcount, P, Q, gram, num, den); break;
    }
}

// Individuals per Q group, in blocks of VEC: enough independent sums to
// hide the latency of the additions.
constexpr int32_t q_blocks(int32_t KC) { return KC <= 2 ? 4 : 2; }

// Markers per row load in the Q half: one 64-byte load per row.
constexpr int32_t SPAN = 64;

// Transposes 8 x 8 words of 64 bits: afterwards lane i of r[o] holds what
// lane o of r[i] held. Three rounds of two-source permutes, each swapping
// blocks of half the previous size.
inline void transpose8x8(__m512i *r)
{
    const __m512i lo4 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), hi4 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    const __m512i lo2 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), hi2 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    __m512i a[VEC], b[VEC];
    for (int32_t i = 0; i < 4; i++) {
        a[i] = _mm512_permutex2var_epi64(r[i], lo4, r[i + 4]);
        a[i + 4] = _mm512_permutex2var_epi64(r[i], hi4, r[i + 4]);
    }
    for (int32_t i : {0, 1, 4, 5}) {
        b[i] = _mm512_permutex2var_epi64(a[i], lo2, a[i + 2]);
        b[i + 2] = _mm512_permutex2var_epi64(a[i], hi2, a[i + 2]);
    }
    for (int32_t i = 0; i < VEC; i += 2) {
        r[i] = _mm512_maskz_unpacklo_epi64(0xff, b[i], b[i + 1]);
        r[i + 1] = _mm512_maskz_unpackhi_epi64(0xff, b[i], b[i + 1]);
    }
}

// Loads markers m.. m + n - 1 (n <= SPAN) of VEC rows and transposes them:
// lane i of oct[o] holds the codes of markers m + 8 o .. m + 8 o + 7 of
// rows[i], the first in the lowest byte, zero past n. Reads nothing past n.
inline void load_octets(const geno_t *const *rows, int64_t m, int32_t n, __m512i *oct)
{
    const __mmask64 live = n >= SPAN ? ~(__mmask64)0 : ((__mmask64)1 << n) - 1;
    for (int32_t i = 0; i < VEC; i++)
        oct[i] = n >= SPAN ? _mm512_loadu_si512(rows[i] + m) : _mm512_maskz_loadu_epi8(live, rows[i] + m);
    transpose8x8(oct);
}

// One marker octet of the Q half: blk[b] holds, in lane r, the codes of 8
// consecutive markers m.. of individual b * VEC + r (marker m in the lowest
// byte); adds P[k][m + t] * x for t < nm, t ascending.
template <int KC, int B>
inline void q_octet(__m512i *blk, double *const *P, int64_t m, int32_t nm, const XTable &x_of,
                                  __m512d (*acc)[B])
{
    for (int32_t t = 0; t < nm; t++) {
        __m512d x[B];
        for (int32_t b = 0; b < B; b++) {
            x[b] = x_of(blk[b]);
            blk[b] = _mm512_maskz_srli_epi64(0xff, blk[b], 8);
        }
        for (int32_t k = 0; k < KC; k++) {
            const __m512d p = _mm512_set1_pd(P[k][m + t]);
            for (int32_t b = 0; b < B; b++) acc[k][b] = _mm512_add_pd(acc[k][b], _mm512_mul_pd(p, x[b]));
        }
    }
}

// Q half, markers m.. m + n - 1 (n <= SPAN) of one group: adds them to the
// sums, in ascending marker order. A full span has its bounds fixed at
// compile time so that the octet loops unroll.
template <int KC, int B, bool FULL>
inline void q_span(const geno_t *const *rows, double *const *P, int64_t m, int32_t n,
                                 const XTable &x_of, __m512d (*acc)[B])
{
    __m512i oct[B][VEC];
    for (int32_t b = 0; b < B; b++) load_octets(rows + b * VEC, m, FULL ? SPAN : n, oct[b]);
    for (int32_t o = 0; o * VEC < (FULL ? SPAN : n); o++) {
        __m512i blk[B];
        for (int32_t b = 0; b < B; b++) blk[b] = oct[b][o];
        const int32_t left = (FULL ? SPAN : n) - o * VEC;
        q_octet<KC, B>(blk, P, m + o * VEC, left < VEC ? left : VEC, x_of, acc);
    }
}

// Q half, one group of B * VEC individuals (rows, possibly repeated):
// out[(k * B + b) * VEC + r] = sum_m P[k][m] x(rows[b * VEC + r], m) for
// k < KC, each in ascending m. Reads no byte past the end of a row.
template <int KC, int B>
void q_group_sums(int64_t M, double *const *P, const geno_t *const *rows, double *out)
{
    const XTable x_of;
    __m512d acc[KC][B];
    for (int32_t k = 0; k < KC; k++)
        for (int32_t b = 0; b < B; b++) acc[k][b] = _mm512_setzero_pd();
    int64_t m = 0;
    for (; m + SPAN <= M; m += SPAN) q_span<KC, B, true>(rows, P, m, SPAN, x_of, acc);
    if (m < M) q_span<KC, B, false>(rows, P, m, (int32_t)(M - m), x_of, acc);
    for (int32_t k = 0; k < KC; k++)
        for (int32_t b = 0; b < B; b++) _mm512_storeu_pd(out + (k * B + b) * VEC, acc[k][b]);
}

template <int B>
void q_group_sums_kc(int32_t KC, int64_t M, double *const *P, const geno_t *const *rows,
                                   double *out)
{
    switch (KC) {
    case 1: q_group_sums<1, B>(M, P, rows, out); break;
    case 2: q_group_sums<2, B>(M, P, rows, out); break;
    case 3: q_group_sums<3, B>(M, P, rows, out); break;
    case 4: q_group_sums<4, B>(M, P, rows, out); break;
    case 5: q_group_sums<5, B>(M, P, rows, out); break;
    default: q_group_sums<6, B>(M, P, rows, out); break;
    }
}

template <int B>
void update_Q_avx512_b(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount,
                                     double **P, double **Q, const int32_t *pure, double **gram, double *num,
                                     double *den)
{
    constexpr int32_t W = B * VEC;
    const std::vector<int64_t> free_rows = free_individuals(I, pure);
    std::vector<double> acc((size_t)K * W);
    for (size_t f = 0; f < free_rows.size(); f += W) {
        const size_t nr = free_rows.size() - f < (size_t)W ? free_rows.size() - f : (size_t)W;
        // Places past the last free individual repeat the group's first one;
        // their sums are never used.
        const geno_t *rows[W];
        for (size_t r = 0; r < (size_t)W; r++) rows[r] = G[free_rows[f + (r < nr ? r : 0)]];
        for (int32_t k0 = 0; k0 < K; k0 += MAX_CHUNK) {
            const int32_t kc = K - k0 < MAX_CHUNK ? K - k0 : MAX_CHUNK;
            q_group_sums_kc<B>(kc, M, P + k0, rows, &acc[(size_t)k0 * W]);
        }
        for (size_t r = 0; r < nr; r++) {
            const int64_t i = free_rows[f + r];
            update_column(Q, K, i, &acc[r], W, indcount[i], M, gram, num, den);
        }
    }
}

void q_half(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
            const int32_t *pure, double **gram, double *num, double *den)
{
    if (q_blocks(K < MAX_CHUNK ? K : MAX_CHUNK) == 4)
        update_Q_avx512_b<4>(M, I, K, G, indcount, P, Q, pure, gram, num, den);
    else
        update_Q_avx512_b<2>(M, I, K, G, indcount, P, Q, pure, gram, num, den);
}

}  // namespace

void update_P_avx512(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                     double **gram, double *num, double *den)
{
    p_half(M, I, K, G, markcount, P, Q, gram, num, den);
}

void update_Q_avx512(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                     const int32_t *pure, double **gram, double *num, double *den)
{
    q_half(M, I, K, G, indcount, P, Q, pure, gram, num, den);
}
