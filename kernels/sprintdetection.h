#pragma once
// Sprints in a speed series: maximal runs faster than a minimum speed lasting a minimum time.
#include "numarray.h"

// Columns of the sprint table, stored column by column.
enum SprintColumn { SPRINT_START = 0, SPRINT_END, SPRINT_MAX_SPEED, SPRINT_MEAN_SPEED, SPRINT_DURATION,
                    SPRINT_COLUMNS };

// Replaces sprints by an R × 5 table, one row per run of samples faster than minSpeed whose
// duration (last − first position, over sampleRate) is at least minDuration: 1-based first and
// last position, highest and mean speed, duration in seconds. No run gives a 0 × 5 table.
void detectSprintsKernel(const NumArray* speed, double minSpeed, double minDuration, double sampleRate,
                         NumArray* sprints);
