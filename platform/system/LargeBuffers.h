#pragma once
// Memory for pictures and their file images: blocks of tens of megabytes that
// are filled right after they are allocated. The pages of a large block are
// provided before it is handed out, as huge pages where the system has them
// and on two threads, instead of one by one as the filling pass touches them;
// nothing is zeroed on the way.

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

// Throws std::bad_alloc when the memory cannot be had.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block) noexcept;

// Address ranges [begin, end) joined where they overlap or touch; what the
// blocks above remember of the huge-page advice they already gave.
class TAdvisedRanges {
public:
    bool Covers(std::uintptr_t begin, std::uintptr_t end) const;
    void Add(std::uintptr_t begin, std::uintptr_t end);
    // Drops everything from limit on (the heap shrank to there).
    void ForgetFrom(std::uintptr_t limit);

private:
    std::map<std::uintptr_t, std::uintptr_t> m_ranges; // begin -> end
};

// An allocator of such blocks whose elements are default-initialised: a
// std::vector of bytes then grows without zeroing what it will overwrite.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(AllocateLarge(count * sizeof(T))); }
    void deallocate(T* block, std::size_t) noexcept { FreeLarge(block); }

    template <class U>
    void construct(U* place) noexcept(noexcept(U()))
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }

    friend bool operator==(const TLargeAllocator&, const TLargeAllocator&) { return true; }
};

// Bytes of a picture or of a file image.
using TByteBuffer = std::vector<std::uint8_t, TLargeAllocator<std::uint8_t>>;
