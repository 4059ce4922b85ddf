/*
 * Turns the host's argument arrays into checked C++ values and turns finished fits back into host
 * arrays. A trainer call goes through argument counts, X, options, targets, scalars, the held-out
 * set and last the batch, since each stage needs sizes or flags from earlier ones; the predictor
 * follows a similar path. A failed check leaves through raise_error, so code after a check may
 * rely on it. Matrices that are read stay in the host's memory and are only pointed to. On the way
 * out, coefficient and curve buffers with a wider stride are packed into arrays of exact size.
 */
#include "gateway_io.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Kept as size_t so that mxGetM and mxGetN results are compared before they are narrowed to
// int32_t.
constexpr size_t MAX_COUNT = std::numeric_limits<int32_t>::max();

// Text beyond 1023 characters is cut off; vsnprintf still terminates it.
std::string formatted(const char* format, va_list args)
{
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    return message;
}

// These three conditions let callers treat mxGetPr as one plain double per element in column
// order. A sparse array would store only its nonzeros there.
bool is_real_full_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// Accepts every empty shape, 0x0 as well as 1x0, unlike given_field, where only 0x0 counts as not
// given.
bool is_empty_double(const mxArray* array)
{
    return mxIsDouble(array) && mxGetNumberOfElements(array) == 0;
}

// The options by name: the fields of an options struct.
struct OptionName {
    const char* name;
    Option option;
};
// Both the parsing and the list of accepted names in messages go through this table, so a new
// option needs an entry here as well as a case in read_options.
constexpr OptionName OPTION_NAMES[] = {{"threads", Option::threads},
                                       {"max_sv", Option::max_sv},
                                       {"verbose", Option::verbose},
                                       {"seed", Option::seed},
                                       {"validation", Option::validation},
                                       {"patience", Option::patience},
                                       {"score", Option::score},
                                       {"batch", Option::batch}};

const char* name_of(Option option)
{
    for (const OptionName& o : OPTION_NAMES)
        if (o.option == option)
            return o.name;
    return "";
}

// A real numeric scalar that holds a whole number in [least, most] (most may be +Inf);
// errors carry the identifier what.
double read_whole_number(const char* command, const mxArray* array, const char* what, const char* name,
                         double least, double most, const char* range)
{
    const double v = read_real_scalar(command, array, what, name);
    // The range test is written in the positive and negated so that NaN, which fails every
    // comparison, is rejected too. Infinity passes only where most is infinite. With bounds 1 and
    // Inf, 3 and Inf pass while 0, 2.5 and NaN fail.
    if (!(v >= least && v <= most) || (std::isfinite(v) && v != std::floor(v)))
        raise_error(command, what, "%s must be %s; got %.17g.", name, range, v);
    return v;
}

// One word serves as both the error identifier and the field name: "threads" is reported as
// OPTS.threads.
double read_whole_option(const char* command, const mxArray* array, const char* what, double least, double most,
                         const char* range)
{
    char name[64];
    std::snprintf(name, sizeof name, "OPTS.%s", what);
    return read_whole_number(command, array, what, name, least, most, range);
}

int32_t read_max_sv(const char* command, const mxArray* array, const char* what, const char* name)
{
    // The clamp is done in double, before the cast, because converting an out-of-range double to
    // int32_t is undefined. Both Inf and 3e9 become 2147483647, the same value as the default.
    return static_cast<int32_t>(std::min<double>(
        read_whole_number(command, array, what, name, 0, INFINITY, "a whole number from 0 up, or Inf"), INT32_MAX));
}

// Inf turns patience off (0).
int32_t read_patience(const char* command, const mxArray* array, const char* what, const char* name)
{
    // Zero is refused as input, so a stored 0 can come only from Inf or from the option being
    // absent.
    const double v = read_whole_number(command, array, what, name, 1, INFINITY, "a whole number from 1 up, or Inf");
    return std::isinf(v) ? 0 : static_cast<int32_t>(std::min<double>(v, INT32_MAX));
}

