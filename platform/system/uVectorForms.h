#pragma once
// The one switch that chooses which form of the engine's row loops runs: the
// plain form, or a form written for a wider vector unit. Every form gives the
// same bytes as the plain one (the determinism tests compare them all), so the
// switch exists only so that tests can run each form on one machine. Forms are
// chosen at run time, never by compiler flags, so one build gives the same
// bytes on every processor.
//
// A loop with wide forms is written once as an always-inline function and
// compiled again inside AVX2_FUNCTIONS_BEGIN/END (or the AVX-512 pair), or has
// intrinsics there; either way the wide code exists only on x86 builds. The
// engine is built with -ffp-contract=off, so no form fuses a multiply and an
// add even where the instruction set has fused forms.

#include <vector>

enum class TVectorForm : int {
    Plain = 0,
    Avx2 = 1,   // AVX2
    Avx512 = 2, // AVX-512 F, BW, VL and VBMI

};

// The widest form this processor runs; Plain on other architectures.
TVectorForm WidestVectorForm();

// The form the loops use now: the widest one, unless tests limited it.
TVectorForm VectorForm();

// Every form this processor runs, narrowest (Plain) first.
std::vector<TVectorForm> AvailableVectorForms();

// Limits the loops to forms up to widest (tests and benchmarks); Avx512 goes
// back to the default. Takes effect for the next row.
void LimitVectorForms(TVectorForm widest);

const char* VectorFormName(TVectorForm form);

// LUMETTA_NO_X86_VECTORS builds the plain forms alone, as on other processors.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(LUMETTA_NO_X86_VECTORS)
#define LUMETTA_X86_VECTORS 1
// Functions defined between the BEGIN and END of a pair are compiled for that
// instruction set and may only be called when VectorForm() allows it. GCC and
// clang each have their own pragma for this.
#if defined(__clang__)
#define LUMETTA_TARGET_BEGIN(isa) \
    _Pragma(LUMETTA_STRINGIFY(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define LUMETTA_TARGET_END _Pragma("clang attribute pop")
#else
#define LUMETTA_TARGET_BEGIN(isa) _Pragma("GCC push_options") _Pragma(LUMETTA_STRINGIFY(GCC target(isa)))
#define LUMETTA_TARGET_END _Pragma("GCC pop_options")
#endif
#define LUMETTA_STRINGIFY(...) #__VA_ARGS__
#define AVX2_FUNCTIONS_BEGIN LUMETTA_TARGET_BEGIN("avx2")
#define AVX2_FUNCTIONS_END LUMETTA_TARGET_END
#define AVX512_FUNCTIONS_BEGIN LUMETTA_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")
#define AVX512_FUNCTIONS_END LUMETTA_TARGET_END
#else
#define LUMETTA_X86_VECTORS 0
#endif
