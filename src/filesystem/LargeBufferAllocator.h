#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include <sys/mman.h>

// An allocator for the short-lived buffers of sorting a large listing. A buffer of at least
// `mappedBytes` gets pages of its own from the kernel and hands them back when freed. The
// allocator would otherwise keep such a buffer, once freed, at the top of the sorting
// thread's arena, where it stays resident (a trim does not reach it) for as long as the
// program runs; with a buffer per sorting thread that is several bytes per shown entry.
// Smaller buffers come from the ordinary heap.
template<typename T>
class LargeBufferAllocator
{
public:
    using value_type = T;
    static constexpr std::size_t mappedBytes = 64 * 1024;

    LargeBufferAllocator() = default;
    template<typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mappedBytes)
            return std::allocator<T>().allocate(count);
        void *pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(pages);
    }

    void deallocate(T *pointer, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mappedBytes)
            std::allocator<T>().deallocate(pointer, count);
        else
            ::munmap(pointer, bytes);
    }

    template<typename U>
    friend bool operator==(const LargeBufferAllocator &, const LargeBufferAllocator<U> &) noexcept
    {
        return true;
    }
};
