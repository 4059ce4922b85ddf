#include "bordered.h"

#include <cstddef>

#include "multiversion.h"

namespace {

inline double& at(double* H, int32_t stride, int32_t row, int32_t col)
{
    return H[static_cast<ptrdiff_t>(row) * stride + col];
}

// w_j = H[j][0] + H[j][1] a_1 + ... + H[j][m] a_m for rows j0 .. j0 + 3 at once: four
// independent running sums, each in column order.
inline void four_rows_times_border(const double* H, int32_t stride, int32_t j0, int32_t m,
                                   const double* border, double* w)
{
    const double* r0 = H + static_cast<ptrdiff_t>(j0) * stride;
    const double* r1 = r0 + stride;
    const double* r2 = r1 + stride;
    const double* r3 = r2 + stride;
    double s0 = r0[0], s1 = r1[0], s2 = r2[0], s3 = r3[0];
    for (int32_t k = 1; k <= m; ++k) {
        const double a = border[k - 1];
        s0 = s0 + r0[k] * a;
        s1 = s1 + r1[k] * a;
        s2 = s2 + r2[k] * a;
        s3 = s3 + r3[k] * a;
    }
    w[j0] = s0;
    w[j0 + 1] = s1;
    w[j0 + 2] = s2;
    w[j0 + 3] = s3;
}

}  // namespace

MULTIVERSION
void grow_bordered_inverse(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t j = 0; j < m; ++j) {
        const double cw_j = c * w[j];
        double* row = &at(H, stride, j, 0);
        for (int32_t k = 0; k < m; ++k)
            row[k] = cw_j * w[k] + row[k];
    }
    for (int32_t j = 0; j < m; ++j)
        at(H, stride, j, m) = -(c * w[j]);
    double* last_row = &at(H, stride, m, 0);
    for (int32_t k = 0; k < m; ++k)
        last_row[k] = -(c * w[k]);
    last_row[m] = c;
}

void bordered_init(double* inv_bordered, int32_t capacity, double delta, double y_q, int32_t q,
                   double* coef, int32_t* selected)
{
    at(inv_bordered, capacity, 0, 1) = 1.0;
    at(inv_bordered, capacity, 0, 0) = -delta;
    at(inv_bordered, capacity, 1, 0) = 1.0;
    at(inv_bordered, capacity, 1, 1) = 0.0;
    coef[0] = y_q * at(inv_bordered, capacity, 0, 1);
    coef[1] = y_q * at(inv_bordered, capacity, 1, 1);  // a zero, negative for a negative y_q
    selected[0] = q;
}

MULTIVERSION
void bordered_add(double* inv_bordered, int32_t capacity, int32_t m, const double* border,
                  double delta, const double* y, int32_t* selected, int32_t q, double* coef,
                  double* work_col)
{
    // w = H a with a = (1, border): each row summed from its bias column on.
    double* w = work_col;
    int32_t j = 0;
    for (; j + 4 <= m + 1; j += 4)
        four_rows_times_border(inv_bordered, capacity, j, m, border, w);
    for (; j <= m; ++j) {
        const double* row = &at(inv_bordered, capacity, j, 0);
        double sum = row[0];
        for (int32_t k = 1; k <= m; ++k)
            sum = sum + row[k] * border[k - 1];
        w[j] = sum;
    }

    double p = w[0];
    for (int32_t k = 1; k <= m; ++k)
        p = p + border[k - 1] * w[k];
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    grow_bordered_inverse(inv_bordered, w, c, capacity, m + 1);

    // t = w.b over the earlier selections only, so q is recorded afterwards.
    double t = 0.0;
    for (int32_t k = 1; k <= m; ++k)
        t = t + y[selected[k - 1]] * w[k];
    selected[m] = q;

    const double e = (t - y[q]) * c;
    for (j = 0; j <= m; ++j)
        coef[j] = coef[j] + e * w[j];
    coef[m + 1] = coef[m + 1] - e;
}