// The text of a char row of at most 15 characters, else "".
std::string short_text(const mxArray* array)
{
    // Fifteen characters and the terminator. mxGetString reports failure when the text does not
    // fit, so a longer text comes back as "" and not as a shortened one that might match.
    char text[16];
    if (!mxIsChar(array) || mxGetM(array) != 1 || mxGetString(array, text, sizeof text) != 0)
        return "";
    return text;
}

ValidationScore read_score(const char* command, const mxArray* array, const char* what, const char* name)
{
    const std::string text = short_text(array);
    if (text == "mse")
        return ValidationScore::mse;
    if (text == "error_rate")
        return ValidationScore::error_rate;
    // Readable text is quoted as given; anything short_text could not return, such as a number or
    // a long string, is described by size and class instead.
    raise_error(command, what, "%s must be 'mse' or 'error_rate'; got %s.", name,
                text.empty() ? described(array).c_str() : ("'" + text + "'").c_str());
}

uint32_t read_seed(const char* command, const mxArray* array, const char* what, const char* name)
{
    // The upper bound is the largest uint32_t, and a double holds it exactly, so the cast loses
    // nothing.
    return static_cast<uint32_t>(
        read_whole_number(command, array, what, name, 0, 4294967295.0, "a whole number from 0 to 2^32 - 1"));
}

