/*
 * Fills rows of Gaussian kernel values between query vectors and a run of samples packed eight to
 * a strip, lane by lane. Samples have to be placed by store_in_panel first, and a run has to start
 * on a strip boundary. One route writes dot products into the output and then turns them in place
 * into distances and exponentials with cached squared norms; the other sums squared coordinate
 * differences and needs no norms. Both take whole strips straight into the output and send a
 * partly wanted last strip through a small buffer.
 */
#include "kernel.h"

#include <algorithm>
#include <cassert>

#include "lanes.h"
#include "multiversion.h"

void store_in_panel(double* panel, int32_t dim, int32_t j, const double* x)
{
    assert(j >= 0 && dim >= 0);
    // With dim 3, sample 10 belongs to strip 1, which starts at double 24, and takes lane 2, so
    // its coordinate 1 lands at 24 + 8 + 2 = 34.
    double* strip = panel + static_cast<ptrdiff_t>(j / SAMPLE_STRIP) * SAMPLE_STRIP * dim;
    const int32_t lane = j % SAMPLE_STRIP;
    // The sample in lane 0 has to be stored before the others of its strip: storing it again later
    // would wipe lanes 1 to 7.
    if (lane == 0)
        std::fill(strip, strip + static_cast<ptrdiff_t>(SAMPLE_STRIP) * dim, 0.0);
    for (int32_t k = 0; k < dim; ++k)
        strip[static_cast<ptrdiff_t>(k) * SAMPLE_STRIP + lane] = x[k];
}

