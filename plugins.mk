# The sources and compiler flags of the plug-ins: the one list that every build reads
# (CMakeLists.txt, the Octave package's Makefile and skm_make.m in Octave or MATLAB).
# Only "NAME = words" and "NAME += words" lines; paths are from the repository root.
# A plug-in is host/<command>.cpp, HOST_SOURCES and what it uses of NUMERIC_SOURCES.

COMMANDS = greedy_train sampled_train kernel_predict

# The numerical core, the trainers and the predictor: plain arrays, no host header.
NUMERIC_SOURCES  = runtime/parallel.cpp runtime/machine_limits.cpp
NUMERIC_SOURCES += core/kernel.cpp core/bordered.cpp
NUMERIC_SOURCES += train/fit_control.cpp train/column_blocks.cpp train/validation.cpp train/selection_loop.cpp train/greedy_fit.cpp train/sampled_fit.cpp train/trainers.cpp train/batch.cpp train/memory_need.cpp train/fit_memory.cpp train/progress_estimate.cpp
NUMERIC_SOURCES += predict/kernel_expansion.cpp
# The thin layer over the host's arrays, in every plug-in.
HOST_SOURCES = host/gateway_errors.cpp host/gateway_arguments.cpp host/gateway_results.cpp host/host_services.cpp host/limits_call.cpp host/memory_report.cpp
NUMERIC_DIRS = runtime core train predict
HOST_DIRS = host
EXPORT_MAP = host/export.map

CXX_STANDARD = 17
# Every result must be the same on every build: IEEE double arithmetic in source
# order, no contraction into fused multiply-adds, no value-changing optimisation.
# Exceptions stay masked and no flag is ever read, so the compiler may evaluate both
# sides of a floating-point select (-fno-trapping-math): that changes no value and
# lets the branch-free exponential vectorise.  Four-lane vectors never cross a call
# (their helpers are always inlined), so GCC's note on how a build without AVX would
# pass them (-Wpsabi) does not apply.
CXX_FLAGS = -Wall -Wextra -ffp-contract=off -fno-fast-math -fno-trapping-math -Wno-psabi
# On x86 processors (x86_64, i386 to i686, AMD64): SSE2 arithmetic, never the x87 unit.
X86_FLAGS = -msse2 -mfpmath=sse
NUMERIC_FLAGS = -fvisibility=hidden -fvisibility-inlines-hidden
# CMake's Release flags, for the builds outside CMake.
RELEASE_FLAGS = -O3 -DNDEBUG

# Plug-ins for GNU Octave: the flags of the host sources and of the link.
OCTAVE_FLAGS = -DTOOLBOX_HOST_OCTAVE -pthread
OCTAVE_LINK_FLAGS = -pthread
# Plug-ins for MATLAB link its library for the interrupt query, and carry the C++
# runtime of the compiler that built them: MATLAB loads the older libstdc++ that it
# ships, and a plug-in that needs a newer one (GCC 12's needs GLIBCXX_3.4.30) would not
# load.  The GCC runtime (libgcc_s, the unwinder) stays shared: a plug-in with an
# unwinder of its own aborts the host when the host raises an error through it, as
# Octave raises one.
MATLAB_LIBS = -lut
MATLAB_LINK_FLAGS = -static-libstdc++