Options read_options(const char* command, const mxArray* opts, const Option* accepted,
                     int accepted_count)
{
    Options o;
    // An empty OPTS counts as no options at all: given stays false, and the matrix forms of
    // targets and weights stay closed.
    if (is_empty_double(opts))
        return o;
    if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
        raise_error(command, "opts", "OPTS must be a struct of options or []; got %s.", described(opts).c_str());
    // Set before the fields are read, so even a struct without fields opens the extended forms.
    o.given = true;
    for (int f = 0; f < mxGetNumberOfFields(opts); ++f) {
        const char* field = mxGetFieldNameByNumber(opts, f);
        // Only the command's own table is searched. An option that exists for another command is
        // therefore reported as unknown, together with the names this command does take.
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
        // The host returns null for a field that was never assigned, and the readers below query
        // the array without a null check.
        if (value == nullptr)
            raise_error(command, field, "OPTS.%s has no value.", field);
        switch (*found) {
        case Option::threads:
            // The message spells out the upper bound, so it has to change together with
            // MAX_THREADS.
            o.threads = static_cast<int32_t>(read_whole_option(command, value, "threads", 1, MAX_THREADS,
                                                               "a whole number from 1 to 1024"));
            break;
        case Option::max_sv:
            o.max_sv = read_max_sv(command, value, "max_sv", "OPTS.max_sv");
            break;
        case Option::verbose: {
            // mxIsNumeric is false for logical arrays, so read_real_scalar would refuse true and
            // false; they are read directly here. Numbers work too: 0 is off and any other number,
            // such as 2, is on.
            const bool logical = mxIsLogical(value) && mxGetNumberOfElements(value) == 1;
            const double v = logical ? mxGetScalar(value) : read_real_scalar(command, value, "verbose", "OPTS.verbose");
            // NaN compares unequal to 0 and would otherwise switch verbose on.
            if (std::isnan(v))
                raise_error(command, "verbose", "OPTS.verbose must be true or false; got NaN.");
            o.verbose = v != 0;
            break;
        }
        case Option::seed:
            // Remembers that a seed was given, because 0 is a valid seed and also the field's
            // initial value. read_batch falls back to 1 only when this is false.
            o.seeded = true;
            o.seed = read_seed(command, value, "seed", "OPTS.seed");
            break;
        case Option::patience:
            o.patience = read_patience(command, value, "patience", "OPTS.patience");
            break;
        case Option::score:
            o.score = read_score(command, value, "score", "OPTS.score");
            break;
        case Option::batch:
            if (!mxIsStruct(value))
                raise_error(command, "batch", "OPTS.batch must be a struct array, one element per fit; got %s.",
                            described(value).c_str());
            // Only the type is checked at this point. The fields name columns of X and of the
            // targets, and the targets are read after the options, so read_batch does the rest.
            o.batch = value;
            break;
        case Option::validation:
            if (!mxIsCell(value) || mxGetNumberOfElements(value) != 2)
                raise_error(command, "validation",
                            "OPTS.validation must be a cell {Xv, Yv} of held-out samples and targets; got %s.",
                            described(value).c_str());
            // Both cells are checked before either is read, and a cell never filled is reported as
            // "nothing" since there is no array to describe. Their sizes are compared with X and y
            // in read_trainer_inputs, once the number of outputs is known.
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
    // With count 5, a 5x3 array gives three outputs with a stride of 5. With count 1, a 1x4 array
    // is four outputs of one value each, not one output with a surplus. With count 0, a 0x3 array
    // still carries three outputs.
    if (extended && rows == static_cast<size_t>(count) && cols > 1) {
        if (cols > MAX_COUNT)
            raise_error(command, "tooLarge", "%s has %zu columns; at most %zu are supported.", name, cols, MAX_COUNT);
        return {mxGetPr(array), count, static_cast<int32_t>(cols)};
    }
    // Catches a matrix lying the wrong way: for count 5, a 3x5 array has enough elements but would
    // be read in the wrong order. Row and column vectors go on as a single output.
    if (extended && rows > 1 && cols > 1)
        raise_error(command, what, "%s must be a vector of %d values or a matrix of %d rows, one column per "
                    "output; got %s.", name, count, count, described(array).c_str());
    const size_t elements = mxGetNumberOfElements(array);
    if (elements < static_cast<size_t>(count))
        raise_error(command, what, "%s has %zu elements; it needs at least %d, one per column of %s.", name,
                    elements, count, counted_in);
    // A surplus is only a warning. Without options, a 5x3 array for count 5 ends up here with 15
    // elements, and its first column is used.
    if (elements > static_cast<size_t>(count))
        warn(command, surplus_what, "%s has %zu elements for the %d columns of %s; the first %d are used. %s",
             name, elements, count, counted_in, count, surplus_hint);
    // A single output has no second column to step to, so the array's own shape no longer matters,
    // and a row vector serves as well as a column.
    return {mxGetPr(array), count, 1};
}

// Default values of a batch element's fields: absent or [] (a struct array holds every
// field in every element, [] where none was set).
const mxArray* given_field(const mxArray* batch, size_t b, const char* field)
{
    const mxArray* v = mxGetField(batch, b, field);
    // Only a 0x0 double stands for "not set". Another empty shape, such as zeros(1,0), is returned
    // as a given value, which lets a fit ask for no validation columns.
    return v == nullptr || (mxIsDouble(v) && mxGetM(v) == 0 && mxGetN(v) == 0) ? nullptr : v;
}

// Whole column numbers from 1 to count, as 0-based columns; any other empty value than
// [] is an error unless empty_ok (then: none).
std::vector<int32_t> read_column_numbers(const char* command, const mxArray* v, const char* name, int32_t count,
                                         const char* of, bool empty_ok)
{
    // Either orientation is accepted, and so are empty arrays, which the next check decides on.
    if (!is_real_full_double(v) || (mxGetM(v) > 1 && mxGetN(v) > 1))
        raise_error(command, "batch", "%s must be a real double vector of column numbers of %s (1 to %d); got %s.",
                    name, of, count, described(v).c_str());
    const size_t elements = mxGetNumberOfElements(v);
    // An empty list of samples later means every sample, so letting an explicit empty one through
    // would select all columns when none were asked for.
    if (elements == 0 && !empty_ok)
        raise_error(command, "batch", "%s is empty (%s); give at least one column of %s, or [] for all of them.",
                    name, described(v).c_str(), of);
    if (elements > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu elements; at most %zu are supported.", name, elements, MAX_COUNT);
    std::vector<int32_t> columns(elements);
    const double* p = mxGetPr(v);
    for (size_t i = 0; i < elements; ++i) {
        // NaN fails the comparisons and is rejected with the rest. With count 10, the values 1 and
        // 10 pass and become 0 and 9, while 0, 11 and 2.5 are errors.
        if (!(p[i] >= 1 && p[i] <= count && p[i] == std::floor(p[i])))
            raise_error(command, "batch", "%s must hold whole column numbers of %s from 1 to %d; element %zu is %.17g.",
                        name, of, count, i + 1, p[i]);
        // Order and repeats are kept as given: [3 1 3] becomes 2, 0, 2.
        columns[i] = static_cast<int32_t>(p[i]) - 1;
    }
    return columns;
}

// Writes out 0 to count - 1, so a fit without an outputs field carries an explicit list like one
// that names its columns.
std::vector<int32_t> all_columns(int32_t count)
{
    std::vector<int32_t> columns(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        columns[i] = i;
    return columns;
}

// Used for checking names and for the list in the error message. A field added here also needs the
// two counts in read_batch raised and a line there that reads it; seed has to stay last, since it
// is left out by shortening the range.
const char* const BATCH_FIELDS[] = {"samples", "outputs", "gamma", "cost", "tol", "max_sv",
                                    "validation", "patience", "score", "seed"};

// The fits of OPTS.batch, every field of every element checked, defaults filled in from
// the positional arguments and the options.
std::vector<BatchFit> read_batch(const char* command, const TrainerInputs& in, bool seeds)
{
    const mxArray* batch = in.options.batch;
    const int field_names = seeds ? 10 : 9;  // seed comes last
    // All elements of a struct array share their field names, so one pass over the names covers
    // every fit.
    for (int f = 0; f < mxGetNumberOfFields(batch); ++f) {
        const char* field = mxGetFieldNameByNumber(batch, f);
        if (std::none_of(BATCH_FIELDS, BATCH_FIELDS + field_names,
                         [&](const char* name) { return std::strcmp(name, field) == 0; })) {
            std::string names;
            for (int a = 0; a < field_names; ++a)
                names += std::string(a ? ", " : "") + BATCH_FIELDS[a];
            raise_error(command, "unknownOption", "Unknown field '%s' of OPTS.batch; a fit of %s takes %s.", field,
                        command, names.c_str());
        }
    }
    const size_t count = mxGetNumberOfElements(batch);
    if (count > MAX_COUNT)
        raise_error(command, "tooLarge", "OPTS.batch has %zu fits; at most %zu are supported.", count, MAX_COUNT);
    // A struct array without elements gives no fits, though its field names have been checked by
    // then.
    std::vector<BatchFit> fits(count);
    for (size_t b = 0; b < count; ++b) {
        // One buffer holds the name for all messages of this fit. Each call of named overwrites
        // it, so its result must be used before the next call.
        char name[80];
        const auto named = [&](const char* field) {
            std::snprintf(name, sizeof name, "OPTS.batch(%zu).%s", b + 1, field);
            return name;
        };
        const auto field = [&](const char* key) { return given_field(batch, b, key); };
        const Options& o = in.options;
        BatchFit& f = fits[b];
        // Column numbers refer to the whole X, so they are checked against its column count, not
        // against another list of the same fit.
        if (const mxArray* v = field("samples"))  // else empty: every sample
            f.samples = read_column_numbers(command, v, named("samples"), in.X.cols, "X", false);
        const mxArray* outputs = field("outputs");
        f.outputs = outputs ? read_column_numbers(command, outputs, named("outputs"), in.y.count, "Y", false)
                            : all_columns(in.y.count);
        // An absent field and an empty list both leave the fit without validation columns.
        if (const mxArray* v = field("validation"))
            f.validation = read_column_numbers(command, v, named("validation"), in.X.cols, "X", true);
        // Reused by the lines below: each assigns the field's array to it and tests it in the same
        // condition, taking the call's own value when it is null.
        const mxArray* v;
        f.gamma = (v = field("gamma")) ? read_real_scalar(command, v, "batch", named("gamma")) : in.gamma;
        f.cost = (v = field("cost")) ? read_real_scalar(command, v, "batch", named("cost")) : in.cost;
        f.tol = (v = field("tol")) ? read_real_scalar(command, v, "batch", named("tol")) : in.tol;
        f.max_sv = (v = field("max_sv")) ? read_max_sv(command, v, "batch", named("max_sv")) : o.max_sv;
        f.patience = (v = field("patience")) ? read_patience(command, v, "batch", named("patience")) : o.patience;
        f.score = (v = field("score")) ? read_score(command, v, "batch", named("score")) : o.score;
        // Where the command takes no seed, the field is not looked up. Otherwise the order is the
        // fit's own seed, then OPTS.seed, then 1.
        f.seed = (v = seeds ? field("seed") : nullptr) ? read_seed(command, v, "batch", named("seed"))
                                                      : o.seeded ? o.seed : 1;
        // Checked after the defaults are filled in, because the patience may be inherited. With
        // OPTS.patience at 5, a fit without validation columns fails here, and the message says
        // where the 5 came from; the fit can set Inf to turn it off.
        if (f.patience > 0 && f.validation.empty())
            raise_error(command, "batch", "OPTS.batch(%zu) has patience %d%s but no validation columns, whose score "
                        "it would watch.", b + 1, f.patience, field("patience") ? "" : " (OPTS.patience)");
    }
    return fits;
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
    // The message is already complete, so it goes through "%s" and percent signs in option names
    // or values print as they are.
    host_call(id, "%s", message.c_str());
}

}  // namespace

void raise_error(const char* command, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    identified(mexErrMsgIdAndTxt, command, what, format, args);
    va_end(args);
    // Backs the [[noreturn]] promise, on which callers such as read_score rely by having no return
    // after the call.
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
    // Structs and cells are named by kind alone; other arrays also show storage and class, as in
    // "a 3x4 sparse complex double array".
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

// Runs before any element of prhs is touched, so the readers can index the required inputs. Too
// few inputs are reported first, then too many, then too many results.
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
    // The limit is tested on the size_t values, since the casts below would silently change a
    // larger count.
    if (rows > MAX_COUNT || cols > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu x %zu elements; at most %zu rows and columns are supported.",
                    name, rows, cols, MAX_COUNT);
    // The data pointer belongs to the host's array and is valid only as long as that array is.
    return {mxGetPr(array), static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
}

double read_real_scalar(const char* command, const mxArray* array, const char* what,
                        const char* name)
{
    // Accepts any numeric class, so single(2) or int32(2) works; mxGetScalar converts it to
    // double. Logical and char values are not numeric to the host and are refused.
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != 1)
        raise_error(command, what, "%s must be a real numeric scalar; got %s.", name, described(array).c_str());
    return mxGetScalar(array);
}

TrainerInputs read_trainer_inputs(const char* command, const char* usage, const Option* accepted,
                                  int accepted_count, int nlhs, int nrhs, const mxArray* prhs[])
{
    enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_OPTIONS, IN_COUNT };
    // IN_OPTIONS equals the number of required inputs, 6, and IN_COUNT the most accepted, 7, so
    // the order of the enumerators carries both limits.
    check_counts(command, usage, nlhs, 5, nrhs, IN_OPTIONS, IN_COUNT);
    TrainerInputs in;
    in.X = read_real_matrix(command, prhs[IN_SAMPLES], "samples", "X (the training samples)");
    // Must come before the targets: whether y may be a matrix depends on options.given. X comes
    // earlier still, because its column count is the number of targets needed.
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
        // For a single output, the held-out targets may lie either way: 20 samples accept 1x20 or
        // 20x1. With three outputs only 20x3 will do.
        const bool one_output = in.y.count == 1 && (Yv.rows == 1 || Yv.cols == 1) &&
                                static_cast<int64_t>(Yv.rows) * Yv.cols == Xv.cols;
        if (!one_output && !(Yv.rows == Xv.cols && Yv.cols == in.y.count))
            raise_error(command, "validation", "OPTS.validation{2} must hold %d x %d targets, one row per held-out "
                        "sample and one column per output; got %d x %d.", Xv.cols, in.y.count, Yv.rows, Yv.cols);
    }
    // A single fit needs the held-out set for its patience. With a batch, OPTS.patience is only a
    // default, and read_batch tests it against each fit's own columns.
    if (in.options.batch == nullptr) {
        if (in.options.patience > 0 && Xv.data == nullptr)
            raise_error(command, "patience", "OPTS.patience needs OPTS.validation, the held-out set whose score it "
                        "watches.");
        return in;
    }
    // The general limit of five results was already checked; a batch narrows it to one.
    if (nlhs > 1)
        raise_error(command, "tooManyOutputs", "With OPTS.batch the one result is the struct array of fits; %d "
                    "requested.", nlhs);
    if (Xv.data != nullptr)
        raise_error(command, "batch", "OPTS.validation cannot be combined with OPTS.batch; give each fit its "
                    "held-out columns of X in OPTS.batch(b).validation.");
    // Comes last because the fits take defaults from gamma, cost, tol and the options and check
    // column numbers against X and y. The seed field is allowed only if the command's table lists
    // the seed option.
    in.batch = read_batch(command, in, std::find(accepted, accepted + accepted_count, Option::seed) !=
                                           accepted + accepted_count);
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
    // A model without support vectors may pass an SV of any row count, such as [], since there is
    // nothing to compare with Z.
    if (in.SV.cols > 0 && in.SV.rows != in.Z.rows)
        raise_error(command, "supportVectors", "SV (the support vectors) must have as many rows as Z (%d); got %s.",
                    in.Z.rows, described(prhs[IN_SUPPORT]).c_str());
    in.gamma = read_real_scalar(command, prhs[IN_GAMMA], "gamma", "GAMMA");
    // The predictor's table has this one entry, so every other option is refused by name in
    // read_options.
    const Option accepted[] = {Option::threads};
    if (nrhs > IN_OPTIONS)
        in.options = read_options(command, prhs[IN_OPTIONS], accepted, 1);
    // The weights are counted against the columns of SV, and the number of outputs found here
    // decides below how BIAS is read.
    in.alpha = read_columns(command, prhs[IN_ALPHA], "alpha", "ALPHA", in.SV.cols, "SV",
                            in.options.given, "alphaCount", "Support vectors are the columns of SV.");
    const mxArray* bias = prhs[IN_BIAS];
    // A single output takes any numeric scalar and leaves bias null, which tells the caller to use
    // bias_value. Several outputs need a full double array with exactly one value each; bias then
    // points into it, and bias_value is not set.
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

// The host provides room for one result even when none is requested, so a call with nlhs 0 still
// returns its first.
int result_slots(int nlhs)
{
    return std::max(nlhs, 1);
}

mxArray* alpha_array(const double* coef, int32_t coef_stride, int32_t outputs, int32_t n_sel)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(n_sel), static_cast<size_t>(outputs), mxREAL);
    double* alpha = mxGetPr(a);
    for (int32_t k = 0; k < outputs; ++k) {
        // Each output's column starts with its bias, followed by its weights, hence the copy from
        // c + 1. With stride 5, two outputs and n_sel 2, elements 1, 2, 6 and 7 of coef become
        // alpha's four values.
        const double* c = coef + static_cast<ptrdiff_t>(k) * coef_stride;
        std::copy(c + 1, c + 1 + n_sel, alpha + static_cast<ptrdiff_t>(k) * n_sel);
    }
    return a;
}

