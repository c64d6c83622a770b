/*
 * Chooses the vector form of the row loops. The processor's widest form is detected once and
 * cached, and VectorForm returns the narrower of it and a process-wide limit that LimitVectorForms
 * sets.
 */
#include "uVectorForms.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> g_limit{static_cast<int>(TVectorForm::Avx512)};

TVectorForm DetectWidest()
{
#if LUMETTA_X86_VECTORS
    __builtin_cpu_init();
    // A processor without AVX2 runs Plain even if it reports some AVX-512 parts, and AVX-512 is
    // chosen only when all four extensions below are present.
    if (__builtin_cpu_supports("avx2") == 0)
        return TVectorForm::Plain;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512vbmi"))
        return TVectorForm::Avx512;
    return TVectorForm::Avx2;
#else
    return TVectorForm::Plain;
#endif
}

} // namespace

TVectorForm WidestVectorForm()
{
    static const TVectorForm widest = DetectWidest();
    return widest;
}

TVectorForm VectorForm()
{
    // Example: a limit of Avx512 (2) on an AVX2 processor (1) gives Avx2, and a limit of Plain (0)
    // gives Plain on any processor.
    return static_cast<TVectorForm>(
        std::min(g_limit.load(std::memory_order_relaxed), static_cast<int>(WidestVectorForm())));
}

std::vector<TVectorForm> AvailableVectorForms()
{
    std::vector<TVectorForm> forms;
    for (int form = 0; form <= static_cast<int>(WidestVectorForm()); ++form)
        forms.push_back(static_cast<TVectorForm>(form));
    return forms;
}

void LimitVectorForms(TVectorForm widest)
{
    g_limit = static_cast<int>(widest);
}

const char* VectorFormName(TVectorForm form)
{
    switch (form) {
    case TVectorForm::Avx2:
        return "AVX2";
    case TVectorForm::Avx512:
        return "AVX-512";
    default:
        return "plain";
    }
}
