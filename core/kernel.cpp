#include "kernel.h"

#include "multiversion.h"

namespace {

// Four inner products against column xb at once: four independent running sums, each
// in row order, so the processor overlaps them and each equals column_dot.
inline void four_dots(const double* xb, const double* x0, const double* x1, const double* x2,
                      const double* x3, int32_t dim, double* out)
{
    double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
    for (int32_t k = 0; k < dim; ++k) {
        const double v = xb[k];
        d0 = d0 + v * x0[k];
        d1 = d1 + v * x1[k];
        d2 = d2 + v * x2[k];
        d3 = d3 + v * x3[k];
    }
    out[0] = d0;
    out[1] = d1;
    out[2] = d2;
    out[3] = d3;
}

inline const double* column(const double* X, int32_t dim, int32_t j)
{
    return X + static_cast<ptrdiff_t>(j) * dim;
}

// out[l] = exp(-(out[l] * gamma)) for l < count, out holding squared distances: a pass
// of its own, which vectorises.
inline void exp_of_scaled_distances(double gamma, int32_t count, double* out)
{
    for (int32_t l = 0; l < count; ++l)
        out[l] = exp_pow2(-(out[l] * gamma));
}

}  // namespace

MULTIVERSION
void rbf_column_from_norms(double gamma, int32_t b, int32_t count, int32_t dim, const double* X,
                           const double* sq_norms, double* out)
{
    const double* xb = column(X, dim, b);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* x0 = column(X, dim, i);
        four_dots(xb, x0, x0 + dim, x0 + 2 * dim, x0 + 3 * dim, dim, out + i);
    }
    for (; i < count; ++i)
        out[i] = column_dot(i, b, dim, X);
    const double norm_b = sq_norms[b];
    for (i = 0; i < count; ++i)
        out[i] = (sq_norms[i] + norm_b) - (out[i] + out[i]);
    exp_of_scaled_distances(gamma, count, out);
}

MULTIVERSION
void rbf_indexed_from_norms(double gamma, const int32_t* a, int32_t count, int32_t b, int32_t dim,
                            const double* X, const double* sq_norms, double* out)
{
    const double* xb = column(X, dim, b);
    int32_t l = 0;
    for (; l + 4 <= count; l += 4)
        four_dots(xb, column(X, dim, a[l]), column(X, dim, a[l + 1]), column(X, dim, a[l + 2]),
                  column(X, dim, a[l + 3]), dim, out + l);
    for (; l < count; ++l)
        out[l] = column_dot(a[l], b, dim, X);
    const double norm_b = sq_norms[b];
    for (l = 0; l < count; ++l)
        out[l] = (sq_norms[a[l]] + norm_b) - (out[l] + out[l]);
    exp_of_scaled_distances(gamma, count, out);
}
