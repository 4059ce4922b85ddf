// What the benchmarks share: the fit cases named in a case file, and the traffic of
// a greedy fit with the read pass that times it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "fit_control.h"

// One line of a case file, fields separated by blanks:
//   kind name n_samples dim gamma cost tol expected_selections samples_file targets_file
// kind is greedy (a fit and its floor), greedy_small (a fit timed with its storage,
// as a host call allocates it) or sampled.  The files hold dim * n_samples and
// n_samples doubles in the machine's byte order; relative names are taken from
// the case file's directory.  Blank lines and lines starting with # are skipped.
struct FitCase {
    std::string kind;
    std::string name;
    int32_t n_samples;
    int32_t dim;
    double gamma;
    double cost;
    double tol;
    int32_t expected_selections;
    std::string samples_file;
    std::string targets_file;
};

// The cases of a case file; throws std::runtime_error naming the line at fault.
std::vector<FitCase> parse_cases(std::istream& in, const std::string& directory);

// Exactly count doubles from path; throws std::runtime_error otherwise.
std::vector<double> read_doubles(const std::string& path, size_t count);

// Passes over the inverse's leading block of order k when selection k (k >= 2) joins
// k - 1 earlier ones, for k = 0 .. n_sel (0 below 2), in a fit on `threads` threads:
// bordered_add reads every element once, applies the updates still pending to it and
// uses it for w = H a (one pass), and writes the block back (a second pass) when
// bordered_pending_limit(threads, k, cache_bytes) updates are pending before the
// addition.
std::vector<int32_t> inverse_block_passes(int32_t n_sel, int32_t threads, uint64_t cache_bytes);

// Bytes that a greedy fit over n_samples samples of dimension dim must read up to and
// including its n_sel-th selection: the kernel column of selection k reads every
// sample (n_samples * dim values), the residual refresh reads the n_samples * k cached
// values of the first k columns after selection k, and the inverse's growth passes
// passes[k] times over the k^2 values of its leading block when selection k joins
// k - 1 earlier ones (inverse_block_passes).  Each pass, read or write, counts its
// bytes once.
struct GreedyTraffic {
    double sample_bytes;
    double cache_bytes;
    double inverse_bytes;
};
GreedyTraffic greedy_traffic(int64_t n_samples, int32_t dim, int32_t n_sel, const std::vector<int32_t>& passes);

// Sum of v[0 .. count - 1] in an unspecified order: a read pass as fast as one thread
// can make it (vector loads, independent sums).  Not part of any result.
double read_pass(const double* v, size_t count);

// The slice [first, end) of a pass over count doubles that part `part` of `parts`
// reads: consecutive parts, each starting on a multiple of 8 doubles (a cache line
// of a line-aligned buffer), the last ending at count, together every value once.
struct PassSlice {
    size_t first;
    size_t end;
};
PassSlice pass_slice(size_t count, int32_t part, int32_t parts);

// The buffers that the floor's read passes stand in for: the samples, the cache and
// the inverse, of n_samples * dim, n_samples * n_sel and n_sel^2 doubles.
struct FloorBuffers {
    const double* samples;
    const double* cache;
    const double* inverse;
};

// The floor of a greedy fit: the read passes of greedy_traffic(n_samples, dim, n_sel,
// passes) at the fit's sizes, so that each one works on as many bytes as the pass it
// stands for.  For selection k: one pass over samples[0 .. n_samples * dim - 1], one
// over cache[0 .. n_samples * k - 1], then passes[k] passes over
// inverse[0 .. k^2 - 1].  Part `part` of `parts` reads the
// pass_slice of every pass; the parts need no order among themselves, so parts
// threads can run them side by side with nothing to wait for.  Returns the sum of
// what the part read.
double greedy_floor_part(const FloorBuffers& buffers, int64_t n_samples, int32_t dim, int32_t n_sel,
                         const int32_t* passes, int32_t part, int32_t parts);

// Kernel values that a sampled fit forms when it makes n_sel selections among
// n_samples samples: for selection j (0-based) its own diagonal value and its j values
// against the earlier selections, then CANDIDATE_COUNT candidates against the j + 1
// selections while any sample remains.  The candidates of the first draw meet no
// selection and cost none.
double sampled_kernel_values(int64_t n_samples, int32_t n_sel, int32_t candidates);

// Storage for a fit timed many times over: every block is made (and written once, so
// that its pages are mapped) at its first request; after rewind() the same sequence of
// requests gets the same blocks back, zero-filled ones cleared again, so that timed fits
// pay neither allocation nor first touch.  A request that differs from the recorded one
// drops the recorded blocks from there on and makes new ones.
class ReplayStorage {
public:
    ReplayStorage() = default;
    ~ReplayStorage();
    ReplayStorage(const ReplayStorage&) = delete;
    ReplayStorage& operator=(const ReplayStorage&) = delete;

    Storage storage() { return {uninitialised_block, zeroed_block, this}; }
    void rewind() { next_ = 0; }
    size_t bytes() const;

private:
    struct Block {
        void* p;
        size_t bytes;
    };
    void* request(size_t bytes, bool zero);
    static void* uninitialised_block(void* self, size_t count, size_t size);
    static void* zeroed_block(void* self, size_t count, size_t size);

    std::vector<Block> blocks_;
    size_t next_ = 0;
};
