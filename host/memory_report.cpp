/*
 * Turns the results of memory checks into text for refusals and into a struct for the memory
 * query. The refusals share the same wording of amounts and of the exceeded bound, so they expect
 * a verdict that names one. The predictor's need is also computed here, and the search for its
 * largest sample count calls that same computation, so that the check and the advice agree on what
 * a prediction costs.
 */
#include "memory_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Bytes as a reader takes them in: GB to two places, MB below a gigabyte.
std::string amount(uint64_t bytes)
{
    char text[32];
    // Decimal units: 1570000000 bytes read 1.57 GB and 402300000 read 402.3 MB. Just below the
    // switch, 999999999 rounds to 1000.0 MB.
    if (bytes >= 1000000000)
        snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else
        snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// "the address-space limit (RLIMIT_AS, ulimit -v) of 5.00 GB leaves 4.61 GB"
std::string bound_text(const MemoryBound& bound)
{
    // Physical memory is worded as what is available; the other sources are limits with a name,
    // which starts the phrase.
    if (bound.source == MemorySource::physical)
        return amount(bound.room) + " are available (of " + amount(bound.limit) + ")";
    return std::string(memory_source_name(bound.source)) + " of " + amount(bound.limit) + " leaves " +
           amount(bound.room);
}

// The bound's name in the struct of COMMAND('memory', SIZES).
const char* source_field(MemorySource source)
{
    switch (source) {
    case MemorySource::none: return "";
    case MemorySource::physical: return "machine";
    case MemorySource::cgroup: return "cgroup";
    case MemorySource::address_space: return "address_space";
    case MemorySource::data_segment: return "data_segment";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

double bytes_or_inf(uint64_t bytes)
{
    // The sentinel for no bound becomes Inf, so that a caller can compare the field like any other
    // number.
    return bytes == NO_LIMIT ? INFINITY : static_cast<double>(bytes);
}

}  // namespace

std::string fit_refusal(const MemoryFacts& facts, Trainer trainer, int32_t n_samples, int32_t n_validation)
{
    std::string text = "The fit may need " + amount(facts.verdict.needed) + " of memory by its limit (" +
                       std::to_string(facts.selections) + " selections of " + std::to_string(n_samples) + " samples";
    if (n_validation > 0)
        text += ", " + std::to_string(n_validation) + " held out";
    // Closes the bracket opened with the selections, whether or not held-out samples were added.
    text += "), but " + bound_text(facts.verdict.exceeded) + ".";
    const int32_t largest = facts.largest_max_sv;
    // Both branches leave the sentence without its full stop, because the advice on sampled_train
    // may continue it; the last return adds the stop.
    if (largest > 0)
        text += " A max_sv of at most " + std::to_string(largest) + " fits";
    else
        text += " No max_sv above 0 fits: use fewer samples" + std::string(n_validation > 0 ? " or held-out samples" : "");
    // Only a greedy fit gets this advice, and only with a nonzero figure for it. A comma continues
    // the max_sv sentence, a semicolon the one saying that none fits.
    if (trainer == Trainer::greedy && facts.sampled_needed > 0)
        text += std::string(largest > 0 ? "," : ";") + " or use sampled_train, which needs " +
                amount(facts.sampled_needed) + " for as many selections";
    return text + ".";
}

std::string batch_refusal(const MemoryFacts& facts, size_t fits)
{
    return "The batch needs about " + amount(facts.verdict.needed) + " of storage at its peak even with one of its " +
           std::to_string(fits) + " fits at a time (the largest " + amount(facts.largest_fit) + ") but " +
           bound_text(facts.verdict.exceeded) + ". Use a smaller max_sv for the largest fits, or fewer samples per fit.";
}

MemoryNeed prediction_need(int32_t n_new, int32_t outputs, int32_t threads)
{
    // Widened before multiplying: 100000 samples by 30000 outputs are 3000000000 values, more than
    // an int32_t holds.
    const uint64_t decision = held_result(sizeof(double) * static_cast<uint64_t>(n_new) * static_cast<uint64_t>(outputs));
    // The decision values count as touched and as mapped, the threads' mapping as mapped only.
    return {decision, saturated_sum(decision, thread_mapping(threads))};
}

int32_t largest_fitting_prediction(int32_t n_new, int32_t outputs, int32_t threads)
{
    // The search tries sample counts with outputs and threads held fixed. Counts stay at or below
    // n_new, so narrowing m loses nothing.
    return static_cast<int32_t>(largest_fitting(n_new, memory_room(), [&](int64_t m) {
        return prediction_need(static_cast<int32_t>(m), outputs, threads);
    }));
}

std::string prediction_refusal(const MemoryVerdict& verdict, int32_t n_new, int32_t outputs, int32_t largest)
{
    std::string text = "The decision values of " + std::to_string(n_new) + " new samples and " +
                       std::to_string(outputs) + (outputs == 1 ? " output" : " outputs") + " may need " +
                       amount(verdict.needed) + " of memory, but " + bound_text(verdict.exceeded) + ".";
    // Zero and -1 both lead to the last sentence.
    if (largest > 0)
        return text + " At most " + std::to_string(largest) + " new samples (columns of Z) fit in one call.";
    return text + " Not even one new sample fits.";
}

mxArray* memory_struct(const MemoryNeed& need, const MemoryVerdict& verdict, const NamedFact* facts, size_t count)
{
    // Seven fields common to the commands, then the caller's: the predictor's single fact makes
    // eight. The names in facts must stay valid until the struct is created and filled.
    std::vector<const char*> fields = {"fits", "touched", "mapped", "needed", "source", "limit", "room"};
    for (size_t i = 0; i < count; ++i)
        fields.push_back(facts[i].name);
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), fields.data());
    const MemoryBound& b = verdict.exceeded;
    // A verdict without an exceeded bound is what counts as fitting; the same test decides limit
    // and room below.
    const bool fits = b.source == MemorySource::none;
    mxSetField(s, 0, "fits", mxCreateDoubleScalar(fits ? 1 : 0));
    mxSetField(s, 0, "touched", mxCreateDoubleScalar(bytes_or_inf(need.touched)));
    mxSetField(s, 0, "mapped", mxCreateDoubleScalar(bytes_or_inf(need.mapped)));
    mxSetField(s, 0, "needed", mxCreateDoubleScalar(bytes_or_inf(verdict.needed)));
    mxSetField(s, 0, "source", mxCreateString(source_field(b.source)));
    // With no bound exceeded there is no limit to report, so limit and room are Inf whatever b
    // holds.
    mxSetField(s, 0, "limit", mxCreateDoubleScalar(fits ? INFINITY : bytes_or_inf(b.limit)));
    mxSetField(s, 0, "room", mxCreateDoubleScalar(fits ? INFINITY : bytes_or_inf(b.room)));
    for (size_t i = 0; i < count; ++i)
        mxSetField(s, 0, facts[i].name, mxCreateDoubleScalar(facts[i].value));
    return s;
}
