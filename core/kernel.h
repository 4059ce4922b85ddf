// Kernel and vector primitives of the trainers' inner loops.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "exp_pow2.h"

// Largest |v[i]| over i < count (count >= 1) and, in *out_index, the first position
// that attains it.  The comparison is strict, so a NaN is chosen only at position 0.
inline double argmax_abs(const double* v, int32_t count, int32_t* out_index)
{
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

// Samples held coordinate by coordinate: coordinate k of sample j at panel[k * stride + j],
// so that neighbouring samples fill the vector lanes.  Stores the dim coordinates x as
// sample j.
inline void store_in_panel(double* panel, int32_t stride, int32_t j, const double* x, int32_t dim)
{
    for (int32_t k = 0; k < dim; ++k)
        panel[static_cast<ptrdiff_t>(k) * stride + j] = x[k];
}

// out[j] = exp(-gamma * ((panel_norms[j] + norm_b) - 2 x_j.xb)) for j < count, with x_j
// sample j of the panel and norm_b the squared norm of xb: the value of rbf_from_norms
// for the pair, bit for bit.
void rbf_panel_from_norms(double gamma, const double* panel, int32_t stride,
                          const double* panel_norms, int32_t count, const double* xb,
                          double norm_b, int32_t dim, double* out);
