// The memory that a call needs, held against what the process may have (memory_room),
// with room kept beside it for what the need does not count.
#pragma once

#include <cstdint>

#include "machine_limits.h"

// What a call needs: the bytes it touches (what the machine's memory and a control
// group count) and the bytes it maps (what the limits on mappings count).
struct MemoryNeed {
    uint64_t touched;
    uint64_t mapped;
};

uint64_t saturated_sum(uint64_t a, uint64_t b);

// The address space of the threads of a call of `threads` threads besides the calling
// one: each maps its stack (8 MB by default) and the C library's heap arena for it
// (64 MB), 72 MB a thread as measured in Octave, counted as 80 MB.  The arenas outlive
// their threads and serve the next ones, so a process whose earlier calls ran as many
// threads has them mapped already, and they are counted again.
uint64_t thread_mapping(int32_t threads);

// A need of `bytes` with the margin kept beside it for what it does not count,
// bytes + HOST_RESERVE + bytes / 256: the host's own memory, which it may take during
// the call or which a control group counts as page cache it could drop (an idle
// octave-cli with the plug-ins loaded holds 51 MB resident, 40 MB of it its libraries'
// pages), and the kernel's tables of the need's pages (8 bytes a 4 KiB page), twice
// over.
constexpr uint64_t HOST_RESERVE = uint64_t{64} << 20;
uint64_t with_margin(uint64_t bytes);

// A need held against the memory the process may have.
struct MemoryVerdict {
    MemoryBound exceeded;  // the first bound that the need with its margin exceeds; source none: it fits
    uint64_t needed;  // the need with its margin as that bound counts it (with_margin of needed_under)
};
MemoryVerdict memory_verdict(const MemoryNeed& need);

// What a bound counts of a need: the mapped bytes for a limit on mappings, else the
// touched ones.
uint64_t needed_under(const MemoryNeed& need, const MemoryBound& bound);

// Whether the need with its margin fits in the room, touched and mapped alike.
bool fits_in(const MemoryNeed& need, const MemoryRoom& room);

// The largest count from 0 to most whose need (need_of(count), which grows with the
// count) fits in the room; -1 when not even 0 fits.
template <typename NeedOf>
int64_t largest_fitting(int64_t most, const MemoryRoom& room, const NeedOf& need_of)
{
    if (fits_in(need_of(most), room))
        return most;
    int64_t low = -1, high = most;  // need_of(low) fits (or low is -1), need_of(high) does not
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (fits_in(need_of(middle), room) ? low : high) = middle;
    }
    return low;
}

// A result of `bytes` as the host holds it: twice, since the host may copy each result
// into a value of its own as the command returns (Octave does).
inline uint64_t held_result(uint64_t bytes)
{
    return saturated_sum(bytes, bytes);
}
