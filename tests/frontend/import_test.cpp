// Delimited text import: tab- and comma-separated files with and without a
// names line, complex column pairs, units lines, the HP4155 preset on a
// fixture file, growth of the columns, the field cutter and failing memory.
#include "frontend/import.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fe_fixture.h"
#include "input/units.h"

namespace {

using namespace fe_test;

// Feeds small texts through the delimited importer and checks the names, samples, units, scale and
// title of the plot it builds. text_file puts a text into a temporary file and rewinds it,
// import_text runs the importer on it with the error stream captured, and names_of and column walk
// the plot's vector list, which follows the order of the file's columns. Most tests describe the
// file layout through settings.
std::FILE* text_file(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  return f;
}

// Closes the file itself, since the importer leaves that to its caller. What was printed is
// dropped unless the caller passes err.
DataPlot* import_text(const std::string& text, const ImportSettings& s, std::string* err = nullptr) {
  std::FILE* f = text_file(text);
  testing::internal::CaptureStderr();
  DataPlot* p = import_delimited_text(f, s);
  std::string printed = testing::internal::GetCapturedStderr();
  if (err) *err = printed;
  std::fclose(f);
  return p;
}

std::vector<std::string> names_of(const DataPlot* p) {
  std::vector<std::string> out;
  for (const DataVector* v = p->vectors; v; v = v->next_vector) out.push_back(v->vector_name ? v->vector_name : "<none>");
  return out;
}

// Returns null when the plot has fewer than k + 1 vectors.
DataVector* column(DataPlot* p, int k) {
  DataVector* v = p->vectors;
  while (v && k-- > 0) v = v->next_vector;
  return v;
}

// Lines are counted from 0, and -1 for names means that the file has no names line. Fields not set
// here keep their defaults.
ImportSettings settings(int32_t names, int32_t first_data, const char* delimiters = "\t") {
  ImportSettings s;
  s.names_line = names;
  s.first_data_line = first_data;
  std::snprintf(s.delimiters, sizeof s.delimiters, "%s", delimiters);
  return s;
}

// The last number has a scale suffix: 2.5m must be read as 2.5e-3.
const char* const kTabFile = "time\tvout\tvin\n0\t1\t2\n1e-3\t1.5\t2.5m\n";

TEST_F(FrontEnd, ImportTabSeparatedWithNames) {
  DataPlot* p = import_text(kTabFile, settings(0, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->unique_name, "Data");
  EXPECT_STREQ(p->type_name, "Data");
  EXPECT_STREQ(p->plot_title, "");
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"time", "vout", "vin"}));
  EXPECT_EQ(p->plot_scale, p->vectors);
  // The first column becomes the plot's scale and is left out of the count, so three columns give
  // 2.
  EXPECT_EQ(p->vector_count, 2);
  EXPECT_EQ(samples_of(column(p, 0)), (std::vector<double>{0.0, 1e-3}));
  EXPECT_EQ(samples_of(column(p, 1)), (std::vector<double>{1.0, 1.5}));
  EXPECT_EQ(samples_of(column(p, 2)), (std::vector<double>{2.0, 2.5e-3}));
  EXPECT_EQ(column(p, 2)->capacity, 64);
  EXPECT_EQ(column(p, 2)->owner_plot, p);
  // A second import is Data1.
  DataPlot* again = import_text(kTabFile, settings(0, 1));
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->unique_name, "Data1");
}

TEST_F(FrontEnd, ImportWithoutNamesLineNamesColumns) {
  DataPlot* p = import_text(kTabFile, settings(-1, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"Col0", "Col1", "Col2"}));
  EXPECT_EQ(samples_of(column(p, 1)), (std::vector<double>{1.0, 1.5}));
  // From line 0 on, the names line's words do not read and are passed over.
  DataPlot* all = import_text(kTabFile, settings(-1, 0));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(samples_of(column(all, 0)), (std::vector<double>{0.0, 1e-3}));
}