mxArray* sv_index_array(const int32_t* selected, int32_t n_sel, const int32_t* columns)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(n_sel), 1, mxREAL);
    double* sv_index = mxGetPr(a);
    // When columns is given, selected counts within that list and is mapped back to X: with
    // columns 4, 7, 9, a selected 2 gives 9 and is returned as 10. Without it, selected already
    // holds columns of X.
    for (int32_t j = 0; j < n_sel; ++j)
        sv_index[j] = (columns ? columns[selected[j]] : selected[j]) + 1.0;  // the host numbers columns from 1
    return a;
}

mxArray* bias_array(const double* coef, int32_t coef_stride, int32_t outputs)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<size_t>(outputs), mxREAL);
    double* bias = mxGetPr(a);
    // Takes the leading element of each output's column, the one alpha_array skips.
    for (int32_t k = 0; k < outputs; ++k)
        bias[k] = coef[static_cast<ptrdiff_t>(k) * coef_stride];
    return a;
}

// The first result is always written, the others only when requested, because plhs has no room
// beyond the slots counted here.
void store_model(int nlhs, mxArray* plhs[], const double* coef, int32_t coef_stride,
                 int32_t outputs, const int32_t* selected, int32_t n_sel)
{
    enum { OUT_ALPHA, OUT_SV_INDEX, OUT_N_SV, OUT_BIAS };
    const int slots = result_slots(nlhs);
    plhs[OUT_ALPHA] = alpha_array(coef, coef_stride, outputs, n_sel);
    if (slots > OUT_SV_INDEX)
        plhs[OUT_SV_INDEX] = sv_index_array(selected, n_sel, nullptr);
    if (slots > OUT_N_SV)
        plhs[OUT_N_SV] = mxCreateDoubleScalar(n_sel);
    if (slots > OUT_BIAS)
        plhs[OUT_BIAS] = bias_array(coef, coef_stride, outputs);
}

