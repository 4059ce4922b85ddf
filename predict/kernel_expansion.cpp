#include "kernel_expansion.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "exp_pow2.h"
#include "lanes.h"
#include "multiversion.h"

namespace {

constexpr int32_t LANES = 8;  // new samples side by side, one lane vector of eight
constexpr int32_t SAMPLES_PER_PIECE = 8 * LANES;  // the most new samples a thread takes at once
// Two lane groups share a chunk of 128 support vectors, whose distances are carried over
// blocks of 256 coordinates: the block's new samples, the chunk's block of support
// vectors and the distances then stay in a core's second-level cache from one chunk to
// the next (64 new samples against chunks of 64 support vectors measured 5 to 10 %
// slower).
constexpr int32_t BLOCK_GROUPS = 2;
constexpr int32_t SAMPLES_PER_BLOCK = BLOCK_GROUPS * LANES;
constexpr int32_t SV_CHUNK = 128;
constexpr int32_t COORDINATE_BLOCK = 256;
constexpr int32_t SV_TILE = 4;  // support vectors against one lane group in the inner loop

// The distances of SV support vectors (sv[s], each from the block's first coordinate
// on) to the eight new samples of a transposed block (coordinate k of lane l at
// block[k * LANES + l]), carried on from dist[s * LANES ..]: every distance adds its
// coordinates' squared differences, support vector minus sample, in order.  Each
// coordinate loaded serves SV * LANES sums.
template <typename L, int SV>
CLONE_INLINE void distance_tile(const double* block, int32_t coordinates, const double* const* sv, double* dist)
{
    L sum[SV];
    for (int s = 0; s < SV; ++s)
        sum[s] = load_lanes8<L>(dist + s * LANES);
    for (int32_t k = 0; k < coordinates; ++k) {
        const L v = load_lanes8<L>(block + k * LANES);
        for (int s = 0; s < SV; ++s) {
            const L d = sv[s][k] - v;
            sum[s] = sum[s] + d * d;
        }
    }
    for (int s = 0; s < SV; ++s)
        store_lanes8(dist + s * LANES, sum[s]);
}

// The decision values of the `count` (at most SAMPLES_PER_BLOCK) new samples from i0
// on, carried on over support vectors sv_first .. sv_end - 1 (from the bias when
// sv_first is 0).
// For a chunk of support vectors, the coordinates come in blocks: each lane group's
// block is transposed once and serves the whole chunk, whose own block stays in the
// caches for all lane groups; each distance is carried from block to block and so
// still runs over the coordinates in order.  Then the exponentials, then every
// output's sums, each over the support vectors in order.  Lanes beyond count hold 0
// and their values are never stored.
template <typename L>
CLONE_INLINE void block_decisions(const double* x, int32_t i0, int32_t count, int32_t n_new, const KernelModel& m,
                                  int32_t sv_first, int32_t sv_end, double* decision)
{
    const int32_t groups = (count + LANES - 1) / LANES;
    if (sv_first == 0)
        for (int32_t k = 0; k < m.outputs; ++k)
            std::fill(decision + static_cast<ptrdiff_t>(k) * n_new + i0,
                      decision + static_cast<ptrdiff_t>(k) * n_new + i0 + count, m.bias[k]);
    alignas(64) double dist[BLOCK_GROUPS][SV_CHUNK * LANES];
    alignas(64) double block[COORDINATE_BLOCK * LANES];
    for (int32_t j0 = sv_first; j0 < sv_end; j0 += SV_CHUNK) {
        const int32_t chunk = std::min(SV_CHUNK, sv_end - j0);
        for (int32_t g = 0; g < groups; ++g)
            std::fill(dist[g], dist[g] + chunk * LANES, 0.0);
        for (int32_t k0 = 0; k0 < m.dim; k0 += COORDINATE_BLOCK) {
            const int32_t coordinates = std::min(COORDINATE_BLOCK, m.dim - k0);
            for (int32_t g = 0; g < groups; ++g) {
                for (int32_t l = 0; l < LANES; ++l) {
                    const int32_t i = g * LANES + l;
                    if (i < count) {
                        const double* v = x + static_cast<ptrdiff_t>(i0 + i) * m.dim + k0;
                        for (int32_t k = 0; k < coordinates; ++k)
                            block[k * LANES + l] = v[k];
                    } else {
                        for (int32_t k = 0; k < coordinates; ++k)
                            block[k * LANES + l] = 0.0;
                    }
                }
                const double* sv[SV_TILE];
                int32_t q = 0;
                for (; q + SV_TILE <= chunk; q += SV_TILE) {
                    for (int s = 0; s < SV_TILE; ++s)
                        sv[s] = m.sv + static_cast<ptrdiff_t>(j0 + q + s) * m.dim + k0;
                    distance_tile<L, SV_TILE>(block, coordinates, sv, dist[g] + q * LANES);
                }
                for (; q < chunk; ++q) {
                    sv[0] = m.sv + static_cast<ptrdiff_t>(j0 + q) * m.dim + k0;
                    distance_tile<L, 1>(block, coordinates, sv, dist[g] + q * LANES);
                }
            }
        }
        for (int32_t g = 0; g < groups; ++g) {
            double* e = dist[g];
            for (int32_t l = 0; l < chunk * LANES; ++l)
                e[l] = exp_pow2(-(e[l] * m.gamma));
            const int32_t lanes_here = std::min(LANES, count - g * LANES);
            for (int32_t k = 0; k < m.outputs; ++k) {
                double* d = decision + static_cast<ptrdiff_t>(k) * n_new + i0 + g * LANES;
                const double* alpha = m.alpha + static_cast<ptrdiff_t>(k) * m.alpha_stride + j0;
                double sums[LANES] = {};
                std::copy(d, d + lanes_here, sums);
                L sum = load_lanes8<L>(sums);
                for (int32_t q = 0; q < chunk; ++q)
                    sum = sum + load_lanes8<L>(e + q * LANES) * alpha[q];
                store_lanes8(sums, sum);
                std::copy(sums, sums + lanes_here, d);
            }
        }
    }
}

// New samples first .. end - 1, a block at a time, over support vectors sv_first ..
// sv_end - 1.
template <typename L>
CLONE_INLINE void samples_decisions(const double* x, int32_t first, int32_t end, int32_t n_new,
                                    const KernelModel& m, int32_t sv_first, int32_t sv_end, double* decision)
{
    for (int32_t i = first; i < end; i += SAMPLES_PER_BLOCK)
        block_decisions<L>(x, i, std::min(SAMPLES_PER_BLOCK, end - i), n_new, m, sv_first, sv_end, decision);
}

EIGHT_LANE_VERSIONS(predict_samples, samples_decisions,
                    (const double* x, int32_t first, int32_t end, int32_t n_new, const KernelModel& m,
                     int32_t sv_first, int32_t sv_end, double* decision),
                    (x, first, end, n_new, m, sv_first, sv_end, decision))

// The most work of one piece, in coordinate differences and weighted terms: about 20 ms
// of one core, so that the calling thread, which asks the host's interrupt query
// between its pieces, answers within that of a request however large the model.
constexpr int64_t PIECE_BOUND = int64_t{1} << 26;

}  // namespace

