// The run options of an analysis window (the RunOpts sub-record: a copy of
// an engine task's option values with the preset chosen in the options
// dialog): defaults, the accuracy presets and the copies to and from a task.
#pragma once

#include <cstdint>

#include "analysis/file/subrecords.h"

struct AnalysisTask;

// The values of a fresh default task (single precision from the SinglePrec
// preference), preset 0, not valid.
RunOpts DefaultRunOpts();
// Option values only (the preset and valid flag are left alone).
void CopyTaskToRunOpts(const AnalysisTask& task, RunOpts& opts);
void CopyRunOptsToTask(const RunOpts& opts, AnalysisTask& task);
// The option values of an accuracy preset (3, 4 or 5) set on `opts`; other
// presets leave it unchanged.
void ApplyAccuracyPreset(RunOpts& opts, int preset);
