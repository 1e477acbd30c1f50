// Standard-output tables of ohmrix-batch (see result_tables.h).
#include "tools/result_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/evaluate.h"
#include "frontend/outcards.h"
#include "frontend/output.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// One ".print" or ".plot" card: its analysis and output names as written,
// each name's expression, and the scale limits of a ".plot" card.
struct OutputCard {
  std::string text;
  std::string type;
  std::vector<std::string> names;
  std::vector<std::string> expressions;
  bool limited = false;
  double low = 0, high = 0;
  bool shown = false;  // some plot of its analysis took it
};

std::string words_text(const WordList* w) {
  std::string text;
  for (; w; w = w->next_node) {
    if (!w->word) continue;
    if (!text.empty()) text += ' ';
    text += w->word;
  }
  return text;
}

// The card's keyword (".print", ...), lower-cased.
std::string card_keyword(const char* text) {
  const char* cursor = text;
  char* first = next_word(&cursor);
  if (!first) return {};
  std::string keyword = first;
  checked_free(first);
  for (char& ch : keyword) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return keyword;
}

// The circuit's ".print" and ".plot" cards, their names rewritten into
// expressions as the desktop program rewrites a ".plot" card for its graphs.
std::vector<OutputCard> read_output_cards(const LoadedCircuit* circuit) {
  std::vector<OutputCard> cards;
  for (const WordList* card = circuit ? circuit->output_list : nullptr; card; card = card->next_node) {
    if (!card->word) continue;
    const std::string keyword = card_keyword(card->word);
    if (keyword != ".print" && keyword != ".plot") continue;
    WordList* words = words_from_line(card->word);
    OutputCard c;
    c.text = words_text(words);
    WordList* type = words ? words->next_node : nullptr;
    if (!type || !type->word) {
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\" names no analysis; not shown\n", c.text.c_str());
      words_free(words);
      continue;
    }
    c.type = type->word;
    WordList* names = type->next_node;
    for (const WordList* w = names; w; w = w->next_node)
      if (w->word) c.names.emplace_back(w->word);
    if (names) {
      names->previous_node = nullptr;
      type->next_node = nullptr;
      translate_output_args(names);
      std::vector<std::string> translated;
      for (const WordList* w = names; w; w = w->next_node)
        if (w->word) translated.emplace_back(w->word);
      words_free(names);
      // A last "(lo,hi)" comes back as "xlimit lo hi"; one that does not read
      // so has been named by the rewriting and is left out.
      if (!c.names.empty() && c.names.back()[0] == '(') {
        if (translated.size() == c.names.size() + 2 && translated[translated.size() - 3] == "xlimit") {
          c.limited = true;
          c.low = std::strtod(translated[translated.size() - 2].c_str(), nullptr);
          c.high = std::strtod(translated.back().c_str(), nullptr);
          translated.resize(translated.size() - 3);
        } else {
          std::fprintf(stderr, "ohmrix-batch: warning: \"%s\": the limits %s are not applied\n", c.text.c_str(),
                       c.names.back().c_str());
          translated.pop_back();
        }
        c.names.pop_back();
      }
      c.expressions = std::move(translated);
    }
    words_free(words);
    cards.push_back(std::move(c));
  }
  return cards;
}

const AnalysisDescriptor* analysis_named(const char* name) {
  if (!name || !gSimulator) return nullptr;
  const int count = gSimulator->analysisCount();
  const AnalysisDescriptor* const* list = gSimulator->analysisList();
  for (int i = 0; i < count; ++i)
    if (list[i] && list[i]->name && equal_nocase(list[i]->name, name)) return list[i];
  return nullptr;
}

// One column of a table: a vector (the plot's own, or one a card's name
// evaluated to) and its heading.
struct Column {
  const DataVector* vector = nullptr;
  std::string name;
};

// The plot's vectors in the order they were made, the scale left out.
std::vector<const DataVector*> plot_vectors(const DataPlot* plot) {
  std::vector<const DataVector*> list;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector)
    if (v != plot->plot_scale && v->vector_name) list.push_back(v);
  std::reverse(list.begin(), list.end());
  return list;
}

class TablePrinter {
 public:
  TablePrinter(std::FILE* out, int digits) : out_(out), digits_(digits) {}
  ~TablePrinter() { flush(); }
  TablePrinter(const TablePrinter&) = delete;
  TablePrinter& operator=(const TablePrinter&) = delete;

  // The header line: the table's name, the analysis, a member's swept value
  // and the card it stands for.
  void header(const std::string& table, const DataPlot* plot, const std::string& card) {
    text_ += '\n';
    text_ += table;
    const AnalysisDescriptor* a = analysis_named(plot->type_name);
    text_ += ": ";
    text_ += a && a->description ? a->description : (plot->type_name ? plot->type_name : "results");
    if (plot->sweep_name) {
      text_ += ", ";
      text_ += plot->sweep_name;
      text_ += " = ";
      text_ += number(plot->sweep_value);
    }
    if (!card.empty()) {
      text_ += " (";
      text_ += card;
      text_ += ')';
    }
    text_ += '\n';
  }

