// The target of this build: the one place that tests NUX_TARGET_I86.
// Everything else asks these constants (with if constexpr where code
// differs), so that one source tree builds both compilers.
#pragma once

#ifndef NUX_TARGET_I86
#define NUX_TARGET_I86 0
#endif

#if NUX_TARGET_I86
inline constexpr bool kTargetI86 = true;
inline constexpr const char kProgramName[] = "nux";
inline constexpr const char kProductTitle[] = "nux FORTRAN 77/16 Optimizing Compiler Version 1.0";
#else
inline constexpr bool kTargetI86 = false;
inline constexpr const char kProgramName[] = "nux386";
inline constexpr const char kProductTitle[] = "nux386 FORTRAN 77/32 Optimizing Compiler Version 1.0";
#endif

// The bytes of one stack word (a push, a parameter unit, a display entry).
inline constexpr unsigned kStackWordBytes = kTargetI86 ? 2 : 4;
