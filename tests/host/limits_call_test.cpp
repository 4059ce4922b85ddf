// COMMAND('limits') through our own host: every plug-in tells the limits of its own
// constants and of this process, and nothing else is taken for that call.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "greedy_fit.h"
#include "host_support.h"
#include "machine_limits.h"
#include "parallel.h"
#include "sampled_fit.h"

namespace {

Array text(const char* s)
{
    return Array(mxCreateString(s));
}

// A missing field is recorded as a failure and read as -1, so mxGetScalar never gets a null
// pointer and the remaining fields are still checked.
double field(const mxArray* s, const char* name)
{
    const mxArray* f = mxGetField(s, 0, name);
    EXPECT_NE(f, nullptr) << name;
    return f ? mxGetScalar(f) : -1;
}

TEST(LimitsCall, EveryPluginTellsItsLimitsAndThoseOfTheProcess)
{
    const struct {
        const char* command;
        double most_selections, candidate_count;  // 0: not a field of the command
    } cases[] = {{"greedy_train", GREEDY_CAPACITY - 1, 0},
                 {"sampled_train", SAMPLED_CAPACITY - 1, CANDIDATE_COUNT},
                 {"kernel_predict", 0, 0}};
    for (const auto& c : cases) {
        LoadedPlugin plugin(c.command);
        const Array limits = text("limits");
        const LoadedPlugin::Outcome o = plugin.call(1, args_of(limits));
        // This has to stop the test, since the lines below read the first output, which a failed
        // call may not have given.
        ASSERT_TRUE(o.result.ok) << c.command << ": " << o.result.error_message;
        const mxArray* s = o.outputs[0].get();
        ASSERT_TRUE(mxIsStruct(s));
        // Each comparison adds 0 or 1, so greedy_train must have 5 fields, sampled_train 6 and
        // kernel_predict 4. The count catches a surplus field, which the lookups by name below
        // would miss.
        EXPECT_EQ(mxGetNumberOfFields(s), 4 + (c.most_selections > 0) + (c.candidate_count > 0)) << c.command;
        EXPECT_EQ(field(s, "max_threads"), MAX_THREADS);
        EXPECT_EQ(field(s, "processors"), usable_processors());
        EXPECT_GT(field(s, "memory_bytes"), 0);
        // The largest uint32_t, 4294967295, is below 2^53, so a double holds it exactly and
        // equality is a fair test.
        EXPECT_EQ(field(s, "largest_seed"), std::numeric_limits<uint32_t>::max());
        if (c.most_selections > 0) {
            EXPECT_EQ(field(s, "most_selections"), c.most_selections);
        }
        if (c.candidate_count > 0) {
            EXPECT_EQ(field(s, "candidate_count"), c.candidate_count);
        }
    }
}

TEST(LimitsCall, OnlyTheOneCharArgumentLimitsIsTheLimitsCall)
{
    LoadedPlugin plugin("greedy_train");
    const Array limits = text("limits"), other = text("limit"), upper = text("LIMITS");
    // The error about outputs shows that the call was recognised by its argument before its output
    // count was refused.
    EXPECT_EQ(plugin.call(2, args_of(limits)).result.error_id, "greedy_train:tooManyOutputs");
    // A shortened or upper-case word is handled as an ordinary training call, which one argument
    // cannot satisfy.
    EXPECT_EQ(plugin.call(1, args_of(other)).result.error_id, "greedy_train:notEnoughInputs");
    EXPECT_EQ(plugin.call(1, args_of(upper)).result.error_id, "greedy_train:notEnoughInputs");
    EXPECT_EQ(plugin.call(1, args_of(limits, limits)).result.error_id, "greedy_train:notEnoughInputs");
}

}  // namespace
