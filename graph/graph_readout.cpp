// Status bar read-out texts of the graph window.
#include "graph/graph_readout.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "prefs/preferences.h"
#include "frontend/vectors.h"
#include "input/numbers.h"
#include "input/units.h"

namespace {

constexpr UnitsCode kRadians{0x80005000u, 0};
constexpr UnitsCode kDegreesUnits{0x80005001u, 0};

std::string num(double value, UnitsCode units, int digits) { return format_number(value, units, digits); }

UnitsCode vector_units(const graph_trace* t) { return t && t->vector ? t->vector->vector_units : UNITS_NONE; }

// The units come from the first scale found: the trace's own, then the vector's private one, then
// the default scale of the plot that holds the vector. A null trace, or one with no scale in that
// chain, gives UNITS_NONE.
UnitsCode scale_units(const graph_trace* t) {
  if (!t) return UNITS_NONE;
  const DataVector* s = t->scale;
  if (!s && t->vector) s = t->vector->private_scale ? t->vector->private_scale
                           : t->vector->owner_plot  ? t->vector->owner_plot->plot_scale
                                                    : nullptr;
  return s ? s->vector_units : UNITS_NONE;
}

// Takes the real part first, while atan2 wants the imaginary part first. The result lies in -pi to
// pi: x = 0, y = 1 gives pi/2, written as 90 when gDegrees is set.
std::string phase_text(double x, double y, int digits) {
  const double ph = std::atan2(y, x);
  if (gDegrees.load() != 0) return num(ph * 180.0 / M_PI, kDegreesUnits, digits);
  return num(ph, kRadians, digits);
}

}  // namespace

GraphCursor make_graph_cursor(int index) {
  GraphCursor c;
  // An index other than 1 gives the first cursor's look and labels.
  const bool second = index == 1;
  c.pen_width = second ? 3 : 1;
  c.line_style = second ? 2 : 1;
  // The byte order is blue, green, red, so the second cursor's frame is red and the first one's
  // blue.
  c.colour = second ? 0x0000FFu : 0xFF0000u;
  std::snprintf(c.x_label, sizeof c.x_label, "X%d: ", second ? 2 : 1);
  std::snprintf(c.y_label, sizeof c.y_label, "Y%d: ", second ? 2 : 1);
  return c;
}

bool readout_is_polar(const graph_record* r) {
  return r && (r->grid_kind == GRID_POLAR || r->grid_kind == GRID_SMITH || r->grid_kind == GRID_SMITH_ALT);
}

std::string digital_value_text(const char* label, double value, bool hex) {
  std::string out = label ? label : "";
  if (std::isnan(value)) return out + "NaN";
  const double t = std::trunc(value);
  char buf[40];
  if (hex) {
    const double mag = std::fabs(t);
    // The range is checked before the cast, because converting a double outside uint32_t is
    // undefined. In range, -255.7 truncates to -255, its magnitude 255 prints as FF, and the text
    // is "-0xFF".
    if (!(mag <= 4294967295.0)) return out + num(value, UNITS_NONE, gDisplayPrecision.load());
    std::snprintf(buf, sizeof buf, "%s0x%" PRIX32, t < 0 ? "-" : "", static_cast<uint32_t>(mag));
  } else {
    // Tested on the truncated value, so 2147483647.5 still fits and prints as 2147483647, while
    // 2147483648 goes to format_number.
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return out + num(value, UNITS_NONE, gDisplayPrecision.load());
    std::snprintf(buf, sizeof buf, "%" PRId32, static_cast<int32_t>(t));
  }
  return out + buf;
}

