// The thin layer between a gateway and the host's arrays: argument checks, options,
// results.  Every check runs before anything is allocated and fails with a host error
// whose identifier is "<command>:<what>" and whose message names the argument, what it
// must be and what was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"
#include "fit_control.h"
#include "mex.h"

[[noreturn]] void raise_error(const char* command, const char* what, const char* format, ...);

// A warning through the host, identifier "<command>:<what>"; the user can turn it off
// with the host's `warning off <command>:<what>`.
void warn(const char* command, const char* what, const char* format, ...);

// What an argument is, as messages show it: "a 3x4 single array", "a 1x1 struct".
std::string described(const mxArray* array);

// Fails unless between least and most arguments were given and at most most_results
// results asked for; usage shows the call.
void check_counts(const char* command, const char* usage, int nlhs, int most_results, int nrhs,
                  int least, int most);

// A real, full double matrix whose row and column counts fit signed 32 bits.
struct RealMatrix {
    const double* data;
    int32_t rows;
    int32_t cols;
};
RealMatrix read_real_matrix(const char* command, const mxArray* array, const char* what,
                            const char* name);

// A real numeric scalar (one element of any numeric class), as a double.
double read_real_scalar(const char* command, const mxArray* array, const char* what,
                        const char* name);

// The opt-in options of the commands, each accepted only by the commands that list it.
enum class Option { threads, max_sv, verbose, seed, validation, patience, score, batch };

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
TrainerInputs read_trainer_inputs(const char* command, const char* usage, const Option* accepted,
                                  int accepted_count, int nlhs, int nrhs, const mxArray* prhs[]);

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
PredictorInputs read_predictor_inputs(const char* command, const char* usage, int nlhs, int nrhs,
                                      const mxArray* prhs[]);

// Number of result slots to fill: as many as asked for, at least one.
int result_slots(int nlhs);

// The results of a fit as host arrays: alpha (n_sel x outputs; output k's bias and
// weights at coef + k * coef_stride), sv_index (1-based; selection j is column
// columns[selected[j]], or selected[j] without columns), bias (1 x outputs) and the info
// struct.
mxArray* alpha_array(const double* coef, int32_t coef_stride, int32_t outputs, int32_t n_sel);
mxArray* sv_index_array(const int32_t* selected, int32_t n_sel, const int32_t* columns);
mxArray* bias_array(const double* coef, int32_t coef_stride, int32_t outputs);
mxArray* info_struct(const FitCurves& curves, int32_t n_sel, int32_t outputs, StopReason stop, double seconds);

// Writes the trained model alpha (n_sel x outputs), sv_index (1-based), n_sv and bias
// (1 x outputs) into the first slots asked for; output k's bias and weights are at
// coef + k * coef_stride.
void store_model(int nlhs, mxArray* plhs[], const double* coef, int32_t coef_stride,
                 int32_t outputs, const int32_t* selected, int32_t n_sel);

// Writes the info struct of a fit into slot 4 when it was asked for.
void store_info(int nlhs, mxArray* plhs[], const FitCurves& curves, int32_t n_sel,
                int32_t outputs, StopReason stop, double seconds);
