/*
 * Turns a finished fit into host arrays, either as the separate return values of a trainer or as
 * the fields of one element of a struct array. Both routes go through result_array, which picks a
 * builder by result number, so a result has the same form in either place. The builders copy
 * values out of the fit's buffers and only read them. For a batch, fits_array has to make the
 * struct array before store_fit fills its elements.
 */
#include "gateway_results.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <vector>

namespace {

const char* const RESULT_NAMES[] = {"alpha", "sv_index", "n_sv", "bias", "info"};
// Only the number of names is checked; their order must also follow TrainerResult, because
// store_fit indexes them by the enum value.
static_assert(std::size(RESULT_NAMES) == TRAINER_RESULTS, "one name per result");

// The fields of the info struct; the validation curves only with a validation set.
const char* const INFO_FIELDS[] = {"max_residual", "stop", "seconds"};
const char* const VALIDATION_FIELDS[] = {"validation_mse", "validation_accuracy"};

// A rows x cols matrix whose column k holds the rows values from values + k * stride.
mxArray* matrix_of(const double* values, int32_t rows, int32_t cols, int32_t stride)
{
    // With a shorter stride the columns would overlap; a single column never steps by the stride,
    // so there it does not matter.
    assert(cols <= 1 || rows <= stride);
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(rows), static_cast<size_t>(cols), mxREAL);
    for (int32_t k = 0; k < cols; ++k)
        std::copy(values + static_cast<ptrdiff_t>(k) * stride, values + static_cast<ptrdiff_t>(k) * stride + rows,
                  mxGetPr(a) + static_cast<ptrdiff_t>(k) * rows);
    return a;
}

mxArray* sv_index_array(const FitReport& fit)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(fit.n_sel), 1, mxREAL);
    double* sv_index = mxGetPr(a);
    for (int32_t j = 0; j < fit.n_sel; ++j) {
        const int32_t position = fit.selected[j];
        // With selected[j] = 2 and columns {4, 7, 9} this stores 10; with null columns it stores
        // 3.
        sv_index[j] = (fit.columns ? fit.columns[position] : position) + 1.0;  // the host numbers columns from 1
    }
    return a;
}

mxArray* bias_array(const FitReport& fit)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<size_t>(fit.outputs), mxREAL);
    for (int32_t k = 0; k < fit.outputs; ++k)
        mxGetPr(a)[k] = fit.coef[static_cast<ptrdiff_t>(k) * fit.coef_stride];
    return a;
}

mxArray* info_struct(const FitReport& fit)
{
    const FitCurves& curves = fit.curves;
    // validation_mse alone decides, so validation_accuracy has to be set whenever it is.
    const bool validating = curves.validation_mse != nullptr;
    std::vector<const char*> fields(std::begin(INFO_FIELDS), std::end(INFO_FIELDS));
    if (validating)
        fields.insert(fields.end(), std::begin(VALIDATION_FIELDS), std::end(VALIDATION_FIELDS));
    mxArray* info = mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), fields.data());
    const int32_t rows = fit.n_sel + 1;
    mxSetField(info, 0, "max_residual", matrix_of(curves.max_residual, rows, 1, curves.rows));
    mxSetField(info, 0, "stop", mxCreateString(stop_reason_name(fit.stop)));
    mxSetField(info, 0, "seconds", mxCreateDoubleScalar(fit.seconds));
    if (validating) {
        mxSetField(info, 0, "validation_mse", matrix_of(curves.validation_mse, rows, fit.outputs, curves.rows));
        mxSetField(info, 0, "validation_accuracy", matrix_of(curves.validation_accuracy, rows, 1, curves.rows));
    }
    return info;
}

mxArray* result_array(TrainerResult result, const FitReport& fit)
{
    // Each output's coefficients hold the bias and n_sel weights; the curves a row
    // before the first selection and one after each.
    assert(result < TRAINER_RESULTS);
    assert(fit.outputs >= 1 && fit.n_sel >= 0 && fit.n_sel < fit.coef_stride);
    assert(fit.curves.rows > fit.n_sel);
    switch (result) {
    case RESULT_ALPHA:
        // Starts past the bias at the head of each column: with a stride of 5 and 3 selections,
        // output 1's weights are coef[6] to coef[8].
        return matrix_of(fit.coef + 1, fit.n_sel, fit.outputs, fit.coef_stride);
    case RESULT_SV_INDEX:
        return sv_index_array(fit);
    case RESULT_N_SV:
        return mxCreateDoubleScalar(fit.n_sel);
    case RESULT_BIAS:
        return bias_array(fit);
    default:
        return info_struct(fit);
    }
}

}  // namespace

void store_results(int nlhs, mxArray* plhs[], const FitReport& fit)
{
    assert(nlhs <= TRAINER_RESULTS);
    // With nlhs = 0 slot 0 is still filled, and the host shows it as ans.
    for (int r = 0; r < std::max(nlhs, 1); ++r)
        plhs[r] = result_array(static_cast<TrainerResult>(r), fit);
}

mxArray* fits_array(size_t count)
{
    // mxCreateStructMatrix takes a pointer to non-const pointers, which RESULT_NAMES cannot give,
    // so the pointers are copied first.
    const char* fields[TRAINER_RESULTS];
    std::copy(std::begin(RESULT_NAMES), std::end(RESULT_NAMES), fields);
    return mxCreateStructMatrix(count, 1, TRAINER_RESULTS, fields);
}

void store_fit(mxArray* fits, size_t b, const FitReport& fit)
{
    assert(b < mxGetNumberOfElements(fits));
    // The struct takes over each array; mxSetField does not free a value already in the field.
    for (int r = 0; r < TRAINER_RESULTS; ++r)
        mxSetField(fits, b, RESULT_NAMES[r], result_array(static_cast<TrainerResult>(r), fit));
}
