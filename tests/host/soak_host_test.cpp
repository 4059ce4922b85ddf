// Soak of the three plug-ins in our own host: thousands of calls of each, valid and
// invalid mixed, some with an injected allocation failure.  After every call the host
// must hold exactly the arrays it held before, a call must request the same blocks
// every time it is repeated, and the resident memory must stay within a small bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace {

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows there by
// design; LeakSanitizer watches the blocks instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RESIDENT_MEMORY_BOUNDED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool RESIDENT_MEMORY_BOUNDED = false;
#else
constexpr bool RESIDENT_MEMORY_BOUNDED = true;
#endif
#else
constexpr bool RESIDENT_MEMORY_BOUNDED = true;
#endif

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

ownhost::Plugin* load(const std::string& command)
{
    return ownhost::load_plugin(std::string(OWN_PLUGIN_DIR) + "/" + command + ".so");
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Reproducible values in [-1, 1), without the process-wide rand().
double next_value(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 8388608.0 - 1.0;
}

mxArray* matrix(size_t m, size_t n, uint32_t seed = 1)
{
    mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
    for (size_t i = 0; i < m * n; ++i)
        mxGetPr(a)[i] = next_value(seed);
    return a;
}

mxArray* scalar(double v)
{
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(a) = v;
    return a;
}

mxArray* of_class(mxClassID id, size_t m = 1, size_t n = 1)
{
    return mxCreateNumericMatrix(m, n, id, mxREAL);
}

// One way of calling a command: its arguments (created once, outside any command), the
// results asked for and the error it must raise ("" for none).
struct Case {
    Case(std::string name_, int nlhs_, std::vector<mxArray*> args_, std::string error_)
        : name(std::move(name_)), nlhs(nlhs_), args(std::move(args_)), error(std::move(error_)) {}
    std::string name;
    int nlhs;
    std::vector<mxArray*> args;
    std::string error;
    bool recorded = false;  // the first valid call's results, blocks and bytes
    std::vector<std::vector<double>> first;
    size_t block_requests = 0;
    size_t block_bytes = 0;
};

bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].size() != b[k].size() ||
            (!a[k].empty() && std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(double)) != 0))
            return false;
    return true;
}

// A trainer's cases: X, y, [], gamma, cost, tol.
std::vector<Case> trainer_cases(const std::string& command)
{
    auto base = [] {
        return std::vector<mxArray*>{matrix(3, 40), matrix(40, 1, 2), matrix(0, 0), scalar(0.5),
                                     scalar(10), scalar(1e-3)};
    };
    auto with = [&](int k, mxArray* v) {
        std::vector<mxArray*> a = base();
        mxDestroyArray(a[k]);
        a[k] = v;
        return a;
    };
    mxArray* edge = matrix(3, 8);
    mxGetPr(edge)[1] = NaN;
    mxGetPr(edge)[4] = Inf;
    mxGetPr(edge)[8] = -Inf;
    mxGetPr(edge)[10] = 1e-310;
    std::vector<mxArray*> five = base();
    mxDestroyArray(five.back());
    five.pop_back();

    const std::string c = command + ":";
    return {
        {"forty samples", 4, base(), ""},
        {"alpha only", 1, base(), ""},
        {"no results asked", 0, base(), ""},
        {"six results asked", 6, base(), c + "tooManyOutputs"},
        {"no samples", 4, {matrix(3, 0), matrix(0, 1), matrix(0, 0), scalar(1), scalar(1), scalar(0)}, ""},
        {"NaN and Inf data, cost 0, gamma < 0, tol NaN", 4,
         {edge, matrix(8, 1, 3), matrix(0, 0), scalar(-1), scalar(0), scalar(NaN)}, ""},
        {"integer scalars, longer y", 4,
         {matrix(2, 6), matrix(9, 1), mxCreateCellMatrix(0, 0), of_class(mxINT8_CLASS),
          of_class(mxUINT64_CLASS), of_class(mxSINGLE_CLASS)}, ""},
        {"five inputs", 1, five, c + "notEnoughInputs"},
        {"single X", 1, with(0, of_class(mxSINGLE_CLASS, 3, 40)), c + "samples"},
        {"complex X", 1, with(0, mxCreateDoubleMatrix(3, 40, mxCOMPLEX)), c + "samples"},
        {"sparse X", 1, with(0, mxCreateSparse(3, 40, 4, mxREAL)), c + "samples"},
        {"X with too many columns", 1, with(0, mxCreateDoubleMatrix(0, size_t{1} << 31, mxREAL)),
         c + "tooLarge"},
        {"short y", 1, with(1, matrix(39, 1)), c + "targets"},
        {"logical y", 1, with(1, mxCreateLogicalMatrix(40, 1)), c + "targets"},
        {"vector gamma", 1, with(3, matrix(1, 2)), c + "gamma"},
        {"char cost", 1, with(4, mxCreateString("c")), c + "cost"},
        {"struct tol", 1, with(5, mxCreateStructMatrix(1, 1, 0, nullptr)), c + "tol"},
    };
}

