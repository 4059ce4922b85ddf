#include "host_services.h"

#include <cassert>
#include <cstdint>
#include <cstdio>

#include "gateway_errors.h"
#include "mex.h"

#if defined(TOOLBOX_HOST_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's interrupt query, the one that plug-ins commonly use there; our own host
// provides it too.
extern "C" bool utIsInterruptPending(void);
#endif

namespace {

// A request whose size does not fit size_t asks for the most, which the host refuses.
size_t bytes_of(size_t count, size_t size)
{
    return count > SIZE_MAX / size ? SIZE_MAX : (count == 0 ? 1 : count) * size;
}

#if defined(TOOLBOX_HOST_OCTAVE)
// Octave's allocator raises an error of its own, without an identifier, when it cannot
// meet a request: a request of a fit that passed the memory check at its start
// (gateway) is refused with the command's identifier instead.
template <typename Request>
void* requested(size_t bytes, const Request& request)
{
    try {
        return request();
    } catch (const octave::execution_exception&) {
    }
    raise_error(mexFunctionName(), "memory",
                "The fit could not get %.1f MB more of storage: the memory the process may have shrank after the "
                "check at the start of the call. Use a smaller max_sv or fewer threads.",
                bytes / 1e6);
}
#else
template <typename Request>
void* requested(size_t, const Request& request)
{
    return request();
}
#endif

void* host_uninitialised(void*, size_t count, size_t size)
{
    const size_t bytes = bytes_of(count, size);
    return requested(bytes, [&] { return mxMalloc(bytes); });
}

void* host_zeroed(void*, size_t count, size_t size)
{
    return requested(bytes_of(count, size), [&] { return mxCalloc(count == 0 ? 1 : count, size); });
}

}  // namespace

Storage host_storage()
{
    return {host_uninitialised, host_zeroed, nullptr};
}

StopQuery HostInterrupt::query()
{
    return {should_stop, this};
}

#if defined(TOOLBOX_HOST_OCTAVE)

// Octave notes a signal in octave_signal_caught and raises the interrupt from
// octave_quit.  It is raised here, kept, and raised again once the fit has returned,
// so that it never passes through the fit.
bool HostInterrupt::should_stop(void* self)
{
    assert(std::this_thread::get_id() == static_cast<HostInterrupt*>(self)->host_thread_);
    if (!octave_signal_caught)
        return false;
    try {
        octave_quit();
    } catch (...) {
        static_cast<HostInterrupt*>(self)->raised_ = std::current_exception();
        return true;
    }
    return false;
}

void HostInterrupt::end_if_interrupted(const char*)
{
    if (raised_)
        std::rethrow_exception(raised_);
}

#else

bool HostInterrupt::should_stop([[maybe_unused]] void* self)
{
    assert(std::this_thread::get_id() == static_cast<HostInterrupt*>(self)->host_thread_);
    return utIsInterruptPending();
}

// The interrupt stays pending for the host, which stops the code that called the command.
void HostInterrupt::end_if_interrupted(const char* command)
{
    raise_error(command, "interrupted", "Interrupted; no model was returned.");
}

#endif

ProgressPrinter::ProgressPrinter(const char* command)
    : command_(command), limit_{0, StopReason::all_selected}, tol_(0), times_(selection_times(0.1)),
      start_(std::chrono::steady_clock::now()), last_line_(start_)
{
}

ProgressSink ProgressPrinter::sink(bool verbose, SelectionLimit limit, double tol)
{
    limit_ = limit;
    tol_ = tol;
    return {verbose ? report : nullptr, this};
}

double ProgressPrinter::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

namespace {

const char* limit_name(StopReason reason)
{
    return reason == StopReason::all_selected ? "all samples" : stop_reason_name(reason);
}

// A duration to read at a glance: seconds, minutes or hours.
void format_duration(double seconds, char* text, size_t size)
{
    if (seconds < 99.5)
        snprintf(text, size, "%.*f s", seconds < 9.95 ? 1 : 0, seconds);
    else if (seconds < 5970)
        snprintf(text, size, "%.1f min", seconds / 60);
    else
        snprintf(text, size, "%.1f h", seconds / 3600);
}

}  // namespace

// For example
//   sampled_train: 6227/9999 selected (capacity), residual 1.467 (tol 0.01), 47.3 s, ~38 s to 9999
//   sampled_train: 9999/9999 selected (capacity), residual 0.8127 (tol 0.01), 85.2 s; stopped: capacity
void ProgressPrinter::report(void* self, int32_t n_sel, double max_residual, const StopReason* stop)
{
    ProgressPrinter& p = *static_cast<ProgressPrinter*>(self);
    assert(std::this_thread::get_id() == p.host_thread_);
    assert(n_sel >= 0 && n_sel <= p.limit_.count);
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - p.start_).count();
    note_selections(&p.times_, n_sel, seconds);
    if (stop == nullptr && now - p.last_line_ < std::chrono::seconds(1))
        return;
    p.last_line_ = now;
    char ending[64] = "";
    if (stop != nullptr) {
        snprintf(ending, sizeof ending, "; stopped: %s", stop_reason_name(*stop));
    } else {
        const double left = seconds_to_limit(p.times_, n_sel, p.limit_.count);
        if (left >= 0) {
            char duration[32];
            format_duration(left, duration, sizeof duration);
            snprintf(ending, sizeof ending, ", ~%s to %d", duration, p.limit_.count);
        }
    }
    mexPrintf("%s: %d/%d selected (%s), residual %.4g (tol %.4g), %.1f s%s\n", p.command_, n_sel,
              p.limit_.count, limit_name(p.limit_.reason), max_residual, p.tol_, seconds, ending);
}
