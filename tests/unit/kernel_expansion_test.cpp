#include "kernel_expansion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oracle.h"
#include "plain_loops.h"

namespace {

// One output's decision values on one thread.
void predict_one(const double* Z, int n_new, const double* SV, int n_sv, int dim, double gamma,
                 const double* alpha, double bias, double* decision)
{
    Workers workers(1, {nullptr, nullptr});
    predict_decision(Z, n_new, {SV, n_sv, dim, gamma, alpha, n_sv, &bias, 1}, decision, workers);
}

TEST(PredictDecision, AgreesWithADirectEvaluation)
{
    const int dim = 4, n_new = 30, n_sv = 25;
    const double gamma = 0.8, bias = 0.25;
    const std::vector<double> Z = random_values(size_t(dim) * n_new, 1);
    const std::vector<double> SV = random_values(size_t(dim) * n_sv, 2);
    const std::vector<double> alpha = random_values(n_sv, 3);
    std::vector<double> decision(n_new);
    predict_one(Z.data(), n_new, SV.data(), n_sv, dim, gamma, alpha.data(), bias, decision.data());

    std::vector<double> both = SV;
    both.insert(both.end(), Z.begin(), Z.end());
    for (int i = 0; i < n_new; ++i) {
        double f = bias;
        for (int j = 0; j < n_sv; ++j)
            f += alpha[j] * kernel_direct(both, dim, j, n_sv + i, gamma);
        EXPECT_NEAR(decision[i], f, 1e-14);
    }
}

TEST(PredictDecision, EdgeCases)
{
    const std::vector<double> Z = {0.5, -1.0, 2.0, 3.0};  // two samples of dim 2
    const std::vector<double> alpha = {0.125, -2.5, 1e-3};
    std::vector<double> decision(2, 99.0);

    // No support vectors: the bias exactly, and neither SV nor alpha is read.
    predict_one(Z.data(), 2, nullptr, 0, 2, 1.0, nullptr, -0.75, decision.data());
    EXPECT_EQ(decision, (std::vector<double>{-0.75, -0.75}));

    // dim 0 and gamma 0: every kernel value is exactly 1, summed from the bias in order.
    const double ones = ((0.5 + 0.125) + -2.5) + 1e-3;
    predict_one(Z.data(), 2, Z.data(), 3, 0, 1.0, alpha.data(), 0.5, decision.data());
    EXPECT_EQ(decision, (std::vector<double>{ones, ones}));
    const std::vector<double> SV = {1, 2, 3, 4, 5, 6};
    predict_one(Z.data(), 2, SV.data(), 3, 2, 0.0, alpha.data(), 0.5, decision.data());
    EXPECT_EQ(decision, (std::vector<double>{ones, ones}));

    // A new sample equal to a support vector gets that term exactly; a distant one adds 0.
    const std::vector<double> sv_far = {0.5, -1.0, 1e3, 1e3};
    const std::vector<double> two = {0.125, -2.5};
    predict_one(Z.data(), 1, sv_far.data(), 2, 2, 1.0, two.data(), 0.5, decision.data());
    EXPECT_EQ(decision[0], 0.5 + 0.125);
    EXPECT_EQ(rbf_direct(1.0, 1, 0, sv_far.data(), Z.data(), 2), 0.0);

    // The terms are summed from the bias on, left to right: 1e16 + 1 + 1 keeps neither
    // one, where any other grouping would keep them.
    const std::vector<double> big_first = {1e16, 1.0, 1.0, -1e16};
    predict_one(Z.data(), 2, Z.data(), 4, 0, 1.0, big_first.data(), 0.0, decision.data());
    EXPECT_EQ(decision, (std::vector<double>{0.0, 0.0}));

    // No new samples: nothing is written.
    decision = {99.0, 99.0};
    predict_one(Z.data(), 0, SV.data(), 3, 2, 1.0, alpha.data(), 0.5, decision.data());
    EXPECT_EQ(decision, (std::vector<double>{99.0, 99.0}));
}

}  // namespace
