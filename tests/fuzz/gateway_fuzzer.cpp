// libFuzzer entry over one gateway (FUZZ_COMMAND), loaded into our own host.
//
// The fuzz input decodes, front to back (bytes past its end read as 0), into one call:
//   nlhs (byte % 7), nrhs (byte % 10), an injected allocation failure (byte >= 224 makes
//   allocation byte - 223 of the call fail), then per argument:
//   class (byte % 16, see Kind; a byte from 240 up gives any class but sparse a third
//   dimension of 2, rarely, so that most calls reach the fits), shape (byte % 8, see
//   decode_shape) and its elements:
//   double, single, complex and sparse take one byte each (see decode_double), the
//   integer classes their raw bytes, logical and char one byte.
// Every call must either return well-formed results or fail with an identified error,
// raise exactly the error that the argument rules ask for, leave its inputs untouched
// and leave no array behind.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "host.h"

namespace {

const std::string COMMAND = FUZZ_COMMAND;
const bool PREDICTOR = COMMAND == "kernel_predict";
const bool SAMPLED = COMMAND == "sampled_train";

// Results produced: alpha, sv_index, n_sv, bias and info, or the decision values.
const int PRODUCED = PREDICTOR ? 1 : 5;
const int REQUIRED_INPUTS = PREDICTOR ? 7 : 6;  // then one more, the options, may follow

// Small, so that even a full fit of the sampled trainer stays within milliseconds.
constexpr size_t MAX_DIM = 64;
constexpr size_t MAX_ELEMENTS = 1024;
// The gateways accept at most this many rows and columns.
constexpr size_t MAX_COUNT = INT32_MAX;

std::string current_call;  // printed with every failed check
// GATEWAY_FUZZ_TRACE=1 prints every call and its outcome, to replay one input readably.
const bool TRACE = std::getenv("GATEWAY_FUZZ_TRACE") != nullptr;

#define REQUIRE(cond, ...)                                                              \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "\n%s fuzzer: check failed: ", COMMAND.c_str());       \
            std::fprintf(stderr, __VA_ARGS__);                                          \
            std::fprintf(stderr, "\n  call: %s\n", current_call.c_str());               \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    void bytes(void* out, size_t count)
    {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < count; ++i)
            p[i] = byte();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

enum Kind {
    K_DOUBLE, K_SINGLE, K_INT8, K_UINT8, K_INT16, K_UINT16, K_INT32, K_UINT32, K_INT64,
    K_UINT64, K_LOGICAL, K_CHAR, K_CELL, K_STRUCT, K_COMPLEX, K_SPARSE, KIND_COUNT
};
const char* const KIND_NAMES[KIND_COUNT] = {
    "double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64",
    "uint64", "logical", "char", "cell", "struct", "complex", "sparse"};

struct Arg {
    Kind kind;
    size_t m;
    size_t n;
    size_t pages;  // the third dimension: 1, or 2 for an array of three dimensions
    mxArray* array;
    std::vector<uint8_t> snapshot;  // the bytes of its elements, to see that they stay
};

bool real_full_double(const Arg& a) { return a.kind == K_DOUBLE; }
bool real_numeric(const Arg& a) { return a.kind <= K_UINT64; }
// The gateways read no array of more than two dimensions.
bool two_dimensional(const Arg& a) { return a.pages == 1; }
size_t elements(const Arg& a) { return a.m * a.n * a.pages; }

// Values from the edges of double arithmetic first, then ordinary ones, or raw bits.
const double EDGE_VALUES[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, -3.0, NAN, INFINITY, -INFINITY,
                              4.9406564584124654e-324, 1e-310, DBL_MIN, DBL_MAX, -DBL_MAX,
                              1e300, -1e300, 1e-300, 1e154};
constexpr size_t EDGE_COUNT = sizeof EDGE_VALUES / sizeof EDGE_VALUES[0];

double decode_double(Reader& in)
{
    const uint8_t b = in.byte();
    if (b < EDGE_COUNT)
        return EDGE_VALUES[b];
    if (b == 255) {
        double v;
        in.bytes(&v, sizeof v);
        return v;
    }
    return (b - 140) / 8.0;
}

void cap(size_t& m, size_t& n)
{
    if (n != 0 && m > MAX_ELEMENTS / n)
        n = MAX_ELEMENTS / m;
}

// Shapes: 0 0x0, 1 1x1, 2 0xk, 3 kx0, 4 any m x n, 5 what this position needs given the
// arguments before it, 6 one off from that, 7 empty with a dimension beyond the
// gateways' limit or just at it.
void decode_shape(Reader& in, int position, const std::vector<Arg>& before, size_t& m, size_t& n)
{
    auto dims = [&](int i, size_t& am, size_t& an) {
        am = i < static_cast<int>(before.size()) ? before[i].m : 0;
        an = i < static_cast<int>(before.size()) ? before[i].n : 0;
    };
    size_t m0, n0, m1, n1;
    dims(0, m0, n0);
    dims(1, m1, n1);
    const uint8_t shape = in.byte() % 8;
    switch (shape) {
    case 0: m = 0; n = 0; break;
    case 1: m = 1; n = 1; break;
    case 2: m = 0; n = 1 + in.byte() % MAX_DIM; break;
    case 3: m = 1 + in.byte() % MAX_DIM; n = 0; break;
    case 4: m = in.byte() % (MAX_DIM + 1); n = in.byte() % (MAX_DIM + 1); break;
    case 5:
    case 6: {
        const size_t off = shape == 6 ? 1 : 0;
        m = 1;
        n = 1 + off;  // a scalar position, or a 1x2 in its place
        if (position == 0) {
            m = in.byte() % 17;
            n = in.byte() % (MAX_DIM + 1);
        } else if (!PREDICTOR && position == 1) {
            m = n0 > 0 ? n0 - off : 0;  // one target per sample
            n = 1;
        } else if (PREDICTOR && position == 1) {
            m = m0 + off;  // as many rows as the new samples
            n = in.byte() % 17;
        } else if (PREDICTOR && position == 5) {
            m = n1 > 0 ? n1 - off : 0;  // one weight per support vector
            n = 1;
        }
        break;
    }
    default: {
        // 0 x (2^31 - 1) is left out: as new samples it is valid and asks for 16 GB.
        const size_t big[] = {MAX_COUNT + 1, size_t{1} << 40};
        const uint8_t b = in.byte() % 3;
        if (b == 2) {
            m = MAX_COUNT;
            n = 0;
        } else if (in.byte() % 2) {
            m = 0;
            n = big[b];
        } else {
            m = big[b];
            n = 0;
        }
        return;
    }
    }
    cap(m, n);
}

mxArray* create_array(Reader& in, Kind kind, size_t m, size_t n, size_t pages)
{
    const size_t count = m * n * pages;
    const mwSize dims[] = {m, n, pages};
    switch (kind) {
    case K_DOUBLE:
    case K_COMPLEX: {
        mxArray* a = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, kind == K_COMPLEX ? mxCOMPLEX : mxREAL);
        double* pr = mxGetPr(a);
        for (size_t i = 0; i < count; ++i)
            pr[i] = decode_double(in);
        return a;
    }
    case K_SPARSE: {
        const size_t nzmax = in.byte() % 4;
        mxArray* a = mxCreateSparse(m, n, nzmax, mxREAL);
        for (size_t i = 0; i < nzmax; ++i)
            mxGetPr(a)[i] = decode_double(in);
        return a;
    }
    case K_SINGLE: {
        mxArray* a = mxCreateNumericArray(3, dims, mxSINGLE_CLASS, mxREAL);
        float* p = static_cast<float*>(mxGetData(a));
        for (size_t i = 0; i < count; ++i)
            p[i] = static_cast<float>(decode_double(in));  // out of range gives +-inf
        return a;
    }
    case K_CELL: return mxCreateCellArray(3, dims);
    case K_STRUCT: return mxCreateStructArray(3, dims, 0, nullptr);
    case K_LOGICAL: {
        mxArray* a = mxCreateNumericArray(3, dims, mxLOGICAL_CLASS, mxREAL);
        uint8_t* p = static_cast<uint8_t*>(mxGetData(a));
        for (size_t i = 0; i < count; ++i)
            p[i] = in.byte() & 1;
        return a;
    }
    case K_CHAR: {
        mxArray* a = mxCreateNumericArray(3, dims, mxCHAR_CLASS, mxREAL);
        uint16_t* p = static_cast<uint16_t*>(mxGetData(a));
        for (size_t i = 0; i < count; ++i)
            p[i] = in.byte();
        return a;
    }
    default: {
        const mxClassID ids[] = {mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
                                 mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS};
        const size_t sizes[] = {1, 1, 2, 2, 4, 4, 8, 8};
        const int k = kind - K_INT8;
        mxArray* a = mxCreateNumericArray(3, dims, ids[k], mxREAL);
        in.bytes(mxGetData(a), count * sizes[k]);
        return a;
    }
    }
}

