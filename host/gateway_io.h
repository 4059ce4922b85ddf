// The thin layer between a gateway and the host's arrays: argument checks, working
// storage and results.  Every check runs before anything is allocated and fails with
// a host error whose identifier is "<command>:<what>" and whose message names the
// argument and what it must be.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mex.h"

[[noreturn]] void raise_error(const char* command, const char* what, const char* format, ...);

// Fails unless at least `needed` arguments were given; usage shows the call.
void require_inputs(const char* command, int nrhs, int needed, const char* usage);

// A real, full double matrix whose row and column counts fit signed 32 bits.
struct RealMatrix {
    const double* data;
    int32_t rows;
    int32_t cols;
};
RealMatrix read_real_matrix(const char* command, const mxArray* array, const char* what,
                            const char* name);

// A real, full double array with at least min_count elements.
const double* read_real_values(const char* command, const mxArray* array, const char* what,
                               const char* name, int32_t min_count, const char* counted);

// A real numeric scalar (one element of any numeric class), as a double.
double read_real_scalar(const char* command, const mxArray* array, const char* what,
                        const char* name);

// The six inputs of a trainer, (X, y, unused, gamma, cost, tol), checked.
struct TrainerInputs {
    RealMatrix X;
    const double* y;
    double gamma;
    double cost;
    double tol;
};
TrainerInputs read_trainer_inputs(const char* command, const char* usage, int nrhs,
                                  const mxArray* prhs[]);

// Zero-filled working storage of the command, released by the host when it returns.
template <typename T>
T* zeroed(size_t count)
{
    return static_cast<T*>(mxCalloc(count == 0 ? 1 : count, sizeof(T)));
}

// Number of result slots to fill: as many as asked for, at least one, at most produced.
int result_slots(int nlhs, int produced);

// Creates a rows x 1 real result in plhs[slot] and returns its elements.
double* create_result_column(mxArray* plhs[], int slot, int32_t rows);

// Writes the trained model alpha, sv_index (1-based), n_sv and bias into the first
// result_slots(nlhs, 4) slots; coef holds the bias and then the weights of selected.
void store_model(int nlhs, mxArray* plhs[], const double* coef, const int32_t* selected,
                 int32_t n_sel);
