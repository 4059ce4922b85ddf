// Four doubles side by side, for loops over independent sums that the compiler would
// otherwise vectorise the wrong way or not at all.  Every operation acts lane by lane,
// in IEEE double precision, so each lane rounds exactly as the scalar code would; a
// build without AVX splits each operation in two.
#pragma once

#include <cstring>

#include "multiversion.h"

typedef double lanes4 __attribute__((vector_size(32)));

CLONE_INLINE lanes4 load_lanes(const double* p)
{
    lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

CLONE_INLINE void store_lanes(double* p, lanes4 v)
{
    std::memcpy(p, &v, sizeof v);
}
