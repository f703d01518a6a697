#pragma once
// The CPU time the whole machine spent beside this process's, for telling whether other programs
// ran during a measurement: the cores' busy time from /proc/stat (user, nice, system and the time a
// hypervisor gave to other machines), this process's own with its waited-for children, and the
// kernel's threads (which also move this process's own pseudo-terminal and disk traffic). Interrupt
// time belongs to no one and is left out.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include "processusage.h"

struct MachineUsage
{
    double busySeconds = 0;
    double ownSeconds = 0;
    double kernelSeconds = 0;

    static MachineUsage now()
    {
        MachineUsage usage;
        const double tick = double(sysconf(_SC_CLK_TCK));
        if (FILE* stat = std::fopen("/proc/stat", "r")) {
            unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
            if (std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait,
                            &irq, &softirq, &steal)
                == 8)
                usage.busySeconds = double(user + nice + system + steal) / tick;
            std::fclose(stat);
        }
        usage.ownSeconds = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
        usage.kernelSeconds = double(kernelThreadTicks()) / tick;
        return usage;
    }

    // CPU seconds that other programs spent between two snapshots.
    static double otherSeconds(const MachineUsage& before, const MachineUsage& after)
    {
        return (after.busySeconds - before.busySeconds) - (after.ownSeconds - before.ownSeconds)
            - (after.kernelSeconds - before.kernelSeconds);
    }

    static int cores()
    {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int(online) : 1;
    }

private:
    // The user and system ticks of every kernel thread now.
    static unsigned long long kernelThreadTicks()
    {
        constexpr unsigned long kKernelThread = 0x00200000;
        unsigned long long ticks = 0;
        DIR* proc = opendir("/proc");
        if (!proc)
            return 0;
        while (const dirent* entry = readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
            FILE* file = std::fopen(path, "r");
            if (!file)
                continue;
            char line[1024];
            const size_t length = std::fread(line, 1, sizeof line - 1, file);
            std::fclose(file);
            line[length] = '\0';
            // The name in parentheses may hold spaces and parentheses: the fields follow the last one.
            const char* fields = std::strrchr(line, ')');
            unsigned long flags = 0;
            unsigned long long user = 0, system = 0;
            if (fields
                && std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %lu %*u %*u %*u %*u %llu %llu", &flags, &user,
                               &system)
                    == 3
                && (flags & kKernelThread))
                ticks += user + system;
        }
        closedir(proc);
        return ticks;
    }
};