size_t stored_bytes(const Arg& a)
{
    switch (a.kind) {
    case K_CELL:
    case K_STRUCT: return 0;
    case K_SPARSE: return 0;  // nzmax is not visible through the host's operations
    case K_LOGICAL:
    case K_INT8:
    case K_UINT8: return elements(a);
    case K_CHAR:
    case K_INT16:
    case K_UINT16: return 2 * elements(a);
    case K_SINGLE:
    case K_INT32:
    case K_UINT32: return 4 * elements(a);
    default: return 8 * elements(a);
    }
}

struct Call {
    int nlhs;
    long fail_nth;
    std::vector<Arg> args;
};

Call decode_call(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    Call call;
    call.nlhs = in.byte() % 7;
    const int nrhs = in.byte() % 10;
    const uint8_t f = in.byte();
    call.fail_nth = f >= 224 ? f - 223 : 0;
    for (int i = 0; i < nrhs; ++i) {
        Arg a;
        const uint8_t kind = in.byte();
        a.kind = static_cast<Kind>(kind % KIND_COUNT);
        a.pages = kind >= 240 && a.kind != K_SPARSE ? 2 : 1;
        decode_shape(in, i, call.args, a.m, a.n);
        a.array = create_array(in, a.kind, a.m, a.n, a.pages);
        const uint8_t* p = static_cast<const uint8_t*>(mxGetData(a.array));
        const size_t bytes = stored_bytes(a);
        if (bytes)
            a.snapshot.assign(p, p + bytes);
        call.args.push_back(a);
    }

    current_call = COMMAND + " nlhs=" + std::to_string(call.nlhs) +
                   " fail_allocation=" + std::to_string(call.fail_nth) + " (";
    for (size_t i = 0; i < call.args.size(); ++i)
        current_call += (i ? ", " : "") + std::string(KIND_NAMES[call.args[i].kind]) + " " +
                        std::to_string(call.args[i].m) + "x" + std::to_string(call.args[i].n) +
                        (two_dimensional(call.args[i]) ? "" : "x" + std::to_string(call.args[i].pages));
    current_call += ")";
    return call;
}

