#pragma once
// Sample memory of chunks that no longer need it, kept resident for the chunks to come instead of
// given back to the system: a chunk that rolls over starts on pages that are already there. Kept
// within a bound shared with the memory prepared ahead (SpareChunkSamples); beyond it memory is
// freed as before. Any thread.
#include <QtGlobal>

#include <memory>

class ChunkSamples;

namespace ChunkMemoryPool {

// Prepared and kept sample memory of all tracks together stays within this many bytes.
constexpr qint64 MaxBytes = 128 * 1024 * 1024;

// Keeps the memory of samples nobody needs any more, emptied, while the bound allows; frees it
// otherwise. Null does nothing.
void recycle(std::unique_ptr<ChunkSamples> samples);
// Kept memory with room for `samples` samples (scalars, or vectors of `components` values), emptied;
// null when none has that room. Reserved: its reservedBytes() stay counted against the bound
// until unreserve() (memory prepared ahead); otherwise they are no longer counted.
std::unique_ptr<ChunkSamples> take(bool vectors, int samples, int components, bool reserved = false);
// Bytes kept now.
qint64 keptBytes();
// Counts memory prepared ahead against the bound: false (nothing counted) when it would pass it.
bool reserve(qint64 bytes);
// Gives back what reserve() counted.
void unreserve(qint64 bytes);
// Frees everything kept.
void clear();

}
