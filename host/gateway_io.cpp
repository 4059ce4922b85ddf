#include "gateway_io.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t MAX_COUNT = std::numeric_limits<int32_t>::max();

std::string formatted(const char* format, va_list args)
{
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    return message;
}

bool is_real_full_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

bool is_empty_double(const mxArray* array)
{
    return mxIsDouble(array) && mxGetNumberOfElements(array) == 0;
}

// The options by name: the fields of an options struct.
struct OptionName {
    const char* name;
    Option option;
};
constexpr OptionName OPTION_NAMES[] = {{"threads", Option::threads},
                                       {"max_sv", Option::max_sv},
                                       {"verbose", Option::verbose},
                                       {"seed", Option::seed},
                                       {"validation", Option::validation}};

const char* name_of(Option option)
{
    for (const OptionName& o : OPTION_NAMES)
        if (o.option == option)
            return o.name;
    return "";
}

// A real numeric scalar that holds a whole number in [least, most] (most may be +Inf).
double read_whole_number(const char* command, const mxArray* array, const char* what, double least,
                         double most, const char* range)
{
    char name[64];
    std::snprintf(name, sizeof name, "OPTS.%s", what);
    const double v = read_real_scalar(command, array, what, name);
    if (!(v >= least && v <= most) || (std::isfinite(v) && v != std::floor(v)))
        raise_error(command, what, "OPTS.%s must be %s; got %.17g.", what, range, v);
    return v;
}

Options read_options(const char* command, const mxArray* opts, const Option* accepted,
                     int accepted_count)
{
    Options o;
    if (is_empty_double(opts))
        return o;
    if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
        raise_error(command, "opts", "OPTS must be a struct of options or []; got %s.", described(opts).c_str());
    o.given = true;
    for (int f = 0; f < mxGetNumberOfFields(opts); ++f) {
        const char* field = mxGetFieldNameByNumber(opts, f);
        const Option* found = std::find_if(accepted, accepted + accepted_count,
                                           [&](Option a) { return std::strcmp(name_of(a), field) == 0; });
        if (found == accepted + accepted_count) {
            std::string names;
            for (int a = 0; a < accepted_count; ++a)
                names += std::string(a ? ", " : "") + name_of(accepted[a]);
            raise_error(command, "unknownOption", "Unknown option '%s'; %s accepts %s.", field, command,
                        names.c_str());
        }
        const mxArray* value = mxGetFieldByNumber(opts, 0, f);
        if (value == nullptr)
            raise_error(command, field, "OPTS.%s has no value.", field);
        switch (*found) {
        case Option::threads:
            o.threads = static_cast<int32_t>(read_whole_number(command, value, "threads", 1, MAX_THREADS,
                                                               "a whole number from 1 to 1024"));
            break;
        case Option::max_sv:
            o.max_sv = static_cast<int32_t>(std::min<double>(
                read_whole_number(command, value, "max_sv", 0, INFINITY, "a whole number from 0 up, or Inf"),
                INT32_MAX));
            break;
        case Option::verbose: {
            const bool logical = mxIsLogical(value) && mxGetNumberOfElements(value) == 1;
            const double v = logical ? mxGetScalar(value) : read_real_scalar(command, value, "verbose", "OPTS.verbose");
            if (std::isnan(v))
                raise_error(command, "verbose", "OPTS.verbose must be true or false; got NaN.");
            o.verbose = v != 0;
            break;
        }
        case Option::seed:
            o.seeded = true;
            o.seed = static_cast<uint32_t>(read_whole_number(command, value, "seed", 0, 4294967295.0,
                                                             "a whole number from 0 to 2^32 - 1"));
            break;
        case Option::validation:
            if (!mxIsCell(value) || mxGetNumberOfElements(value) != 2)
                raise_error(command, "validation",
                            "OPTS.validation must be a cell {Xv, Yv} of held-out samples and targets; got %s.",
                            described(value).c_str());
            for (size_t i = 0; i < 2; ++i)
                if (mxGetCell(value, i) == nullptr || !is_real_full_double(mxGetCell(value, i)))
                    raise_error(command, "validation", "OPTS.validation{%zu} must be a real double matrix; got %s.",
                                i + 1, mxGetCell(value, i) ? described(mxGetCell(value, i)).c_str() : "nothing");
            o.validation_X = read_real_matrix(command, mxGetCell(value, 0), "validation", "OPTS.validation{1}");
            o.validation_Y = read_real_matrix(command, mxGetCell(value, 1), "validation", "OPTS.validation{2}");
            break;
        }
    }
    return o;
}

