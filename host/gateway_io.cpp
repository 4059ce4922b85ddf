#include "gateway_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

void raise_error(const char* command, const char* what, const char* format, ...)
{
    char id[128];
    std::snprintf(id, sizeof id, "%s:%s", command, what);
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    std::abort();  // the host does not return from its error call
}

void require_inputs(const char* command, int nrhs, int needed, const char* usage)
{
    if (nrhs < needed)
        raise_error(command, "notEnoughInputs", "%d inputs are needed, %d given. Usage: %s", needed,
                    nrhs, usage);
}

namespace {

bool is_real_full_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

constexpr size_t MAX_COUNT = std::numeric_limits<int32_t>::max();

}  // namespace

RealMatrix read_real_matrix(const char* command, const mxArray* array, const char* what,
                            const char* name)
{
    if (!is_real_full_double(array))
        raise_error(command, what, "%s must be a real, full double matrix.", name);
    const size_t rows = mxGetM(array);
    const size_t cols = mxGetN(array);
    if (rows > MAX_COUNT || cols > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu x %zu elements; at most %zu rows and columns are supported.",
                    name, rows, cols, MAX_COUNT);
    return {mxGetPr(array), static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
}

const double* read_real_values(const char* command, const mxArray* array, const char* what,
                               const char* name, int32_t min_count, const char* counted)
{
    if (!is_real_full_double(array))
        raise_error(command, what, "%s must be a real, full double array.", name);
    const size_t count = mxGetNumberOfElements(array);
    if (count < static_cast<size_t>(min_count))
        raise_error(command, what, "%s has %zu elements; it needs at least %d, %s.", name, count,
                    min_count, counted);
    return mxGetPr(array);
}

double read_real_scalar(const char* command, const mxArray* array, const char* what,
                        const char* name)
{
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != 1)
        raise_error(command, what, "%s must be a real numeric scalar.", name);
    return mxGetScalar(array);
}

TrainerInputs read_trainer_inputs(const char* command, const char* usage, int nrhs,
                                  const mxArray* prhs[])
{
    enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_COUNT };
    require_inputs(command, nrhs, IN_COUNT, usage);
    TrainerInputs in;
    in.X = read_real_matrix(command, prhs[IN_SAMPLES], "samples", "X (the training samples)");
    in.y = read_real_values(command, prhs[IN_TARGETS], "targets", "y (the targets)", in.X.cols,
                            "one per column of X");
    in.gamma = read_real_scalar(command, prhs[IN_GAMMA], "gamma", "GAMMA");
    in.cost = read_real_scalar(command, prhs[IN_COST], "cost", "COST");
    in.tol = read_real_scalar(command, prhs[IN_TOL], "tol", "TOL");
    return in;
}

int result_slots(int nlhs, int produced)
{
    return std::min(std::max(nlhs, 1), produced);
}

double* create_result_column(mxArray* plhs[], int slot, int32_t rows)
{
    plhs[slot] = mxCreateDoubleMatrix(static_cast<size_t>(rows), 1, mxREAL);
    return mxGetPr(plhs[slot]);
}

void store_model(int nlhs, mxArray* plhs[], const double* coef, const int32_t* selected,
                 int32_t n_sel)
{
    enum { OUT_ALPHA, OUT_SV_INDEX, OUT_N_SV, OUT_BIAS, OUT_COUNT };
    const int slots = result_slots(nlhs, OUT_COUNT);

    double* alpha = create_result_column(plhs, OUT_ALPHA, n_sel);
    std::copy(coef + 1, coef + 1 + n_sel, alpha);
    if (slots > OUT_SV_INDEX) {
        double* sv_index = create_result_column(plhs, OUT_SV_INDEX, n_sel);
        for (int32_t j = 0; j < n_sel; ++j)
            sv_index[j] = selected[j] + 1.0;  // the host numbers columns from 1
    }
    if (slots > OUT_N_SV)
        *create_result_column(plhs, OUT_N_SV, 1) = n_sel;
    if (slots > OUT_BIAS)
        *create_result_column(plhs, OUT_BIAS, 1) = coef[0];
}