// [] or any empty full double matrix stands for "not given"; a sparse one is a value.
bool empty_double(const Arg& x)
{
    return (x.kind == K_DOUBLE || x.kind == K_COMPLEX) && two_dimensional(x) && elements(x) == 0;
}

// Whether the options argument is a struct, which allows one column per output.
bool options_given(const Call& call)
{
    const size_t position = REQUIRED_INPUTS;
    return call.args.size() > position && call.args[position].kind == K_STRUCT;
}

// The outputs that the targets (or the weights) at position `values` give for `count`
// samples (or support vectors), or 0 when they are refused.
size_t outputs_of(const Call& call, size_t values, size_t count)
{
    const Arg& v = call.args[values];
    if (!real_full_double(v) || !two_dimensional(v))
        return 0;
    if (options_given(call) && v.m == count && v.n > 1)
        return v.n;
    if (options_given(call) && v.m > 1 && v.n > 1)
        return 0;
    return v.m * v.n >= count ? 1 : 0;
}

// COMMAND('limits'): a single char argument that reads "limits", which no other form of
// call takes; it returns one struct.
bool limits_call(const Call& call)
{
    if (call.args.size() != 1 || call.args[0].kind != K_CHAR || !two_dimensional(call.args[0]) ||
        call.args[0].m != 1 || call.args[0].n != 6)
        return false;
    const uint16_t* text = static_cast<const uint16_t*>(mxGetData(call.args[0].array));
    return std::equal(text, text + 6, "limits");
}

