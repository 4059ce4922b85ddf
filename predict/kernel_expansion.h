// Decision values of a fitted kernel model on new samples.
#pragma once

#include <cstdint>

#include "parallel.h"

// A model of `outputs` outputs: output k's weights at alpha[k * alpha_stride + j] for
// the n_sv support vectors (columns of sv, dim rows), its bias at bias[k].
struct KernelModel {
    const double* sv;
    int32_t n_sv;
    int32_t dim;
    double gamma;
    const double* alpha;
    int32_t alpha_stride;
    const double* bias;
    int32_t outputs;
};

// decision[k * n_new + i] = ((bias_k + t_0) + t_1) + ... + t_(n_sv - 1),
// t_j = k(sv_j, x_i) * alpha_k[j], for every new sample i < n_new and output k, summed
// left to right; every kernel value is formed once for all outputs.  The new samples
// are spread over the workers, in pieces of bounded work.
void predict_decision(const double* x, int32_t n_new, const KernelModel& model, double* decision,
                      Workers& workers);
