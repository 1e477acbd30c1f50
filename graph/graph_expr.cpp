// Rewriting of output names in graph expressions (see graph_expr.h).
#include "graph/graph_expr.h"

#include <cstring>
#include <mutex>

#include "frontend/evaluate.h"
#include "frontend/functions.h"
#include "frontend/messages.h"
#include "frontend/outcards.h"
#include "frontend/plots.h"
#include "frontend/settings.h"
#include "frontend/strings.h"
#include "frontend/userfunc.h"
#include "kernel/memory.h"

namespace {

// Function names of the classic output forms, longest first where one
// begins another.
constexpr const char* kOutputForms[] = {"vdb", "vm", "vp", "vi", "vr", "v", "idb", "ip", "ii", "ir", "im", "i"};

// Characters that end a bare word of the expression language.
bool is_delimiter(char c) {
  return c == '\0' || std::strchr(" \t\n\r\f\v%()-^+*,/|&<>~=[]\"", c) != nullptr;
}

// Length of the output form's function name at text ("vdb" of "vdb(out)"),
// or 0 when text does not begin with one directly followed by "(".
std::size_t output_form_at(const char* text) {
  for (const char* form : kOutputForms) {
    const std::size_t n = std::strlen(form);
    if (prefix_of_nocase(form, text) && text[n] == '(') return n;
  }
  return 0;
}

bool is_user_function(const std::string& name) {
  for (const UserFunction* f = userFunctions; f; f = f->next_function)
    if (equal_nocase(f->declaration_text, name.c_str())) return true;
  return false;
}

// True when the name finds a vector of the current plot (or of the plot its
// prefix names). Quiet: the lookup's messages are not wanted here.
bool names_a_vector(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  std::string discard;
  std::string* previous = fe_capture_errors(&discard);
  DataVector* found = vec_lookup(name.c_str());
  fe_capture_errors(previous);
  const bool any = found != nullptr;
  while (found) {
    DataVector* next = found->chain_next;
    found->chain_next = nullptr;
    found->lookup_marks = 0;
    found = next;
  }
  return any;
}

// The expression of an output name "f(a)" or "f(a,b)" (f one of the
// output forms, checked by the caller), with prefix put before every name
// inside; the text unchanged when it does not end at its ")".
std::string translate(const std::string& form, const std::string& prefix) {
  const std::size_t open = form.find('(');
  const std::size_t close = form.find(')');
  if (open == std::string::npos || close != form.size() - 1) return {};
  std::string inner = form.substr(open + 1, close - open - 1);
  if (inner.empty() || inner.find_first_of("()\"") != std::string::npos) return {};
  std::string rebuilt = form.substr(0, open + 1);
  std::size_t start = 0;
  while (true) {
    std::size_t comma = inner.find(',', start);
    std::string part = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) return {};
    // Ground needs no prefix: v(a,0) stays a plain v(a).
    rebuilt += (part == "0" ? part : prefix + part);
    if (comma == std::string::npos) break;
    rebuilt += ',';
    start = comma + 1;
  }
  rebuilt += ')';
  // The language reads v(a) and v(a,b) itself, but not ground as a node.
  if (open == 1 && (form[0] == 'v' || form[0] == 'V')) {
    const std::size_t comma = rebuilt.find(',');
    if (comma == std::string::npos) return rebuilt;
    const std::string a = rebuilt.substr(2, comma - 2);
    const std::string b = rebuilt.substr(comma + 1, rebuilt.size() - comma - 2);
    if (b == "0") return "v(" + a + ")";
    if (a == "0") return "(-v(" + b + "))";
    return rebuilt;
  }
  char* word = copy_string(rebuilt.c_str());
  if (!word) return {};
  char* out = translate_output_var(word, true);
  std::string result = out ? out : "";
  checked_free(out);
  // db(v(a,0)): the v(...) inside may hold ground too.
  return result.find(",0)") != std::string::npos || result.find("(0,") != std::string::npos
             ? graph_expression_text(result.c_str())
             : result;
}

// A quoted text: its rewritten expression, or empty to keep it quoted.
std::string rewrite_quoted(const std::string& text) {
  if (text.empty() || names_a_vector(text)) return {};
  std::string prefix;
  std::string rest = text;
  const char* sep = fe_analysis_separator();
  const std::size_t n = std::strlen(sep);
  const std::size_t at = n ? text.find(sep) : std::string::npos;
  if (at != std::string::npos && text.find('(') > at) {
    prefix = text.substr(0, at + n);
    rest = text.substr(at + n);
  }
  if (!output_form_at(rest.c_str())) return {};
  return translate(rest, prefix);
}

}  // namespace

std::string graph_expression_text(const char* text) {
  if (!text) return {};
  std::string out;
  const char* p = text;
  char previous = ' ';
  while (*p) {
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (!close) {
        out += p;
        break;
      }
      const std::string inner(p + 1, static_cast<std::size_t>(close - p - 1));
      const std::string rewritten = rewrite_quoted(inner);
      if (rewritten.empty()) out.append(p, static_cast<std::size_t>(close - p + 1));
      else out += rewritten;
      previous = '"';
      p = close + 1;
      continue;
    }
    // A bare output form at the start of a word, whose name the language
    // does not know as a function.
    if (is_delimiter(previous) && previous != '"') {
      if (const std::size_t n = output_form_at(p)) {
        const std::string name(p, n);
        const char* close = std::strchr(p + n, ')');
        // v(a) and v(a,b) are the language's own: only a ground node is
        // taken out of them.
        const bool is_v = n == 1 && (name[0] == 'v' || name[0] == 'V');
        const bool known = !is_v && (find_function_row(name.c_str()) != nullptr || is_user_function(name));
        if (close && !known) {
          const std::string form(p, static_cast<std::size_t>(close - p + 1));
          const std::string rewritten = translate(form, {});
          if (!rewritten.empty() && rewritten != form) {
            out += rewritten;
            previous = ')';
            p = close + 1;
            continue;
          }
        }
      }
    }
    previous = *p;
    out += *p++;
  }
  return out;
}