void pointer_readout(const graph_record* r, double x, double y, StatusTexts& parts) {
  if (!r) return;
  // The pointer follows no particular trace, so the units are those of the first one; parts the
  // pointer does not use keep their text.
  const graph_trace* t = r->traces;
  const UnitsCode yu = vector_units(t);
  if (readout_is_polar(r)) {
    parts[0].clear();
    if (gPolarCursor.load() != 0) {
      parts[1] = "Mag:" + num(std::sqrt(x * x + y * y), yu, 3);
      parts[2] = "Ph:" + phase_text(x, y, 3);
    } else {
      parts[1] = "Re: " + num(x, yu, 4);
      parts[2] = "Im: " + num(y, yu, 4);
    }
    return;
  }
  parts[0] = "X: " + num(x, scale_units(t), 5);
  parts[1] = "Y: " + num(y, yu, 5);
}

void cursor_readout(const graph_record* r, const GraphCursor cursors[2], int i, bool both_shown,
                    StatusTexts& parts) {
  if (!r || i < 0 || i > 1) return;
  const GraphCursor& c = cursors[i];
  const graph_trace* t = c.trace;
  const int prec = gDisplayPrecision.load();
  if (!readout_is_polar(r)) {
    if (both_shown) {
      const GraphCursor& a = cursors[0];
      const GraphCursor& b = cursors[1];
      // A difference needs both cursors on a trace; until then the three parts show their bare
      // labels, which also wipes out older numbers.
      const bool placed = a.placed && b.placed;
      const UnitsCode xu = scale_units(t);
      // Values in different units have no common unit for their difference, so dY is then written
      // without one.
      const UnitsCode yu = vector_units(a.trace) == vector_units(b.trace) ? vector_units(a.trace) : UNITS_NONE;
      // Second cursor minus first: with cursors at (1, 2) and (3, 8), dX is 2, dY is 6 and the
      // slope 3.
      const double dx = b.x - a.x, dy = b.y - a.y;
      parts[4] = "dX: " + (placed ? num(dx, xu, prec) : std::string());
      parts[5] = "dY: " + (placed ? num(dy, yu, prec) : std::string());
      parts[6] = "dY/dX: " + (placed ? num(dy / dx, units_divide(yu, xu), prec) : std::string());
    }
    // Cursor 0 fills parts 0 and 1, cursor 1 parts 2 and 3, which leaves 4 to 6 for the
    // differences.
    parts[2 * i] = c.x_label + (c.placed ? num(c.x, scale_units(t), prec) : std::string());
    std::string y = c.y_label;
    if (c.placed) {
      const DataVector* v = t ? t->vector : nullptr;
      // Hexadecimal wins when both flags are set. The digital text brings its own label, so it
      // replaces y, whereas an ordinary number is appended to it.
      if (v && (v->vector_flags & VF_HEX)) y = digital_value_text(c.y_label, c.y, true);
      else if (v && (v->vector_flags & VF_DEC)) y = digital_value_text(c.y_label, c.y, false);
      else y += num(c.y, vector_units(t), prec);
    }
    parts[2 * i + 1] = y;
    return;
  }
  // Three parts per cursor here, 0 to 2 and 3 to 5, so the difference parts have no room and
  // both_shown has no effect.
  const int n = i + 1;
  char label[16];
  std::snprintf(label, sizeof label, "Freq%i:", n);
  parts[3 * i] = label + (c.placed ? num(c.third, scale_units(t), prec) : std::string());
  if (gPolarCursor.load() != 0) {
    std::snprintf(label, sizeof label, "Mag%i:", n);
    parts[3 * i + 1] = label + (c.placed ? num(std::sqrt(c.x * c.x + c.y * c.y), vector_units(t), prec - 2) : "");
    std::snprintf(label, sizeof label, "Ph%i:", n);
    parts[3 * i + 2] = label + (c.placed ? phase_text(c.x, c.y, prec - 2) : std::string());
  } else {
    std::snprintf(label, sizeof label, "Re%i:", n);
    parts[3 * i + 1] = label + (c.placed ? num(c.x, vector_units(t), prec - 1) : std::string());
    std::snprintf(label, sizeof label, "Im%i:", n);
    parts[3 * i + 2] = label + (c.placed ? num(c.y, vector_units(t), prec - 1) : std::string());
  }
}