// Values of a trainer's targets or a model's weights: at least `count` values for one
// output, or, with options, a matrix of `count` rows and one column per output.
Columns read_columns(const char* command, const mxArray* array, const char* what, const char* name,
                     int32_t count, const char* counted_in, bool extended, const char* surplus_what,
                     const char* surplus_hint)
{
    if (!is_real_full_double(array))
        raise_error(command, what, "%s must be a real double array; got %s.", name, described(array).c_str());
    const size_t rows = mxGetM(array), cols = mxGetN(array);
    if (extended && rows == static_cast<size_t>(count) && cols > 1) {
        if (cols > MAX_COUNT)
            raise_error(command, "tooLarge", "%s has %zu columns; at most %zu are supported.", name, cols, MAX_COUNT);
        return {mxGetPr(array), count, static_cast<int32_t>(cols)};
    }
    if (extended && rows > 1 && cols > 1)
        raise_error(command, what, "%s must be a vector of %d values or a matrix of %d rows, one column per "
                    "output; got %s.", name, count, count, described(array).c_str());
    const size_t elements = mxGetNumberOfElements(array);
    if (elements < static_cast<size_t>(count))
        raise_error(command, what, "%s has %zu elements; it needs at least %d, one per column of %s.", name,
                    elements, count, counted_in);
    if (elements > static_cast<size_t>(count))
        warn(command, surplus_what, "%s has %zu elements for the %d columns of %s; the first %d are used. %s",
             name, elements, count, counted_in, count, surplus_hint);
    return {mxGetPr(array), count, 1};
}

}  // namespace

namespace {

// Hands the host's error or warning call the identifier "command:what" and the message.
void identified(void (*host_call)(const char*, const char*, ...), const char* command, const char* what,
                const char* format, va_list args)
{
    char id[128];
    std::snprintf(id, sizeof id, "%s:%s", command, what);
    const std::string message = formatted(format, args);
    host_call(id, "%s", message.c_str());
}

}  // namespace

void raise_error(const char* command, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    identified(mexErrMsgIdAndTxt, command, what, format, args);
    va_end(args);
    std::abort();  // the host does not return from its error call
}

void warn(const char* command, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    identified(mexWarnMsgIdAndTxt, command, what, format, args);
    va_end(args);
}

std::string described(const mxArray* array)
{
    char text[128];
    const char* kind = mxIsStruct(array) ? " struct" : mxIsCell(array) ? " cell array" : nullptr;
    if (kind != nullptr) {
        std::snprintf(text, sizeof text, "a %zux%zu%s", mxGetM(array), mxGetN(array), kind);
    } else {
        std::snprintf(text, sizeof text, "a %zux%zu %s%s%s array", mxGetM(array), mxGetN(array),
                      mxIsSparse(array) ? "sparse " : "", mxIsComplex(array) ? "complex " : "",
                      mxGetClassName(array));
    }
    return text;
}

void check_counts(const char* command, const char* usage, int nlhs, int most_results, int nrhs,
                  int least, int most)
{
    if (nrhs < least)
        raise_error(command, "notEnoughInputs", "%d inputs are needed, %d given. Usage: %s", least, nrhs, usage);
    if (nrhs > most)
        raise_error(command, "tooManyInputs", "At most %d inputs are accepted, %d given. Usage: %s", most, nrhs,
                    usage);
    if (nlhs > most_results)
        raise_error(command, "tooManyOutputs", "At most %d results are returned, %d requested. Usage: %s",
                    most_results, nlhs, usage);
}

