/*
 * Widens a need by its margin and compares its touched and mapped bytes with their own bounds, in
 * sums that saturate at NO_LIMIT.
 */
#include "memory_need.h"

#include <algorithm>

namespace {

constexpr uint64_t THREAD_BYTES = 80000000;

bool limits_mappings(const MemoryBound& bound)
{
    return bound.source == MemorySource::address_space || bound.source == MemorySource::data_segment;
}

}  // namespace

uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    // Tested by subtraction, since a + b could wrap before being compared.
    return a > NO_LIMIT - b ? NO_LIMIT : a + b;
}

uint64_t thread_mapping(int32_t threads)
{
    // Counts of 1 or less give 0, never a negative cast to a huge value; 4 threads give 240000000.
    return THREAD_BYTES * static_cast<uint64_t>(std::max(threads, 1) - 1);
}

uint64_t with_margin(uint64_t bytes)
{
    return saturated_sum(saturated_sum(bytes, HOST_RESERVE), bytes / 256);
}

uint64_t needed_under(const MemoryNeed& need, const MemoryBound& bound)
{
    return limits_mappings(bound) ? need.mapped : need.touched;
}

MemoryVerdict memory_verdict(const MemoryNeed& need)
{
    const MemoryBound exceeded = exceeded_bound(with_margin(need.touched), with_margin(need.mapped));
    // With source none, needed counts the touched bytes.
    return {exceeded, with_margin(needed_under(need, exceeded))};
}

bool fits_in(const MemoryNeed& need, const MemoryRoom& room)
{
    return with_margin(need.touched) <= room.touched.room && with_margin(need.mapped) <= room.mapped.room;
}
