#include "column_blocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "lanes.h"
#include "multiversion.h"

void store_column(const ColumnBlocks& c, int32_t j, int32_t first, int32_t count, const double* values)
{
    assert(count >= 0 && first + count <= c.rows);
    double* group = group_from(c, j, first) + j % 4 * 4;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        std::memcpy(group + 4 * i, values + i, 4 * sizeof(double));
    for (; i < count; ++i)
        group[4 * (i / 4 * 4) + i % 4] = values[i];
}

namespace {

// Adds the four columns of a group to the sums of one quad of rows: v holds the quad's
// values of the group, w the four weights, each in every lane.
CLONE_INLINE lanes4 add_group(lanes4 x, const double* v, const lanes4* w)
{
    return (((x + load_lanes(v) * w[0]) + load_lanes(v + 4) * w[1]) + load_lanes(v + 8) * w[2]) +
           load_lanes(v + 12) * w[3];
}

// The same for the row of a quad in lane `lane`, when the quad is the last and partial.
inline double add_group_row(double x, const double* v, int32_t lane, const double* w)
{
    return (((x + v[lane] * w[0]) + v[4 + lane] * w[1]) + v[8 + lane] * w[2]) + v[12 + lane] * w[3];
}

// How far ahead of its sums a pass over several groups asks for their values: a page of
// every stream.  On many threads a run of rows holds only a few kilobytes of each group,
// too short a stream for the processor's own prefetching to get going before it ends;
// asking ahead, and from the last rows of these groups on into the same rows of the next
// ones, keeps loads in flight across the jumps from one group to the next.  A run
// shorter than a page asks its own length ahead, the same quad of the next groups: a
// page ahead would pass their rows too and ask for none of them.  No value changes.
constexpr int32_t PREFETCH_QUADS = 4096 / (16 * sizeof(double));

CLONE_INLINE void prefetch_line(const double* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Asks for quad `ahead` of the groups g, or, beyond their last quad, as far into the
// groups `next` (null: none).
template <int GROUPS>
CLONE_INLINE void prefetch_quad(const double* const* g, const double* const* next, int32_t ahead, int32_t quads)
{
    if (ahead >= quads) {
        if (next == nullptr || ahead - quads >= quads)
            return;
        g = next;
        ahead -= quads;
    }
    for (int i = 0; i < GROUPS; ++i) {
        prefetch_line(g[i] + 16 * ahead);  // a quad of a group: two cache lines
        prefetch_line(g[i] + 16 * ahead + 8);
    }
}

// Rows first .. first + count - 1 of `groups` consecutive groups of one block (at most
// four: several streams keep more of memory's latency covered than one, and the sums
// stay in registers for all their columns).  With `prefetch`, the values are asked for
// ahead, on into the same rows of the next `groups` groups where `next_too`.
template <int GROUPS>
CLONE_INLINE void add_groups(const ColumnBlocks& c, int32_t j, int32_t first, int32_t count, const double* w,
                             double* s, bool prefetch, bool next_too)
{
    const double* g[GROUPS];
    const double* next[GROUPS];
    for (int i = 0; i < GROUPS; ++i) {
        g[i] = group_from(c, j + 4 * i, first);
        if (next_too)
            next[i] = group_from(c, j + 4 * (GROUPS + i), first);
    }
    const double* const* next_groups = next_too ? next : nullptr;
    // The weights in registers for every quad: loaded from w inside the loop, they would
    // be loaded again at every quad, since the stores to s might change them.
    lanes4 weight[4 * GROUPS];
    for (int k = 0; k < 4 * GROUPS; ++k)
        weight[k] = lanes4{w[k], w[k], w[k], w[k]};
    const int32_t quads = count / 4;
    const int32_t ahead = std::min(PREFETCH_QUADS, quads);
    for (int32_t q = 0; q < quads; ++q) {
        if (prefetch)
            prefetch_quad<GROUPS>(g, next_groups, q + ahead, quads);
        lanes4 x = load_lanes(s + 4 * q);
        for (int i = 0; i < GROUPS; ++i)
            x = add_group(x, g[i] + 16 * q, weight + 4 * i);
        store_lanes(s + 4 * q, x);
    }
    for (int32_t r = 4 * quads; r < count; ++r)
        for (int i = 0; i < GROUPS; ++i)
            s[r] = add_group_row(s[r], g[i] + 16 * quads, r % 4, w + 4 * i);
}

}  // namespace

MULTIVERSION
void add_weighted_columns(const ColumnBlocks& c, int32_t first, int32_t count, int32_t n_cols,
                          const double* weights, ptrdiff_t weight_stride, int32_t outputs, double* sums,
                          ptrdiff_t sum_stride)
{
    assert(first % 4 == 0 && count >= 0 && first + count <= c.rows && n_cols >= 0 && outputs >= 0);
    // Sixteen columns at a time where they are whole, never across a block, then four.
    // The first output's pass brings the values in; the others find them in the caches.
    int32_t j = 0;
    for (; j + 16 <= n_cols; j += 16)
        for (int32_t k = 0; k < outputs; ++k)
            add_groups<4>(c, j, first, count, weights + k * weight_stride + j, sums + k * sum_stride + first, k == 0,
                          k == 0 && j + 32 <= n_cols);
    for (; j + 4 <= n_cols; j += 4)
        for (int32_t k = 0; k < outputs; ++k)
            add_groups<1>(c, j, first, count, weights + k * weight_stride + j, sums + k * sum_stride + first, false,
                          false);
    // The columns left, fewer than four, one at a time.
    const int32_t quads = count / 4;
    for (; j < n_cols; ++j) {
        const double* column = group_from(c, j, first) + j % 4 * 4;
        for (int32_t k = 0; k < outputs; ++k) {
            const double w = weights[k * weight_stride + j];
            double* s = sums + k * sum_stride + first;
            for (int32_t q = 0; q < quads; ++q)
                store_lanes(s + 4 * q, load_lanes(s + 4 * q) + load_lanes(column + 16 * q) * w);
            for (int32_t r = 4 * quads; r < count; ++r)
                s[r] = s[r] + column[16 * quads + r % 4] * w;
        }
    }
}
