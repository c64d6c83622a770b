#include "LargeBuffers.h"

#include <sys/mman.h>

#include <cstdlib>

#include "SystemInfo.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing is lost
#endif

namespace {

constexpr std::uintptr_t Page = 4096;
// Below this a block is an ordinary one.
constexpr std::size_t LargeBlock = std::size_t(8) << 20;

// Has the system provide the pages of [begin, end) now, without changing
// their content. Fresh memory costs the system a page fault and a cleared
// page at first touch, which in a virtual machine is as slow as the pass
// that fills the block; half of it is done here on a second thread.
void Populate(std::uintptr_t begin, std::uintptr_t end)
{
    begin = (begin + Page - 1) / Page * Page;
    end = end / Page * Page;
    if (end <= begin)
        return;
    const std::uintptr_t middle = begin + (end - begin) / 2 / Page * Page;
    InTwoParts(begin, middle, end, [](std::size_t from, std::size_t to) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
}

} // namespace

void* AllocateLarge(std::size_t bytes)
{
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        throw std::bad_alloc();
    if (bytes >= LargeBlock) {
        const auto begin = reinterpret_cast<std::uintptr_t>(block);
        Populate(begin, begin + bytes);
    }
    return block;
}

void FreeLarge(void* block) noexcept
{
    std::free(block);
}
