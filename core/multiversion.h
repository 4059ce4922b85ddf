// Builds a function once for the portable instruction set and once for AVX2, and picks
// one when the plug-in is loaded.  Both run the same IEEE operations in the same order
// (no fused multiply-add), so they give the same bits; AVX2 only widens the lanes.
#pragma once

// GCC only: clang 14 does not resolve clones called from another translation unit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(TOOLBOX_PORTABLE_ONLY)
#define MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define MULTIVERSION
#endif

// A helper of a MULTIVERSION function is compiled into each clone only when it is
// inlined there; otherwise every clone would call the portable build of it.
#if defined(__GNUC__)
#define CLONE_INLINE inline __attribute__((always_inline))
#else
#define CLONE_INLINE inline
#endif