// The support vectors come in spans, one job each and in order, so that a piece (its
// new samples against one span) does at most PIECE_BOUND work; every decision value
// still adds its terms over the support vectors in order, so the spans change no bit.
void predict_decision(const double* x, int32_t n_new, const KernelModel& model, double* decision,
                      Workers& workers)
{
    assert(n_new >= 0 && model.n_sv >= 0 && model.dim >= 0 && model.outputs >= 1);
    assert(model.outputs == 1 || model.alpha_stride >= model.n_sv);
    const int64_t per_sv = static_cast<int64_t>(model.dim) + model.outputs;
    const int32_t grain = balanced_grain(n_new, workers.count(), SAMPLES_PER_PIECE, LANES,
                                         items_for_work(static_cast<int64_t>(model.n_sv) * per_sv));
    const int64_t span = std::max<int64_t>(PIECE_BOUND / (grain * per_sv) / SV_CHUNK * SV_CHUNK, SV_CHUNK);
    int32_t sv_first = 0;
    do {
        const int32_t sv_end = model.n_sv - sv_first > span ? sv_first + span : model.n_sv;
        workers.run(piece_count(n_new, grain), [&](int32_t piece) {
            const int32_t first = piece * grain;
            predict_samples(x, first, piece_end(piece, grain, n_new), n_new, model, sv_first, sv_end, decision);
        });
        sv_first = sv_end;
    } while (sv_first < model.n_sv && !workers.stopped());
}