// Z, SV, [], [], gamma, alpha, bias.
std::vector<Case> predictor_cases()
{
    auto base = [] {
        return std::vector<mxArray*>{matrix(3, 20), matrix(3, 5, 2), matrix(0, 0), matrix(0, 0),
                                     scalar(0.5), matrix(5, 1, 3), scalar(0.1)};
    };
    auto with = [&](int k, mxArray* v) {
        std::vector<mxArray*> a = base();
        mxDestroyArray(a[k]);
        a[k] = v;
        return a;
    };
    mxArray* edge = matrix(3, 20);
    mxGetPr(edge)[0] = NaN;
    mxGetPr(edge)[4] = Inf;
    std::vector<mxArray*> six = base();
    mxDestroyArray(six.back());
    six.pop_back();
    const std::string c = "kernel_predict:";
    return {
        {"twenty samples", 1, base(), ""},
        {"two results asked", 2, base(), c + "tooManyOutputs"},
        {"no support vectors", 1, with(1, matrix(3, 0)), ""},
        {"no new samples", 1, with(0, matrix(3, 0)), ""},
        {"NaN and Inf data, gamma < 0", 1,
         {edge, matrix(3, 5), matrix(0, 0), matrix(0, 0), scalar(-1), matrix(5, 1), scalar(Inf)}, ""},
        {"six inputs", 1, six, c + "notEnoughInputs"},
        {"int32 Z", 1, with(0, of_class(mxINT32_CLASS, 3, 20)), c + "samples"},
        {"Z with too many rows", 1, with(0, mxCreateDoubleMatrix(size_t{1} << 31, 0, mxREAL)),
         c + "tooLarge"},
        {"SV with other rows", 1, with(1, matrix(4, 5)), c + "supportVectors"},
        {"empty gamma", 1, with(4, matrix(0, 0)), c + "gamma"},
        {"short alpha", 1, with(5, matrix(4, 1)), c + "alpha"},
        {"complex alpha", 1, with(5, mxCreateDoubleMatrix(5, 1, mxCOMPLEX)), c + "alpha"},
        {"vector bias", 1, with(6, matrix(2, 1)), c + "bias"},
    };
}

struct Soak {
    std::string command;
    bool stateless;  // sampled_train's generator moves on, so its results may differ
    int produced;
};

void PrintTo(const Soak& soak, std::ostream* os)
{
    *os << soak.command;
}

class SoakTest : public ::testing::TestWithParam<Soak> {};

// Runs every case of the command in turn; every seventh valid call also fails one of
// its allocations.  Sets the growth of resident memory after the warm-up, in kB.
void soak(ownhost::Plugin* plugin, const Soak& s, std::vector<Case>& cases, int rounds, long* growth_kb)
{
    const int warm_up = rounds / 10;
    long baseline_kb = 0;
    long peak_kb = 0;
    for (int r = 0; r < rounds; ++r) {
        Case& c = cases[r % cases.size()];
        SCOPED_TRACE(s.command + " (" + c.name + "), call " + std::to_string(r));
        const bool inject = c.error.empty() && r % 7 == 3;
        const long nth = inject ? 1 + (r / 7) % 16 : 0;

        const ownhost::Usage before = ownhost::usage();
        std::vector<mxArray*> plhs(std::max(c.nlhs, 1), nullptr);
        ownhost::fail_allocation(nth);
        const ownhost::CallResult result = ownhost::call_plugin(
            plugin, c.nlhs, plhs.data(), static_cast<int>(c.args.size()), c.args.data());
        ownhost::fail_allocation(0);
        const ownhost::Usage after = ownhost::usage();

        if (!c.error.empty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error_id, c.error) << result.error_message;
            EXPECT_EQ(after.block_requests, before.block_requests) << "a rejected call took storage";
        } else if (inject && !result.ok) {
            EXPECT_EQ(result.error_id, "ownhost:outOfMemory") << result.error_message;
        } else {
            EXPECT_TRUE(result.ok) << result.error_id << ": " << result.error_message;
            const int slots = std::min(std::max(c.nlhs, 1), s.produced);
            std::vector<std::vector<double>> out;
            for (int k = 0; k < slots; ++k) {
                EXPECT_NE(plhs[k], nullptr) << "result " << k + 1;
                if (plhs[k] != nullptr)
                    out.emplace_back(mxGetPr(plhs[k]), mxGetPr(plhs[k]) + mxGetNumberOfElements(plhs[k]));
            }
            EXPECT_EQ(after.live_arrays, before.live_arrays + slots) << "stray arrays were kept";
            const size_t requests = after.block_requests - before.block_requests;
            const size_t bytes = after.block_bytes - before.block_bytes;
            if (!inject && !c.recorded) {
                c.recorded = true;
                c.first = out;
                c.block_requests = requests;
                c.block_bytes = bytes;
            } else if (!inject) {
                if (s.stateless) {
                    EXPECT_TRUE(same_bits(out, c.first)) << "the results changed between identical calls";
                }
                // A repeated call asks for the same storage: nothing accumulates.
                EXPECT_EQ(requests, c.block_requests);
                EXPECT_EQ(bytes, c.block_bytes);
            }
        }
        for (mxArray* a : plhs)
            mxDestroyArray(a);
        ASSERT_EQ(ownhost::usage().live_arrays, before.live_arrays) << "arrays leaked";

        if (r == warm_up)
            baseline_kb = peak_kb = resident_kb();
        else if (r > warm_up && r % 100 == 0)
            peak_kb = std::max(peak_kb, resident_kb());
    }
    *growth_kb = std::max(peak_kb, resident_kb()) - baseline_kb;
}

