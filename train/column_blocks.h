// Columns of kernel values, one per selection, held in blocks of COLUMN_BLOCK columns
// that are requested as the selections reach them: storage follows the fit, and no
// column moves when another block is added.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fit_control.h"

constexpr int32_t COLUMN_BLOCK = 64;

struct ColumnBlocks {
    double** blocks;  // one entry per block; a block holds COLUMN_BLOCK columns of `rows` values
    int32_t rows;
};

// Entries of the block table for at most `columns` columns.
inline size_t column_block_count(int32_t columns)
{
    return static_cast<size_t>(columns + COLUMN_BLOCK - 1) / COLUMN_BLOCK;
}

inline double* column_of(const ColumnBlocks& c, int32_t j)
{
    return c.blocks[j / COLUMN_BLOCK] + static_cast<ptrdiff_t>(j % COLUMN_BLOCK) * c.rows;
}

// Column j, requesting its block (uninitialised) when j is the block's first column.
inline double* new_column(const ColumnBlocks& c, int32_t j, const Storage& storage)
{
    if (j % COLUMN_BLOCK == 0)
        c.blocks[j / COLUMN_BLOCK] =
            uninitialised<double>(storage, static_cast<size_t>(COLUMN_BLOCK) * c.rows);
    return column_of(c, j);
}
