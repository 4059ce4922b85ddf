#include "host_services.h"

#include <cstdint>

#include "gateway_io.h"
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

void* host_uninitialised(void*, size_t count, size_t size)
{
    return mxMalloc(bytes_of(count, size));
}

void* host_zeroed(void*, size_t count, size_t size)
{
    return mxCalloc(count == 0 ? 1 : count, size);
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

bool HostInterrupt::should_stop(void*)
{
    return utIsInterruptPending();
}

// The interrupt stays pending for the host, which stops the code that called the command.
void HostInterrupt::end_if_interrupted(const char* command)
{
    raise_error(command, "interrupted", "Interrupted; no model was returned.");
}

#endif

ProgressPrinter::ProgressPrinter(const char* command)
    : command_(command), start_(std::chrono::steady_clock::now()), last_line_(start_)
{
}

ProgressSink ProgressPrinter::sink(bool verbose)
{
    return {verbose ? report : nullptr, this};
}

double ProgressPrinter::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressPrinter::report(void* self, int32_t n_sel, double max_residual, const StopReason* stop)
{
    ProgressPrinter& p = *static_cast<ProgressPrinter*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (stop == nullptr && now - p.last_line_ < std::chrono::seconds(1))
        return;
    p.last_line_ = now;
    if (stop == nullptr)
        mexPrintf("%s: %d selected, largest residual %.4g, %.1f s\n", p.command_, n_sel, max_residual,
                  p.seconds());
    else
        mexPrintf("%s: %d selected, largest residual %.4g, %.1f s; stopped: %s\n", p.command_, n_sel,
                  max_residual, p.seconds(), stop_reason_name(*stop));
}
