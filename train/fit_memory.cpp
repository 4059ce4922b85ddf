#include "fit_memory.h"

#include <algorithm>
#include <functional>

namespace {

// alpha, sv_index and bias, and the curves of the info struct, as the host holds them.
uint64_t result_bytes(int32_t most, int32_t outputs, int32_t n_validation)
{
    const uint64_t rows = static_cast<uint64_t>(most) + 1;
    return held_result(sizeof(double) * (static_cast<uint64_t>(most) * (outputs + 1) + outputs +
                                         rows * (n_validation > 0 ? outputs + 2 : 1)));
}

// The work areas of a fit by its limit, its kernel columns included.
uint64_t work_bytes(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                    int32_t max_sv)
{
    const int32_t capacity = trainer_capacity(trainer);
    return trainer == Trainer::greedy
               ? greedy_bytes(greedy_sizes(n_samples, dim, outputs, n_validation, capacity, max_sv))
               : sampled_bytes(sampled_sizes(n_samples, dim, outputs, n_validation, capacity, max_sv));
}

int32_t most_selections(Trainer trainer, int32_t n_samples, int32_t max_sv)
{
    return selection_limit(n_samples, trainer_capacity(trainer), max_sv).count;
}

// The batch's fits with max_sv at most `cap`.
std::vector<BatchFit> capped(const std::vector<BatchFit>& fits, int32_t cap)
{
    std::vector<BatchFit> c = fits;
    for (BatchFit& f : c)
        f.max_sv = std::min(f.max_sv, cap);
    return c;
}

// The facts beyond the verdict, which only a refusal reads the room for: the largest
// max_sv that fits and the sampled trainer's need.
MemoryFacts completed(MemoryFacts facts, Trainer trainer, const std::function<MemoryNeed(Trainer, int32_t)>& need_at)
{
    facts.largest_max_sv = facts.selections;
    facts.sampled_needed = 0;
    if (facts.verdict.exceeded.source == MemorySource::none)
        return facts;
    const MemoryRoom room = memory_room();
    facts.largest_max_sv = static_cast<int32_t>(
        largest_fitting(facts.selections, room, [&](int64_t m) { return need_at(trainer, static_cast<int32_t>(m)); }));
    if (trainer == Trainer::greedy) {
        // The sampled trainer keeps no kernel cache: its need for as many selections.
        const MemoryNeed sampled = need_at(Trainer::sampled, facts.selections);
        if (fits_in(sampled, room))
            facts.sampled_needed = with_margin(needed_under(sampled, facts.verdict.exceeded));
    }
    return facts;
}

}  // namespace

MemoryNeed fit_need(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                    int32_t max_sv, int32_t threads)
{
    const uint64_t touched =
        saturated_sum(work_bytes(trainer, n_samples, dim, outputs, n_validation, max_sv),
                      result_bytes(most_selections(trainer, n_samples, max_sv), outputs, n_validation));
    return {touched, saturated_sum(touched, thread_mapping(threads))};
}

MemoryNeed batch_fit_need(Trainer trainer, const BatchData& data, const BatchFit& fit)
{
    const int32_t n = batch_sample_count(data, fit), K = static_cast<int32_t>(fit.outputs.size());
    const int32_t nv = static_cast<int32_t>(fit.validation.size());
    const uint64_t d = static_cast<uint64_t>(data.dim);
    uint64_t bytes = fit_need(trainer, n, data.dim, K, nv, fit.max_sv, 1).touched;
    if (!fit.samples.empty())
        bytes = saturated_sum(bytes, sizeof(double) * d * n);
    if (!targets_in_place(fit))
        bytes = saturated_sum(bytes, sizeof(double) * static_cast<uint64_t>(n) * K);
    bytes = saturated_sum(bytes, sizeof(double) * static_cast<uint64_t>(nv) * (d + K));
    if (gathers_weights(data, fit))
        bytes = saturated_sum(bytes, sizeof(double) * static_cast<uint64_t>(n));
    return {bytes, bytes};
}

MemoryNeed batch_need(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t at_once)
{
    std::vector<uint64_t> touched(fits.size()), mapped(fits.size());
    uint64_t results = 0;
    for (size_t b = 0; b < fits.size(); ++b) {
        const BatchFit& f = fits[b];
        const MemoryNeed need = batch_fit_need(trainer, data, f);
        touched[b] = need.touched;
        mapped[b] = need.mapped;
        results = saturated_sum(results, result_bytes(most_selections(trainer, batch_sample_count(data, f), f.max_sv),
                                                      static_cast<int32_t>(f.outputs.size()),
                                                      static_cast<int32_t>(f.validation.size())));
    }
    const size_t count = std::min(fits.size(), static_cast<size_t>(std::max(at_once, 0)));
    const auto peak = [&](std::vector<uint64_t>& bytes) {
        std::partial_sort(bytes.begin(), bytes.begin() + count, bytes.end(), std::greater<uint64_t>());
        uint64_t sum = results;
        for (size_t i = 0; i < count; ++i)
            sum = saturated_sum(sum, bytes[i]);
        return sum;
    };
    // More than one fit at once runs each on a thread of its own beside the calling one.
    const uint64_t threads = at_once > 1 ? thread_mapping(at_once + 1) : 0;
    return {peak(touched), saturated_sum(peak(mapped), threads)};
}

MemoryFacts fit_memory(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                       int32_t max_sv, int32_t threads)
{
    MemoryFacts facts{};
    facts.need = fit_need(trainer, n_samples, dim, outputs, n_validation, max_sv, threads);
    facts.verdict = memory_verdict(facts.need);
    facts.selections = most_selections(trainer, n_samples, max_sv);
    facts.at_once = facts.asked_at_once = 1;
    facts.largest_fit = needed_under(facts.need, facts.verdict.exceeded);
    return completed(facts, trainer, [&](Trainer t, int32_t m) {
        return fit_need(t, n_samples, dim, outputs, n_validation, m, threads);
    });
}

MemoryFacts batch_memory(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t threads)
{
    MemoryFacts facts{};
    // As many fits at once as the threads allow and the memory holds, down to one: the
    // need falls as fewer run at once, so the first that fits is the most.
    facts.asked_at_once = batch_fits_at_once(threads, fits.size());
    for (facts.at_once = facts.asked_at_once;; --facts.at_once) {
        facts.need = batch_need(trainer, data, fits, facts.at_once);
        facts.verdict = memory_verdict(facts.need);
        if (facts.verdict.exceeded.source == MemorySource::none || facts.at_once == 1)
            break;
    }
    for (const BatchFit& f : fits) {
        facts.selections = std::max(facts.selections, most_selections(trainer, batch_sample_count(data, f), f.max_sv));
        facts.largest_fit =
            std::max(facts.largest_fit, needed_under(batch_fit_need(trainer, data, f), facts.verdict.exceeded));
    }
    return completed(facts, trainer,
                     [&](Trainer t, int32_t m) { return batch_need(t, data, capped(fits, m), facts.at_once); });
}