  // "name = value" lines, the names padded to the longest.
  void values(const std::vector<Column>& columns) {
    std::size_t width = 0;
    for (const Column& c : columns) width = std::max(width, c.name.size() + (vec_is_complex(c.vector) ? 5 : 0));
    for (const Column& c : columns) {
      const int32_t n = c.vector->sample_count;
      for (int part = 0; part < (vec_is_complex(c.vector) ? 2 : 1); ++part) {
        std::string name = c.name;
        if (vec_is_complex(c.vector)) name += part ? ".Imag" : ".Real";
        text_ += name;
        text_.append(width - name.size(), ' ');
        text_ += " =";
        for (int32_t i = 0; i < n; ++i) {
          const ComplexSample s = vec_sample(c.vector, i);
          text_ += ' ';
          text_ += number(part ? s.im : s.re);
        }
        text_ += '\n';
        spill();
      }
    }
  }

  // The rows of the scale and the columns (each as long as the scale), those
  // whose scale value lies in [low, high] when `limited`.
  void table(const DataVector* scale, const std::vector<Column>& columns, bool limited, double low, double high) {
    struct Cell {
      const DataVector* vector;
      bool imaginary;
      int width;
    };
    std::vector<Cell> cells;
    std::string names;
    const int valueWidth = digits_ + 8;  // "-d.ddd…e-308"
    auto add = [&](const DataVector* v, const std::string& name, bool imaginary) {
      const int width = std::max<int>(valueWidth, static_cast<int>(name.size()));
      cells.push_back({v, imaginary, width});
      if (!names.empty()) names += "  ";
      names.append(static_cast<std::size_t>(width) - name.size(), ' ');
      names += name;
    };
    // A complex scale (an AC sweep's frequencies) is shown by its real part.
    add(scale, scale->vector_name ? scale->vector_name : "scale", false);
    for (const Column& c : columns) {
      if (vec_is_complex(c.vector)) {
        add(c.vector, c.name + ".Real", false);
        add(c.vector, c.name + ".Imag", true);
      } else {
        add(c.vector, c.name, false);
      }
    }
    text_ += names;
    text_ += '\n';
    for (int32_t row = 0; row < scale->sample_count; ++row) {
      const double at = vec_real(scale, row);
      if (limited && !(at >= low && at <= high)) continue;
      bool first = true;
      for (const Cell& c : cells) {
        const ComplexSample s = vec_sample(c.vector, row);
        const char* value = number(c.imaginary ? s.im : s.re);
        const std::size_t length = std::strlen(value);
        if (!first) text_ += "  ";
        if (length < static_cast<std::size_t>(c.width)) text_.append(static_cast<std::size_t>(c.width) - length, ' ');
        text_.append(value, length);
        first = false;
      }
      text_ += '\n';
      spill();
    }
  }

  void flush() {
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }

 private:
  const char* number(double value) {
    return format_number_to(buffer_, sizeof buffer_, value, UnitsCode{}, digits_, NOTATION_SCIENTIFIC);
  }
  void spill() {
    if (text_.size() > (1u << 16)) flush();
  }

  std::FILE* out_;
  int digits_;
  std::string text_;
  char buffer_[kFormatNumberMax];
};

// The expressions of one card evaluated on the plot: the columns as long as
// the table (or scalars where the plot has no scale), the evaluated vectors
// to free, and warnings for the others.
struct CardColumns {
  std::vector<Column> columns;
  std::vector<Column> scalars;
  std::vector<DataVector*> owned;
  CardColumns() = default;
  CardColumns(const CardColumns&) = delete;
  CardColumns& operator=(const CardColumns&) = delete;
  ~CardColumns() {
    for (DataVector* v : owned) vec_free_list(v);
  }
};

void evaluate_card(const OutputCard& card, DataPlot* plot, const std::string& table, CardColumns& out) {
  const int32_t rows = plot->plot_scale ? plot->plot_scale->sample_count : 1;
  DataPlot* const saved = currentPlot;
  currentPlot = plot;
  for (std::size_t i = 0; i < card.expressions.size(); ++i) {
    ParseNode* tree = parse_expression_list(card.expressions[i].c_str());
    DataVector* value = tree ? ft_evaluate(tree) : nullptr;
    free_parse_tree(tree);
    if (!value) {
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\": %s cannot be evaluated on %s; left out\n",
                   card.text.c_str(), card.names[i].c_str(), table.c_str());
      continue;
    }
    out.owned.push_back(value);
    const bool chain = value->chain_next != nullptr;
    for (const DataVector* v = value; v; v = v->chain_next) {
      const std::string name = chain && v->vector_name ? v->vector_name : card.names[i];
      if (v->sample_count == rows && !v->private_scale) {
        out.columns.push_back({v, name});
      } else if (v->sample_count == 1) {
        out.scalars.push_back({v, name});
      } else {
        std::fprintf(stderr,
                     "ohmrix-batch: warning: \"%s\": %s has %d values where %s has %d rows; left out\n",
                     card.text.c_str(), name.c_str(), static_cast<int>(v->sample_count), table.c_str(),
                     static_cast<int>(rows));
      }
    }
  }
  currentPlot = saved;
}

