#pragma once
// What a caller of the counts and step kernels holds to reach a kernel's constant tables. The
// kernels read their tables directly; the handle is pointed at them by the kernel's initialiser.
#include <atomic>

template<typename State>
struct KernelHandle
{
    std::atomic<const State*> state{nullptr};
};

// Points the handle at the tables unless it already does, so that a re-initialisation writes
// nothing while other threads run the kernel.
template<typename State>
void pointKernelHandle(KernelHandle<State>* handle, const State* tables)
{
    if (handle->state.load(std::memory_order_relaxed) != tables)
        handle->state.store(tables, std::memory_order_relaxed);
}
