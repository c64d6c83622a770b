#include "LargeBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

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

// The ranges of the heap that already carry the huge-page advice.
TAdvisedRanges g_advised;
std::mutex g_advisedLock;

// A heap that shrank gave the pages above its new end back to the system;
// when it grows there again, the new pages do not carry the advice.
void ForgetAboveTheHeap()
{
    g_advised.ForgetFrom(reinterpret_cast<std::uintptr_t>(sbrk(0)));
}

// Asks for the whole huge pages inside [begin, end). In this kind of virtual
// machine every fresh small page costs an exit to the host at its first use
// even after it was provided, which took 100 to 200 ms for a 72 MB block;
// provided as huge pages the same block was written in 10 to 20 ms. Advice
// only: where the system has no transparent huge pages, or none to spare,
// the block gets small pages as before.
// The advice changes the memory map, so the system takes the map's lock for
// writing: it waits for every page fault in flight (a fresh huge page is
// cleared under that lock) and holds up the faults that come after. The heap
// keeps its advice while it keeps its pages, so a block inside ranges already
// advised is not advised again: in a batch of two jobs one job's advice for
// a block reused from the picture before waited 24 ms for the other job's
// fresh pages, and both processors stood idle.
void AskForHugePages(std::uintptr_t begin, std::uintptr_t end)
{
    begin = (begin + HugePage - 1) / HugePage * HugePage;
    end = end / HugePage * HugePage;
    if (end <= begin)
        return;
    std::lock_guard<std::mutex> guard(g_advisedLock);
    ForgetAboveTheHeap();
    if (g_advised.Covers(begin, end))
        return;
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0)
        return;
    // Only the heap keeps its map: a block above it was mapped on its own and
    // its range may come back later without the advice.
    if (end <= reinterpret_cast<std::uintptr_t>(sbrk(0)))
        g_advised.Add(begin, end);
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
    std::lock_guard<std::mutex> guard(g_advisedLock);
    ForgetAboveTheHeap();
}

bool TAdvisedRanges::Covers(std::uintptr_t begin, std::uintptr_t end) const
{
    auto range = m_ranges.upper_bound(begin);
    if (range == m_ranges.begin())
        return false;
    --range;
    return range->second >= end;
}

void TAdvisedRanges::Add(std::uintptr_t begin, std::uintptr_t end)
{
    // Joins every range that overlaps or touches [begin, end).
    auto range = m_ranges.upper_bound(begin);
    if (range != m_ranges.begin() && std::prev(range)->second >= begin)
        --range;
    while (range != m_ranges.end() && range->first <= end) {
        begin = std::min(begin, range->first);
        end = std::max(end, range->second);
        range = m_ranges.erase(range);
    }
    m_ranges.emplace(begin, end);
}

void TAdvisedRanges::ForgetFrom(std::uintptr_t limit)
{
    m_ranges.erase(m_ranges.lower_bound(limit), m_ranges.end());
    if (!m_ranges.empty()) {
        std::uintptr_t& end = std::prev(m_ranges.end())->second;
        end = std::min(end, limit);
    }
}
