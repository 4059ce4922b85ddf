// Four or eight doubles side by side, for loops over independent sums that the compiler
// would otherwise vectorise the wrong way or not at all.  Every operation acts lane by
// lane, in IEEE double precision, so each lane rounds exactly as the scalar code would.
// The width is the source's: eight lanes are one AVX-512 register (lanes8) or two
// halves of four (lanes4x2, two AVX2 registers), with the same results on each.
#pragma once

#include <cstring>

#include "multiversion.h"

typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));

struct lanes4x2 {
    lanes4 lo, hi;
};

CLONE_INLINE lanes4x2 operator+(lanes4x2 a, lanes4x2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
CLONE_INLINE lanes4x2 operator-(double a, lanes4x2 b) { return {a - b.lo, a - b.hi}; }
CLONE_INLINE lanes4x2 operator*(lanes4x2 a, lanes4x2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
CLONE_INLINE lanes4x2 operator*(double a, lanes4x2 b) { return {a * b.lo, a * b.hi}; }
CLONE_INLINE lanes4x2 operator*(lanes4x2 a, double b) { return {a.lo * b, a.hi * b}; }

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

// Eight lanes of either type from p[0 .. 7], and back; the halves move as lanes4, which
// keeps them in registers.
template <typename L>
CLONE_INLINE L load_lanes8(const double* p);

template <>
CLONE_INLINE lanes8 load_lanes8<lanes8>(const double* p)
{
    lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <>
CLONE_INLINE lanes4x2 load_lanes8<lanes4x2>(const double* p)
{
    return {load_lanes(p), load_lanes(p + 4)};
}

CLONE_INLINE void store_lanes8(double* p, lanes8 v)
{
    std::memcpy(p, &v, sizeof v);
}

CLONE_INLINE void store_lanes8(double* p, lanes4x2 v)
{
    store_lanes(p, v.lo);
    store_lanes(p + 4, v.hi);
}
