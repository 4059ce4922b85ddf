#include "fit_memory.h"

#include <algorithm>
#include <cstdio>

#include "greedy_fit.h"
#include "sampled_fit.h"

namespace {

// The address space that every thread besides the calling one maps: its stack (8 MB by
// default) and the heap arena that the C library reserves for it (64 MB), measured as
// 72 to 75 MB a thread in Octave.
constexpr uint64_t THREAD_MAPPING = 80000000;

uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    return a > NO_LIMIT - b ? NO_LIMIT : a + b;
}

int32_t capacity_of(Trainer trainer)
{
    return trainer == Trainer::greedy ? GREEDY_CAPACITY : SAMPLED_CAPACITY;
}

int32_t most_selections(Trainer trainer, int32_t n_samples, int32_t max_sv)
{
    return std::max(0, std::min({n_samples, capacity_of(trainer) - 1, max_sv}));
}

// The bytes a fit requests as its selections reach them, by `most` selections: the
// kernel columns of the cache (greedy) and of the held-out samples.
uint64_t grown_bytes(Trainer trainer, int32_t n_samples, int32_t n_validation, int32_t most)
{
    const uint64_t validation = n_validation > 0 ? sizeof(double) * column_block_doubles(n_validation) *
                                                       column_block_count(most)
                                                 : 0;
    if (trainer == Trainer::sampled)
        return validation;
    return validation + sizeof(double) * column_block_doubles(n_samples) * column_block_count(most);
}

// The trainer's bytes for sizes taken at capacity, with the columns of its most
// selections at that capacity.
uint64_t work_bytes(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                    int32_t capacity)
{
    return trainer == Trainer::greedy ? greedy_bytes(greedy_sizes(n_samples, dim, outputs, n_validation, capacity))
                                      : sampled_bytes(sampled_sizes(n_samples, dim, outputs, n_validation, capacity));
}

// What the host holds besides: alpha, sv_index and bias, and the curves of the info
// struct, created while the work areas still exist.
uint64_t result_bytes(int32_t most, int32_t outputs, int32_t n_validation)
{
    const uint64_t rows = static_cast<uint64_t>(most) + 1;
    return sizeof(double) * (static_cast<uint64_t>(most) * (outputs + 1) + outputs +
                             rows * (n_validation > 0 ? outputs + 2 : 1));
}

bool fits(const FitNeed& need, const MemoryRoom& room)
{
    return need.touched <= room.touched.room && need.mapped <= room.mapped.room;
}

// Bytes as a reader takes them in: GB to two places, MB below a gigabyte.
std::string amount(uint64_t bytes)
{
    char text[32];
    if (bytes >= 1000000000)
        snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else
        snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// "the address-space limit (RLIMIT_AS, ulimit -v) of 5.00 GB leaves 4.61 GB"
std::string bound_text(const MemoryBound& bound)
{
    if (bound.source == MemorySource::physical)
        return amount(bound.room) + " are available (of " + amount(bound.limit) + ")";
    return std::string(memory_source_name(bound.source)) + " of " + amount(bound.limit) + " leaves " +
           amount(bound.room);
}

bool limits_mappings(const MemoryBound& bound)
{
    return bound.source == MemorySource::address_space || bound.source == MemorySource::data_segment;
}

// The need held against the bound it exceeds: the touched bytes, or the mapped ones
// for a limit on mappings.
uint64_t held_need(const FitNeed& need, const MemoryBound& bound)
{
    return limits_mappings(bound) ? need.mapped : need.touched;
}

}  // namespace

FitNeed fit_need(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                 int32_t max_sv, int32_t threads)
{
    const int32_t capacity = capacity_of(trainer);
    const int32_t most = most_selections(trainer, n_samples, max_sv);
    const int32_t capacity_most = most_selections(trainer, n_samples, capacity);
    const uint64_t results = result_bytes(most, outputs, n_validation);
    // Sizes taken at most + 1 count only the part of the inverse and of the areas of the
    // capacity's order that most selections reach.
    const uint64_t touched = work_bytes(trainer, n_samples, dim, outputs, n_validation, most + 1);
    const uint64_t whole = work_bytes(trainer, n_samples, dim, outputs, n_validation, capacity) -
                           grown_bytes(trainer, n_samples, n_validation, capacity_most) +
                           grown_bytes(trainer, n_samples, n_validation, most);
    const uint64_t thread_space = THREAD_MAPPING * static_cast<uint64_t>(std::max(threads, 1) - 1);
    return {saturated_sum(touched, results), saturated_sum(saturated_sum(whole, results), thread_space)};
}

