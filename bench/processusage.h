#pragma once
// What the system counts of this process and its threads, for the benchmarks' counters: CPU time,
// page faults and peak memory; and the freed heap handed back, so that a run starts on fresh memory.
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>

// CPU seconds, user and system, of RUSAGE_SELF or RUSAGE_THREAD.
inline double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the calling thread, to the nanosecond.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Minor page faults of the process so far: fresh memory touched for the first time.
inline double pageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

inline double peakRssMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Hands the memory that earlier runs freed back to the system, so that every run starts on the
// same heap: fresh memory costs a page fault at its first touch, reused memory does not.
inline void trimHeap()
{
    malloc_trim(0);
}

// Starts the peak resident memory afresh from the current one (Linux: "5" to clear_refs), so that a
// run's own peak can be read; false where the system does not offer it.
inline bool resetPeakRss()
{
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// The peak resident memory since the last resetPeakRss() (VmHWM), in megabytes; 0 when unknown.
inline double peakRssSinceResetMegabytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0.0;
    char line[256];
    double kilobytes = 0.0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1)
            break;
    }
    std::fclose(status);
    return kilobytes / 1024.0;
}
