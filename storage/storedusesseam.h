#pragma once
// Test seam of StoredUses, for the test support library only: runs the hook right after a
// replacement has claimed its measurement and before it moves a file.
#include <functional>

namespace StoredUsesSeam {
void setAfterClaim(std::function<void()> hook);
// What a program end does to the registry: no replacement or set-aside runs any more (holds stay).
void forgetRunning();
// How many holds wait for the end of a replacement now.
int waitingHolds();
}
