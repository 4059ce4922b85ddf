#include "kernel.h"

#include <algorithm>

#include "lanes.h"
#include "multiversion.h"

void store_in_panel(double* panel, int32_t dim, int32_t j, const double* x)
{
    double* group = panel + static_cast<ptrdiff_t>(j / PANEL_GROUP) * PANEL_GROUP * dim;
    const int32_t lane = j % PANEL_GROUP;
    if (lane == 0)
        std::fill(group, group + static_cast<ptrdiff_t>(PANEL_GROUP) * dim, 0.0);
    for (int32_t k = 0; k < dim; ++k)
        group[static_cast<ptrdiff_t>(k) * PANEL_GROUP + lane] = x[k];
}

namespace {

static_assert(PANEL_GROUP == 8, "the loops below hold a group in one lane vector of eight");

inline const double* group_at(const double* panel, int32_t group, int32_t dim)
{
    return panel + static_cast<ptrdiff_t>(group) * PANEL_GROUP * dim;
}

// Dot products of one query with GROUPS consecutive groups: GROUPS independent running
// sums of eight lanes each, every one in coordinate order.
template <typename L, int GROUPS>
CLONE_INLINE void one_query_dots(const double* first_group, int32_t dim, const double* q, double* dots)
{
    L sum[GROUPS];
    const double* g[GROUPS];
    for (int i = 0; i < GROUPS; ++i) {
        sum[i] = L{};
        g[i] = first_group + static_cast<ptrdiff_t>(i) * PANEL_GROUP * dim;
    }
    for (int32_t k = 0; k < dim; ++k) {
        const double v = q[k];
        for (int i = 0; i < GROUPS; ++i)
            sum[i] = sum[i] + v * load_lanes8<L>(g[i] + k * PANEL_GROUP);
    }
    for (int i = 0; i < GROUPS; ++i)
        store_lanes8(dots + i * PANEL_GROUP, sum[i]);
}

// Dot products of QUERIES queries with one group: the group's coordinates are loaded
// once for all queries.
template <typename L, int QUERIES>
CLONE_INLINE void many_query_dots(const double* group, int32_t dim, const double* const* q,
                                  double* dots, ptrdiff_t dots_stride)
{
    L sum[QUERIES];
    for (int c = 0; c < QUERIES; ++c)
        sum[c] = L{};
    for (int32_t k = 0; k < dim; ++k) {
        const L p = load_lanes8<L>(group + k * PANEL_GROUP);
        for (int c = 0; c < QUERIES; ++c)
            sum[c] = sum[c] + q[c][k] * p;
    }
    for (int c = 0; c < QUERIES; ++c)
        store_lanes8(dots + c * dots_stride, sum[c]);
}

constexpr int QUERY_BLOCK = 6;  // six running sums of eight lanes in flight

template <typename L>
CLONE_INLINE void many_query_dots_upto(int queries, const double* group, int32_t dim,
                                       const double* const* q, double* dots, ptrdiff_t dots_stride)
{
    switch (queries) {
    case 6: many_query_dots<L, 6>(group, dim, q, dots, dots_stride); break;
    case 5: many_query_dots<L, 5>(group, dim, q, dots, dots_stride); break;
    case 4: many_query_dots<L, 4>(group, dim, q, dots, dots_stride); break;
    case 3: many_query_dots<L, 3>(group, dim, q, dots, dots_stride); break;
    case 2: many_query_dots<L, 2>(group, dim, q, dots, dots_stride); break;
    default: many_query_dots<L, 1>(group, dim, q, dots, dots_stride); break;
    }
}

// Kernel values from the dot products, in place: the distance first, then the
// exponential, two passes that vectorise.
CLONE_INLINE void dots_to_kernel(double gamma, const double* panel_norms, double query_norm,
                                 int32_t count, double* values)
{
    for (int32_t j = 0; j < count; ++j)
        values[j] = (panel_norms[j] + query_norm) - (values[j] + values[j]);
    for (int32_t j = 0; j < count; ++j)
        values[j] = exp_pow2(-(values[j] * gamma));
}

// Squared distances from one support vector to GROUPS consecutive groups, each summed
// over the coordinates in order from the differences support vector minus sample.
template <typename L, int GROUPS>
CLONE_INLINE void one_query_distances(const double* first_group, int32_t dim, const double* sv,
                                      double* dist)
{
    L sum[GROUPS];
    const double* g[GROUPS];
    for (int i = 0; i < GROUPS; ++i) {
        sum[i] = L{};
        g[i] = first_group + static_cast<ptrdiff_t>(i) * PANEL_GROUP * dim;
    }
    for (int32_t k = 0; k < dim; ++k) {
        const double u = sv[k];
        for (int i = 0; i < GROUPS; ++i) {
            const L d = u - load_lanes8<L>(g[i] + k * PANEL_GROUP);
            sum[i] = sum[i] + d * d;
        }
    }
    for (int i = 0; i < GROUPS; ++i)
        store_lanes8(dist + i * PANEL_GROUP, sum[i]);
}

template <typename L>
CLONE_INLINE void panel_direct(double gamma, const double* panel, int32_t first, int32_t count,
                      const double* sv, int32_t dim, double* out)
{
    const int32_t first_group = first / PANEL_GROUP;
    const int32_t whole = count / PANEL_GROUP;
    int32_t g = 0;
    for (; g + 4 <= whole; g += 4)
        one_query_distances<L, 4>(group_at(panel, first_group + g, dim), dim, sv, out + g * PANEL_GROUP);
    for (; g < whole; ++g)
        one_query_distances<L, 1>(group_at(panel, first_group + g, dim), dim, sv, out + g * PANEL_GROUP);
    if (whole * PANEL_GROUP < count) {
        double tail[PANEL_GROUP];
        one_query_distances<L, 1>(group_at(panel, first_group + whole, dim), dim, sv, tail);
        std::copy(tail, tail + (count - whole * PANEL_GROUP), out + whole * PANEL_GROUP);
    }
    for (int32_t j = 0; j < count; ++j)
        out[j] = exp_pow2(-(out[j] * gamma));
}

template <typename L>
CLONE_INLINE void panel_from_norms(double gamma, const double* panel, const double* panel_norms,
                          int32_t first, int32_t count, const double* const* queries,
                          const double* query_norms, int32_t n_queries, int32_t dim, double* out,
                          ptrdiff_t out_stride)
{
    const int32_t first_group = first / PANEL_GROUP;
    const int32_t whole = count / PANEL_GROUP;  // groups whose lanes are all wanted
    // The last group's unwanted lanes go to a scratch row, so nothing beyond count is written.
    double tail[QUERY_BLOCK * PANEL_GROUP];

    if (n_queries == 1) {
        const double* q = queries[0];
        int32_t g = 0;
        for (; g + 4 <= whole; g += 4)
            one_query_dots<L, 4>(group_at(panel, first_group + g, dim), dim, q, out + g * PANEL_GROUP);
        for (; g < whole; ++g)
            one_query_dots<L, 1>(group_at(panel, first_group + g, dim), dim, q, out + g * PANEL_GROUP);
        if (whole * PANEL_GROUP < count) {
            one_query_dots<L, 1>(group_at(panel, first_group + whole, dim), dim, q, tail);
            std::copy(tail, tail + (count - whole * PANEL_GROUP), out + whole * PANEL_GROUP);
        }
    } else {
        for (int32_t c0 = 0; c0 < n_queries; c0 += QUERY_BLOCK) {
            const int queries_here = std::min(QUERY_BLOCK, n_queries - c0);
            double* rows = out + c0 * out_stride;
            for (int32_t g = 0; g < whole; ++g)
                many_query_dots_upto<L>(queries_here, group_at(panel, first_group + g, dim), dim,
                                     queries + c0, rows + g * PANEL_GROUP, out_stride);
            if (whole * PANEL_GROUP < count) {
                many_query_dots_upto<L>(queries_here, group_at(panel, first_group + whole, dim), dim,
                                     queries + c0, tail, PANEL_GROUP);
                for (int c = 0; c < queries_here; ++c)
                    std::copy(tail + c * PANEL_GROUP, tail + c * PANEL_GROUP + (count - whole * PANEL_GROUP),
                              rows + c * out_stride + whole * PANEL_GROUP);
            }
        }
    }
    for (int32_t c = 0; c < n_queries; ++c)
        dots_to_kernel(gamma, panel_norms + first, query_norms[c], count, out + c * out_stride);
}

}  // namespace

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
