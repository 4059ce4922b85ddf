// The exponential as a power of two, shared by the trainers' and the predictor's kernels.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace exp_pow2_detail {

constexpr double ROUND_TO_INTEGER = 6755399441055744.0;  // 1.5 * 2^52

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

// exp(x) = 2^r * 2^f, where r is the integer nearest to y = x*log2(e) (ties to even)
// and f = y - r, |f| <= 1/2.  2^f is evaluated as e^t with t = x - r*ln2, reduced in
// two steps (Cody-Waite) so that t keeps the bits that y would lose; the result is
// within one unit in the last place.  No range check, no error: an exponent far below
// the smallest double gives 0, far above it +inf, and NaN stays NaN.
//
// Written without branches, so that loops over many values vectorise; every lane
// takes exactly the operations of a scalar call, so both give the same bits.
inline double exp_pow2(double x)
{
    using namespace exp_pow2_detail;
    constexpr double LOG2E = 1.4426950408889634;
    constexpr double LN2_HI = 6.93147180369123816490e-01;  // 32 significant bits: r*LN2_HI is exact
    constexpr double LN2_LO = 1.90821492927058770002e-10;

    const double y = x * LOG2E;
    const double r = (y + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;  // nearest, ties to even
    const double t = (x - r * LN2_HI) - r * LN2_LO;

    // Taylor series of e^t to degree 13; |t| <= 0.35 keeps the truncation error below
    // 1e-17 relative.  The terms from t^3 on are grouped in pairs and powers of t
    // (Estrin), which shortens the chain of dependent operations so that more values
    // are in flight at once.  The leading 1 is added last, to a sum below 0.3 in
    // magnitude, so that its rounding is the only one of full weight.
    const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const double a = (1.0 / 6.0 + t * (1.0 / 24.0)) + t2 * (1.0 / 120.0 + t * (1.0 / 720.0));
    const double b = (1.0 / 5040.0 + t * (1.0 / 40320.0)) + t2 * (1.0 / 362880.0 + t * (1.0 / 3628800.0));
    const double c = (1.0 / 39916800.0 + t * (1.0 / 479001600.0)) + t2 * (1.0 / 6227020800.0);
    const double tail = (a + t4 * b) + t8 * c;  // e^t = 1 + t + t^2/2 + t^3 * tail
    const double p = 1.0 + (t + t2 * (tail * t + 0.5));

    // Scale by 2^r in two exact halves, so that only the last product rounds, also
    // into the subnormal range or to infinity.
    const double half = (r * 0.5 + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;
    const double value = (p * power_of_two(half)) * power_of_two(r - half);

    // Outside the reduction's range: the limits, and NaN as it came.
    const double below = y != y ? y : 0.0;
    const double in_range = y > -1080.0 ? value : below;
    return y > 1030.0 ? std::numeric_limits<double>::infinity() : in_range;
}
