// The layouts' requirements are asserted where debug and sanitizer builds check them:
// a call that breaks one ends the process there, with the requirement named.
#include <gtest/gtest.h>

#include <vector>

#include "bordered.h"
#include "column_blocks.h"
#include "kernel.h"

namespace {

TEST(Requirements, ABrokenLayoutRequirementEndsTheCall)
{
#ifdef NDEBUG
    GTEST_SKIP() << "asserts are compiled out of this build";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const int dim = 2, n = 16;
    std::vector<double> panel(panel_doubles(n, dim), 0.0), norms(n, 0.0), out(n);
    const double query[] = {0.0, 0.0};
    const double* queries[] = {query};
    const double query_norm = 0.0;
    // Kernel values start on a sample strip.
    EXPECT_DEATH(rbf_panel_from_norms(1.0, panel.data(), norms.data(), 4, 4, queries, &query_norm, 1, dim,
                                      out.data(), 0),
                 "first % SAMPLE_STRIP == 0");
    EXPECT_DEATH(rbf_panel_direct(1.0, panel.data(), 3, 4, query, dim, out.data()), "first % SAMPLE_STRIP == 0");
    // A largest value of nothing.
    int32_t index;
    EXPECT_DEATH(argmax_abs(out.data(), 0, &index), "count >= 1");

    // The cache's columns are read from a quad of rows on, within the rows it holds.
    std::vector<double> block(column_block_doubles(n), 0.0);
    double* blocks[] = {block.data()};
    const ColumnBlocks cache{blocks, n};
    EXPECT_DEATH(group_from(cache, 0, 2), "first % 4 == 0");
    EXPECT_DEATH(value_at(cache, n, 0), "row < c.rows");

    // The bordered solver adds to a basis of at least one selection, within its capacity.
    const int capacity = 3;
    std::vector<double> inverse(inverse_doubles(capacity)), coef(capacity, 0.0), targets(capacity),
        w(w_column_doubles(capacity));
    std::vector<int32_t> selected(capacity);
    const std::vector<double> y(n, 1.0);
    BorderedSolver solver = bordered_solver(inverse.data(), capacity, inverse_stride(capacity), coef.data(),
                                            capacity, y.data(), n, 1, selected.data(), targets.data(), w.data(), 1);
    Workers workers(1, {nullptr, nullptr});
    const double border[] = {0.5, 0.5};
    EXPECT_DEATH(bordered_add(&solver, 0, border, 2.0, workers), "m >= 1");
    bordered_init(&solver, 0, 2.0);
    bordered_add(&solver, 1, border, 2.0, workers);
    EXPECT_DEATH(bordered_add(&solver, 2, border, 2.0, workers), "m \\+ 2 <= solver->capacity");
#endif
}

}  // namespace
