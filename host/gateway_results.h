// The results of a fit as host arrays: what a trainer returns, and each element of the
// struct array that a trainer returns for OPTS.batch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fit_control.h"
#include "mex.h"

// A finished fit as the trainers leave it.
struct FitReport {
    const double* coef;  // output k's bias, then its weights in order of selection, at coef + k * coef_stride
    int32_t coef_stride;
    int32_t outputs;
    const int32_t* selected;  // n_sel positions, in order of selection
    const int32_t* columns;  // position p is column columns[p] of X; null: column p
    int32_t n_sel;
    const FitCurves& curves;  // n_sel + 1 rows of them
    StopReason stop;
    double seconds;
};

// The results of a trainer, in the order it returns them: alpha (n_sel x outputs),
// sv_index (n_sel x 1, the 1-based columns of X selected), n_sv (n_sel), bias
// (1 x outputs) and the info struct.
enum TrainerResult { RESULT_ALPHA, RESULT_SV_INDEX, RESULT_N_SV, RESULT_BIAS, RESULT_INFO, TRAINER_RESULTS };

// Writes the results asked for into plhs: the first nlhs, and at least alpha.
void store_results(int nlhs, mxArray* plhs[], const FitReport& fit);

// A count x 1 struct array of fits with one field per result, named as above; store_fit
// writes fit b into it.
mxArray* fits_array(size_t count);
void store_fit(mxArray* fits, size_t b, const FitReport& fit);
