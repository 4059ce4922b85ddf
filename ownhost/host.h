// Our own host: loads plug-ins by file name, calls their gateway, and owns the storage
// and arrays of every call.  Tests use its controls to count and fail allocations, to
// poison storage that is not initialised, to raise an interrupt and to read what a
// command printed or warned.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"

namespace ownhost {

struct Plugin;

// Opens the shared library at path; throws std::runtime_error when it cannot be
// loaded or exports no mexFunction.
Plugin* load_plugin(const std::string& path);
// Closes the library, discarding its module state.
void unload_plugin(Plugin* plugin);

struct CallResult {
    bool ok;
    std::string error_id;  // set when the command ended with an error
    std::string error_message;
};

// Runs one command.  plhs must have room for at least max(nlhs, 1) results.  When the
// command ends, every block it requested is released, and so is every array it created
// but did not store in plhs; after an error nothing is kept and plhs is cleared.
CallResult call_plugin(Plugin* plugin, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* const prhs[]);

// Makes the nth allocation from now (mxCalloc, mxMalloc or array creation) fail; 1 is
// the next, 0 makes none fail.
void fail_allocation(long nth);

// Fills every block from mxMalloc with a NaN pattern, so that a read before a write
// shows in the results.  On from the start when the environment sets OWNHOST_POISON=1.
void poison_uninitialised(bool on);
bool poisoning();

// Makes the nth interrupt query from now (utIsInterruptPending) and every later one
// answer yes, until this is called again; 0 answers no.
void interrupt_at_query(long nth);
long interrupt_queries();  // queries answered since the host started

struct Warning {
    std::string id;
    std::string message;
};
// Warnings issued and text printed since the last call of take_warnings or take_printed;
// turned-off identifiers are not recorded.
std::vector<Warning> take_warnings();
std::string take_printed();
void turn_off_warning(const std::string& id);
void turn_on_warnings();

struct Usage {
    size_t live_blocks;  // blocks of the current command not yet released
    size_t live_arrays;  // arrays alive, created inside or outside a command
    size_t block_requests;  // mxCalloc and mxMalloc calls since the host started
    size_t block_bytes;  // bytes they asked for
    size_t peak_bytes;  // the most bytes of blocks alive at once during the latest command
    size_t foreign_calls;  // host calls made from another thread than the command's, since the host started
};
Usage usage();

}  // namespace ownhost
