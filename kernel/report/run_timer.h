// The run timer and the progress scaling of the output plot being written.
//
// The timer counts milliseconds of run time since simulator start-up; the
// spans during which the analysis thread hands control to the GUI are taken
// out (timer_pause before yielding, timer_resume after), so the engine's
// elapsed-seconds statistics do not include them. The front end's run loop
// starts the timer and reads it; the engine's posting routines pause and
// resume it. It lives with them in the kernel, below the front end, since
// they may not reach up into the front end.
//
// Progress scaling: the front end's point estimate for the plot being opened
// sets a mode and a scale (set_progress_scaling); progress_percent turns a
// point count (mode 7) or a scale value (mode 6) into percent.
#pragma once

#include <cstdint>

// Millisecond tick count from a steady clock; differences are taken as
// uint32_t subtraction, so they stay right across a wrap.
uint32_t tick_count_ms();

// Test hook: replace the clock (null puts the steady clock back).
using TickSource = uint32_t (*)();
void set_tick_source(TickSource source);

// Both marks := now. Called once at simulator start-up.
void timer_start();
// Pause mark := now.
void timer_pause();
// Adds the span since the pause mark to the start mark; returns the span (ms).
uint32_t timer_resume();
// Run time since timer_start, pauses excluded, in seconds. The front end's
// elapsed-seconds routine returns this.
double timer_elapsed_seconds();

// Progress follows the output point count.
inline constexpr int kProgressByPoints = 7;
// Progress follows the scale value (transient time).
inline constexpr int kProgressByScale = 6;

// Set by the front end's point estimate: mode 7 or 6 and 100 / estimate.
void set_progress_scaling(int mode, double scale);
int progress_mode();
double progress_scale();
// trunc(x * scale + 0.5) with x the point count (mode 7) or the scale value
// (mode 6); 0 before any scaling was set.
int progress_percent(double scaleValue, int32_t pointCount);