int32_t largest_fitting_max_sv(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs,
                               int32_t n_validation, int32_t threads, const MemoryRoom& room)
{
    const auto fits_at = [&](int32_t max_sv) {
        return fits(fit_need(trainer, n_samples, dim, outputs, n_validation, max_sv, threads), room);
    };
    int32_t low = -1, high = most_selections(trainer, n_samples, capacity_of(trainer));
    if (fits_at(high))
        return high;
    // fits_at(low) holds (or low is -1), fits_at(high) does not.
    while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        (fits_at(middle) ? low : high) = middle;
    }
    return low;
}

std::string fit_memory_refusal(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs,
                               int32_t n_validation, int32_t max_sv, int32_t threads)
{
    const FitNeed need = fit_need(trainer, n_samples, dim, outputs, n_validation, max_sv, threads);
    const MemoryBound exceeded = exceeded_bound(need.touched, need.mapped);
    if (exceeded.source == MemorySource::none)
        return "";
    const MemoryRoom room = memory_room();
    const int32_t most = most_selections(trainer, n_samples, max_sv);
    std::string text = "The fit may need " + amount(held_need(need, exceeded)) + " of memory by its limit (" +
                       std::to_string(most) + " selections of " + std::to_string(n_samples) + " samples";
    if (n_validation > 0)
        text += ", " + std::to_string(n_validation) + " held out";
    text += "), but " + bound_text(exceeded) + ".";
    const int32_t largest = largest_fitting_max_sv(trainer, n_samples, dim, outputs, n_validation, threads, room);
    if (largest > 0)
        text += " A max_sv of at most " + std::to_string(largest) + " fits";
    else
        text += " No max_sv above 0 fits: use fewer samples" + std::string(n_validation > 0 ? " or held-out samples" : "");
    if (trainer == Trainer::greedy) {
        // The sampled trainer keeps no kernel cache: its need for as many selections.
        const FitNeed sampled = fit_need(Trainer::sampled, n_samples, dim, outputs, n_validation, most, threads);
        if (fits(sampled, room))
            text += std::string(largest > 0 ? "," : ";") + " or use sampled_train, which needs " +
                    amount(held_need(sampled, exceeded)) + " for as many selections";
    }
    return text + ".";
}

FitNeed batch_fit_need(Trainer trainer, const BatchData& data, const BatchFit& fit)
{
    const int32_t n = fit.samples.empty() ? data.n_columns : static_cast<int32_t>(fit.samples.size());
    const FitNeed own = fit_need(trainer, n, data.dim, static_cast<int32_t>(fit.outputs.size()),
                                 static_cast<int32_t>(fit.validation.size()), fit.max_sv, 2);
    const uint64_t touched = batch_fit_bytes(trainer, data, fit);
    return {touched, saturated_sum(touched, own.mapped - own.touched)};
}

std::string batch_memory_refusal(const std::vector<FitNeed>& needs, int32_t at_once)
{
    std::vector<size_t> touched(needs.size()), mapped(needs.size());
    for (size_t b = 0; b < needs.size(); ++b) {
        touched[b] = needs[b].touched;
        mapped[b] = needs[b].mapped;
    }
    const FitNeed peak{batch_peak_bytes(touched, at_once), batch_peak_bytes(mapped, at_once)};
    const MemoryBound exceeded = exceeded_bound(peak.touched, peak.mapped);
    if (exceeded.source == MemorySource::none)
        return "";
    const uint64_t largest = limits_mappings(exceeded) ? *std::max_element(mapped.begin(), mapped.end())
                                     : *std::max_element(touched.begin(), touched.end());
    return "The batch needs about " + amount(held_need(peak, exceeded)) + " of storage at its peak (its " +
           std::to_string(std::min<size_t>(std::max(at_once, 0), needs.size())) + " largest fits at once, the largest " +
           amount(largest) + ") but " + bound_text(exceeded) +
           ". Use fewer threads (OPTS.threads), a smaller max_sv for the largest fits, or fewer samples per fit.";
}
