// Test helpers for the deck reader: netlist text written to files in a fresh
// temporary folder, read into a deck, and the deck flattened for comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "input/deck.h"
#include "input/include_files.h"

namespace deck_test {

// One card as plain values; origin is the index of the origin card in the
// deck (-1 when none).
struct Card {
  unsigned line;
  unsigned flags;
  std::string text;
  std::string message;
  int origin;
};

inline std::vector<Card> Flatten(const DeckLine* deck) {
  std::vector<const DeckLine*> order;
  for (const DeckLine* c = deck; c; c = c->next) order.push_back(c);
  std::vector<Card> out;
  for (const DeckLine* c : order) {
    int origin = -1;
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == c->origin) origin = static_cast<int>(i);
    out.push_back({c->line_number, c->flags, c->text ? c->text : "", c->message ? c->message : "", origin});
  }
  return out;
}

inline std::vector<std::string> Texts(const DeckLine* deck) {
  std::vector<std::string> out;
  for (const DeckLine* c = deck; c; c = c->next) out.emplace_back(c->text);
  return out;
}

class DeckFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    close_all_include_files();
    set_circuit_file_provider(nullptr);
    std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-deck-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    close_all_include_files();
    set_circuit_file_provider(nullptr);
    reset_preferences_to_defaults();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string Path(const std::string& rel) const { return root + "/" + rel; }

  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::path p = Path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // Writes the netlist to rel, makes it the analysis document (so names are
  // searched in its folder), reads one deck from it and closes every file.
  DeckLine* Read(const std::string& netlist, const std::string& rel = "main.cir", const char* second = nullptr) {
    Write(rel, netlist);
    yaaf::XGFileSpecifier doc(Path(rel));
    set_analysis_document_file(&doc);
    std::FILE* f = std::fopen(Path(rel).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::FILE* s = nullptr;
    if (second != nullptr) {
      Write("second.txt", second);
      s = std::fopen(Path("second.txt").c_str(), "rb");
    }
    readError = 0;
    DeckLine* deck = read_deck(f, nullptr, readError, nullptr, s);
    if (f) std::fclose(f);
    if (s) std::fclose(s);
    close_all_include_files();
    return deck;
  }

  std::string root;
  int readError = 0;
};

// A deck freed at the end of the scope.
struct DeckHolder {
  DeckLine* deck;
  explicit DeckHolder(DeckLine* d) : deck(d) {}
  ~DeckHolder() { free_deck(deck); }
  DeckHolder(const DeckHolder&) = delete;
  DeckHolder& operator=(const DeckHolder&) = delete;
};

}  // namespace deck_test
