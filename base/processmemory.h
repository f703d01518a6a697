#pragma once
// The memory the running process holds, for diagnostic reports.
#include <QtGlobal>

namespace ProcessMemory {
// Resident set size in kB ("VmRSS" of /proc/self/status); 0 where the system does not tell it.
quint64 residentKb();
}