RealMatrix read_real_matrix(const char* command, const mxArray* array, const char* what,
                            const char* name)
{
    if (!is_real_full_double(array))
        raise_error(command, what, "%s must be a real double matrix; got %s.", name, described(array).c_str());
    const size_t rows = mxGetM(array);
    const size_t cols = mxGetN(array);
    if (rows > MAX_COUNT || cols > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu x %zu elements; at most %zu rows and columns are supported.",
                    name, rows, cols, MAX_COUNT);
    return {mxGetPr(array), static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
}

double read_real_scalar(const char* command, const mxArray* array, const char* what,
                        const char* name)
{
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != 1)
        raise_error(command, what, "%s must be a real numeric scalar; got %s.", name, described(array).c_str());
    return mxGetScalar(array);
}

TrainerInputs read_trainer_inputs(const char* command, const char* usage, const Option* accepted,
                                  int accepted_count, int nlhs, int nrhs, const mxArray* prhs[])
{
    enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_OPTIONS, IN_COUNT };
    check_counts(command, usage, nlhs, 5, nrhs, IN_OPTIONS, IN_COUNT);
    TrainerInputs in;
    in.X = read_real_matrix(command, prhs[IN_SAMPLES], "samples", "X (the training samples)");
    if (nrhs > IN_OPTIONS)
        in.options = read_options(command, prhs[IN_OPTIONS], accepted, accepted_count);
    in.y = read_columns(command, prhs[IN_TARGETS], "targets", "y (the targets)", in.X.cols, "X",
                        in.options.given, "targetCount",
                        "Samples are the columns of X: pass X' if they are its rows.");
    in.gamma = read_real_scalar(command, prhs[IN_GAMMA], "gamma", "GAMMA");
    in.cost = read_real_scalar(command, prhs[IN_COST], "cost", "COST");
    in.tol = read_real_scalar(command, prhs[IN_TOL], "tol", "TOL");

    const RealMatrix& Xv = in.options.validation_X;
    const RealMatrix& Yv = in.options.validation_Y;
    if (Xv.data != nullptr) {
        if (Xv.cols == 0 || Xv.rows != in.X.rows)
            raise_error(command, "validation", "OPTS.validation{1} must hold at least one sample of %d rows, as X "
                        "does; got %d x %d.", in.X.rows, Xv.rows, Xv.cols);
        const bool one_output = in.y.count == 1 && (Yv.rows == 1 || Yv.cols == 1) &&
                                static_cast<int64_t>(Yv.rows) * Yv.cols == Xv.cols;
        if (!one_output && !(Yv.rows == Xv.cols && Yv.cols == in.y.count))
            raise_error(command, "validation", "OPTS.validation{2} must hold %d x %d targets, one row per held-out "
                        "sample and one column per output; got %d x %d.", Xv.cols, in.y.count, Yv.rows, Yv.cols);
    }
    return in;
}

PredictorInputs read_predictor_inputs(const char* command, const char* usage, int nlhs, int nrhs,
                                      const mxArray* prhs[])
{
    enum { IN_SAMPLES, IN_SUPPORT, IN_UNUSED_2, IN_UNUSED_3, IN_GAMMA, IN_ALPHA, IN_BIAS, IN_OPTIONS, IN_COUNT };
    check_counts(command, usage, nlhs, 1, nrhs, IN_OPTIONS, IN_COUNT);
    PredictorInputs in;
    in.Z = read_real_matrix(command, prhs[IN_SAMPLES], "samples", "Z (the new samples)");
    in.SV = read_real_matrix(command, prhs[IN_SUPPORT], "supportVectors", "SV (the support vectors)");
    if (in.SV.cols > 0 && in.SV.rows != in.Z.rows)
        raise_error(command, "supportVectors", "SV (the support vectors) must have as many rows as Z (%d); got %s.",
                    in.Z.rows, described(prhs[IN_SUPPORT]).c_str());
    in.gamma = read_real_scalar(command, prhs[IN_GAMMA], "gamma", "GAMMA");
    const Option accepted[] = {Option::threads};
    if (nrhs > IN_OPTIONS)
        in.options = read_options(command, prhs[IN_OPTIONS], accepted, 1);
    in.alpha = read_columns(command, prhs[IN_ALPHA], "alpha", "ALPHA", in.SV.cols, "SV",
                            in.options.given, "alphaCount", "Support vectors are the columns of SV.");
    const mxArray* bias = prhs[IN_BIAS];
    if (in.alpha.count == 1) {
        in.bias_value = read_real_scalar(command, bias, "bias", "BIAS");
        in.bias = nullptr;
    } else {
        if (!is_real_full_double(bias) || mxGetNumberOfElements(bias) != static_cast<size_t>(in.alpha.count))
            raise_error(command, "bias", "BIAS must be a real double vector of %d values, one per output; got %s.",
                        in.alpha.count, described(bias).c_str());
        in.bias = mxGetPr(bias);
    }
    return in;
}

