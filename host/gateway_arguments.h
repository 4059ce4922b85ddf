// The arguments of the gateways, read and checked: the counts of arguments and results,
// matrices, scalars, the options struct and OPTS.batch.  Every check runs before
// anything is allocated and fails through raise_error (gateway_errors.h).  Every array
// read, option fields and batch fields included, must have two dimensions: hosts pass
// N-d arrays whose trailing dimensions mxGetN would fold into the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch.h"
#include "fit_control.h"
#include "mex.h"

// The opt-in options of the commands; each command accepts those of its table.
enum class Option { threads, max_sv, verbose, seed, validation, patience, score, batch, confirm_tol, weights, regrow };

// What a gateway's messages name: the command, how it is called, and the table of the
// options it accepts, in the order its messages list them.
struct Command {
    template <size_t N>
    constexpr Command(const char* name, const char* usage, const Option (&options)[N])
        : name(name), usage(usage), options(options), option_count(N)
    {
    }
    bool accepts(Option option) const;

    const char* name;
    const char* usage;
    const Option* options;
    size_t option_count;
};

// A real, full double matrix whose row and column counts fit signed 32 bits.
struct RealMatrix {
    const double* data;
    int32_t rows;
    int32_t cols;
};

struct Options {
    bool given = false;  // a struct was passed, so the extended forms are allowed
    int32_t threads = 1;
    int32_t max_sv = INT32_MAX;
    bool verbose = false;
    bool seeded = false;
    uint32_t seed = 0;
    RealMatrix validation_X = {nullptr, 0, 0};
    RealMatrix validation_Y = {nullptr, 0, 0};  // rows: held-out samples, columns: outputs
    int32_t patience = 0;  // 0: off
    ValidationScore score = ValidationScore::mse;
    const mxArray* batch = nullptr;  // the struct array of OPTS.batch, read with the other inputs
    bool confirm_tol = false;  // a stop by tol confirmed over every sample (FitControl)
    RealMatrix weights = {nullptr, 0, 0};  // one per column of X, checked against X by the trainer's reader
    std::vector<int32_t> regrow;  // 0-based columns of X, distinct, read with the other inputs
    const mxArray* regrow_array = nullptr;  // OPTS.regrow as given
};

// Values of `count` columns, one per output, output k's at data[k * stride].
struct Columns {
    const double* data;
    int32_t stride;
    int32_t count;
};

// The inputs of a trainer, (X, y, unused, gamma, cost, tol[, opts]), checked.  y holds
// at least n targets; with an options struct it may also be an n x K matrix, one
// column per output.
struct TrainerInputs {
    RealMatrix X;
    Columns y;
    double gamma;
    double cost;
    double tol;
    Options options;
    std::vector<BatchFit> batch;  // with OPTS.batch: its fits, checked; then one result
};
TrainerInputs read_trainer_inputs(const Command& command, int nlhs, int nrhs, const mxArray* prhs[]);

// The inputs of the predictor, (Z, SV, unused, unused, gamma, alpha, bias[, opts]).
struct PredictorInputs {
    RealMatrix Z;
    RealMatrix SV;
    double gamma;
    Columns alpha;  // count outputs, n_sv weights each
    const double* bias;  // one per output, the elements of BIAS; null for a single output:
    double bias_value;  // then BIAS as a scalar
    Options options;
};
PredictorInputs read_predictor_inputs(const Command& command, int nlhs, int nrhs, const mxArray* prhs[]);

// True for a call of `count` arguments whose first is the char row `word`:
// COMMAND('limits') and COMMAND('memory', SIZES), which no call of the commands' other
// forms can be (those take six or more arguments, the first a double matrix).
bool names_call(int nrhs, const mxArray* prhs[], const char* word, int count);

// The sizes of COMMAND('memory', SIZES) (the second argument), the fit, batch or
// prediction whose memory the caller asks about: the whole numbers of the struct SIZES, each field absent for its
// default.  A trainer's SIZES holds samples and dim, and may hold outputs, validation
// (held-out samples), max_sv, threads, weights (1 when the call gives OPTS.weights) or
// batch (OPTS.batch as a call of these sizes gets it); the predictor's holds samples
// (new samples) and may hold outputs and threads.
struct MemorySizes {
    int32_t samples = 0;
    int32_t dim = 0;
    int32_t outputs = 1;
    int32_t validation = 0;
    int32_t max_sv = INT32_MAX;
    int32_t threads = 1;
    int32_t weights = 0;  // 1: the call gives OPTS.weights, which a batch's fits copy
    bool batched = false;
    std::vector<BatchFit> batch;
};
MemorySizes read_memory_sizes(const Command& command, int nlhs, const mxArray* sizes);
