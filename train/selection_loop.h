// The selection loop that both trainers run, with the two steps in which they differ
// given as hooks: the search for the next sample, and the sample's border values.
//
//   for each selection to regrow: pass over the model so far without searching it,
//                                  then grow the bordered solution by that selection
//   search the model so far
//   until a stop test ends it:
//     border values of the sample found  (kernel values against the earlier selections)
//     grow the bordered solution by it
//     search the grown model; record its largest residual, its validation score, progress
//
// A job that the host's stop request ends leaves its results unfinished, and every later
// job runs no piece: after a stopped job the fit's state is garbage, so nothing but the
// stop test may run, which then ends the fit as interrupted.  The loop checks after
// every step that runs jobs; a hook that does serial work after its own jobs checks too.
#pragma once

#include <cstdint>

#include "bordered.h"
#include "fit_control.h"
#include "validation.h"

// What a search found: the largest absolute residual over the samples it looks at and
// every output, and the sample that has it.
struct SearchResult {
    double m;  // 0 when no sample is left to search
    int32_t sample;
    bool repeat;  // the sample is already selected: selection stops, the system would be singular
};

struct SelectionHooks {
    void* trainer;  // passed to both hooks
    // The search of the model of solver.n_sel selections: once before the first
    // selection, then after every one, so it can also note the newest selection.
    SearchResult (*search)(void* trainer, const BorderedSolver& solver, Workers& workers);
    // The kernel values of `sample` against the solver.n_sel earlier selections, in order
    // of selection, and in *delta its own kernel value plus 0.5 / cost.
    const double* (*border)(void* trainer, int32_t sample, const BorderedSolver& solver, Workers& workers,
                            double* delta);
    // With control.confirm_tol, at a stop by tol: the largest absolute residual over
    // every sample not selected and the sample that has it, which the next selection
    // takes where it is not below tol.  Null: the search already looks at every sample.
    SearchResult (*confirm)(void* trainer, const BorderedSolver& solver, Workers& workers);
    // In place of the search of a model whose next selection is regrown: all that the
    // search does besides searching (noting the newest selection, the sampled
    // trainer's draw), so that the state is the one the search would leave.
    void (*pass)(void* trainer, const BorderedSolver& solver, Workers& workers);
};

// The areas of a trainer's work that the loop uses itself.
struct SelectionAreas {
    int32_t capacity;  // the trainer's, which the stop tests hold the fit to
    double* inverse;
    int32_t inverse_order;  // beyond the limit's selections; also each output's stride in coef
    int32_t inverse_stride;
    double* coef;  // zero-filled
    int32_t* selected;
    double* selected_targets;
    double* w_columns;
    FitCurves curves;
    ValidationWork validation;
};

// Selects on the workers until a stop test ends the fit (see stop_before_selection, and
// the search's repeat), recording max_residual, the validation curves and the progress.
// A stop by tol under control.confirm_tol is first confirmed over every sample (the
// confirm hook); max_residual then records the confirmed residual in place of the
// search's.
FitOutcome selection_loop(const FitProblem& problem, const FitControl& control, const SelectionAreas& areas,
                          Workers& workers, const SelectionHooks& hooks);

// A border from the panel of the selected samples (panel layout, with their squared
// norms): the kernel values of x, of squared norm x_norm, against the first `count`,
// into out[0 ..], a block of selected samples per piece.
void border_from_panel(const FitProblem& problem, const double* panel, const double* panel_norms, int32_t count,
                       const double* x, const double* x_norm, Workers& workers, double* out);