namespace {

static_assert(SAMPLE_STRIP == 8, "the loops below hold a strip in one lane vector of eight");

inline const double* strip_at(const double* panel, int32_t strip, int32_t dim)
{
    return panel + static_cast<ptrdiff_t>(strip) * SAMPLE_STRIP * dim;
}

// Dot products of one query with STRIPS consecutive strips: STRIPS independent running
// sums of eight lanes each, every one in coordinate order.
template <typename L, int STRIPS>
CLONE_INLINE void one_query_dots(const double* first_strip, int32_t dim, const double* q, double* dots)
{
    L sum[STRIPS];
    const double* g[STRIPS];
    for (int i = 0; i < STRIPS; ++i) {
        // Sums start at zero and reach the output only after the last coordinate, so the output
        // may be uninitialised on entry, and dim 0 stores zeros.
        sum[i] = L{};
        g[i] = first_strip + static_cast<ptrdiff_t>(i) * SAMPLE_STRIP * dim;
    }
    for (int32_t k = 0; k < dim; ++k) {
        const double v = q[k];
        for (int i = 0; i < STRIPS; ++i)
            sum[i] = sum[i] + v * load_lanes8<L>(g[i] + k * SAMPLE_STRIP);
    }
    for (int i = 0; i < STRIPS; ++i)
        store_lanes8(dots + i * SAMPLE_STRIP, sum[i]);
}

// Dot products of QUERIES queries with one strip: the strip's coordinates are loaded
// once for all queries.
template <typename L, int QUERIES>
CLONE_INLINE void many_query_dots(const double* strip, int32_t dim, const double* const* q,
                                  double* dots, ptrdiff_t dots_stride)
{
    L sum[QUERIES];
    for (int c = 0; c < QUERIES; ++c)
        sum[c] = L{};
    for (int32_t k = 0; k < dim; ++k) {
        const L p = load_lanes8<L>(strip + k * SAMPLE_STRIP);
        for (int c = 0; c < QUERIES; ++c)
            sum[c] = sum[c] + q[c][k] * p;
    }
    for (int c = 0; c < QUERIES; ++c)
        store_lanes8(dots + c * dots_stride, sum[c]);
}

constexpr int QUERY_BLOCK = 6;  // six running sums of eight lanes in flight

template <typename L>
CLONE_INLINE void many_query_dots_upto(int queries, const double* strip, int32_t dim,
                                       const double* const* q, double* dots, ptrdiff_t dots_stride)
{
    // Turns the run-time count into a template argument, so the inner loops have a fixed length.
    // Callers pass 1 to QUERY_BLOCK; a larger block would need more cases here, because any
    // unlisted count falls to the default and computes one query only.
    switch (queries) {
    case 6: many_query_dots<L, 6>(strip, dim, q, dots, dots_stride); break;
    case 5: many_query_dots<L, 5>(strip, dim, q, dots, dots_stride); break;
    case 4: many_query_dots<L, 4>(strip, dim, q, dots, dots_stride); break;
    case 3: many_query_dots<L, 3>(strip, dim, q, dots, dots_stride); break;
    case 2: many_query_dots<L, 2>(strip, dim, q, dots, dots_stride); break;
    default: many_query_dots<L, 1>(strip, dim, q, dots, dots_stride); break;
    }
}

// Kernel values from the dot products, in place: the distance first, then the
// exponential, two passes that vectorise.
CLONE_INLINE void dots_to_kernel(double gamma, const double* panel_norms, double query_norm,
                                 int32_t count, double* values)
{
    // On entry values[j] is a dot product, afterwards a squared distance. For (1, 2) and (3, 1)
    // the norms are 5 and 10 and the dot product 5, giving 15 - 10 = 5. The grouping matches
    // rbf_from_norms, which the bitwise agreement depends on.
    for (int32_t j = 0; j < count; ++j)
        values[j] = (panel_norms[j] + query_norm) - (values[j] + values[j]);
    for (int32_t j = 0; j < count; ++j)
        values[j] = exp_pow2(-(values[j] * gamma));
}

// Squared distances from one support vector to STRIPS consecutive strips, each summed
// over the coordinates in order from the differences support vector minus sample.
template <typename L, int STRIPS>
CLONE_INLINE void one_query_distances(const double* first_strip, int32_t dim, const double* sv,
                                      double* dist)
{
    L sum[STRIPS];
    const double* g[STRIPS];
    for (int i = 0; i < STRIPS; ++i) {
        sum[i] = L{};
        g[i] = first_strip + static_cast<ptrdiff_t>(i) * SAMPLE_STRIP * dim;
    }
    for (int32_t k = 0; k < dim; ++k) {
        const double u = sv[k];
        for (int i = 0; i < STRIPS; ++i) {
            // Adding squares cannot take the sum below zero, unlike the distance expanded from
            // norms.
            const L d = u - load_lanes8<L>(g[i] + k * SAMPLE_STRIP);
            sum[i] = sum[i] + d * d;
        }
    }
    for (int i = 0; i < STRIPS; ++i)
        store_lanes8(dist + i * SAMPLE_STRIP, sum[i]);
}

template <typename L>
CLONE_INLINE void panel_direct(double gamma, const double* panel, int32_t first, int32_t count,
                      const double* sv, int32_t dim, double* out)
{
    assert(first >= 0 && first % SAMPLE_STRIP == 0 && count >= 0 && dim >= 0);
    const int32_t first_strip = first / SAMPLE_STRIP;
    const int32_t whole = count / SAMPLE_STRIP;
    // g runs on through both loops. For count 45, whole is 5: strips 0 to 3 go together, strip 4
    // alone, and the last 5 samples through tail.
    int32_t g = 0;
    for (; g + 4 <= whole; g += 4)
        one_query_distances<L, 4>(strip_at(panel, first_strip + g, dim), dim, sv, out + g * SAMPLE_STRIP);
    for (; g < whole; ++g)
        one_query_distances<L, 1>(strip_at(panel, first_strip + g, dim), dim, sv, out + g * SAMPLE_STRIP);
    // Loads take all eight lanes, so the panel must hold the last strip in full even when fewer
    // samples are wanted; out receives only the wanted ones.
    if (whole * SAMPLE_STRIP < count) {
        double tail[SAMPLE_STRIP];
        one_query_distances<L, 1>(strip_at(panel, first_strip + whole, dim), dim, sv, tail);
        std::copy(tail, tail + (count - whole * SAMPLE_STRIP), out + whole * SAMPLE_STRIP);
    }
    // Until this pass out holds squared distances.
    for (int32_t j = 0; j < count; ++j)
        out[j] = exp_pow2(-(out[j] * gamma));
}

template <typename L>
CLONE_INLINE void panel_from_norms(double gamma, const double* panel, const double* panel_norms,
                          int32_t first, int32_t count, const double* const* queries,
                          const double* query_norms, int32_t n_queries, int32_t dim, double* out,
                          ptrdiff_t out_stride)
{
    assert(first >= 0 && first % SAMPLE_STRIP == 0 && count >= 0 && dim >= 0 && n_queries >= 0);
    // Rows must not overlap when there are several; a single row never uses out_stride.
    assert(n_queries <= 1 || out_stride >= count);
    const int32_t first_strip = first / SAMPLE_STRIP;
    const int32_t whole = count / SAMPLE_STRIP;  // strips whose lanes are all wanted
    // The last strip's unwanted lanes go to a scratch row, so nothing beyond count is written.
    double tail[QUERY_BLOCK * SAMPLE_STRIP];

    // A single query gets its independent sums from four strips at a time; several queries get
    // them from one another. Zero queries take the other branch, whose loop does not run.
    if (n_queries == 1) {
        const double* q = queries[0];
        int32_t g = 0;
        for (; g + 4 <= whole; g += 4)
            one_query_dots<L, 4>(strip_at(panel, first_strip + g, dim), dim, q, out + g * SAMPLE_STRIP);
        for (; g < whole; ++g)
            one_query_dots<L, 1>(strip_at(panel, first_strip + g, dim), dim, q, out + g * SAMPLE_STRIP);
        if (whole * SAMPLE_STRIP < count) {
            one_query_dots<L, 1>(strip_at(panel, first_strip + whole, dim), dim, q, tail);
            std::copy(tail, tail + (count - whole * SAMPLE_STRIP), out + whole * SAMPLE_STRIP);
        }
    } else {
        for (int32_t c0 = 0; c0 < n_queries; c0 += QUERY_BLOCK) {
            // Fourteen queries go in blocks of 6, 6 and 2.
            const int queries_here = std::min(QUERY_BLOCK, n_queries - c0);
            double* rows = out + c0 * out_stride;
            for (int32_t g = 0; g < whole; ++g)
                many_query_dots_upto<L>(queries_here, strip_at(panel, first_strip + g, dim), dim,
                                     queries + c0, rows + g * SAMPLE_STRIP, out_stride);
            if (whole * SAMPLE_STRIP < count) {
                many_query_dots_upto<L>(queries_here, strip_at(panel, first_strip + whole, dim), dim,
                                     queries + c0, tail, SAMPLE_STRIP);
                // Rows lie SAMPLE_STRIP apart in tail but out_stride apart in out.
                for (int c = 0; c < queries_here; ++c)
                    std::copy(tail + c * SAMPLE_STRIP, tail + c * SAMPLE_STRIP + (count - whole * SAMPLE_STRIP),
                              rows + c * out_stride + whole * SAMPLE_STRIP);
            }
        }
    }
    // Runs once all dot products are in place, since it overwrites them. The norms are indexed by
    // panel sample and out from zero, hence the shift by first.
    for (int32_t c = 0; c < n_queries; ++c)
        dots_to_kernel(gamma, panel_norms + first, query_norms[c], count, out + c * out_stride);
}

}  // namespace

// The second list repeats the parameter names of the first in order, so a parameter added to a
// template has to enter both lists and the declaration in kernel.h.
EIGHT_LANE_VERSIONS(rbf_panel_direct, panel_direct,
                    (double gamma, const double* panel, int32_t first, int32_t count, const double* sv,
                     int32_t dim, double* out),
                    (gamma, panel, first, count, sv, dim, out))

EIGHT_LANE_VERSIONS(rbf_panel_from_norms, panel_from_norms,
                    (double gamma, const double* panel, const double* panel_norms, int32_t first,
                     int32_t count, const double* const* queries, const double* query_norms,
                     int32_t n_queries, int32_t dim, double* out, ptrdiff_t out_stride),
                    (gamma, panel, panel_norms, first, count, queries, query_norms, n_queries, dim, out,
                     out_stride))
