#include "LargeBuffers.h"

#include <sys/mman.h>

#include <cstdlib>

#include "SystemInfo.h"
#include "uParallel.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing is lost
#endif

namespace {

constexpr std::uintptr_t Page = 4096;
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
// Below this a block is an ordinary one; from one huge page on, a block (a
// camera's JPEG file, a picture) is provided at once.
constexpr std::size_t LargeBlock = HugePage;

// Has the system provide the pages of [begin, end) now, without changing
// their content. Fresh memory costs the system a page fault and a cleared
// page at first touch, which in a virtual machine is as slow as the pass
// that fills the block; half of it is done here on a second thread where a
// picture may use two (one job of a batch on a busy machine has one).
void Populate(std::uintptr_t begin, std::uintptr_t end)
{
    begin = (begin + Page - 1) / Page * Page;
    end = end / Page * Page;
    if (end <= begin)
        return;
    const auto populate = [](std::size_t from, std::size_t to) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    if (EngineThreadCount() < 2)
        return populate(begin, end);
    InTwoParts(begin, begin + (end - begin) / 2 / Page * Page, end, populate);
}

// Asks for the whole huge pages inside [begin, end). In this kind of virtual
// machine every fresh small page costs an exit to the host at its first use
// even after it was provided, which took 100 to 200 ms for a 72 MB block;
// provided as huge pages the same block was written in 10 to 20 ms. Advice
// only: where the system has no transparent huge pages, or none to spare,
// the block gets small pages as before.
void AskForHugePages(std::uintptr_t begin, std::uintptr_t end)
{
    begin = (begin + HugePage - 1) / HugePage * HugePage;
    end = end / HugePage * HugePage;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

void* AllocateLarge(std::size_t bytes)
{
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        throw std::bad_alloc();
    if (bytes >= LargeBlock) {
        const auto begin = reinterpret_cast<std::uintptr_t>(block);
        AskForHugePages(begin, begin + bytes);
        Populate(begin, begin + bytes);
    }
    return block;
}

void FreeLarge(void* block) noexcept
{
    std::free(block);
}