// The identifier that the argument rules ask for, in the order the gateway checks them,
// or "" when the arguments are valid.
std::string expected_error(const Call& call)
{
    const std::vector<Arg>& a = call.args;
    // COMMAND('memory', SIZES): no struct made here holds the sizes it needs.
    if (a.size() == 2 && a[0].kind == K_CHAR && a[0].m == 1 && a[0].n == 6 && two_dimensional(a[0]) &&
        std::memcmp(mxGetData(a[0].array), u"memory", 12) == 0)
        return "sizes";
    if (limits_call(call))
        return call.nlhs > 1 ? "tooManyOutputs" : "";
    if (static_cast<int>(a.size()) < REQUIRED_INPUTS)
        return "notEnoughInputs";
    if (static_cast<int>(a.size()) > REQUIRED_INPUTS + 1)
        return "tooManyInputs";
    if (call.nlhs > PRODUCED)
        return "tooManyOutputs";
    auto matrix_error = [](const Arg& x, const char* what) -> std::string {
        if (!real_full_double(x) || !two_dimensional(x))
            return what;
        if (x.m > MAX_COUNT || x.n > MAX_COUNT)
            return "tooLarge";
        return "";
    };
    auto scalar_ok = [](const Arg& x) { return real_numeric(x) && elements(x) == 1; };
    auto options_error = [&]() -> std::string {
        if (a.size() <= static_cast<size_t>(REQUIRED_INPUTS))
            return "";
        const Arg& o = a[REQUIRED_INPUTS];
        return empty_double(o) || (o.kind == K_STRUCT && elements(o) == 1) ? "" : "opts";
    };
    std::string e;
    if (!PREDICTOR) {
        if (!(e = matrix_error(a[0], "samples")).empty())
            return e;
        if (!(e = options_error()).empty())
            return e;
        if (outputs_of(call, 1, a[0].n) == 0)
            return "targets";
        if (outputs_of(call, 1, a[0].n) > MAX_COUNT)
            return "tooLarge";
        const char* names[] = {"gamma", "cost", "tol"};
        for (int i = 0; i < 3; ++i)
            if (!scalar_ok(a[3 + i]))
                return names[i];
        return "";
    }
    if (!(e = matrix_error(a[0], "samples")).empty())
        return e;
    if (!(e = matrix_error(a[1], "supportVectors")).empty())
        return e;
    if (a[1].n > 0 && a[1].m != a[0].m)
        return "supportVectors";
    if (!scalar_ok(a[4]))
        return "gamma";
    if (!(e = options_error()).empty())
        return e;
    const size_t outputs = outputs_of(call, 5, a[1].n);
    if (outputs == 0)
        return "alpha";
    if (outputs > MAX_COUNT)
        return "tooLarge";
    if (outputs == 1 ? !scalar_ok(a[6])
                     : !(real_full_double(a[6]) && two_dimensional(a[6]) && elements(a[6]) == outputs))
        return "bias";
    return "";
}

struct Outcome {
    bool ok;
    std::string error_id;
    std::vector<std::vector<double>> results;  // the elements of every filled slot
};

bool real_double(const mxArray* r)
{
    return mxIsDouble(r) && !mxIsComplex(r) && !mxIsSparse(r);
}

