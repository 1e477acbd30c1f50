// Run timer (milliseconds, pauses excluded) and progress scaling.
#include "kernel/report/run_timer.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

std::atomic<TickSource> gTickSource{nullptr};

// Marks are written by the analysis thread (and start-up before any thread
// runs); atomics keep concurrent readers of the elapsed time well defined.
std::atomic<uint32_t> gTimerStartMark{0};
std::atomic<uint32_t> gTimerPauseMark{0};

std::atomic<int> gProgressMode{0};
std::atomic<double> gProgressScale{0.0};

uint32_t steady_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // Cutting to 32 bits makes the count wrap about every 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace

uint32_t tick_count_ms() {
  TickSource source = gTickSource.load();
  return source ? source() : steady_ms();
}

void set_tick_source(TickSource source) { gTickSource.store(source); }

void timer_start() {
  uint32_t now = tick_count_ms();
  gTimerStartMark.store(now);
  gTimerPauseMark.store(now);
}

void timer_pause() { gTimerPauseMark.store(tick_count_ms()); }

// Moves the start mark forward by the pause: start 1000, pause 5000, resume 5200 gives span 200
// and start 1200, so elapsed reads 4.0 s, as at the pause. The pause mark stays where it was, so
// each call needs its own timer_pause before it.
uint32_t timer_resume() {
  uint32_t span = tick_count_ms() - gTimerPauseMark.load();
  gTimerStartMark.fetch_add(span);
  return span;
}

double timer_elapsed_seconds() {
  return static_cast<double>(tick_count_ms() - gTimerStartMark.load()) / 1000.0;
}

void set_progress_scaling(int mode, double scale) {
  gProgressMode.store(mode);
  gProgressScale.store(scale);
}

int progress_mode() { return gProgressMode.load(); }
double progress_scale() { return gProgressScale.load(); }

int progress_percent(double scaleValue, int32_t pointCount) {
  int mode = gProgressMode.load();
  double x = 0.0;
  if (mode == kProgressByPoints) x = static_cast<double>(pointCount);
  else if (mode == kProgressByScale) x = scaleValue;
  else return 0;
  // Adding 0.5 before truncating rounds positive values to the nearest: 50 points at scale 0.25
  // give 12.5, then 13. The result is not capped at 100.
  double v = std::trunc(x * gProgressScale.load() + 0.5);
  // The negated test also catches NaN, which gives 0, as does a value too far below zero; one too
  // large gives the greatest int. Converting any of them directly would be undefined.
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? 2147483647 : 0;
  return static_cast<int>(v);
}
