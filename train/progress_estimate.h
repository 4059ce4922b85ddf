// How far a running fit is from its limit (selection_limit): the time it still needs
// to reach it, estimated from the times its selections took.
#pragma once

#include <cstdint>

#include "fit_control.h"

// Marks of how many selections a fit had made at which time, spread over the whole
// fit: a mark at least `spacing` seconds after the one before; when all MARK_COUNT are
// taken, every other mark is dropped and the spacing doubles.
constexpr int32_t MARK_COUNT = 32;
struct SelectionTimes {
    int32_t count;
    double spacing;
    int32_t n_sel[MARK_COUNT];
    double seconds[MARK_COUNT];
};

SelectionTimes selection_times(double first_spacing);
void note_selections(SelectionTimes* times, int32_t n_sel, double seconds);

// The seconds that selections n_sel + 1 .. limit will take, or a negative value while
// the marks cannot tell it: fewer than three, no time between them, or an estimate whose
// standard deviation exceeds a tenth of it.
//
// A selection with k samples in the basis costs about a + b*k + c*k^2 seconds (the
// kernel values against the basis grow with k, the pass over the inverse with k^2).
// a, b, c >= 0 are fitted by least squares to the mean cost per selection between
// consecutive marks, which are spread evenly in time and so follow the recent
// selections most closely, and the model is summed over k = n_sel .. limit - 1.
double seconds_to_limit(const SelectionTimes& times, int32_t n_sel, int32_t limit);