TEST_F(FrontEnd, ImportCommaSeparatedPassesOverEmptyFields) {
  // An empty field does not hold its column's place: in 1,,2 the 2 moves up into y. So z gets only
  // the 5 from the next line, and the 6 has no column to go to.
  DataPlot* p = import_text("x,y,z\n1,,2\n3,4,5,6\n", settings(0, 1, ","));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(samples_of(column(p, 0)), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(samples_of(column(p, 1)), (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(samples_of(column(p, 2)), (std::vector<double>{5.0}));
  // Without a names line: Col0.. and the same numbers.
  DataPlot* q = import_text("1,,2\n3,4,5\n", settings(-1, 0, ","));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(names_of(q), (std::vector<std::string>{"Col0", "Col1", "Col2"}));
  EXPECT_EQ(samples_of(column(q, 1)), (std::vector<double>{2.0, 4.0}));
}

TEST_F(FrontEnd, ImportComplexColumnPairs) {
  ImportSettings s = settings(0, 1, ",");
  // One leading column is real, and the rest are read in pairs of real and imaginary parts. Each
  // pair becomes one complex vector named after its first column.
  s.real_columns = 1;
  DataPlot* p = import_text("f,re1,im1,re2,im2\n1,2,3,4,5\n10,0.5,-1,x,7,8\n", s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"f", "re1", "re2"}));
  EXPECT_EQ(vec_kind(column(p, 0)), VF_REAL);
  DataVector* a = column(p, 1);
  DataVector* b = column(p, 2);
  ASSERT_TRUE(vec_is_complex(a) && vec_is_complex(b));
  EXPECT_EQ(p->vector_count, 2);
  ASSERT_EQ(a->sample_count, 2);
  EXPECT_EQ(a->complex_data[0].re, 2.0);
  EXPECT_EQ(a->complex_data[0].im, 3.0);
  EXPECT_EQ(a->complex_data[1].re, 0.5);
  EXPECT_EQ(a->complex_data[1].im, -1.0);
  // "x" is passed over, so 7 and 8 make the second vector's sample.
  ASSERT_EQ(b->sample_count, 2);
  EXPECT_EQ(b->complex_data[1].re, 7.0);
  EXPECT_EQ(b->complex_data[1].im, 8.0);
}

TEST_F(FrontEnd, ImportUnitsLineAndTitle) {
  ImportSettings s = settings(2, 3);
  s.title_line = 0;
  s.units_line = 1;
  DataPlot* p = import_text("my title\nV\tA\tfurlong\nvg\tid\tq\n1\t2\t3\n", s);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->plot_title, "my title");
  // The units line comes first and makes unnamed vectors; the names line
  // then names them.
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"vg", "id", "q"}));
  EXPECT_EQ(column(p, 0)->vector_units, units_from_text("V"));
  EXPECT_EQ(column(p, 1)->vector_units, units_from_text("A"));
  // A units word that is not recognized leaves the column without units and does not stop the
  // import.
  EXPECT_EQ(column(p, 2)->vector_units, UNITS_NONE);
}

