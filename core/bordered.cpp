#include "bordered.h"

#include <cstddef>

#include "multiversion.h"

namespace {

inline double& at(double* H, int32_t stride, int32_t row, int32_t col)
{
    return H[static_cast<ptrdiff_t>(row) * stride + col];
}

// w_j = H[j][0] + H[j][1] a_1 + ... + H[j][m] a_m for rows j0 .. j0 + GROWN_ROWS - 1, all
// below the pending order.  Each element first gets the pending update
// (c v_j) v_k + H[j][k], as grow_bordered_inverse would give it, is stored, and then
// enters its row's sum: the block is read and written once.  The rows' sums are
// independent, each in column order, so several are kept in flight.
constexpr int32_t GROWN_ROWS = 8;

inline void rows_grown_times_border(double* H, int32_t stride, int32_t j0, int32_t m,
                                    const double* border, const PendingGrowth& pending,
                                    double* w)
{
    const double* v = pending.w;
    double* r[GROWN_ROWS];
    double cv[GROWN_ROWS], sum[GROWN_ROWS];
    for (int32_t l = 0; l < GROWN_ROWS; ++l) {
        r[l] = H + static_cast<ptrdiff_t>(j0 + l) * stride;
        cv[l] = pending.c * v[j0 + l];
        r[l][0] = cv[l] * v[0] + r[l][0];
        sum[l] = r[l][0];
    }
    int32_t k = 1;
    for (; k < pending.order; ++k) {
        const double a = border[k - 1];
        const double vk = v[k];
        for (int32_t l = 0; l < GROWN_ROWS; ++l) {
            const double h = cv[l] * vk + r[l][k];
            r[l][k] = h;
            sum[l] = sum[l] + h * a;
        }
    }
    for (; k <= m; ++k)
        for (int32_t l = 0; l < GROWN_ROWS; ++l)
            sum[l] = sum[l] + r[l][k] * border[k - 1];
    for (int32_t l = 0; l < GROWN_ROWS; ++l)
        w[j0 + l] = sum[l];
}

// The same for row j alone, with the pending update applied to it when j is below the
// pending order.
inline void row_times_border(double* H, int32_t stride, int32_t j, int32_t m,
                             const double* border, const PendingGrowth& pending, double* w)
{
    double* row = H + static_cast<ptrdiff_t>(j) * stride;
    const int32_t grown = j < pending.order ? pending.order : 0;
    const double cv = grown ? pending.c * pending.w[j] : 0.0;
    if (grown)
        row[0] = cv * pending.w[0] + row[0];
    double sum = row[0];
    for (int32_t k = 1; k <= m; ++k) {
        if (k < grown)
            row[k] = cv * pending.w[k] + row[k];
        sum = sum + row[k] * border[k - 1];
    }
    w[j] = sum;
}

// Steps of the growth from order m to m + 1 that touch only the new row and column.
void write_new_row_and_column(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t j = 0; j < m; ++j)
        at(H, stride, j, m) = -(c * w[j]);
    double* last_row = &at(H, stride, m, 0);
    for (int32_t k = 0; k < m; ++k)
        last_row[k] = -(c * w[k]);
    last_row[m] = c;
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
    write_new_row_and_column(H, w, c, stride, m);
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
                  double* w_out, PendingGrowth* pending)
{
    // w = H a with a = (1, border), each row summed from its bias column on, over the
    // rows as the pending update leaves them.
    double* w = w_out;
    const int32_t grown_rows = pending->order;  // 0, or m: every row but the newest
    int32_t j = 0;
    for (; j + GROWN_ROWS <= grown_rows; j += GROWN_ROWS)
        rows_grown_times_border(inv_bordered, capacity, j, m, border, *pending, w);
    for (; j <= m; ++j)
        row_times_border(inv_bordered, capacity, j, m, border, *pending, w);

    double p = w[0];
    for (int32_t k = 1; k <= m; ++k)
        p = p + border[k - 1] * w[k];
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    // The growth to order m + 2: the new row and column now, the update of the leading
    // block on the next pass over it.
    write_new_row_and_column(inv_bordered, w, c, capacity, m + 1);
    *pending = {w, c, m + 1};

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

void bordered_finish(double* inv_bordered, int32_t capacity, const PendingGrowth& pending)
{
    if (pending.order > 0)
        grow_bordered_inverse(inv_bordered, pending.w, pending.c, capacity, pending.order);
}
