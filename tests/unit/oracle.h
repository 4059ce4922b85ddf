// Independent oracles for the tests: direct kernel values and dense solves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Uniform values in [-1, 1), reproducible from the seed.
std::vector<double> random_values(size_t count, uint64_t seed);

// exp(-gamma |x_a - x_b|^2) from coordinate differences and the library exp.
double kernel_direct(const std::vector<double>& X, int dim, int a, int b, double gamma);

// Solves the dense n x n system A x = b (row-major) by Gaussian elimination with
// partial pivoting.
std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b, int n);

// The bordered matrix [0 1'; 1 K + D] of the given samples, row-major, D diagonal with
// 0.5 / (cost w_s) for sample s (w_s = 1 when weights is empty).
std::vector<double> bordered_matrix(const std::vector<double>& X, int dim,
                                    const std::vector<int32_t>& samples, double gamma, double cost,
                                    const std::vector<double>& weights = {});

// Bias and weights that solve the bordered system of the given samples.
std::vector<double> bordered_solution(const std::vector<double>& X, int dim,
                                      const std::vector<double>& y,
                                      const std::vector<int32_t>& samples, double gamma,
                                      double cost, const std::vector<double>& weights = {});

// Largest |a_i - b_i| / max(1, |b_i|).
double max_relative_difference(const std::vector<double>& a, const std::vector<double>& b);
