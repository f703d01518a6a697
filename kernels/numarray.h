#pragma once
// The array type every kernel takes and returns: a header owning a heap block of elements
// (column-major) and the extent of each dimension, grown on demand and never shrunk.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#if defined(__FAST_MATH__)
#error "The kernels rely on IEEE arithmetic and NaN tests: never build them with -ffast-math."
#endif

struct NumArray
{
    void* elements = nullptr;     // null until the first growth
    int32_t* sizes = nullptr;     // dimensionCount extents; the element count is their product
    int32_t capacity = 0;         // elements the block holds
    int32_t dimensionCount = 0;
    bool ownsElements = true;     // the block is freed on growth and release
};

// Allocates a header with dimensionCount sizes of 0 and no block.
void initNumArray(NumArray** array, int32_t dimensionCount);
// The same; callers use it for the output arrays of a kernel.
void createNumArray(NumArray** array, int32_t dimensionCount);
// Grows the block after the caller wrote new sizes, keeping the first oldCount elements of
// elementSize bytes: capacity from 16 upward by doubling, saturating at 2147483647. A count
// above that is outside the data model and ends the process, as a failed allocation does.
void ensureNumArrayCapacity(NumArray* array, int32_t oldCount, size_t elementSize);
// Frees the block (when owned), the sizes and the header; nulls the caller's pointer.
void freeNumArray(NumArray** array);
// The same release for an array held by value in the caller.
void destroyNumArray(NumArray* array);

// The element count: the product of the sizes (a negative product counts as 0).
int64_t numArrayCount(const NumArray* array);
// Writes new sizes (missing trailing ones as 1) and grows the block to hold them, keeping the
// elements that were there before.
void resizeNumArray(NumArray* array, std::initializer_list<int32_t> sizes, size_t elementSize);

template<typename T>
inline T* numArrayData(NumArray* array)
{
    return static_cast<T*>(array->elements);
}

template<typename T>
inline const T* numArrayData(const NumArray* array)
{
    return static_cast<const T*>(array->elements);
}
