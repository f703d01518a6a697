#pragma once
// Test seam of StoredUses, for the test support library only: runs the hook right after a
// replacement has claimed its measurement and before it moves a file.
#include <functional>

namespace StoredUsesSeam {
void setAfterClaim(std::function<void()> hook);
// What a program end does to the registry: no replacement, set-aside, delete or recovery runs any
// more (reads and writes stay).
void forgetRunning();
// How many claims wait for the end of another now.
int waitingHolds();
}
