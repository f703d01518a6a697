#pragma once
// Test seam of ObjectReplacement, for the tests only: every replacement stops, as at a program end,
// once that many file steps (writes, renames, removals) have been done in the process; a negative
// count lets them run.
namespace ObjectReplacementSeam {
void setStopAfterSteps(int steps);
}
