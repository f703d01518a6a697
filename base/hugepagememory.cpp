#include "hugepagememory.h"

#include "logcategories.h"

#include <cerrno>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t roundUp(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

size_t pageBytes()
{
    static const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
    return bytes;
}

void* mapAnonymous(size_t length)
{
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// [first, end) of the pages wholly inside `bytes` at `block`; empty when there are none.
struct WholePages
{
    WholePages(const void* block, size_t bytes)
        : first(roundUp(reinterpret_cast<size_t>(block), pageBytes()))
        , end((reinterpret_cast<size_t>(block) + bytes) / pageBytes() * pageBytes())
    {
        if (!block || end < first)
            end = first;
    }
    size_t first;
    size_t end;
};

}

size_t HugePageMemory::advisedBytes(size_t bytes)
{
    return bytes / hugePageBytes * hugePageBytes;
}

void* HugePageMemory::allocate(size_t bytes)
{
    if (bytes < mappedBytes)
        return ::operator new(bytes);
    const size_t length = roundUp(bytes, pageBytes());
    const bool huge = bytes >= hugePageBytes;
    // A huge block is mapped one huge page longer and cut down to an aligned block.
    size_t mapped = huge ? length + hugePageBytes : length;
    void* raw = mapAnonymous(mapped);
    const int error = errno;
    const bool aligned = huge && raw != MAP_FAILED;
    if (huge && raw == MAP_FAILED) {
        // Where the process may not take the extra huge page, the block goes on unaligned: only
        // the 2 MB pages that happen to lie wholly inside it can become huge pages.
        mapped = length;
        raw = mapAnonymous(mapped);
        if (raw != MAP_FAILED)
            qCWarning(vnChunk).noquote() << "No room to align a block of" << bytes << "bytes to huge pages ("
                                         << qt_error_string(error) << "); mapped unaligned";
    }
    if (raw == MAP_FAILED) {
        const int failure = errno;
        qCCritical(vnChunk).noquote() << "Could not map a block of" << bytes << "bytes:" << qt_error_string(failure);
        throw std::bad_alloc();
    }
    char* const start = static_cast<char*>(raw);
    char* const block = aligned ? reinterpret_cast<char*>(roundUp(reinterpret_cast<size_t>(start), hugePageBytes))
                                : start;
    if (block > start)
        munmap(start, size_t(block - start));
    char* const end = start + mapped;
    if (end > block + length)
        munmap(block + length, size_t(end - (block + length)));
#ifdef MADV_HUGEPAGE
    // Advice only: a kernel without huge pages refuses it and the block keeps ordinary pages.
    if (huge)
        madvise(block, advisedBytes(bytes), MADV_HUGEPAGE);
#endif
#ifdef MADV_DONTFORK
    // An external program started from here never needs sample arrays: left out of its process,
    // they are neither copied nor write-protected here at each start, which would make every page
    // written afterwards fault again.
    madvise(block, length, MADV_DONTFORK);
#endif
    return block;
}

void HugePageMemory::populate(void* block, size_t bytes) noexcept
{
    const WholePages pages(block, bytes);
    if (pages.end == pages.first)
        return;
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(pages.first), pages.end - pages.first, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    touchPages(block, bytes);
}

void HugePageMemory::touchPages(void* block, size_t bytes) noexcept
{
    const WholePages pages(block, bytes);
    // The byte each page holds is written back: a block already written keeps what it holds.
    for (size_t at = pages.first; at < pages.end; at += pageBytes()) {
        volatile char* const byte = reinterpret_cast<volatile char*>(at);
        *byte = *byte;
    }
}

void HugePageMemory::release(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < mappedBytes)
        ::operator delete(block);
    else
        munmap(block, roundUp(bytes, pageBytes()));
}
