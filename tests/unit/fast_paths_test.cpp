// The vectorised loops against the plain ones, bit for bit, on sizes that are not
// multiples of any vector width or block and on data with NaN and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel_expansion.h"
#include "oracle.h"
#include "plain_loops.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Equal bit for bit, except that any NaN matches any NaN: which of two NaN operands
// an addition passes on depends on the operand order the compiler picks.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return false;
    return true;
}

bool same_bits(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    return a == b;
}

// The plain loops keep the inverse row by row, the trainers column by column.
std::vector<double> transposed(const std::vector<double>& square, size_t order)
{
    std::vector<double> t(square.size());
    for (size_t r = 0; r < order; ++r)
        for (size_t c = 0; c < order; ++c)
            t[c * order + r] = square[r * order + c];
    return t;
}

struct Data {
    int dim, n;
    std::vector<double> X, y;
};

// Smooth targets, with a few non-finite values planted where `spoil` asks.
Data make_data(int dim, int n, bool spoil, uint64_t seed)
{
    Data d{dim, n, random_values(size_t(dim) * n, seed), random_values(n, seed + 1)};
    for (int i = 0; i < n; ++i)
        d.y[i] = std::sin(3 * d.y[i]) + (dim > 0 ? d.X[size_t(i) * dim] : 0.0);
    if (spoil && n > 7) {
        d.y[n / 2] = NaN;
        d.y[n / 3] = Inf;
        if (dim > 0) {
            d.X[size_t(n / 5) * dim] = Inf;
            d.X[size_t(n - 1) * dim] = NaN;
        }
    }
    return d;
}

struct Sizes {
    int dim, n;
    bool spoil;
};
const Sizes SIZES[] = {{3, 1, false}, {1, 5, false}, {0, 9, false}, {10, 37, false}, {17, 130, true},
                       {2, 515, false}, {5, 1030, false}, {3, 600, true}};

TEST(FastPaths, GreedyFitMatchesThePlainLoops)
{
    for (const Sizes& z : SIZES) {
        for (double tol : {1e-6, 0.05}) {
            const Data d = make_data(z.dim, z.n, z.spoil, 40 + z.n);
            const GreedyShape shape = greedy_shape(z.n);
            struct Run {
                std::vector<double> sq, res, coef, cache, inv, wc, border, panel;
                std::vector<int32_t> sel;
                int32_t n_sel;
            } a, b;
            for (Run* r : {&a, &b}) {
                r->sq.resize(z.n); r->res.resize(z.n); r->coef.resize(z.n + 1); r->wc.resize(2 * (z.n + 1));
                r->cache.resize(size_t(z.n) * shape.cache_columns); r->border.resize(z.n);
                r->inv.resize(size_t(shape.inverse_order) * shape.inverse_order); r->sel.resize(z.n);
                r->panel.resize(size_t(z.dim) * z.n);
            }
            auto work = [&](Run& r) {
                return GreedyWork{shape, r.sq.data(), r.res.data(), r.coef.data(), r.cache.data(),
                                  r.inv.data(), r.wc.data(), r.border.data(), r.sel.data(), r.panel.data()};
            };
            a.n_sel = greedy_fit(d.X.data(), z.dim, z.n, d.y.data(), 2.0, 10.0, tol, work(a));
            b.n_sel = plain_greedy_fit(d.X.data(), z.dim, z.n, d.y.data(), 2.0, 10.0, tol, work(b));
            const std::string where = "dim " + std::to_string(z.dim) + " n " + std::to_string(z.n);
            EXPECT_EQ(a.n_sel, b.n_sel) << where;
            EXPECT_TRUE(same_bits(a.coef, b.coef)) << where;
            EXPECT_TRUE(same_bits(a.res, b.res)) << where;
            EXPECT_TRUE(same_bits(a.sel, b.sel)) << where;
            EXPECT_TRUE(same_bits(a.inv, transposed(b.inv, shape.inverse_order))) << where;
            if (!z.spoil && z.n > 100) {
                EXPECT_GT(a.n_sel, 20) << where;  // the comparison covers a real fit
            }
        }
    }
}

