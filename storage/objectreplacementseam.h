#pragma once
// Test seam of ObjectReplacement, for the tests only: every replacement stops, as at a program end,
// once that many file steps (writes, renames, removals) have been done in the process; a negative
// count lets them run.
#include <functional>

namespace ObjectReplacementSeam {
void setStopAfterSteps(int steps);
// Runs the hook right before every file step of any replacement, on its thread (not for the steps
// of a replacement that the hook itself runs); null ends it.
void setBeforeEachStep(std::function<void()> hook);
}
