/*
 * Decides when selection ends and sets up a fit's default control and recording arrays. The count
 * and reason that selection_limit pairs up are what stop_before_selection later tests against and
 * reports, and stop_reason_name gives the text for that reason.
 */
#include "fit_control.h"

#include <cassert>
#include <cmath>
#include <limits>

const char* stop_reason_name(StopReason reason)
{
    switch (reason) {
    case StopReason::tol: return "tol";
    case StopReason::max_sv: return "max_sv";
    case StopReason::capacity: return "capacity";
    case StopReason::all_selected: return "all selected";
    case StopReason::repeat: return "repeat";
    case StopReason::patience: return "patience";
    case StopReason::interrupted: return "interrupted";
    case StopReason::nan: return "nan";
    }
    return "";
}

SelectionLimit selection_limit(int32_t n_samples, int32_t capacity, int32_t max_sv)
{
    assert(n_samples >= 0 && capacity >= 1 && max_sv >= 0);
    SelectionLimit limit{n_samples, StopReason::all_selected};
    // Strict comparisons let the earlier reason keep a tie: 100 samples, capacity 101 and max_sv
    // 100 give count 100 with all_selected.
    if (capacity - 1 < limit.count)
        limit = {capacity - 1, StopReason::capacity};
    if (max_sv < limit.count)
        limit = {max_sv, StopReason::max_sv};
    return limit;
}

// Writes *stop only when returning true; otherwise the caller's value stays untouched. The NaN
// test must precede the tol test, whose negated comparison would also catch a NaN m and report
// tol.
bool stop_before_selection(Workers& workers, const FitControl& control, int32_t n_sel, SelectionLimit limit,
                           double m, double tol, int32_t since_best, StopReason* stop)
{
    if (workers.stop_requested())
        *stop = StopReason::interrupted;
    else if (n_sel >= limit.count)
        *stop = limit.reason;
    else if (std::isnan(m))
        *stop = StopReason::nan;
    else if (!(m >= tol))  // a NaN tol stops too
        *stop = StopReason::tol;
    else if (control.patience > 0 && since_best >= control.patience)
        *stop = StopReason::patience;
    else
        return false;
    return true;
}

FitControl plain_control(const Storage& storage)
{
    // The largest int32_t is never below another limit, so selection_limit cannot choose max_sv
    // here.
    return {std::numeric_limits<int32_t>::max(), 1, {nullptr, nullptr}, {nullptr, nullptr}, storage, {nullptr, 0, nullptr}};
}

FitCurves fit_curves(size_t rows, int32_t outputs, bool validating, const Storage& storage)
{
    // The curves start uninitialised, so each row must be written before it is read.
    return {static_cast<int32_t>(rows), uninitialised<double>(storage, rows),
            validating ? uninitialised<double>(storage, rows * outputs) : nullptr,
            validating ? uninitialised<double>(storage, rows) : nullptr};
}
