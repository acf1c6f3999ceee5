#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace lm {

// An allocator for the decoder's large work buffers. Their elements are left uninitialised (every
// pass writes what it reads), and a buffer of several megabytes is placed on whole 2 MB pages and
// offered to the kernel as huge pages: a batch touching 20 MB of fresh memory then takes ten page
// faults instead of five thousand, which on a virtual machine cost more than some of the batch's
// arithmetic.
template <typename T>
class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U> &) noexcept
    {
    }

    T *allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < HugePage)
            return static_cast<T *>(::operator new(bytes));
        const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        void *memory = std::aligned_alloc(HugePage, rounded);
        if (!memory)
            throw std::bad_alloc();
        ::madvise(memory, rounded, MADV_HUGEPAGE);
        return static_cast<T *>(memory);
    }

    void deallocate(T *p, size_t n) noexcept
    {
        if (n * sizeof(T) < HugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    // Value-initialisation leaves the element as it is (no pass over fresh memory).
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    bool operator==(const HugePageAllocator &) const noexcept { return true; }

private:
    static constexpr size_t HugePage = size_t(2) << 20;
};

// A work buffer of the decoder: uninitialised elements, large ones on huge pages.
template <typename T>
using WorkBuffer = std::vector<T, HugePageAllocator<T>>;

} // namespace lm
