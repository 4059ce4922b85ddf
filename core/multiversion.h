// Builds a function for the portable instruction set, for AVX2 and for AVX-512, and
// picks one when the plug-in is loaded.  All run the same IEEE operations in the same
// order (no fused multiply-add), so they give the same bits: the number of independent
// sums side by side is fixed by the source (lanes.h), and the instruction set only
// decides how many of them one instruction holds.
#pragma once

// GCC only: clang 14 does not resolve clones called from another translation unit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(TOOLBOX_PORTABLE_ONLY)
#define MULTIVERSION __attribute__((target_clones("avx512f", "avx2", "default")))
#define TOOLBOX_LANE_VERSIONS 1
#else
#define MULTIVERSION
#define TOOLBOX_LANE_VERSIONS 0
#endif

// A helper of a MULTIVERSION function is compiled into each clone only when it is
// inlined there; otherwise every clone would call the portable build of it.
#if defined(__GNUC__)
#define CLONE_INLINE inline __attribute__((always_inline))
#else
#define CLONE_INLINE inline
#endif

// Loops over eight lanes (lanes.h) are templates on the lane type, since an eight-lane
// vector lives in registers only where the instruction set has them: in the AVX-512
// version one lanes8, elsewhere two halves (lanes4x2).
//   EIGHT_LANE_VERSIONS(name, body, (parameters), (arguments))
// defines void name(parameters), which runs body<lane type>(arguments) in the version
// for the processor.  (A clone of target_clones cannot change a type.)
#if TOOLBOX_LANE_VERSIONS
#define EIGHT_LANE_VERSIONS(name, body, parameters, arguments)                                      \
    __attribute__((target("avx512f"))) static void name##_avx512 parameters { body<lanes8> arguments; } \
    __attribute__((target("avx2"))) static void name##_avx2 parameters { body<lanes4x2> arguments; }   \
    static void name##_portable parameters { body<lanes4x2> arguments; }                               \
    void name parameters                                                                                 \
    {                                                                                                    \
        static const int widest = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0; \
        if (widest == 2)                                                                                 \
            name##_avx512 arguments;                                                                     \
        else if (widest == 1)                                                                            \
            name##_avx2 arguments;                                                                       \
        else                                                                                             \
            name##_portable arguments;                                                                   \
    }
#else
#define EIGHT_LANE_VERSIONS(name, body, parameters, arguments) \
    void name parameters { body<lanes4x2> arguments; }
#endif