namespace {

// Packs the leading rows of each column into an array without gaps. The stride must be at least
// rows, or the copied columns would overlap.
mxArray* column_of_values(const double* values, int32_t rows, int32_t cols, int32_t stride)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<size_t>(rows), static_cast<size_t>(cols), mxREAL);
    for (int32_t k = 0; k < cols; ++k)
        std::copy(values + static_cast<ptrdiff_t>(k) * stride, values + static_cast<ptrdiff_t>(k) * stride + rows,
                  mxGetPr(a) + static_cast<ptrdiff_t>(k) * rows);
    return a;
}

}  // namespace

mxArray* info_struct(const FitCurves& curves, int32_t n_sel, int32_t outputs, StopReason stop, double seconds)
{
    // One pointer decides for both validation curves: when validation_mse is set,
    // validation_accuracy is read as well.
    const bool validating = curves.validation_mse != nullptr;
    const char* fields[] = {"max_residual", "stop", "seconds", "validation_mse", "validation_accuracy"};
    // The field count cuts off the last two names when there is no validation, so those two have
    // to stay at the end of the list.
    mxArray* info = mxCreateStructMatrix(1, 1, validating ? 5 : 3, fields);
    // The curves have one entry more than the selected columns: n_sel 3 returns 4 rows, even if
    // the buffers hold curves.rows of them.
    const int32_t rows = n_sel + 1;
    mxSetField(info, 0, "max_residual", column_of_values(curves.max_residual, rows, 1, curves.rows));
    mxSetField(info, 0, "stop", mxCreateString(stop_reason_name(stop)));
    mxSetField(info, 0, "seconds", mxCreateDoubleScalar(seconds));
    if (validating) {
        // This curve has a column per output; the other two have a single column for the whole
        // fit.
        mxSetField(info, 0, "validation_mse", column_of_values(curves.validation_mse, rows, outputs, curves.rows));
        mxSetField(info, 0, "validation_accuracy", column_of_values(curves.validation_accuracy, rows, 1, curves.rows));
    }
    return info;
}

void store_info(int nlhs, mxArray* plhs[], const FitCurves& curves, int32_t n_sel,
                int32_t outputs, StopReason stop, double seconds)
{
    enum { OUT_INFO = 4 };
    // The fifth result is built only on request. Testing nlhs directly is enough, since the slot
    // granted at nlhs 0 is the first one.
    if (nlhs > OUT_INFO)
        plhs[OUT_INFO] = info_struct(curves, n_sel, outputs, stop, seconds);
}