int result_slots(int nlhs)
{
    return std::max(nlhs, 1);
}

void store_model(int nlhs, mxArray* plhs[], const double* coef, int32_t coef_stride,
                 int32_t outputs, const int32_t* selected, int32_t n_sel)
{
    enum { OUT_ALPHA, OUT_SV_INDEX, OUT_N_SV, OUT_BIAS };
    const int slots = result_slots(nlhs);

    plhs[OUT_ALPHA] = mxCreateDoubleMatrix(static_cast<size_t>(n_sel), static_cast<size_t>(outputs), mxREAL);
    double* alpha = mxGetPr(plhs[OUT_ALPHA]);
    for (int32_t k = 0; k < outputs; ++k) {
        const double* c = coef + static_cast<ptrdiff_t>(k) * coef_stride;
        std::copy(c + 1, c + 1 + n_sel, alpha + static_cast<ptrdiff_t>(k) * n_sel);
    }
    if (slots > OUT_SV_INDEX) {
        plhs[OUT_SV_INDEX] = mxCreateDoubleMatrix(static_cast<size_t>(n_sel), 1, mxREAL);
        double* sv_index = mxGetPr(plhs[OUT_SV_INDEX]);
        for (int32_t j = 0; j < n_sel; ++j)
            sv_index[j] = selected[j] + 1.0;  // the host numbers columns from 1
    }
    if (slots > OUT_N_SV)
        plhs[OUT_N_SV] = mxCreateDoubleScalar(n_sel);
    if (slots > OUT_BIAS) {
        plhs[OUT_BIAS] = mxCreateDoubleMatrix(1, static_cast<size_t>(outputs), mxREAL);
        double* bias = mxGetPr(plhs[OUT_BIAS]);
        for (int32_t k = 0; k < outputs; ++k)
            bias[k] = coef[static_cast<ptrdiff_t>(k) * coef_stride];
    }
}

namespace {

mxArray* column_of_values(const double* values, int32_t rows, int32_t cols, int32_t stride)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(rows), static_cast<size_t>(cols), mxREAL);
    for (int32_t k = 0; k < cols; ++k)
        std::copy(values + static_cast<ptrdiff_t>(k) * stride, values + static_cast<ptrdiff_t>(k) * stride + rows,
                  mxGetPr(a) + static_cast<ptrdiff_t>(k) * rows);
    return a;
}

}  // namespace

void store_info(int nlhs, mxArray* plhs[], const FitCurves& curves, int32_t n_sel,
                int32_t outputs, StopReason stop, double seconds)
{
    enum { OUT_INFO = 4 };
    if (nlhs <= OUT_INFO)
        return;
    const bool validating = curves.validation_mse != nullptr;
    const char* fields[] = {"max_residual", "stop", "seconds", "validation_mse", "validation_accuracy"};
    mxArray* info = mxCreateStructMatrix(1, 1, validating ? 5 : 3, fields);
    plhs[OUT_INFO] = info;
    const int32_t rows = n_sel + 1;
    mxSetField(info, 0, "max_residual", column_of_values(curves.max_residual, rows, 1, curves.rows));
    mxSetField(info, 0, "stop", mxCreateString(stop_reason_name(stop)));
    mxSetField(info, 0, "seconds", mxCreateDoubleScalar(seconds));
    if (validating) {
        mxSetField(info, 0, "validation_mse", column_of_values(curves.validation_mse, rows, outputs, curves.rows));
        mxSetField(info, 0, "validation_accuracy", column_of_values(curves.validation_accuracy, rows, 1, curves.rows));
    }
}
