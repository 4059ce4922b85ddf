// The exponential as a power of two, shared by the trainers' and the predictor's kernels.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace exp_pow2_detail {

constexpr double ROUND_TO_INTEGER = 0x1.8p52;  // v + 1.5*2^52 - 1.5*2^52: v to the nearest integer
constexpr double ROUND_TO_2_POW_M31 = 0x1.8p21;  // the same to a multiple of 2^-31, for |v| <= 1/2

inline uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// 2^h for an integer-valued h in -1022 .. 1023: h + 1.5*2^52 carries h in its low bits.
inline double power_of_two(double h)
{
    const uint64_t h_bits = bits_of(h + ROUND_TO_INTEGER) - bits_of(ROUND_TO_INTEGER);
    const uint64_t bits = (h_bits + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace exp_pow2_detail

// exp(x) = 2^r * 2^f: y = x*log2(e) rounded to double, r the integer nearest to y (ties
// to even) and f = y - r, which is exact and |f| <= 1/2.  2^f comes within 0.8 units in
// the last place of its exact value for this f; 2^r scales it exactly, and only the
// last product rounds.  No range check, no error: an exponent far below the smallest
// double gives 0, far above it +inf, and NaN stays NaN.
//
// Written without branches, so that loops over many values vectorise; every lane
// takes exactly the operations of a scalar call, so both give the same bits.
inline double exp_pow2(double x)
{
    using namespace exp_pow2_detail;
    constexpr double LOG2E = 0x1.71547652b82fep0;  // the double nearest to log2(e)
    // ln2 = LN2_HI + LN2_LO to 2^-82; LN2_HI is a multiple of 2^-21.
    constexpr double LN2_HI = 0x1.62e43p-1;
    constexpr double LN2_LO = -0x1.05c610ca86c39p-29;
    // ln2^k / k!, the Taylor coefficients of 2^f = e^(f ln2), each the nearest double.
    constexpr double C2 = 0x1.ebfbdff82c58fp-3;
    constexpr double C3 = 0x1.c6b08d704a0c0p-5;
    constexpr double C4 = 0x1.3b2ab6fba4e77p-7;
    constexpr double C5 = 0x1.5d87fe78a6731p-10;
    constexpr double C6 = 0x1.430912f86c787p-13;
    constexpr double C7 = 0x1.ffcbfc588b0c7p-17;
    constexpr double C8 = 0x1.62c0223a5c824p-20;
    constexpr double C9 = 0x1.b5253d395e7c4p-24;
    constexpr double C10 = 0x1.e4cf5158b8ecap-28;
    constexpr double C11 = 0x1.e8cac7351bb25p-32;
    constexpr double C12 = 0x1.c3bd650fc2986p-36;
    constexpr double C13 = 0x1.816193166d0f9p-40;

    const double y = x * LOG2E;
    const double r = (y + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;  // nearest, ties to even
    const double f = y - r;

    // 2^f = 1 + f ln2 + f^2 (C2 + C3 f + ... + C13 f^11), to degree 13: the terms left
    // out stay below 2^-57 relative.  With f_hi, f rounded to a multiple of 2^-31 (so
    // that f - f_hi is exact), the product LN2_HI * f_hi is exact and a multiple of
    // 2^-52, so adding the 1 to it is exact as well.  The rest is below 0.07 and its rounding errors stay below 0.3
    // units in the last place of 2^f, so the last addition is the only rounding of
    // full weight.
    const double f_hi = (f + ROUND_TO_2_POW_M31) - ROUND_TO_2_POW_M31;
    const double lead = 1.0 + LN2_HI * f_hi;
    const double linear_rest = (f - f_hi) * LN2_HI + f * LN2_LO;
    // The polynomial in pairs and powers of f (Estrin), which shortens the chain of
    // dependent operations so that more values are in flight at once.
    const double f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
    const double low = ((C2 + f * C3) + f2 * (C4 + f * C5)) + f4 * ((C6 + f * C7) + f2 * (C8 + f * C9));
    const double high = (C10 + f * C11) + f2 * (C12 + f * C13);
    const double p = lead + (linear_rest + f2 * (low + f8 * high));

    // Scale by 2^r in two exact halves, so that only the last product rounds, also
    // into the subnormal range or to infinity.
    const double half = (r * 0.5 + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;
    const double value = (p * power_of_two(half)) * power_of_two(r - half);

    // Outside the reduction's range: the limits, and NaN as it came.
    const double below = y != y ? y : 0.0;
    const double in_range = y > -1080.0 ? value : below;
    return y > 1030.0 ? std::numeric_limits<double>::infinity() : in_range;
}
