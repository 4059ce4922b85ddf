/*
 * Turns case files and raw binary files into checked inputs for the benchmarks, counts the memory
 * traffic of a fit, and performs reads of the same volume as its floor. inverse_block_passes comes
 * first: its result, indexed by block order, feeds both greedy_traffic, which counts bytes, and
 * greedy_floor_part, which does the reading, so both must get the same vector for a rate to be
 * right. greedy_floor_part cuts each pass with pass_slice and sums the slice with read_pass.
 * ReplayStorage stands apart and hands out recorded blocks in request order, with next_ as the
 * position in that record.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "bordered.h"
#include "lanes.h"
#include "multiversion.h"

std::vector<FitCase> parse_cases(std::istream& in, const std::string& directory)
{
    std::vector<FitCase> cases;
    std::string line;
    for (int line_number = 1; std::getline(in, line); ++line_number) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream fields(line);
        FitCase c;
        std::string extra;
        // Ten extractions must succeed and an eleventh must find nothing. Blanks, including the
        // carriage return of a CRLF line, are skipped by >>, so they do not count as an extra
        // field.
        if (!(fields >> c.kind >> c.name >> c.n_samples >> c.dim >> c.gamma >> c.cost >> c.tol >>
              c.expected_selections >> c.samples_file >> c.targets_file) ||
            (fields >> extra))
            throw std::runtime_error("case line " + std::to_string(line_number) +
                                     ": expected 10 fields: " + line);
        if (c.kind != "greedy" && c.kind != "greedy_small" && c.kind != "sampled")
            throw std::runtime_error("case line " + std::to_string(line_number) +
                                     ": unknown kind " + c.kind);
        if (c.n_samples < 1 || c.dim < 1 || c.expected_selections < 0 ||
            c.expected_selections > c.n_samples)
            throw std::runtime_error("case line " + std::to_string(line_number) +
                                     ": counts out of range: " + line);
        for (std::string* file : {&c.samples_file, &c.targets_file})
            if (!file->empty() && (*file)[0] != '/')
                *file = directory + "/" + *file;
        cases.push_back(c);
    }
    return cases;
}

std::vector<double> read_doubles(const std::string& path, size_t count)
{
    // Opened at the end, so that tellg gives the size and a mismatch is reported before the vector
    // is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size != static_cast<std::streamoff>(count * sizeof(double)))
        throw std::runtime_error(path + " holds " + std::to_string(size) + " bytes, not " +
                                 std::to_string(count * sizeof(double)));
    std::vector<double> values(count);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(size));
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return values;
}

std::vector<int32_t> inverse_block_passes(int32_t n_sel, int32_t threads, uint64_t cache_bytes)
{
    // Selection k is addition k - 1, over the block of order k.  The first finds nothing
    // pending; every addition leaves one update more, and the pass that finds the
    // limit's count of them writes the block back and leaves only its own.
    std::vector<int32_t> passes(static_cast<size_t>(std::max(n_sel, 0)) + 1, 0);
    int32_t pending = 0;
    for (int32_t k = 2; k <= n_sel; ++k) {
        // The limit is asked for anew at each order, since it may change as the block grows. With
        // a limit of 4 throughout, pending is 0, 1, 2, 3, 4 at k = 2 .. 6, so order 6 takes two
        // passes and leaves 1 pending; the next write-back is at order 10.
        const bool writes_back = pending >= bordered_pending_limit(threads, k, cache_bytes);
        passes[k] = writes_back ? 2 : 1;
        pending = writes_back ? 1 : pending + 1;
    }
    return passes;
}

GreedyTraffic greedy_traffic(int64_t n_samples, int32_t dim, int32_t n_sel, const std::vector<int32_t>& passes)
{
    const double k = n_sel;
    const double sample_values = static_cast<double>(n_samples) * dim * k;
    // sum over k = 1 .. n_sel of n_samples * k
    const double cache_values = static_cast<double>(n_samples) * k * (k + 1) / 2;
    double inverse_values = 0.0;
    for (int32_t j = 2; j <= n_sel; ++j)
        inverse_values += static_cast<double>(passes[j]) * j * j;
    return {sample_values * sizeof(double), cache_values * sizeof(double), inverse_values * sizeof(double)};
}

// The pass reads STREAMS equal parts of its run side by side: one stream alone leaves
// a core's memory parallelism unused, and the fits read several at once (the refresh
// four groups of columns), so a single stream would be no floor for them.
constexpr size_t STREAMS = 8;

MULTIVERSION
double read_pass(const double* v, size_t count)
{
    // Rounded down to whole groups of 4 lanes. For count 65 each stream reads 8 values and the
    // tail loop reads the last one; for count 31 part is 0 and the tail loop reads everything.
    const size_t part = count / STREAMS / 4 * 4;
    lanes4 s[STREAMS] = {};
    for (size_t i = 0; i < part; i += 4)
        for (size_t j = 0; j < STREAMS; ++j)
            s[j] = s[j] + load_lanes(v + j * part + i);
    double sum = 0.0;
    for (size_t j = 0; j < STREAMS; ++j)
        sum += (s[j][0] + s[j][1]) + (s[j][2] + s[j][3]);
    for (size_t i = STREAMS * part; i < count; ++i)
        sum += v[i];
    return sum;
}

PassSlice pass_slice(size_t count, int32_t part, int32_t parts)
{
    // Multiplies before dividing, so that shares stay even. For 100 values in 3 parts the starts
    // are 0, 32 (from 33) and 64 (from 66), and the last part runs to 100; without the p == parts
    // case, the 4 values after 96 would be lost.
    const auto start = [&](int32_t p) { return p == parts ? count : count * p / parts / 8 * 8; };
    return {start(part), start(part + 1)};
}

double greedy_floor_part(const FloorBuffers& buffers, int64_t n_samples, int32_t dim, int32_t n_sel,
                         const int32_t* passes, int32_t part, int32_t parts)
{
    const auto read_slice = [&](const double* v, size_t count) {
        const PassSlice s = pass_slice(count, part, parts);
        return read_pass(v + s.first, s.end - s.first);
    };
    double sum = 0.0;
    // passes is indexed by k itself and so needs n_sel + 1 entries. With n_samples 0 the first two
    // slices are empty and only the inverse is read.
    for (int32_t k = 1; k <= n_sel; ++k) {
        sum += read_slice(buffers.samples, static_cast<size_t>(n_samples) * dim);
        sum += read_slice(buffers.cache, static_cast<size_t>(n_samples) * k);
        for (int32_t pass = 0; pass < passes[k]; ++pass)  // the block of order k
            sum += read_slice(buffers.inverse, static_cast<size_t>(k) * k);
    }
    return sum;
}

double sampled_kernel_values(int64_t n_samples, int32_t n_sel, int32_t candidates)
{
    double values = 0.0;
    for (int32_t j = 0; j < n_sel; ++j) {
        values += 1.0 + j;
        // After selection j, j + 1 samples are used up, so the last possible selection draws no
        // candidates.
        if (n_samples > j + 1)
            values += static_cast<double>(candidates) * (j + 1);
    }
    return values;
}

ReplayStorage::~ReplayStorage()
{
    for (const Block& b : blocks_)
        std::free(b.p);
}

size_t ReplayStorage::bytes() const
{
    size_t total = 0;
    for (const Block& b : blocks_)
        total += b.bytes;
    return total;
}

void* ReplayStorage::request(size_t bytes, bool zero)
{
    // A block is reused only at the same position and with the same byte count. The zero flag is
    // not part of the match, so a block may serve either kind of request.
    if (next_ < blocks_.size() && blocks_[next_].bytes == bytes) {
        void* p = blocks_[next_++].p;
        if (zero)
            std::memset(p, 0, bytes);
        return p;
    }
    // Pointers handed out earlier for these blocks dangle from here on.
    for (size_t i = next_; i < blocks_.size(); ++i)
        std::free(blocks_[i].p);
    // Dropping the freed entries before allocating matters: if the allocation throws, the
    // destructor would otherwise free them a second time.
    blocks_.resize(next_);
    // Line-aligned, as the host's large blocks are, and written once so that no page
    // is mapped during a timed fit.
    const size_t rounded = (std::max<size_t>(bytes, 1) + 63) / 64 * 64;
    // aligned_alloc wants a size that is a multiple of the alignment: 40 bytes become 64, 800
    // become 832, and a request for 0 still gets a block of 64.
    void* p = std::aligned_alloc(64, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset(p, 0, rounded);
    // Records the requested size, not the rounded one, because that is what a replayed request is
    // compared with.
    blocks_.push_back({p, bytes});
    ++next_;
    return p;
}

// self is the ReplayStorage whose storage() made the callbacks, so that object must stay alive and
// in place while its Storage is in use.
void* ReplayStorage::uninitialised_block(void* self, size_t count, size_t size)
{
    return static_cast<ReplayStorage*>(self)->request(count * size, false);
}

void* ReplayStorage::zeroed_block(void* self, size_t count, size_t size)
{
    return static_cast<ReplayStorage*>(self)->request(count * size, true);
}
