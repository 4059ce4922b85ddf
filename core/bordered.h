// Exact solution of the bordered least-squares system, grown one sample at a time.
//
// With selected samples s_0 .. s_(m-1) the system matrix of order m + 1 is
//   A = [0 1ᵀ; 1 K + (0.5/cost) I],  K[i][j] = k(x_(s_i), x_(s_j)),
// with right-hand side b = (0, y[s_0], ..., y[s_(m-1)]).  inv_bordered holds H = A⁻¹
// column by column at a fixed stride, element (j, k) at k * stride + j, so growing it
// moves nothing and the rows of w = H a lie side by side in every column; coef = H b
// holds the bias followed by one weight per selection.  Between additions the leading block
// may still owe the latest addition's rank-one update (PendingGrowth below).
#pragma once

#include <cstdint>

// Grows H in place from order m to m + 1 by the block inverse
//   [[H + c w wᵀ, -c w], [-c wᵀ, c]].
void grow_bordered_inverse(double* H, const double* w, double c, int32_t stride, int32_t m);

// First selection q: the inverse of [[0, 1], [1, delta]] and its solution (bias y_q, weight 0).
void bordered_init(double* inv_bordered, int32_t capacity, double delta, double y_q, int32_t q,
                   double* coef, int32_t* selected);

// The part of an addition's growth still to be applied: the rank-one update
// H <- H + c w wᵀ of the leading block of this order (0: nothing is pending).  The next
// addition applies it in the same pass over the block that forms its own w, so the
// block is read and written once per addition instead of read twice and written once.
struct PendingGrowth {
    const double* w;
    double c;
    int32_t order;
};

// Adds sample q to the m >= 1 earlier selections.  border[i] = k(x_(selected[i]), x_q) for
// i < m; delta = k(x_q, x_q) + 0.5/cost.  coef[m + 1] must be zero.  w_out receives
// w = H (1, border), m + 1 entries, and must not be pending->w; afterwards *pending is
// this addition's own update, which reads w_out.  pending starts as {nullptr, 0, 0}
// after bordered_init.
void bordered_add(double* inv_bordered, int32_t capacity, int32_t m, const double* border,
                  double delta, const double* y, int32_t* selected, int32_t q, double* coef,
                  double* w_out, PendingGrowth* pending);

// Applies the pending update, so that inv_bordered holds the inverse itself.
void bordered_finish(double* inv_bordered, int32_t capacity, const PendingGrowth& pending);