TEST_P(SoakTest, ThousandsOfMixedCallsKeepTheHostAsItWas)
{
    const Soak& s = GetParam();
    const size_t arrays_at_start = ownhost::usage().live_arrays;
    std::vector<Case> cases = s.command == "kernel_predict" ? predictor_cases() : trainer_cases(s.command);
    ownhost::Plugin* plugin = load(s.command);

    long growth_kb = 0;
    soak(plugin, s, cases, 6000, &growth_kb);
    std::printf("[ soak     ] %s: VmRSS growth after warm-up %ld kB\n", s.command.c_str(), growth_kb);
    if (RESIDENT_MEMORY_BOUNDED) {
        EXPECT_LE(growth_kb, 2048) << "resident memory grew during the soak";
    }

    ownhost::unload_plugin(plugin);
    for (Case& c : cases)
        for (mxArray* a : c.args)
            mxDestroyArray(a);
    EXPECT_EQ(ownhost::usage().live_arrays, arrays_at_start);
}

INSTANTIATE_TEST_SUITE_P(Commands, SoakTest,
                         ::testing::Values(Soak{"greedy_train", true, 4}, Soak{"sampled_train", false, 4},
                                           Soak{"kernel_predict", true, 1}),
                         [](const ::testing::TestParamInfo<Soak>& info) { return info.param.command; });

// sv_index of a fit over eight identical samples with equal targets: every residual
// ties, so each selection is the first candidate drawn and the order spells out the
// state of the generator.
std::vector<double> generator_trace(ownhost::Plugin* plugin, long fail_nth, bool* failed)
{
    mxArray* X = mxCreateDoubleMatrix(1, 8, mxREAL);
    mxArray* y = mxCreateDoubleMatrix(8, 1, mxREAL);
    for (int i = 0; i < 8; ++i)
        mxGetPr(y)[i] = 1.0;
    std::vector<mxArray*> args = {X, y, matrix(0, 0), scalar(1), scalar(1), scalar(-Inf)};
    mxArray* plhs[2] = {nullptr, nullptr};
    ownhost::fail_allocation(fail_nth);
    const ownhost::CallResult r = ownhost::call_plugin(plugin, 2, plhs, 6, args.data());
    ownhost::fail_allocation(0);
    *failed = !r.ok;
    std::vector<double> trace;
    if (r.ok)
        trace.assign(mxGetPr(plhs[1]), mxGetPr(plhs[1]) + mxGetM(plhs[1]));
    for (mxArray* a : plhs)
        mxDestroyArray(a);
    for (mxArray* a : args)
        mxDestroyArray(a);
    return trace;
}

// The gateway requests all its storage before the first draw so that a failed request
// leaves the generator where it was; that must hold for every allocation of the call,
// the result arrays included (allocations 10 and 11 of this call; found by the fuzzer).
TEST(SampledTrainGenerator, AFailedCallLeavesTheGeneratorWhereItWas)
{
    bool failed = false;
    ownhost::Plugin* plugin = load("sampled_train");
    generator_trace(plugin, 0, &failed);
    const std::vector<double> expected = generator_trace(plugin, 0, &failed);
    ownhost::unload_plugin(plugin);

    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        plugin = load("sampled_train");  // a fresh generator
        generator_trace(plugin, 0, &failed);
        generator_trace(plugin, nth, &failed);
        const bool reached = failed;
        if (reached) {
            EXPECT_EQ(generator_trace(plugin, 0, &failed), expected) << "the failed call moved the generator";
        }
        ownhost::unload_plugin(plugin);
        if (!reached)
            break;  // past the last allocation of the call
    }
}

}  // namespace
