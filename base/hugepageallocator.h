#pragma once
// Standard allocator over HugePageMemory, for containers of large sample arrays.
#include "hugepagememory.h"

#include <cstddef>
#include <limits>
#include <new>

template <typename T>
class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(HugePageMemory::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) noexcept { HugePageMemory::release(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};