TEST_F(FrontEnd, ImportHP4155PresetFromFixture) {
  // The directory macro is a string literal, so it joins with the file name at compile time.
  std::FILE* f = std::fopen(OHMRIX_TEST_DATA "/results/hp4155_idvg.txt", "rb");
  ASSERT_NE(f, nullptr);
  DataPlot* p = import_delimited_text(f, kHP4155ImportSettings);
  std::fclose(f);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->plot_title, "Id-Vg sweep of M1");
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"VG", "ID", "IG"}));
  ASSERT_NE(p->plot_scale, nullptr);
  EXPECT_STREQ(p->plot_scale->vector_name, "VG");
  EXPECT_EQ(p->vector_count, 2);
  EXPECT_EQ(column(p, 0)->vector_units, units_from_text("V"));
  EXPECT_EQ(column(p, 1)->vector_units, units_from_text("A"));
  EXPECT_EQ(samples_of(column(p, 0)), (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(samples_of(column(p, 1)), (std::vector<double>{1.5e-9, 2.25e-6, 1.0e-3}));
  EXPECT_EQ(samples_of(column(p, 2)), (std::vector<double>{1e-12, -2e-12, 3e-12}));
}

TEST_F(FrontEnd, ImportGrowsColumnsBySixtyFour) {
  std::string text = "n\n";
  for (int i = 0; i < 100; i++) text += std::to_string(i) + "\n";
  DataPlot* p = import_text(text, settings(0, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vectors->sample_count, 100);
  // Storage grows by 64 samples at a time, so 100 samples need two blocks, or 128 places. The
  // dimension follows the number of samples, not the capacity.
  EXPECT_EQ(p->vectors->capacity, 128);
  EXPECT_EQ(p->vectors->real_data[99], 99.0);
  EXPECT_EQ(p->vectors->dimensions[0], 100);
}

TEST_F(FrontEnd, ImportDateIsTheFileModificationTime) {
  const char* old_tz = std::getenv("TZ");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  std::string saved = old_tz ? old_tz : "";
  // The date is written in local time, so the zone is pinned to make the expected text the same on
  // every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  char path[] = "/tmp/ohmrix_importXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w+b");
  std::fputs(kTabFile, f);
  // The text must reach the file before utimes runs; a later write would set the modification time
  // back to the present.
  std::fflush(f);
  std::tm when{};
  when.tm_year = 2026 - 1900;
  // Months count from 0 here, so 11 is December.
  when.tm_mon = 11;
  when.tm_mday = 14;
  when.tm_hour = 10;
  struct timeval times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
  ASSERT_EQ(utimes(path, times), 0);
  std::rewind(f);
  DataPlot* p = import_delimited_text(f, settings(0, 1));
  std::fclose(f);
  std::remove(path);
  // Put back before the checks on p, since a failing ASSERT would return and leave the zone set
  // for later tests.
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->plot_date, "Mon, Dec 14, 2026 10:00:00");
}

TEST(ImportFields, CutterOrderAndEmptyFields) {
  char line[] = "a\tb,c";
  // The comma comes first among the delimiters, so it cuts before the tab.
  EXPECT_STREQ(next_field(line, ",\t"), "a\tb");
  // A null line goes on from where the last call stopped, so the cutter keeps its place between
  // calls.
  EXPECT_STREQ(next_field(nullptr, ",\t"), "c");
  EXPECT_EQ(next_field(nullptr, ",\t"), nullptr);
  char empty[] = "1,,2,";
  EXPECT_STREQ(next_field(empty, ","), "1");
  // Unlike strtok, the cutter returns an empty field between two delimiters. Nothing after the
  // last delimiter counts as the end, so 1,,2, gives three fields and then null.
  EXPECT_STREQ(next_field(nullptr, ","), "");
  EXPECT_STREQ(next_field(nullptr, ","), "2");
  EXPECT_EQ(next_field(nullptr, ","), nullptr);
  char none[] = "";
  EXPECT_EQ(next_field(none, ","), nullptr);
}

TEST_F(FrontEnd, ImportWithFailingMemoryNeverCrashes) {
  std::string text = "time\tvout\tvin\n";
  // 70 rows go past the first block of 64, so failures also hit the point where the columns grow.
  for (int i = 0; i < 70; i++) text += "1\t2\t3\n";
  bool saw_failure = false;
  // Each round lets the countdown run one step further before an allocation fails, until an import
  // gets through complete. The limit of 400 stops the loop if that never happens.
  for (long k = 0;; k++) {
    ASSERT_LT(k, 400);
    std::FILE* f = text_file(text);
    set_allocation_failure_countdown(k);
    testing::internal::CaptureStderr();
    DataPlot* p = import_delimited_text(f, settings(0, 1));
    std::string err = testing::internal::GetCapturedStderr();
    bool exhausted = false;
    // Switches the failures off again before the clean-up and the next round.
    set_allocation_failure_countdown(-1);
    std::fclose(f);
    if (!p) {
      if (err == "Not enough memory for vector.\n") saw_failure = true;
      continue;
    }
    // An import can run short of memory and still return a plot. Only a third column with all 70
    // samples, a date and a type name counts as complete and ends the loop.
    exhausted = p->vectors && p->vectors->next_vector && p->vectors->next_vector->next_vector &&
                p->vectors->next_vector->next_vector->sample_count == 70 && p->plot_date && p->type_name;
    // Partly built plots are destroyed too, so this also tries the clean-up on incomplete ones.
    plot_destroy(p);
    if (exhausted) break;
  }
  EXPECT_TRUE(saw_failure);
}

}  // namespace
