#pragma once
// Raw memory for large arrays: blocks of at least 64 KB are mapped on their own and left out of
// child processes, and from 2 MB on they lie on a 2 MB boundary with huge pages advised over the
// whole 2 MB pages they cover; smaller blocks come from the heap.
#include <cstddef>

class HugePageMemory
{
public:
    static constexpr size_t hugePageBytes = size_t(2) * 1024 * 1024;
    static constexpr size_t mappedBytes = size_t(64) * 1024;

    // `bytes` of memory, aligned to hugePageBytes from that size on where the process may map the
    // extra huge page that takes (else unaligned, logged). Where huge pages are not available the
    // block holds ordinary pages. Throws std::bad_alloc when no memory is left (logged), as the
    // standard allocator does.
    static void* allocate(size_t bytes);
    // Gives back a block of allocate(bytes), with the same byte count.
    static void release(void* block, size_t bytes) noexcept;
    // Bytes at the head of a block of `bytes` that are advised as huge pages: the whole 2 MB
    // pages; the tail below 2 MB keeps ordinary pages, so that nothing beyond it becomes resident.
    static size_t advisedBytes(size_t bytes);
    // Makes the whole pages of `bytes` at `block` resident and writable now, without changing what
    // they hold, so that the first writes to them take no page faults.
    static void populate(void* block, size_t bytes) noexcept;
    // The same by one write a page, for kernels that cannot be asked to: slower, same result.
    static void touchPages(void* block, size_t bytes) noexcept;
};