void check_results(const Call& call, mxArray* const plhs[], int slots)
{
    if (limits_call(call)) {
        REQUIRE(plhs[0] != nullptr && mxIsStruct(plhs[0]) && mxGetNumberOfElements(plhs[0]) == 1,
                "COMMAND('limits') gave no 1x1 struct");
        return;
    }
    for (int s = 0; s < std::min(slots, 4); ++s)
        REQUIRE(plhs[s] != nullptr && real_double(plhs[s]),
                "result %d is missing or not a real, full double array", s + 1);
    if (PREDICTOR) {
        const size_t outputs = outputs_of(call, 5, call.args[1].n);
        REQUIRE(mxGetM(plhs[0]) == call.args[0].n && mxGetN(plhs[0]) == outputs,
                "decision is %zux%zu, not one row per new sample and a column per output (%zux%zu)",
                mxGetM(plhs[0]), mxGetN(plhs[0]), call.args[0].n, outputs);
        return;
    }
    const size_t n = call.args[0].n;
    const size_t outputs = outputs_of(call, 1, n);
    const size_t n_sv = mxGetM(plhs[0]);
    REQUIRE(mxGetN(plhs[0]) == outputs && n_sv <= n, "alpha is %zux%zu for %zu samples and %zu outputs", n_sv,
            mxGetN(plhs[0]), n, outputs);
    if (slots > 1) {
        REQUIRE(mxGetM(plhs[1]) == n_sv && mxGetN(plhs[1]) == 1, "sv_index is %zux%zu, alpha %zux1",
                mxGetM(plhs[1]), mxGetN(plhs[1]), n_sv);
        std::vector<bool> seen(n + 1, false);
        for (size_t j = 0; j < n_sv; ++j) {
            const double v = mxGetPr(plhs[1])[j];
            REQUIRE(v >= 1 && v <= static_cast<double>(n) && v == std::floor(v) &&
                        !seen[static_cast<size_t>(v)],
                    "sv_index(%zu) = %g is not a new column number in 1..%zu", j + 1, v, n);
            seen[static_cast<size_t>(v)] = true;
        }
    }
    if (slots > 2)
        REQUIRE(mxGetM(plhs[2]) == 1 && mxGetN(plhs[2]) == 1 &&
                    *mxGetPr(plhs[2]) == static_cast<double>(n_sv),
                "n_sv is not the 1x1 count %zu", n_sv);
    if (slots > 3)
        REQUIRE(mxGetM(plhs[3]) == 1 && mxGetN(plhs[3]) == outputs, "bias is %zux%zu, not 1x%zu",
                mxGetM(plhs[3]), mxGetN(plhs[3]), outputs);
    if (slots > 4) {
        REQUIRE(plhs[4] != nullptr && mxIsStruct(plhs[4]), "info is not a struct");
        const mxArray* max_residual = mxGetField(plhs[4], 0, "max_residual");
        REQUIRE(max_residual != nullptr && mxGetM(max_residual) == n_sv + 1,
                "info.max_residual does not hold n_sv + 1 values");
        REQUIRE(mxGetField(plhs[4], 0, "stop") != nullptr && mxIsChar(mxGetField(plhs[4], 0, "stop")),
                "info.stop is not text");
    }
}

