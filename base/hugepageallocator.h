#pragma once
// Standard allocator over HugePageMemory, for containers of large sample arrays.
#include "hugepagememory.h"

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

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

    // Elements made without a value are left as a plain array leaves them: a container grown to be
    // written over in full (a decoded chunk) takes no pass of zeros first.
    template <typename U>
    void construct(U* element) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args)
    {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }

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