// The refresh works in blocks of samples; these sizes cross two block boundaries and
// end in a partial block, with non-finite cache values and weights.
TEST(FastPaths, RefreshResidualsMatchesTheRowSums)
{
    const int32_t n = 4133;
    for (int32_t n_sel : {0, 1, 3, 4, 5, 9}) {
        std::vector<double> cache = random_values(size_t(n) * std::max(n_sel, 1), 200 + n_sel);
        std::vector<double> coef = random_values(size_t(n_sel) + 1, 300 + n_sel);
        const std::vector<double> y = random_values(n, 400);
        if (n_sel > 2) {
            cache[size_t(1) * n + 2050] = NaN;
            cache[size_t(2) * n + 4100] = Inf;
            coef[2] = -Inf;
        }
        std::vector<double> fast(n), plain(n);
        refresh_residuals(cache.data(), n, n_sel, coef.data(), y.data(), fast.data());
        for (int32_t i = 0; i < n; ++i) {
            double r = coef[0] - y[i];
            for (int32_t j = 0; j < n_sel; ++j)
                r = r + cache[size_t(j) * n + i] * coef[j + 1];
            plain[i] = r;
        }
        EXPECT_TRUE(same_bits(fast, plain)) << "n_sel " << n_sel;
    }
}

TEST(FastPaths, SampledFitMatchesThePlainLoops)
{
    for (const Sizes& z : SIZES) {
        const Data d = make_data(z.dim, z.n, z.spoil, 70 + z.n);
        const int32_t order = sampled_inverse_order(z.n);
        struct Run {
            std::vector<double> sq, cand, row, coef, inv, wc, panel, panel_norms;
            std::vector<int32_t> remaining, candidates, sel;
            CandidateRng rng{1};
            int32_t n_sel;
        } a, b;
        for (Run* r : {&a, &b}) {
            r->sq.resize(z.n); r->cand.resize(CANDIDATE_COUNT); r->row.resize(z.n); r->coef.resize(z.n + 1);
            r->inv.resize(size_t(order) * order); r->wc.resize(2 * (z.n + 1)); r->remaining.resize(z.n);
            r->candidates.resize(CANDIDATE_COUNT); r->sel.resize(z.n);
            r->panel.resize(size_t(z.dim) * (order - 1)); r->panel_norms.resize(order - 1);
        }
        auto work = [&](Run& r) {
            return SampledWork{order, r.sq.data(), r.cand.data(), r.remaining.data(), r.candidates.data(),
                               r.row.data(), r.coef.data(), r.inv.data(), r.wc.data(), r.sel.data(),
                               r.panel.data(), r.panel_norms.data()};
        };
        a.n_sel = sampled_fit(d.X.data(), z.dim, z.n, d.y.data(), 1.5, 10.0, 1e-4, work(a), &a.rng);
        b.n_sel = plain_sampled_fit(d.X.data(), z.dim, z.n, d.y.data(), 1.5, 10.0, 1e-4, work(b), &b.rng);
        const std::string where = "dim " + std::to_string(z.dim) + " n " + std::to_string(z.n);
        EXPECT_EQ(a.n_sel, b.n_sel) << where;
        EXPECT_TRUE(same_bits(a.coef, b.coef)) << where;
        EXPECT_TRUE(same_bits(a.sel, b.sel)) << where;
        EXPECT_TRUE(same_bits(a.cand, b.cand)) << where;
        EXPECT_TRUE(same_bits(a.inv, transposed(b.inv, order))) << where;
        if (!z.spoil && z.n > 1000) {
            EXPECT_GT(a.n_sel, 256) << where;  // past the first block of kernel values
        }
        EXPECT_EQ(a.rng.state, b.rng.state) << where;
    }
}

TEST(FastPaths, PredictorMatchesThePlainLoops)
{
    const double gammas[] = {0.0, 0.7, 50.0};
    for (int dim : {0, 1, 3, 10}) {
        for (int n_new : {0, 1, 3, 4, 5, 9, 31}) {
            for (int n_sv : {0, 1, 6, 17}) {
                std::vector<double> Z = random_values(size_t(dim) * n_new, dim + n_new);
                std::vector<double> SV = random_values(size_t(dim) * n_sv, 5 + n_sv);
                std::vector<double> alpha = random_values(n_sv, 9);
                if (dim > 0 && n_new > 4 && n_sv > 2) {
                    Z[dim] = NaN;
                    Z[2 * dim] = Inf;
                    SV[dim] = -Inf;
                    alpha[1] = Inf;
                }
                for (double gamma : gammas) {
                    std::vector<double> a(n_new), b(n_new);
                    predict_decision(Z.data(), n_new, SV.data(), n_sv, dim, gamma, alpha.data(), 0.25, a.data());
                    plain_predict_decision(Z.data(), n_new, SV.data(), n_sv, dim, gamma, alpha.data(), 0.25, b.data());
                    EXPECT_TRUE(same_bits(a, b)) << dim << " " << n_new << " " << n_sv << " " << gamma;
                }
            }
        }
    }
}

}  // namespace
