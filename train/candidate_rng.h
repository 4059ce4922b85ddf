// The sampled trainer's own random generator: a linear congruential generator
// whose 15-bit outputs start 41, 18467, 6334 from state 1.
#pragma once

#include <cstdint>

struct CandidateRng {
    uint32_t state;
};

// Advances the state and returns its bits 16 to 30, an integer in 0 .. 32767.
inline int32_t candidate_rng_next(CandidateRng* rng)
{
    rng->state = rng->state * 214013u + 2531011u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<int32_t>((rng->state >> 16) & 0x7FFFu);
}
