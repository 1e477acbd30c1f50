// The winding number of a function's phase round a circle, followed by
// halving arcs: the one walk that both root checks of the pole-zero
// analysis use (the circuit's sparse determinant in double precision, and
// the dense pencil's in 113-bit arithmetic). Angles in radians.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// Follows phaseAt round the circle and returns whether the winding was
// resolved; *winding is then the number of turns of the phase (0 when not
// resolved).
//
//   start      points the circle starts with, at angles 2 pi k / start
//   maxPoints  no arc is halved once the circle would hold this many points
//   noiseFrom  from this many points on, a round in which more than half the
//              arcs still need halving ends unresolved (noise: halving does
//              not smooth it)
//   phaseAt    bool(double angle, double* phase): the phase at the point of
//              the circle at that angle; false ends the walk unresolved (the
//              caller keeps any reason, an error code or a zero value)
//
// The start points are asked in order of angle; then, round by round, every
// arc over which the phase turns by more than 60 degrees is halved, its
// mid-point asked in order round the circle, until no arc turns by more.
template <class PhaseAt>
bool PZwindingRound(int start, std::size_t maxPoints, std::size_t noiseFrom, PhaseAt&& phaseAt, int* winding) {
  constexpr double kTwoPi = 6.283185307179586;
  *winding = 0;
  struct Point {
    double angle;
    double phase;
  };
  auto turn = [](double from, double to) { return std::remainder(to - from, kTwoPi); };
  std::vector<Point> points;
  for (int k = 0; k < start; ++k) {
    Point p{kTwoPi * k / start, 0.0};
    if (!phaseAt(p.angle, &p.phase)) return false;
    points.push_back(p);
  }
  for (;;) {
    std::vector<Point> next;
    std::size_t splits = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const Point& a = points[k];
      const Point& b = k + 1 < points.size() ? points[k + 1] : Point{kTwoPi, points[0].phase};
      next.push_back(a);
      if (std::fabs(turn(a.phase, b.phase)) <= kTwoPi / 6.0) continue;
      if (next.size() + (points.size() - k) >= maxPoints) return false;
      Point m{(a.angle + b.angle) / 2.0, 0.0};
      if (!phaseAt(m.angle, &m.phase)) return false;
      next.push_back(m);
      ++splits;
    }
    if (splits == 0) break;
    if (points.size() >= noiseFrom && 2 * splits > points.size()) return false;
    points = std::move(next);
  }
  double total = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k)
    total += turn(points[k].phase, points[(k + 1) % points.size()].phase);
  *winding = static_cast<int>(std::lround(total / kTwoPi));
  return true;
}
