/*
 * Turns the host's argument arrays into the plain structs that the trainers, the predictor and the
 * 'memory' call work with, and raises an error that names the argument where a value does not fit.
 * Small readers each check one kind of value, given as an Argument; a table maps the option names
 * to them, and three public readers call them in an order where counts found early judge later
 * values. Matrices are not copied: the results point into the host's arrays and hold while those
 * live. Code after a raise_error call relies on it not returning.
 */
#include "gateway_arguments.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "gateway_errors.h"
#include "gateway_results.h"
#include "parallel.h"

namespace {

// Host counts are size_t and are compared with this before they are narrowed to int32_t: 2^31 - 1
// passes, while 2^31 is refused instead of turning negative in the cast.
constexpr size_t MAX_COUNT = std::numeric_limits<int32_t>::max();

// A host's array of more than two dimensions still answers mxGetM and mxGetN, with the
// trailing dimensions folded into the columns: every reader asks this first.
bool two_dimensional(const mxArray* array)
{
    return mxGetNumberOfDimensions(array) == 2;
}

// What mxGetPr needs to yield one double per element: a sparse array stores its nonzeros alone,
// and a complex one has a second part. The number of dimensions is not tested here, so a reader
// that uses rows and columns asks two_dimensional as well.
bool is_real_full_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// [], or any empty full double matrix: what stands for "not given".  A sparse empty
// matrix is a value, as it is for every other argument.
bool is_empty_double(const mxArray* array)
{
    return mxIsDouble(array) && !mxIsSparse(array) && two_dimensional(array) && mxGetNumberOfElements(array) == 0;
}

// Runs before prhs is indexed, since the array holds nrhs entries and no more. The callers pass
// the index of the optional last argument as `least`: a trainer needs 6 inputs and takes 7.
void check_counts(const Command& c, int nlhs, int most_results, int nrhs, int least, int most)
{
    if (nrhs < least)
        raise_error(c.name, "notEnoughInputs", "%d inputs are needed, %d given. Usage: %s", least, nrhs, c.usage);
    if (nrhs > most)
        raise_error(c.name, "tooManyInputs", "At most %d inputs are accepted, %d given. Usage: %s", most, nrhs,
                    c.usage);
    if (nlhs > most_results)
        raise_error(c.name, "tooManyOutputs", "At most %d results are returned, %d requested. Usage: %s",
                    most_results, nlhs, c.usage);
}

// An array to read, and how its errors name it: identifier "<command>:<what>", and
// name in the message.
struct Argument {
    // The pointers are borrowed. A name put together at run time must outlive the Argument, which
    // is why the callers keep such names in locals instead of passing a temporary string's c_str()
    // into a named Argument.
    const char* command;
    const mxArray* array;
    const char* what;
    const char* name;
};

RealMatrix read_real_matrix(const Argument& a)
{
    if (!is_real_full_double(a.array) || !two_dimensional(a.array))
        raise_error(a.command, a.what, "%s must be a real double matrix; got %s.", a.name, described(a.array).c_str());
    const size_t rows = mxGetM(a.array);
    const size_t cols = mxGetN(a.array);
    // The two dimensions are limited one by one, not their product, so code that multiplies them
    // widens to int64_t first, as read_trainer_inputs does for the weights.
    if (rows > MAX_COUNT || cols > MAX_COUNT)
        raise_error(a.command, "tooLarge", "%s has %zu x %zu elements; at most %zu rows and columns are supported.",
                    a.name, rows, cols, MAX_COUNT);
    // Points into the host's array without a copy, so the matrix must not be used after that array
    // is gone.
    return {mxGetPr(a.array), static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
}

// A real numeric scalar (one element of any numeric class), as a double.  One element
// means two dimensions: hosts drop trailing dimensions of 1.
double read_real_scalar(const Argument& a)
{
    // mxIsNumeric is false for logical and char arrays, so true or 'a' is refused here; read_flag
    // takes logicals on a path of its own. NaN and Inf pass, and a caller that cannot use them has
    // to test for them.
    if (!mxIsNumeric(a.array) || mxIsComplex(a.array) || mxIsSparse(a.array) ||
        mxGetNumberOfElements(a.array) != 1)
        raise_error(a.command, a.what, "%s must be a real numeric scalar; got %s.", a.name,
                    described(a.array).c_str());
    return mxGetScalar(a.array);
}

// The whole numbers from least to most; most may be +Inf.
struct WholeRange {
    // Both bounds are doubles so that the upper one can be Inf and so that 2^32 - 1 is held
    // exactly; the values read are compared as doubles before any cast.
    double least;
    double most;
};
constexpr WholeRange THREADS_RANGE = {1, MAX_THREADS};
// Finite values beyond int32_t are inside this range too, so a reader using it has to cap the
// value before it casts.
constexpr WholeRange MAX_SV_RANGE = {0, INFINITY};
constexpr WholeRange PATIENCE_RANGE = {1, INFINITY};  // Inf: no patience
constexpr WholeRange SEED_RANGE = {0, std::numeric_limits<uint32_t>::max()};

// "a whole number from 1 to 1024", "... from 0 up, or Inf", "... from 0 to 2^32 - 1".
std::string range_text(WholeRange range)
{
    char text[80];
    if (std::isinf(range.most)) {
        std::snprintf(text, sizeof text, "a whole number from %.0f up, or Inf", range.least);
        return text;
    }
    int bits;  // most = fraction * 2^bits, which is 2^bits - 1 for fraction 1 - 2^-bits
    const double fraction = std::frexp(range.most, &bits);
    // For 4294967295 frexp gives bits = 32 and a fraction of 1 - 2^-32, so the text says 2^32 - 1;
    // 1024 is 0.5 * 2^11 and is printed as it is. The test on bits keeps small bounds plain: 1 is
    // 0.5 * 2^1, which also has the form 2^bits - 1 and would otherwise read "2^1 - 1".
    if (bits > 16 && fraction == 1 - std::ldexp(1, -bits))
        std::snprintf(text, sizeof text, "a whole number from %.0f to 2^%d - 1", range.least, bits);
    else
        std::snprintf(text, sizeof text, "a whole number from %.0f to %.0f", range.least, range.most);
    return text;
}

// A real numeric scalar that holds a whole number of the range.
double read_whole_number(const Argument& a, WholeRange range)
{
    const double v = read_real_scalar(a);
    // The range test is negated so that NaN, for which both comparisons are false, is refused. The
    // message prints 17 digits, enough to tell a value such as 3.0000000000000004 from the 3 it
    // would otherwise look like.
    if (!(v >= range.least && v <= range.most) || (std::isfinite(v) && v != std::floor(v)))
        raise_error(a.command, a.what, "%s must be %s; got %.17g.", a.name, range_text(range).c_str(), v);
    return v;
}

// The cap comes before the cast, because casting a double outside int32_t is undefined: Inf and
// 3e9 both become 2147483647.
int32_t read_max_sv(const Argument& a)
{
    return static_cast<int32_t>(std::min<double>(read_whole_number(a, MAX_SV_RANGE), INT32_MAX));
}

// Inf turns patience off (0).
int32_t read_patience(const Argument& a)
{
    const double v = read_whole_number(a, PATIENCE_RANGE);
    // 0 is free to mean "off" because PATIENCE_RANGE starts at 1, so a caller cannot pass it.
    // Large finite values are capped instead: 3e9 gives 2147483647, which is still a patience and
    // still needs a validation set.
    return std::isinf(v) ? 0 : static_cast<int32_t>(std::min<double>(v, INT32_MAX));
}

// Needs no cap, unlike the two readers above: the range ends at the largest uint32_t, so a value
// that passes fits the cast.
uint32_t read_seed(const Argument& a)
{
    return static_cast<uint32_t>(read_whole_number(a, SEED_RANGE));
}

// The text of a char row of at most 15 characters, else "".
std::string short_text(const mxArray* array)
{
    // 15 characters and the terminating null. mxGetString reports text that does not fit as a
    // failure, so a longer string comes back as "" rather than cut short to something that might
    // match a word.
    char text[16];
    if (!mxIsChar(array) || !two_dimensional(array) || mxGetM(array) != 1 ||
        mxGetString(array, text, sizeof text) != 0)
        return "";
    return text;
}

ValidationScore read_score(const Argument& a)
{
    const std::string text = short_text(a.array);
    if (text == "mse")
        return ValidationScore::mse;
    if (text == "error_rate")
        return ValidationScore::error_rate;
    // Text is quoted back, while an array that short_text could not read (not a char row, or too
    // long) is described by its kind. The temporary strings live until the call's full expression
    // ends, so their c_str() pointers are good for the call.
    raise_error(a.command, a.what, "%s must be 'mse' or 'error_rate'; got %s.", a.name,
                text.empty() ? described(a.array).c_str() : ("'" + text + "'").c_str());
}

// The values of the options, each read into Options.
void read_threads(const Argument& a, Options& o)
{
    o.threads = static_cast<int32_t>(read_whole_number(a, THREADS_RANGE));
}

// A logical or real numeric scalar, not NaN: true where it is not 0.
bool read_flag(const Argument& a)
{
    // The logical case is asked first because read_real_scalar refuses logicals.
    const bool logical = mxIsLogical(a.array) && mxGetNumberOfElements(a.array) == 1;
    const double v = logical ? mxGetScalar(a.array) : read_real_scalar(a);
    // NaN compares unequal to 0, so without this test it would be read as true. Other nonzero
    // values, such as -1 or 0.5, do count as true.
    if (std::isnan(v))
        raise_error(a.command, a.what, "%s must be true or false; got NaN.", a.name);
    return v != 0;
}

void read_verbose(const Argument& a, Options& o)
{
    o.verbose = read_flag(a);
}

// {Xv, Yv}: two real double matrices, their shapes checked against X and y by the
// trainer's reader.
void read_validation(const Argument& a, Options& o)
{
    if (!mxIsCell(a.array) || !two_dimensional(a.array) || mxGetNumberOfElements(a.array) != 2)
        raise_error(a.command, a.what, "%s must be a cell {Xv, Yv} of held-out samples and targets; got %s.", a.name,
                    described(a.array).c_str());
    // Cells are numbered linearly, so a 1 x 2 and a 2 x 1 cell are read alike.
    const mxArray* items[] = {mxGetCell(a.array, 0), mxGetCell(a.array, 1)};
    // A cell that was never filled comes back as a null pointer, so null is tested before an array
    // is inspected or described. read_real_matrix then adds the checks of dimensions and size.
    for (size_t i = 0; i < std::size(items); ++i)
        if (items[i] == nullptr || !is_real_full_double(items[i]))
            raise_error(a.command, a.what, "%s{%zu} must be a real double matrix; got %s.", a.name, i + 1,
                        items[i] ? described(items[i]).c_str() : "nothing");
    const std::string samples = std::string(a.name) + "{1}", targets = std::string(a.name) + "{2}";
    o.validation_X = read_real_matrix({a.command, items[0], a.what, samples.c_str()});
    o.validation_Y = read_real_matrix({a.command, items[1], a.what, targets.c_str()});
}

// The struct array itself; its fits are read with the other inputs (read_batch).
void read_batch_array(const Argument& a, Options& o)
{
    if (!mxIsStruct(a.array) || !two_dimensional(a.array))
        raise_error(a.command, a.what, "%s must be a struct array of two dimensions, one element per fit; got %s.",
                    a.name, described(a.array).c_str());
    // The array is kept and not read here, because a fit takes its defaults from the other
    // options, and those may stand after `batch` in OPTS. read_batch runs once they have been
    // read.
    o.batch = a.array;
}

// A real double vector (or empty), its length and values judged against X by the
// trainer's reader.
void read_weights(const Argument& a, Options& o)
{
    // Rows, columns and empty matrices pass; a matrix with both dimensions above 1 does not, since
    // the order of its weights would be unclear. The orientation does not matter later, as the
    // values are walked in storage order.
    if (!is_real_full_double(a.array) || !two_dimensional(a.array) || (mxGetM(a.array) > 1 && mxGetN(a.array) > 1))
        raise_error(a.command, a.what, "%s must be a real double vector, one weight per column of X; got %s.",
                    a.name, described(a.array).c_str());
    o.weights = read_real_matrix(a);
}

// Every option: its field name in OPTS, which is also the identifier of its errors, and
// how its value is read.
struct OptionField {
    Option option;
    const char* name;
    // Receives the value with its names and stores into Options. It sees neither X nor y, so
    // checks that need them wait for read_trainer_inputs or read_batch.
    void (*read)(const Argument& value, Options& o);
};
// The readers write to separate members of Options, so the order of the fields in OPTS makes no
// difference. Rules that tie two options together, such as patience needing validation, must
// therefore stay out of these readers. For regrow just the array is kept, as its column numbers
// are judged against X.
const OptionField OPTION_FIELDS[] = {
    {Option::threads, "threads", read_threads},
    {Option::max_sv, "max_sv", [](const Argument& a, Options& o) { o.max_sv = read_max_sv(a); }},
    {Option::verbose, "verbose", read_verbose},
    {Option::seed, "seed", [](const Argument& a, Options& o) { o.seeded = true; o.seed = read_seed(a); }},
    {Option::validation, "validation", read_validation},
    {Option::patience, "patience", [](const Argument& a, Options& o) { o.patience = read_patience(a); }},
    {Option::score, "score", [](const Argument& a, Options& o) { o.score = read_score(a); }},
    {Option::batch, "batch", read_batch_array},
    {Option::confirm_tol, "confirm_tol", [](const Argument& a, Options& o) { o.confirm_tol = read_flag(a); }},
    {Option::weights, "weights", read_weights},
    {Option::regrow, "regrow", [](const Argument& a, Options& o) { o.regrow_array = a.array; }},
};

// An option that a command offers must have a row in OPTION_FIELDS: the search is expected to
// succeed, and the result is dereferenced on that ground.
const OptionField& field_of(Option option)
{
    const auto f = std::find_if(std::begin(OPTION_FIELDS), std::end(OPTION_FIELDS),
                                [&](const OptionField& o) { return o.option == option; });
    assert(f != std::end(OPTION_FIELDS));
    return *f;
}

// The options struct, [] or absent for none; each field one of the command's options.
Options read_options(const Command& c, const mxArray* opts)
{
    Options o;
    if (is_empty_double(opts))
        return o;
    if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
        raise_error(c.name, "opts", "OPTS must be a struct of options or []; got %s.", described(opts).c_str());
    // A struct without fields counts as given too. This matters beyond the options: read_columns
    // accepts a matrix of several outputs when this is set, whereas with OPTS absent or [] the
    // targets are read as a plain list for one output.
    o.given = true;
    const Option* accepted_end = c.options + c.option_count;
    for (int f = 0; f < mxGetNumberOfFields(opts); ++f) {
        const char* field = mxGetFieldNameByNumber(opts, f);
        // Searches the command's own options rather than the whole table, so an option that the
        // table can read but this command does not offer is refused as unknown.
        const Option* found = std::find_if(c.options, accepted_end,
                                           [&](Option a) { return std::strcmp(field_of(a).name, field) == 0; });
        if (found == accepted_end) {
            std::string names;
            for (const Option* a = c.options; a != accepted_end; ++a)
                names += std::string(a == c.options ? "" : ", ") + field_of(*a).name;
            raise_error(c.name, "unknownOption", "Unknown option '%s'; %s accepts %s.", field, c.name, names.c_str());
        }
        // A struct field that was created but never assigned yields a null pointer, which the
        // readers would pass on to calls that expect an array.
        const mxArray* value = mxGetFieldByNumber(opts, 0, f);
        if (value == nullptr)
            raise_error(c.name, field, "OPTS.%s has no value.", field);
        const std::string name = std::string("OPTS.") + field;
        field_of(*found).read({c.name, value, field, name.c_str()}, o);
    }
    return o;
}

// An argument of values, one per column of another argument: what messages call it and
// the warning that values beyond those columns raise.
struct ValuesArgument {
    const char* what;  // the error identifier
    const char* name;
    const char* counted_in;  // the argument whose columns the values belong to
    const char* surplus_what;  // the warning identifier
    const char* surplus_hint;
};
constexpr ValuesArgument TARGETS = {"targets", "y (the targets)", "X", "targetCount",
                                    "Samples are the columns of X: pass X' if they are its rows."};
// The predictor's ALPHA values, not OPTS.weights, which read_weights handles.
constexpr ValuesArgument WEIGHTS = {"alpha", "ALPHA", "SV", "alphaCount", "Support vectors are the columns of SV."};

// At least `count` values for one output, or, with many_outputs, also a matrix of
// `count` rows and one column per output.
Columns read_columns(const char* command, const mxArray* array, const ValuesArgument& a, int32_t count,
                     bool many_outputs)
{
    assert(count >= 0);
    if (!is_real_full_double(array) || !two_dimensional(array))
        raise_error(command, a.what, "%s must be a real double array of two dimensions; got %s.", a.name,
                    described(array).c_str());
    const size_t rows = mxGetM(array), cols = mxGetN(array);
    // With count = 100, a 100 x 3 matrix gives 3 outputs, each starting 100 values after the one
    // before, and 100 x 1 falls through to the vector case. With count = 1, a 1 x 5 row also lands
    // here and means 5 outputs of one value, not one output with 4 surplus values.
    if (many_outputs && rows == static_cast<size_t>(count) && cols > 1) {
        if (cols > MAX_COUNT)
            raise_error(command, "tooLarge", "%s has %zu columns; at most %zu are supported.", a.name, cols,
                        MAX_COUNT);
        return {mxGetPr(array), count, static_cast<int32_t>(cols)};
    }
    // Catches a transposed matrix: 3 x 100 for 100 columns has enough elements and would otherwise
    // pass as a list with a surplus, mixing the outputs.
    if (many_outputs && rows > 1 && cols > 1)
        raise_error(command, a.what, "%s must be a vector of %d values or a matrix of %d rows, one column per "
                    "output; got %s.", a.name, count, count, described(array).c_str());
    const size_t elements = mxGetNumberOfElements(array);
    if (elements < static_cast<size_t>(count))
        raise_error(command, a.what, "%s has %zu elements; it needs at least %d, one per column of %s.", a.name,
                    elements, count, a.counted_in);
    // Surplus values bring a warning, not an error. Without many_outputs a 100 x 3 matrix for 100
    // columns ends up here, and as storage runs down the columns, the 100 values used are its
    // first column.
    if (elements > static_cast<size_t>(count))
        warn(command, a.surplus_what, "%s has %zu elements for the %d columns of %s; the first %d are used. %s",
             a.name, elements, count, a.counted_in, count, a.surplus_hint);
    return {mxGetPr(array), count, 1};
}

// The fields of an element of OPTS.batch; seed only for a command with the seed option.
const char* const BATCH_FIELDS[] = {"samples", "outputs", "gamma", "cost", "tol", "max_sv",
                                    "validation", "patience", "score", "seed", "regrow"};

// Serves both the check of the fields and the list in the error message, so a command without the
// seed option does not advertise a field it refuses.
bool batch_field_accepted(const char* field, bool seeds)
{
    return seeds || std::strcmp(field, "seed") != 0;
}

// A batch element's field, or null where it takes the default: absent or [] (a struct
// array holds every field in every element, [] where none was set).
const mxArray* given_field(const mxArray* batch, size_t b, const char* field)
{
    const mxArray* v = mxGetField(batch, b, field);
    // Just the 0 x 0 matrix stands for the default. A 1 x 0 result, as from a search that found
    // nothing, is passed on as a value, so that "no columns" is not silently taken as "every
    // column".
    return v == nullptr || (is_empty_double(v) && mxGetM(v) == 0 && mxGetN(v) == 0) ? nullptr : v;
}

// Whole column numbers from 1 to count, as 0-based columns; any other empty value than
// [] is an error unless empty_ok (then: none).  Errors carry the identifier `what`.
std::vector<int32_t> read_column_numbers(const char* command, const char* what, const mxArray* v, const char* name,
                                         int32_t count, const char* of, bool empty_ok)
{
    if (!is_real_full_double(v) || !two_dimensional(v) || (mxGetM(v) > 1 && mxGetN(v) > 1))
        raise_error(command, what, "%s must be a real double vector of column numbers of %s (1 to %d); got %s.",
                    name, of, count, described(v).c_str());
    const size_t elements = mxGetNumberOfElements(v);
    if (elements == 0 && !empty_ok)
        raise_error(command, what, "%s is empty (%s); give at least one column of %s, or [] for all of them.",
                    name, described(v).c_str(), of);
    // Keeps positions within the vector inside int32_t as well; read_selections and positions_in
    // store such positions.
    if (elements > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu elements; at most %zu are supported.", name, elements, MAX_COUNT);
    std::vector<int32_t> columns(elements);
    const double* p = mxGetPr(v);
    for (size_t i = 0; i < elements; ++i) {
        // The negated test refuses NaN along with fractions and values out of range, and it bounds
        // the value before the cast below. Column 5 is stored as 4. Repeated columns are allowed
        // here; read_selections forbids them for its own use.
        if (!(p[i] >= 1 && p[i] <= count && p[i] == std::floor(p[i])))
            raise_error(command, what, "%s must hold whole column numbers of %s from 1 to %d; element %zu is %.17g.",
                        name, of, count, i + 1, p[i]);
        columns[i] = static_cast<int32_t>(p[i]) - 1;
    }
    return columns;
}

// The selections to regrow: distinct column numbers of X (count columns), as 0-based
// columns, or none for an empty value.
std::vector<int32_t> read_selections(const char* command, const char* what, const mxArray* v, const char* name,
                                     int32_t count)
{
    std::vector<int32_t> columns = read_column_numbers(command, what, v, name, count, "X", true);
    std::vector<int32_t> first(static_cast<size_t>(count), -1);  // where each column occurs first
    for (size_t i = 0; i < columns.size(); ++i) {
        // The index is in range because read_column_numbers has bounded it. For columns 4, 7, 4
        // the slots 3 and 6 take positions 0 and 1; the third element then finds 0 in slot 3 and
        // is reported as element 3 repeating column 4 of element 1. The values keep their given
        // order.
        int32_t& seen = first[columns[i]];
        if (seen >= 0)
            raise_error(command, what, "%s must hold distinct column numbers, the selections of a fit; element %zu "
                        "repeats column %d (element %d).", name, i + 1, columns[i] + 1, seen + 1);
        seen = static_cast<int32_t>(i);
    }
    return columns;
}

// The selections as positions in a fit's samples (columns of X): each column must be
// one of the samples, and only once, so that it names one sample.
std::vector<int32_t> positions_in(const char* command, const std::vector<int32_t>& columns,
                                  const std::vector<int32_t>& samples, int32_t count, const char* name,
                                  const char* samples_name)
{
    std::vector<int32_t> position(static_cast<size_t>(count), -1);  // -2: held more than once
    // Samples 5, 2, 5 (0-based) set position[5] to 0 and position[2] to 1, and then position[5] to
    // -2. A third 5 leaves it at -2, since just a slot still at -1 takes a position. Selecting
    // column 2 then gives position 1, while column 5 is refused as ambiguous.
    for (size_t p = 0; p < samples.size(); ++p)
        position[samples[p]] = position[samples[p]] == -1 ? static_cast<int32_t>(p) : -2;
    std::vector<int32_t> positions(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        positions[i] = position[columns[i]];
        if (positions[i] < 0)
            raise_error(command, "batch", "%s(%zu) is column %d, which %s %s, so it names no one sample of the fit.",
                        name, i + 1, columns[i] + 1, samples_name,
                        positions[i] == -1 ? "does not hold" : "holds more than once");
    }
    return positions;
}

// A batch field's value, or the default where the field is not given.
template <typename T>
T value_or(const Argument& field, T (*read)(const Argument&), T otherwise)
{
    // The default is handed back as it stands; only a value given in the field goes through the
    // reader and its range check.
    return field.array != nullptr ? read(field) : otherwise;
}

std::vector<int32_t> all_columns(int32_t count)
{
    std::vector<int32_t> columns(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        columns[i] = i;
    return columns;
}

// The fits of the struct array `name` (OPTS.batch), every field of every element
// checked, defaults filled in from the positional arguments and the options.
std::vector<BatchFit> read_batch(const char* command, const TrainerInputs& in, bool seeds, const char* name)
{
    const mxArray* batch = in.options.batch;
    assert(batch != nullptr && mxIsStruct(batch));
    // The elements of a struct array share their field names, so one pass over the names covers
    // every fit, and an unknown name is refused even when the array has no elements.
    for (int f = 0; f < mxGetNumberOfFields(batch); ++f) {
        const char* field = mxGetFieldNameByNumber(batch, f);
        const bool known = std::any_of(std::begin(BATCH_FIELDS), std::end(BATCH_FIELDS),
                                       [&](const char* name) { return std::strcmp(name, field) == 0; });
        if (!known || !batch_field_accepted(field, seeds)) {
            std::string names;
            for (const char* name : BATCH_FIELDS)
                if (batch_field_accepted(name, seeds))
                    names += std::string(names.empty() ? "" : ", ") + name;
            raise_error(command, "unknownOption", "Unknown field '%s' of %s; a fit of %s takes %s.", field, name,
                        command, names.c_str());
        }
    }
    const size_t count = mxGetNumberOfElements(batch);
    if (count > MAX_COUNT)
        raise_error(command, "tooLarge", "%s has %zu fits; at most %zu are supported.", name, count, MAX_COUNT);
    std::vector<BatchFit> fits(count);
    for (size_t b = 0; b < count; ++b) {
        char element[80];
        // Every name is written into the one buffer `element`, so a name is good until the next
        // call of `named`. A caller that needs two at a time has to copy the first.
        const auto named = [&](const char* field) {
            std::snprintf(element, sizeof element, "%s(%zu).%s", name, b + 1, field);
            return element;
        };
        const auto field = [&](const char* key) { return given_field(batch, b, key); };
        const Options& o = in.options;
        BatchFit& f = fits[b];
        // An empty vector means every sample from here on, so an explicit empty value other than
        // [] must be an error: it would turn "no samples" into all of them.
        if (const mxArray* v = field("samples"))  // else empty: every sample
            f.samples = read_column_numbers(command, "batch", v, named("samples"), in.X.cols, "X", false);
        const mxArray* outputs = field("outputs");
        // Unlike samples, the default is written out in full, because the size of this vector
        // serves as the number of outputs of the fit when its result is stored.
        f.outputs = outputs ? read_column_numbers(command, "batch", outputs, named("outputs"), in.y.count, "Y", false)
                            : all_columns(in.y.count);
        // Empty is allowed here, as it means the same as no field at all: no held-out columns.
        if (const mxArray* v = field("validation"))
            f.validation = read_column_numbers(command, "batch", v, named("validation"), in.X.cols, "X", true);
        const auto given = [&](const char* key) { return Argument{command, field(key), "batch", named(key)}; };
        f.gamma = value_or(given("gamma"), read_real_scalar, in.gamma);
        f.cost = value_or(given("cost"), read_real_scalar, in.cost);
        f.tol = value_or(given("tol"), read_real_scalar, in.tol);
        f.max_sv = value_or(given("max_sv"), read_max_sv, o.max_sv);
        f.patience = value_or(given("patience"), read_patience, o.patience);
        f.score = value_or(given("score"), read_score, o.score);
        // Without OPTS.seed the fits start from seed 1. A command without the seed option gets
        // this value too, since it refuses both the option and the field.
        const uint32_t seed = o.seeded ? o.seed : 1;
        f.seed = seeds ? value_or(given("seed"), read_seed, seed) : seed;
        f.confirm_tol = o.confirm_tol;
        if (const mxArray* v = field("regrow")) {
            const std::vector<int32_t> columns = read_selections(command, "batch", v, named("regrow"), in.X.cols);
            // With every sample in its order, a column number of X already is the position in the
            // fit's samples; otherwise it has to be translated. For samples 10, 20, 30, regrowing
            // column 20 gives position 1.
            if (f.samples.empty()) {
                f.regrow = columns;
            } else {
                // Copied out of the shared buffer, because named("samples") below overwrites it
                // before positions_in runs.
                const std::string regrow = named("regrow");
                f.regrow = positions_in(command, columns, f.samples, in.X.cols, regrow.c_str(), named("samples"));
            }
        }
        // Tested after the defaults are in, so a patience from OPTS also counts for a fit without
        // held-out columns, and the message says where it came from. Such a fit can set its own
        // patience to Inf, which is read as 0, to pass.
        if (f.patience > 0 && f.validation.empty())
            raise_error(command, "batch", "%s(%zu) has patience %d%s but no validation columns, whose score "
                        "it would watch.", name, b + 1, f.patience, field("patience") ? "" : " (OPTS.patience)");
    }
    return fits;
}

}  // namespace

bool Command::accepts(Option option) const
{
    return std::find(options, options + option_count, option) != options + option_count;
}

// The order of reading matters: X comes first because its column count judges targets, weights and
// selections, then the options because they decide whether y may be a matrix, and the batch last
// because its fits take defaults from everything before it.
TrainerInputs read_trainer_inputs(const Command& c, int nlhs, int nrhs, const mxArray* prhs[])
{
    // Positions in prhs. IN_UNUSED must be passed but is not read. IN_OPTIONS, being the first
    // optional position, is also the number of inputs that are needed.
    enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_OPTIONS, IN_COUNT };
    check_counts(c, nlhs, TRAINER_RESULTS, nrhs, IN_OPTIONS, IN_COUNT);
    TrainerInputs in;
    in.X = read_real_matrix({c.name, prhs[IN_SAMPLES], "samples", "X (the training samples)"});
    if (nrhs > IN_OPTIONS)
        in.options = read_options(c, prhs[IN_OPTIONS]);
    in.y = read_columns(c.name, prhs[IN_TARGETS], TARGETS, in.X.cols, in.options.given);
    in.gamma = read_real_scalar({c.name, prhs[IN_GAMMA], "gamma", "GAMMA"});
    in.cost = read_real_scalar({c.name, prhs[IN_COST], "cost", "COST"});
    in.tol = read_real_scalar({c.name, prhs[IN_TOL], "tol", "TOL"});

    const RealMatrix& Xv = in.options.validation_X;
    const RealMatrix& Yv = in.options.validation_Y;
    if (Xv.data != nullptr) {
        if (Xv.cols == 0 || Xv.rows != in.X.rows)
            raise_error(c.name, "validation", "OPTS.validation{1} must hold at least one sample of %d rows, as X "
                        "does; got %d x %d.", in.X.rows, Xv.rows, Xv.cols);
        // For one output, 50 held-out samples may have their targets as 1 x 50 or 50 x 1. With
        // several outputs the matrix must be 50 rows by the number of outputs. The product is
        // taken in int64_t, as two int32_t dimensions can overflow.
        const bool one_output = in.y.count == 1 && (Yv.rows == 1 || Yv.cols == 1) &&
                                static_cast<int64_t>(Yv.rows) * Yv.cols == Xv.cols;
        if (!one_output && !(Yv.rows == Xv.cols && Yv.cols == in.y.count))
            raise_error(c.name, "validation", "OPTS.validation{2} must hold %d x %d targets, one row per held-out "
                        "sample and one column per output; got %d x %d.", Xv.cols, in.y.count, Yv.rows, Yv.cols);
    }
    const RealMatrix& w = in.options.weights;
    if (w.data != nullptr) {
        const int64_t count = static_cast<int64_t>(w.rows) * w.cols;
        if (count != in.X.cols)
            raise_error(c.name, "weights", "OPTS.weights must hold %d weights, one per column of X; got %s.",
                        in.X.cols, described(mxGetField(prhs[IN_OPTIONS], 0, "weights")).c_str());
        for (int64_t i = 0; i < count; ++i)
            if (!(w.data[i] > 0 && w.data[i] < INFINITY))
                raise_error(c.name, "weights", "OPTS.weights(%lld) is %.17g; every weight must be positive and "
                            "finite.", static_cast<long long>(i + 1), w.data[i]);
    }
    // Done here and not in the option's reader because the column count of X is needed to bound
    // the numbers and to find repeats.
    if (in.options.regrow_array != nullptr)
        in.options.regrow = read_selections(c.name, "regrow", in.options.regrow_array, "OPTS.regrow", in.X.cols);
    if (in.options.batch == nullptr) {
        // Checked for a single fit alone: with a batch, OPTS.patience is a default for the fits,
        // and read_batch tests it against the held-out columns of each one.
        if (in.options.patience > 0 && Xv.data == nullptr)
            raise_error(c.name, "patience", "OPTS.patience needs OPTS.validation, the held-out set whose score it "
                        "watches.");
        return in;
    }
    // Stricter than check_counts, which has let through as many results as a single fit returns.
    if (nlhs > 1)
        raise_error(c.name, "tooManyOutputs", "With OPTS.batch the one result is the struct array of fits; %d "
                    "requested.", nlhs);
    if (Xv.data != nullptr)
        raise_error(c.name, "batch", "OPTS.validation cannot be combined with OPTS.batch; give each fit its "
                    "held-out columns of X in OPTS.batch(b).validation.");
    if (in.options.regrow_array != nullptr)
        raise_error(c.name, "batch", "OPTS.regrow cannot be combined with OPTS.batch; give each fit its "
                    "selections to regrow in OPTS.batch(b).regrow.");
    in.batch = read_batch(c.name, in, c.accepts(Option::seed), "OPTS.batch");
    return in;
}

PredictorInputs read_predictor_inputs(const Command& c, int nlhs, int nrhs, const mxArray* prhs[])
{
    enum { IN_SAMPLES, IN_SUPPORT, IN_UNUSED_2, IN_UNUSED_3, IN_GAMMA, IN_ALPHA, IN_BIAS, IN_OPTIONS, IN_COUNT };
    check_counts(c, nlhs, 1, nrhs, IN_OPTIONS, IN_COUNT);
    PredictorInputs in;
    in.Z = read_real_matrix({c.name, prhs[IN_SAMPLES], "samples", "Z (the new samples)"});
    in.SV = read_real_matrix({c.name, prhs[IN_SUPPORT], "supportVectors", "SV (the support vectors)"});
    // An SV without columns skips the row check, so a model with no support vectors can pass []
    // whatever the number of rows in Z.
    if (in.SV.cols > 0 && in.SV.rows != in.Z.rows)
        raise_error(c.name, "supportVectors", "SV (the support vectors) must have as many rows as Z (%d); got %s.",
                    in.Z.rows, described(prhs[IN_SUPPORT]).c_str());
    in.gamma = read_real_scalar({c.name, prhs[IN_GAMMA], "gamma", "GAMMA"});
    if (nrhs > IN_OPTIONS)
        in.options = read_options(c, prhs[IN_OPTIONS]);
    // Read after the options, as in the trainers: a matrix ALPHA with one column per output is
    // accepted when OPTS is given.
    in.alpha = read_columns(c.name, prhs[IN_ALPHA], WEIGHTS, in.SV.cols, in.options.given);
    const mxArray* bias = prhs[IN_BIAS];
    // One output takes a scalar of any numeric class, copied into bias_value. Several outputs need
    // a full double vector, which is used in place through `bias`. The null pointer marks the
    // first case, so a reader must look at it before choosing between the two.
    if (in.alpha.count == 1) {
        in.bias_value = read_real_scalar({c.name, bias, "bias", "BIAS"});
        in.bias = nullptr;
    } else {
        if (!is_real_full_double(bias) || !two_dimensional(bias) ||
            mxGetNumberOfElements(bias) != static_cast<size_t>(in.alpha.count))
            raise_error(c.name, "bias", "BIAS must be a real double vector of %d values, one per output; got %s.",
                        in.alpha.count, described(bias).c_str());
        in.bias = mxGetPr(bias);
    }
    return in;
}

// Tells a call such as f('memory', SIZES) from an ordinary one without raising an error. The count
// is tested first, so prhs[0] is not touched when the number of inputs differs. The word may have
// at most 15 characters; the length is compared before the text is copied.
bool names_call(int nrhs, const mxArray* prhs[], const char* word, int count)
{
    char text[16];
    return nrhs == count && mxIsChar(prhs[0]) && two_dimensional(prhs[0]) && mxGetM(prhs[0]) == 1 &&
           mxGetN(prhs[0]) == std::strlen(word) && mxGetString(prhs[0], text, sizeof text) == 0 &&
           std::strcmp(text, word) == 0;
}

MemorySizes read_memory_sizes(const Command& c, int nlhs, const mxArray* sizes)
{
    // The max_sv option is what marks a command as a trainer here; the fields accepted and the
    // usage text follow from it.
    const bool trainer = c.accepts(Option::max_sv);
    const char* usage = trainer ? "need = %s('memory', struct('samples', n, 'dim', d, ...))"
                                : "need = %s('memory', struct('samples', m, 'outputs', K, 'threads', t))";
    char text[128];
    std::snprintf(text, sizeof text, usage, c.name);
    if (nlhs > 1)
        raise_error(c.name, "sizes", "%s('memory', SIZES) returns one struct; %d results requested. Usage: %s",
                    c.name, nlhs, text);
    if (!mxIsStruct(sizes) || mxGetNumberOfElements(sizes) != 1 || !two_dimensional(sizes))
        raise_error(c.name, "sizes", "SIZES must be a 1x1 struct of sizes; got %s. Usage: %s", described(sizes).c_str(),
                    text);
    // The fields: where each goes, its range, and whether a call must give it.
    struct SizeField {
        const char* name;
        // A pointer to member lets one loop check and store every field. A new size then needs a
        // row in the table below, not code of its own.
        int32_t MemorySizes::*value;
        WholeRange range;
        bool required;
        // Such a field is left out of the list of names, refused as unknown and skipped in the
        // reading loop when the command is the predictor, so the three places must test it alike.
        bool trainers_only;
    };
    constexpr WholeRange COUNT_RANGE = {0, static_cast<double>(MAX_COUNT)};
    constexpr WholeRange OUTPUTS_RANGE = {1, static_cast<double>(MAX_COUNT)};
    const SizeField fields[] = {
        {"samples", &MemorySizes::samples, COUNT_RANGE, true, false},
        {"dim", &MemorySizes::dim, COUNT_RANGE, true, true},
        {"outputs", &MemorySizes::outputs, OUTPUTS_RANGE, false, false},
        {"validation", &MemorySizes::validation, COUNT_RANGE, false, true},
        {"max_sv", &MemorySizes::max_sv, MAX_SV_RANGE, false, true},
        {"threads", &MemorySizes::threads, THREADS_RANGE, false, false},
        {"weights", &MemorySizes::weights, {0, 1}, false, true},
    };
    MemorySizes m;
    std::string names;
    for (const SizeField& f : fields)
        if (trainer || !f.trainers_only)
            names += std::string(names.empty() ? "" : ", ") + f.name;
    if (trainer)
        names += ", batch";
    // Names are checked before values are read, so a misspelt required field is reported as
    // unknown rather than as missing.
    for (int i = 0; i < mxGetNumberOfFields(sizes); ++i) {
        const char* field = mxGetFieldNameByNumber(sizes, i);
        const bool known = std::any_of(std::begin(fields), std::end(fields), [&](const SizeField& f) {
            return (trainer || !f.trainers_only) && std::strcmp(f.name, field) == 0;
        });
        if (!known && !(trainer && std::strcmp(field, "batch") == 0))
            raise_error(c.name, "sizes", "Unknown field '%s' of SIZES; %s('memory', SIZES) takes %s.", field, c.name,
                        names.c_str());
    }
    for (const SizeField& f : fields) {
        if (!trainer && f.trainers_only)
            continue;
        // Null when the field is absent or was never set, and the default of MemorySizes then
        // stays. An explicit [] is not a default here, unlike in a batch element: it has no
        // element, so the scalar reader refuses it.
        const mxArray* v = mxGetField(sizes, 0, f.name);
        if (v == nullptr) {
            if (f.required)
                raise_error(c.name, "sizes", "SIZES.%s is needed: %s('memory', SIZES) takes %s.", f.name, c.name,
                            names.c_str());
            continue;
        }
        const std::string name = std::string("SIZES.") + f.name;
        // The cap matters for max_sv, whose range is open: Inf is stored as 2147483647. The other
        // ranges end within int32_t.
        m.*f.value = static_cast<int32_t>(std::min<double>(read_whole_number({c.name, v, "sizes", name.c_str()}, f.range),
                                                           INT32_MAX));
    }
    const mxArray* batch = trainer ? mxGetField(sizes, 0, "batch") : nullptr;
    if (batch == nullptr)
        return m;
    if (mxGetField(sizes, 0, "validation") != nullptr)
        raise_error(c.name, "sizes", "SIZES.validation cannot be combined with SIZES.batch; give each fit its "
                    "held-out columns in SIZES.batch(b).validation, as in OPTS.batch.");
    // The batch as a call of these sizes reads it: columns of an X of `samples` columns
    // and a Y of `outputs` columns.
    TrainerInputs in;
    // The data pointers can be null because read_batch uses nothing but the counts of X and y.
    // Fits are thus judged by the same rules as in a real call, though no samples exist.
    in.X = {nullptr, m.dim, m.samples};
    in.y = {nullptr, m.samples, m.outputs};
    // read_batch copies these defaults without judging them, so any number would do for a call
    // about sizes. The limit max_sv does count, and is handed on below for the fits that set none.
    in.gamma = in.cost = in.tol = 0;
    in.options.max_sv = m.max_sv;
    read_batch_array({c.name, batch, "sizes", "SIZES.batch"}, in.options);
    m.batch = read_batch(c.name, in, c.accepts(Option::seed), "SIZES.batch");
    // Kept apart from the vector, because a struct array without elements is a batch of zero fits
    // and leaves m.batch as empty as a call without a batch does.
    m.batched = true;
    return m;
}