void print_plot(TablePrinter& printer, DataPlot* plot, const std::string& table, std::vector<OutputCard>& cards) {
  bool carded = false;
  for (OutputCard& card : cards) {
    if (!plot->type_name || !equal_nocase(card.type.c_str(), plot->type_name)) continue;
    card.shown = true;
    if (card.expressions.empty()) continue;  // a card without names: the default table
    carded = true;
    CardColumns c;
    evaluate_card(card, plot, table, c);
    if (c.columns.empty() && c.scalars.empty()) continue;
    printer.header(table, plot, card.text);
    if (plot->plot_scale && !c.columns.empty())
      printer.table(plot->plot_scale, c.columns, card.limited, card.low, card.high);
    std::vector<Column> lines = plot->plot_scale ? c.scalars : c.columns;
    if (!plot->plot_scale) lines.insert(lines.end(), c.scalars.begin(), c.scalars.end());
    if (!lines.empty()) printer.values(lines);
  }
  if (carded) return;
  // Without a scale every result; with one, the node voltages, or every
  // result where there are none (a noise spectrum, sensitivities).
  std::vector<Column> columns, voltages;
  for (const DataVector* v : plot_vectors(plot)) {
    if (v->sample_count < 1) continue;
    if (plot->plot_scale && v->sample_count != plot->plot_scale->sample_count) continue;
    columns.push_back({v, v->vector_name});
    if (v->vector_units == kOutUnitsVolt) voltages.push_back({v, v->vector_name});
  }
  if (plot->plot_scale && !voltages.empty()) columns = std::move(voltages);
  printer.header(table, plot, "");
  if (plot->plot_scale) printer.table(plot->plot_scale, columns, false, 0, 0);
  else printer.values(columns);
}

}  // namespace

PlotAlone::PlotAlone(DataPlot* plot) : plot_(plot), rest_(plot ? plot->next_member : nullptr) {
  if (plot_) plot_->next_member = nullptr;
}

PlotAlone::~PlotAlone() {
  if (plot_) plot_->next_member = rest_;
}

void print_result_tables(const LoadedCircuit* circuit, std::FILE* out, int digits) {
  std::vector<OutputCard> cards = read_output_cards(circuit);
  std::vector<DataPlot*> heads;
  for (DataPlot* head = plotList; head; head = head->next_plot)
    if (head != constantPlot) heads.push_back(head);
  std::reverse(heads.begin(), heads.end());  // the list holds the newest first
  {
    TablePrinter printer(out, digits);
    for (DataPlot* head : heads) {
      // A pole-zero analysis's roots are printed as its listing.
      if (head->type_name && equal_nocase(head->type_name, "PZ")) {
        for (OutputCard& card : cards)
          if (equal_nocase(card.type.c_str(), "PZ")) card.shown = true;
        continue;
      }
      int k = 0;
      for (DataPlot* p = head; p; ++k) {
        std::string table = p->unique_name ? p->unique_name : "plot";
        if (k > 0) table += "@" + std::to_string(k);
        DataPlot* const next = p->next_member;
        {
          const PlotAlone alone(p);
          print_plot(printer, p, table, cards);
        }
        p = next;
      }
    }
  }
  std::fflush(out);
  for (const OutputCard& card : cards)
    if (!card.shown)
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\": no %s results in this run; not shown\n",
                   card.text.c_str(), card.type.c_str());
}

void warn_unshown_output_cards(const LoadedCircuit* circuit, bool tables_on_stdout) {
  for (const WordList* card = circuit ? circuit->output_list : nullptr; card; card = card->next_node) {
    if (!card->word) continue;
    const std::string keyword = card_keyword(card->word);
    if (keyword == ".width") {
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\" ignored: each table is as wide as its columns\n",
                   card->word);
    } else if (keyword == ".four") {
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\" not run: no Fourier listing here\n", card->word);
    } else if (!tables_on_stdout && (keyword == ".print" || keyword == ".plot")) {
      std::fprintf(stderr, "ohmrix-batch: warning: \"%s\" not shown: with -o every vector goes to the tables\n",
                   card->word);
    }
  }
}
