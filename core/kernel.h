// Kernel and vector primitives of the trainers' inner loops.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "exp_pow2.h"

// Largest |v[i]| over i < count (count >= 1) and, in *out_index, the first position
// that attains it.  The comparison is strict, so a NaN is chosen only at position 0.
inline double argmax_abs(const double* v, int32_t count, int32_t* out_index)
{
    assert(count >= 1);
    int32_t best_index = 0;
    double best = std::fabs(v[0]);
    for (int32_t i = 1; i < count; ++i) {
        const double a = std::fabs(v[i]);
        if (a > best) {
            best = a;
            best_index = i;
        }
    }
    *out_index = best_index;
    return best;
}

// Inner product of columns a and b of the dim-row matrix X, one running sum in row order.
inline double column_dot(int32_t a, int32_t b, int32_t dim, const double* X)
{
    const double* xa = X + static_cast<ptrdiff_t>(a) * dim;
    const double* xb = X + static_cast<ptrdiff_t>(b) * dim;
    double sum = 0.0;
    for (int32_t k = 0; k < dim; ++k)
        sum = sum + xb[k] * xa[k];
    return sum;
}

// exp(-gamma * |x_a - x_b|^2) with the squared distance expanded as
// (|x_a|^2 + |x_b|^2) - 2 x_a.x_b from cached squared norms: one dot product per value.
// The distance is not clamped at 0, so nearly equal columns may give slightly above 1.
inline double rbf_from_norms(double gamma, int32_t a, int32_t b, int32_t dim, const double* X,
                             const double* sq_norms)
{
    const double d = column_dot(a, b, dim, X);
    const double norms = sq_norms[a] + sq_norms[b];
    const double dist2 = norms - (d + d);
    return exp_pow2(-(dist2 * gamma));
}

// A panel holds samples in strips of SAMPLE_STRIP = 8 side by side, each strip
// contiguous: coordinate k of sample j at panel[(j / 8) * 8 * dim + k * 8 + j % 8].
// Neighbouring samples fill the vector lanes, and a strip streams from memory in order:
//
//            samples 0 .. 7               samples 8 .. 15
//   strip 0  [x0 x1 .. x7 of coordinate 0]   strip 1  [x8 .. x15 of coordinate 0]
//            [x0 x1 .. x7 of coordinate 1]            [x8 .. x15 of coordinate 1]
//            ...  dim rows of 8 doubles               ...
constexpr int32_t SAMPLE_STRIP = 8;

// What one kernel value costs beyond its dim products, in the operations that pieces
// of parallel loops are sized by (items_for_work): the distance from the norms and the
// exponential take about as long as 32 products.
constexpr int64_t KERNEL_VALUE_WORK = 32;

// Doubles that a panel of count samples takes: whole strips.
inline size_t panel_doubles(int32_t count, int32_t dim)
{
    const size_t strips = (static_cast<size_t>(count) + SAMPLE_STRIP - 1) / SAMPLE_STRIP;
    return strips * SAMPLE_STRIP * static_cast<size_t>(dim);
}

// Stores the dim coordinates x as sample j.  The first sample of a strip sets the
// strip's other lanes to 0, so that a partly filled strip holds no stale values.
void store_in_panel(double* panel, int32_t dim, int32_t j, const double* x);

// Kernel values between panel samples first .. first + count - 1 (first a multiple of
// SAMPLE_STRIP) and query samples q < n_queries, whose coordinates start at queries[q]
// and whose squared norms are query_norms[q]:
//   out[q * out_stride + (j - first)] = exp(-gamma * ((panel_norms[j] + query_norms[q]) - 2 x_j.x_q)),
// the value of rbf_from_norms for the pair, bit for bit: every dot product is one
// running sum in coordinate order.
void rbf_panel_from_norms(double gamma, const double* panel, const double* panel_norms,
                          int32_t first, int32_t count, const double* const* queries,
                          const double* query_norms, int32_t n_queries, int32_t dim, double* out,
                          ptrdiff_t out_stride);

// Kernel values formed from coordinate differences, as the predictor forms them: for
// panel samples first .. first + count - 1 (first a multiple of SAMPLE_STRIP) and one
// support vector sv, out[j - first] = exp(-(s * gamma)) with s the running sum over the
// coordinates k in order of (sv[k] - x_j[k])^2: the predictor's value for the pair, bit
// for bit.
void rbf_panel_direct(double gamma, const double* panel, int32_t first, int32_t count,
                      const double* sv, int32_t dim, double* out);
