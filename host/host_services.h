// What a fit asks of the host while it runs: storage, whether to stop, and a place to
// print progress.  Only this file knows which host the plug-in is built for: GNU Octave
// (TOOLBOX_HOST_OCTAVE) or a host with MATLAB's interrupt query (MATLAB, our own host).
#pragma once

#include <chrono>
#include <exception>
#include <thread>

#include "fit_control.h"
#include "progress_estimate.h"

// Blocks from the host's allocators: uninitialised where the fit writes before it
// reads, zero-filled where it reads the zeros.  The host releases them when the
// command returns, and ends the command itself when it cannot meet a request.
Storage host_storage();

// The host's interrupt, as a stop query, asked from the thread that made it (the
// host's).  When the user interrupts, the query says stop; end_if_interrupted then ends
// the command as an interrupted command of that host ends, once the fit has returned
// and nothing of it is kept.
class HostInterrupt {
public:
    StopQuery query();
    void end_if_interrupted(const char* command);

private:
    static bool should_stop(void* self);
    std::exception_ptr raised_;  // what the host raised for the interrupt, to raise again
    [[maybe_unused]] std::thread::id host_thread_ = std::this_thread::get_id();
};

// Progress lines through the host's print call, from the thread that made the printer
// (the host's): at most one a second while the fit runs, and one at the end with the
// reason it stopped.  Each line holds the selections
// made of the fit's limit, the largest residual beside tol and the time so far, and,
// once the times of the selections tell it, the time still needed to reach the limit.
class ProgressPrinter {
public:
    explicit ProgressPrinter(const char* command);
    ProgressSink sink(bool verbose, SelectionLimit limit, double tol);
    double seconds() const;

private:
    static void report(void* self, int32_t n_sel, double max_residual, const StopReason* stop);
    const char* command_;
    SelectionLimit limit_;
    double tol_;
    SelectionTimes times_;
    std::chrono::steady_clock::time_point start_, last_line_;
    [[maybe_unused]] std::thread::id host_thread_ = std::this_thread::get_id();
};