// One call with every check of the contract; the results are copied out and destroyed.
Outcome run(ownhost::Plugin* plugin, const Call& call, long fail_nth)
{
    const int room = std::max(call.nlhs, 1);
    // Exactly the room the host promises, so that a write past it is caught.
    std::vector<mxArray*> plhs(room, nullptr);
    std::vector<const mxArray*> prhs;
    for (const Arg& a : call.args)
        prhs.push_back(a.array);

    const size_t arrays_before = ownhost::usage().live_arrays;
    ownhost::fail_allocation(fail_nth);
    const ownhost::CallResult r =
        ownhost::call_plugin(plugin, call.nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    ownhost::fail_allocation(0);  // a failure not reached must not hit the next call
    ownhost::take_warnings();

    const std::string expected = expected_error(call);
    if (TRACE)
        std::fprintf(stderr, "%s -> %s %s\n", current_call.c_str(), r.ok ? "ok" : r.error_id.c_str(),
                     r.error_message.c_str());
    if (!r.ok) {
        REQUIRE(r.error_id.rfind(COMMAND + ":", 0) == 0 || r.error_id.rfind("ownhost:", 0) == 0,
                "error id '%s' is not '%s:...' or 'ownhost:...' (%s)", r.error_id.c_str(),
                COMMAND.c_str(), r.error_message.c_str());
        REQUIRE(!r.error_message.empty(), "error '%s' has no message", r.error_id.c_str());
    }
    if (!expected.empty()) {
        REQUIRE(!r.ok && r.error_id == COMMAND + ":" + expected,
                "expected error %s:%s before any allocation, got %s", COMMAND.c_str(),
                expected.c_str(), r.ok ? "success" : r.error_id.c_str());
    } else if (fail_nth > 0) {
        REQUIRE(r.ok || r.error_id == "ownhost:outOfMemory",
                "valid arguments with a failed allocation gave '%s' (%s)", r.error_id.c_str(),
                r.error_message.c_str());
    } else {
        REQUIRE(r.ok, "valid arguments were rejected: %s (%s)", r.error_id.c_str(),
                r.error_message.c_str());
    }

    for (const Arg& a : call.args)
        REQUIRE(a.snapshot.empty() ||
                    std::memcmp(mxGetData(a.array), a.snapshot.data(), a.snapshot.size()) == 0,
                "an input argument was modified");

    Outcome out{r.ok, r.error_id, {}};
    const int slots = std::min(room, PRODUCED);
    if (r.ok)
        check_results(call, plhs.data(), slots);
    size_t kept = 0;
    for (int s = 0; s < room; ++s) {
        if (plhs[s] == nullptr)
            continue;
        REQUIRE(r.ok && s < slots, "slot %d holds an array after %s", s + 1,
                r.ok ? "the results it should fill" : "an error");
        ++kept;
        if (mxIsStruct(plhs[s])) {  // the info struct holds its fields, and its time varies
            kept += static_cast<size_t>(mxGetNumberOfFields(plhs[s]));
            continue;
        }
        const double* pr = mxGetPr(plhs[s]);
        out.results.emplace_back(pr, pr + mxGetNumberOfElements(plhs[s]));
    }
    REQUIRE(ownhost::usage().live_arrays == arrays_before + kept,
            "the call left %zu arrays alive besides its %zu results",
            ownhost::usage().live_arrays - arrays_before - kept, kept);
    for (int s = 0; s < room; ++s)
        mxDestroyArray(plhs[s]);
    REQUIRE(ownhost::usage().live_arrays == arrays_before, "arrays leaked after the call");
    return out;
}

bool same_bits(const Outcome& a, const Outcome& b)
{
    if (a.ok != b.ok || a.error_id != b.error_id || a.results.size() != b.results.size())
        return false;
    for (size_t s = 0; s < a.results.size(); ++s)
        if (a.results[s].size() != b.results[s].size() ||
            (!a.results[s].empty() &&
             std::memcmp(a.results[s].data(), b.results[s].data(), a.results[s].size() * sizeof(double)) != 0))
            return false;
    return true;
}

ownhost::Plugin* plugin = nullptr;
// A second, independent instance of the sampled trainer that makes every successful
// call the first one makes, so the two generators must stay in step.
ownhost::Plugin* reference = nullptr;
// Kept for the whole run; a pointer, so that it is still reachable at exit.
const Call* probe = nullptr;
std::string probe_description;

// Eight identical samples with equal targets: every residual ties, so each selection
// is the first candidate drawn and sv_index spells out the generator's state.
Call make_probe()
{
    const uint8_t bytes[] = {
        2, 6, 0,
        K_DOUBLE, 4, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0,   // X = zeros(1, 8)
        K_DOUBLE, 5, 2, 2, 2, 2, 2, 2, 2, 2,          // y = ones(8, 1)
        K_DOUBLE, 0,                                  // []
        K_DOUBLE, 1, 2,                               // gamma = 1
        K_DOUBLE, 1, 2,                               // cost = 1
        K_DOUBLE, 1, 9};                              // tol = -Inf
    return decode_call(bytes, sizeof bytes);
}

void destroy(Call& call)
{
    for (Arg& a : call.args)
        mxDestroyArray(a.array);
    call.args.clear();
}

void load_plugins()
{
    const std::string path = std::string(OWN_PLUGIN_DIR) + "/" + COMMAND + ".so";
    plugin = ownhost::load_plugin(path);
    if (SAMPLED) {
        // A copy under another name loads as a library of its own, with its own generator.
        // The name is this process's own (fork mode and minimisation start more of them)
        // and the file goes once loaded, so that no other process rewrites what is mapped.
        const std::string copy = std::string(OWN_PLUGIN_DIR) + "/" + COMMAND + ".reference." +
                                 std::to_string(getpid()) + ".so";
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        reference = ownhost::load_plugin(copy);
        std::filesystem::remove(copy);
        probe = new Call(make_probe());
        probe_description = "probe: " + current_call;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    try {
        load_plugins();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s fuzzer: cannot start: %s\n", COMMAND.c_str(), e.what());
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Call call = decode_call(data, size);
    const std::string described = current_call;
    const Outcome got = run(plugin, call, call.fail_nth);
    if (SAMPLED) {
        if (got.ok) {
            const Outcome ref = run(reference, call, 0);
            REQUIRE(same_bits(got, ref), "two instances in step gave different results");
        } else {
            // A failed call must leave the generator where it was.
            current_call = probe_description;
            const Outcome p = run(plugin, *probe, 0);
            const Outcome q = run(reference, *probe, 0);
            current_call = described;
            REQUIRE(same_bits(p, q), "the failed call (%s) moved the generator", got.error_id.c_str());
        }
    }
    destroy(call);
    return 0;
}
