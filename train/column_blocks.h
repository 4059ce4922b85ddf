// Columns of kernel values, one per selection, held in blocks of COLUMN_BLOCK columns
// that are requested as the selections reach them: storage follows the fit, and no
// column moves when another block is added.
//
// Within a block the columns lie in groups of COLUMN_GROUP = 4, and a group quad by
// quad of rows: the values of rows 4q .. 4q + 3 in the group's four columns are 16
// consecutive doubles, column by column.  A pass that sums four columns at a time over
// a run of rows then reads each group as one stream, however short the run:
//
//   block 0 = columns 0 .. 63, block 1 = columns 64 .. 127, ...  each its own allocation
//   block:  [ group 0: columns 0-3 ][ group 1: columns 4-7 ] ... [ group 15: columns 60-63 ]
//   group:  [ quad 0 ][ quad 1 ] ... [ quad quad_rows(rows) / 4 - 1 ]
//   quad q: [ col 0: rows 4q..4q+3 | col 1: rows 4q..4q+3 | col 2: ... | col 3: ... ]
//
// Value (row, j) is block j / 64, group j % 64 / 4, quad row / 4, at j % 4 * 4 + row % 4.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "fit_control.h"

constexpr int32_t COLUMN_BLOCK = 64;
constexpr int32_t COLUMN_GROUP = 4;
static_assert(COLUMN_BLOCK % COLUMN_GROUP == 0, "a group never spans two blocks");

struct ColumnBlocks {
    double** blocks;  // one entry per block of COLUMN_BLOCK columns
    int32_t rows;
};

// Entries of the block table for at most `columns` columns.
inline size_t column_block_count(int32_t columns)
{
    return static_cast<size_t>(columns + COLUMN_BLOCK - 1) / COLUMN_BLOCK;
}

// The rows of a block rounded up to whole quads.
inline int32_t quad_rows(int32_t rows)
{
    return (rows + 3) / 4 * 4;
}

inline size_t column_block_doubles(int32_t rows)
{
    return static_cast<size_t>(COLUMN_BLOCK) * quad_rows(rows);
}

// The group of columns j - j % 4 .. j - j % 4 + 3, from row `first` (a multiple of 4) on.
inline double* group_from(const ColumnBlocks& c, int32_t j, int32_t first)
{
    assert(j >= 0 && first >= 0 && first % 4 == 0 && first <= quad_rows(c.rows));
    assert(c.blocks[j / COLUMN_BLOCK] != nullptr);
    return c.blocks[j / COLUMN_BLOCK] + static_cast<ptrdiff_t>(j % COLUMN_BLOCK / 4 * 4) * quad_rows(c.rows) +
           static_cast<ptrdiff_t>(first) * 4;
}

inline double& value_at(const ColumnBlocks& c, int32_t row, int32_t j)
{
    assert(row >= 0 && row < c.rows);
    return group_from(c, j, row / 4 * 4)[j % 4 * 4 + row % 4];
}

// Requests column j's block (uninitialised) when j is the block's first column.
inline void new_column(const ColumnBlocks& c, int32_t j, const Storage& storage)
{
    if (j % COLUMN_BLOCK == 0)
        c.blocks[j / COLUMN_BLOCK] = uninitialised<double>(storage, column_block_doubles(c.rows));
}

// Rows first .. first + count - 1 (first a multiple of 4) of column j from values[0 ..].
void store_column(const ColumnBlocks& c, int32_t j, int32_t first, int32_t count, const double* values);

// Rows first .. end - 1 (first a multiple of 4, and of what form requires) of column j
// as form(first, count, values) forms them: a chunk at a time into values on the stack,
// then into the layout.
template <typename Form>
void form_column(const ColumnBlocks& c, int32_t j, int32_t first, int32_t end, const Form& form)
{
    constexpr int32_t CHUNK = 256;
    static_assert(CHUNK % 8 == 0, "every chunk starts on a sample strip and a quad");
    assert(first % 4 == 0 && end <= c.rows);
    double values[CHUNK];
    for (; first < end; first += CHUNK) {
        const int32_t count = std::min(CHUNK, end - first);
        form(first, count, values);
        store_column(c, j, first, count, values);
    }
}

// For every output k and rows i = first .. first + count - 1 (first a multiple of 4):
//   s[i] = (..((s[i] + C[i][0] w[0]) + C[i][1] w[1]) ..) + C[i][n_cols - 1] w[n_cols - 1],
// with s = sums + k * sum_stride, w = weights + k * weight_stride and C[i][j] row i of
// column j: every sum in column order, each group of columns read once for all outputs.
void add_weighted_columns(const ColumnBlocks& c, int32_t first, int32_t count, int32_t n_cols,
                          const double* weights, ptrdiff_t weight_stride, int32_t outputs, double* sums,
                          ptrdiff_t sum_stride);
