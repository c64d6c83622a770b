#include "LargeBuffers.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
// Below this a block is an ordinary one: rounding it up to whole huge pages
// would waste more than it saves.
constexpr std::size_t LargeBlock = std::size_t(8) << 20;

} // namespace

void* AllocateLarge(std::size_t bytes)
{
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        throw std::bad_alloc();
    if (bytes >= LargeBlock) {
        // The whole huge pages inside the block; advice only: without
        // transparent huge pages the block works the same.
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) / HugePage * HugePage;
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / HugePage * HugePage;
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return block;
}

void FreeLarge(void* block) noexcept
{
    std::free(block);
}
