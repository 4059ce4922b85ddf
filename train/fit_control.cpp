#include "fit_control.h"

#include <limits>

const char* stop_reason_name(StopReason reason)
{
    switch (reason) {
    case StopReason::tol: return "tol";
    case StopReason::max_sv: return "max_sv";
    case StopReason::capacity: return "capacity";
    case StopReason::all_selected: return "all selected";
    case StopReason::repeat: return "repeat";
    case StopReason::interrupted: return "interrupted";
    }
    return "";
}

FitControl plain_control(const Storage& storage)
{
    return {std::numeric_limits<int32_t>::max(), 1, {nullptr, nullptr}, {nullptr, nullptr}, storage, {nullptr, 0, nullptr}};
}

FitCurves fit_curves(size_t rows, int32_t outputs, bool validating, const Storage& storage)
{
    return {static_cast<int32_t>(rows), uninitialised<double>(storage, rows),
            validating ? uninitialised<double>(storage, rows * outputs) : nullptr,
            validating ? uninitialised<double>(storage, rows) : nullptr};
}
