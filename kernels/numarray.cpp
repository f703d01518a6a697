/*
 * Manages the heap memory behind the arrays: a header, its list of sizes and a block of elements,
 * each allocated separately. The sizes alone determine the element count, and growth compares that
 * count with the capacity, so new sizes must be written before growth is requested. Exhausted
 * memory or an oversized count ends the process, so callers get no error to check.
 */
#include "numarray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kMaxElements = 2147483647;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "numeric kernels: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void* allocateZeroed(size_t count, size_t elementSize)
{
    void* block = std::calloc(count, elementSize);
    if (!block)
        fail("out of memory");
    return block;
}

// The product of the sizes in 64 bits; every partial product stays within 32 bits or the
// process ends, so the multiplication never overflows.
int64_t sizeProduct(const NumArray* array)
{
    // An array without dimensions therefore counts 1 element. Partial products are tested too:
    // sizes 65536, 65536, 0 end the process at 4294967296.
    int64_t n = 1;
    for (int32_t i = 0; i < array->dimensionCount; ++i) {
        n *= array->sizes[i];
        if (n > kMaxElements || n < -kMaxElements)
            fail("array size outside the data model (more than 2147483647 elements)");
    }
    return n;
}

}

void initNumArray(NumArray** array, int32_t dimensionCount)
{
    auto* header = static_cast<NumArray*>(std::malloc(sizeof(NumArray)));
    if (!header)
        fail("out of memory");
    *header = NumArray();
    header->dimensionCount = dimensionCount < 0 ? 0 : dimensionCount;
    // At least one entry is requested, since calloc may return null for zero entries and that
    // would pass for exhausted memory.
    header->sizes = static_cast<int32_t*>(allocateZeroed(header->dimensionCount > 0 ? header->dimensionCount : 1,
                                                         sizeof(int32_t)));
    *array = header;
}

void createNumArray(NumArray** array, int32_t dimensionCount)
{
    initNumArray(array, dimensionCount);
}

void ensureNumArrayCapacity(NumArray* array, int32_t oldCount, size_t elementSize)
{
    const int64_t n = sizeProduct(array);
    // Capacity counts elements, not bytes, so an array must keep one elementSize throughout its
    // life.
    if (n <= array->capacity)
        return;
    int64_t capacity = array->capacity < 16 ? 16 : array->capacity;
    // For n = 100 a new array goes 16, 32, 64, 128. Above 1073741823 a doubling would no longer
    // fit int32_t.
    while (capacity < n)
        capacity = capacity > 1073741823 ? kMaxElements : capacity * 2;
    void* block = allocateZeroed(size_t(capacity), elementSize);
    if (array->elements) {
        // Never read past the old block, whatever count the caller names.
        int64_t keep = oldCount < 0 ? 0 : oldCount;
        if (keep > array->capacity)
            keep = array->capacity;
        std::memcpy(block, array->elements, size_t(keep) * elementSize);
        // A borrowed block is copied but left to its owner; the replacement is owned.
        if (array->ownsElements)
            std::free(array->elements);
    }
    array->elements = block;
    array->capacity = int32_t(capacity);
    array->ownsElements = true;
}

void destroyNumArray(NumArray* array)
{
    if (!array)
        return;
    if (array->ownsElements)
        std::free(array->elements);
    // The sizes go first, as their pointer lives in the header.
    std::free(array->sizes);
    std::free(array);
}

void freeNumArray(NumArray** array)
{
    if (!array || !*array)
        return;
    destroyNumArray(*array);
    *array = nullptr;
}

int64_t numArrayCount(const NumArray* array)
{
    const int64_t n = sizeProduct(array);
    return n < 0 ? 0 : n;
}

void resizeNumArray(NumArray* array, std::initializer_list<int32_t> sizes, size_t elementSize)
{
    // Must be read before the sizes are overwritten, because it tells how many elements growth has
    // to keep.
    const int64_t oldCount = numArrayCount(array);
    auto it = sizes.begin();
    for (int32_t i = 0; i < array->dimensionCount; ++i)
        array->sizes[i] = it != sizes.end() ? *it++ : 1;
    ensureNumArrayCapacity(array, int32_t(oldCount), elementSize);
}
