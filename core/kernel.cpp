#include "kernel.h"

#include "lanes.h"
#include "multiversion.h"

namespace {

// Dot products of xb with the 4 * GROUPS panel samples from j on: one running sum per
// sample in coordinate order, side by side in the lanes.
template <int32_t GROUPS>
CLONE_INLINE void panel_dots(const double* panel, ptrdiff_t stride, int32_t j, const double* xb,
                             int32_t dim, double* out)
{
    lanes4 sum[GROUPS];
    for (int32_t g = 0; g < GROUPS; ++g)
        sum[g] = lanes4{0.0, 0.0, 0.0, 0.0};
    const double* row = panel + j;
    for (int32_t k = 0; k < dim; ++k, row += stride) {
        const double v = xb[k];
        for (int32_t g = 0; g < GROUPS; ++g)
            sum[g] = sum[g] + v * load_lanes(row + 4 * g);
    }
    for (int32_t g = 0; g < GROUPS; ++g)
        store_lanes(out + j + 4 * g, sum[g]);
}

}  // namespace

MULTIVERSION
void rbf_panel_from_norms(double gamma, const double* panel, int32_t stride,
                          const double* panel_norms, int32_t count, const double* xb,
                          double norm_b, int32_t dim, double* out)
{
    int32_t j = 0;
    for (; j + 16 <= count; j += 16)
        panel_dots<4>(panel, stride, j, xb, dim, out);
    for (; j + 4 <= count; j += 4)
        panel_dots<1>(panel, stride, j, xb, dim, out);
    for (; j < count; ++j) {
        double sum = 0.0;
        for (int32_t k = 0; k < dim; ++k)
            sum = sum + xb[k] * panel[static_cast<ptrdiff_t>(k) * stride + j];
        out[j] = sum;
    }
    // Distances first, then the exponentials: two passes that vectorise.
    for (j = 0; j < count; ++j)
        out[j] = (panel_norms[j] + norm_b) - (out[j] + out[j]);
    for (j = 0; j < count; ++j)
        out[j] = exp_pow2(-(out[j] * gamma));
}
