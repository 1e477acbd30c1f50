// Saved results block: exact text of the lines, bit-exact round trips (real,
// complex, single precision, families), byte order, and damaged, truncated
// and hostile blocks, out-of-memory while reading and full disks.
#include "frontend/saved_results.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fe_fixture.h"
#include "frontend/plots.h"
#include "kernel/report/status_sink.h"

namespace {

using namespace fe_test;

// The block save_results writes for the family.
std::string write_block(DataPlot* head) {
  char* buffer = nullptr;
  std::size_t length = 0;
  // The memory stream's buffer and length are valid only after a flush or close, and nothing here
  // does either, so the helper relies on save_results to have closed or flushed f before it
  // returns.
  std::FILE* f = open_memstream(&buffer, &length);
  EXPECT_EQ(save_results(f, head), 0);
  // The length is passed because the samples are raw bytes: a double such as 1.0 contains zero
  // bytes, and a C string copy would stop at the first of them.
  std::string block(buffer, length);
  std::free(buffer);
  return block;
}

// load_results over the bytes; *err gets what was printed on the error stream.
DataPlot* read_block(const std::string& bytes, std::string* err = nullptr) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // The stream is positioned after the bytes just written; without going back to the start,
  // load_results would see the end of the file at once, as for an empty block.
  std::rewind(f);
  testing::internal::CaptureStderr();
  DataPlot* head = load_results(f);
  // Fetched even when err is null, because GoogleTest allows a single stderr capture at a time and
  // the next call would fail if this one were still open.
  std::string printed = testing::internal::GetCapturedStderr();
  if (err) *err = printed;
  return head;
}

// Compares representations, not values: -0.0 and 0.0 compare equal as doubles but differ here,
// which is what a bit-exact round trip has to show.
bool same_bits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Walks next_plot only, so a family counts once through its head, and the constant plot counts
// too. One loaded family of three plots therefore gives 2.
int count_plots() {
  int n = 0;
  for (DataPlot* p = plotList; p; p = p->next_plot) n++;
  return n;
}

// Counts the whole list, scale included, while vector_count leaves the scale out: the plot from
// transient_plot has 3 here and a vector_count of 2.
int count_vectors(const DataPlot* p) {
  int n = 0;
  for (const DataVector* v = p->vectors; v; v = v->next_vector) n++;
  return n;
}

// Adds a plot whose fields differ from one another to the front end fixture, so that a field that
// is lost or swapped on the way out or back shows up in a test.
class SavedResults : public FrontEnd {
 protected:
  // TRAN plot: scale time, then v(1) and v(2); fields set to odd values so
  // the round trip shows each of them.
  DataPlot* transient_plot(const char* name = "TRAN") {
    DataPlot* p = make_plot(name, "time", {0.0, 1e-9, 2.5e-9});
    // 0.1 + 0.2 is not the same double as 0.3, and -3.75e-300 is far below what a float can hold.
    // The first shows any rounding in the full format, the second the underflow in the single
    // precision one.
    DataVector* v1 = add_real(p, "v(1)", {1.0, 0.1 + 0.2, -3.75e-300});
    DataVector* v2 = add_real(p, "v(2)", {2.0, 4.0, 8.0});
    // Gives all three vectors the same known state first; the assignments further down then change
    // v(1) and v(2) on purpose, so they must stay after this loop.
    for (DataVector* v : {p->plot_scale, v1, v2}) {
      v->capacity = 3;
      v->captured_index = -1;
      v->dimension_count = 1;
      v->dimensions[0] = 3;
    }
    p->plot_title = copy_string("rc filter");
    p->plot_date = copy_string("Mon, Dec 14, 2026 10:00:00");
    p->plot_scale->vector_units = UNITS_SECOND;
    v1->vector_units = UNITS_VOLT;
    v1->grid_type = 1;
    v1->plot_type = 3;
    v1->style_word = 0x1234;
    v1->current_point = 2;
    v1->colour_name = "Red";
    // Larger than the 3 samples, so the two neighbouring numbers on the vector's line cannot be
    // confused: the block reads 3!64! there.
    v1->capacity = 64;
    // Lies beyond dimension_count, which is 1. The block still carries it (3!7!0!0!), so the
    // unused entries of the array are part of the format as well.
    v1->dimensions[1] = 7;
    // The cached flags join the real flag and turn the flags field into 61, and the line before
    // the samples then holds 2 and 8. Vectors without these flags show two zeros there.
    v2->vector_flags |= VF_MIN_CACHED | VF_MAX_CACHED;
    v2->cached_minimum = 2.0;
    v2->cached_maximum = 8.0;
    p->vector_count = 2;
    return p;
  }
};

TEST_F(SavedResults, TransientBlockLinesAsWritten) {
  DataPlot* p = transient_plot();
  std::string block = write_block(p);
  // Header and plot lines, then the scale and the list in list order
  // (newest first: v(2), v(1)), each vector's lines followed by its samples.
  const std::string lines[] = {
      "2!0!\nTRAN\nrc filter\nMon, Dec 14, 2026 10:00:00\nTRAN\n1!0!\n\n0!0!2!\n0.000000000000000E+00\n"
      "time\n400!0!1!3!3!\n0!0!-1!0!0!\n1!\n3!0!0!0!\n0!0!0!0!\n\n"
      "0.000000000000000E+00!0.000000000000000E+00\n",
      "v(2)\n0!0!61!3!3!\n0!0!-1!0!0!\n1!\n3!0!0!0!\n0!0!0!0!\n\n"
      "2.000000000000000E+00!8.000000000000000E+00\n",
      "v(1)\n4080000!C04!1!3!64!\n1!3!-1!4660!2!\n1!\n3!7!0!0!\n0!0!0!0!\nRed\n"
      "0.000000000000000E+00!0.000000000000000E+00\n",
  };
  // Rows follow the order of writing, which is time, v(2), v(1), and not the order in which
  // transient_plot adds them.
  const double samples[3][3] = {{0.0, 1e-9, 2.5e-9}, {2.0, 4.0, 8.0}, {1.0, 0.1 + 0.2, -3.75e-300}};
  std::string expected;
  for (int i = 0; i < 3; i++) {
    expected += lines[i];
    // Each vector adds 24 raw bytes in the host's own order, with no separator after them, so the
    // next vector's name starts right behind the last sample. The 0 in the first line goes with
    // little-endian samples.
    expected.append(reinterpret_cast<const char*>(samples[i]), sizeof samples[i]);
  }
  EXPECT_EQ(block, expected);
}

TEST_F(SavedResults, RoundTripIsBitExact) {
  DataPlot* p = transient_plot();
  std::string block = write_block(p);
  // Frees the name TRAN before the block is read. With the original still listed, the plot read
  // back would be called TRAN1 and the check of unique_name below would fail.
  plot_destroy(p);

  std::string err;
  DataPlot* back = read_block(block, &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, "");
  EXPECT_STREQ(back->unique_name, "TRAN");
  EXPECT_STREQ(back->plot_title, "rc filter");
  EXPECT_STREQ(back->type_name, "TRAN");
  // A plot without a sweep has an empty line for the sweep name, and that line comes back as a
  // null pointer, not as an empty string.
  EXPECT_EQ(back->sweep_name, nullptr);
  EXPECT_EQ(back->vector_count, 2);
  ASSERT_NE(back->plot_scale, nullptr);
  EXPECT_EQ(back->plot_scale, back->vectors);
  EXPECT_STREQ(back->plot_scale->vector_name, "time");
  EXPECT_EQ(back->plot_scale->vector_units, UNITS_SECOND);
  ASSERT_EQ(count_vectors(back), 3);
  // The scale heads the list and the others follow newest first, so one step from it reaches v(2)
  // and two steps reach v(1).
  DataVector* v2 = back->vectors->next_vector;
  DataVector* v1 = v2->next_vector;
  EXPECT_STREQ(v2->vector_name, "v(2)");
  EXPECT_STREQ(v1->vector_name, "v(1)");
  EXPECT_EQ(v1->vector_units, UNITS_VOLT);
  EXPECT_EQ(v1->grid_type, 1);
  EXPECT_EQ(v1->style_word, 0x1234);
  EXPECT_EQ(v1->capacity, 64);
  EXPECT_EQ(v1->dimensions[1], 7);
  EXPECT_STREQ(v1->colour_name, "Red");
  EXPECT_EQ(v1->owner_plot, back);
  EXPECT_EQ(v2->vector_flags, VF_REAL | VF_MIN_CACHED | VF_MAX_CACHED);
  const double expected[3] = {1.0, 0.1 + 0.2, -3.75e-300};
  EXPECT_TRUE(same_bits(v1->real_data, expected, sizeof expected));
  // The index is rebuilt on reading. Three vectors fill entries 0 to 2, and the entry after them
  // has a null vector that marks the end.
  ASSERT_NE(back->name_index, nullptr);
  EXPECT_NE(back->name_index[2].vector, nullptr);
  EXPECT_EQ(back->name_index[3].vector, nullptr);
  // Writing what was read gives the very same bytes.
  EXPECT_EQ(write_block(back), block);
}

TEST_F(SavedResults, ReadPlotGetsANewUniqueNameBesideTheOriginal) {
  DataPlot* p = transient_plot();
  DataPlot* back = read_block(write_block(p));
  ASSERT_NE(back, nullptr);
  // The original still holds TRAN, so the copy gets a number appended, and it goes to the front of
  // the plot list.
  EXPECT_STREQ(back->unique_name, "TRAN1");
  EXPECT_EQ(plotList, back);
}

TEST_F(SavedResults, ComplexFamilyOfThreeSweepValues) {
  const double sweep[3] = {27.0, 1e-3, -40.5};
  DataPlot* head = nullptr;
  DataPlot* last = nullptr;
  for (int k = 0; k < 3; k++) {
    DataPlot* p = make_plot("AC", "frequency", {1.0, 10.0});
    // For k = 0 the imaginary part is -0.25 * 0, which is -0.0. The memcmp further down therefore
    // also checks that the sign of a zero survives.
    add_complex(p, "v(out)", {{0.5, -0.25 * k}, {1e-20, 3.0}});
    p->sweep_name = copy_string("temp");
    p->sweep_value = sweep[k];
    p->vector_count = 1;
    if (k == 0) {
      head = p;
    } else {
      // Members hang from the head only and share its name.
      checked_free(p->unique_name);
      p->unique_name = copy_string("AC");
      // Takes p off the plot list. This works because make_plot has just put p at the front; a
      // plot further down the list would need its predecessor relinked instead.
      plotList = p->next_plot;
      p->next_plot = nullptr;
      last->next_member = p;
    }
    last = p;
  }
  std::string block = write_block(head);
  // The first number on the flags line is 3 for a member that has another one after it and 1 for
  // the last, so the reader learns from it whether to expect a further plot.
  EXPECT_NE(block.find("\n3!0!\ntemp\n0!0!1!\n2.700000000000000E+01\n"), std::string::npos);
  EXPECT_NE(block.find("\n3!0!\ntemp\n0!0!1!\n1.000000000000000E-03\n"), std::string::npos);
  EXPECT_NE(block.find("\n1!0!\ntemp\n0!0!1!\n-4.050000000000000E+01\n"), std::string::npos);
  plot_destroy(head);

  DataPlot* back = read_block(block);
  ASSERT_NE(back, nullptr);
  int k = 0;
  for (DataPlot* m = back; m; m = m->next_member, k++) {
    ASSERT_LT(k, 3);
    EXPECT_STREQ(m->unique_name, "AC");
    // The sweep value travels as text with 16 significant digits, which does not pin down every
    // double, so it is compared within a few units in the last place. The samples are raw bytes
    // and are compared bit for bit.
    EXPECT_DOUBLE_EQ(m->sweep_value, sweep[k]);
    EXPECT_STREQ(m->sweep_name, "temp");
    DataVector* v = m->vectors->next_vector;
    ASSERT_TRUE(vec_is_complex(v));
    const ComplexSample expected[2] = {{0.5, -0.25 * k}, {1e-20, 3.0}};
    EXPECT_TRUE(same_bits(v->complex_data, expected, sizeof expected));
  }
  EXPECT_EQ(k, 3);
  EXPECT_EQ(count_plots(), 2);  // the head and the constant plot
  EXPECT_EQ(write_block(back), block);
}

TEST_F(SavedResults, SinglePrecisionStoresFloats) {
  DataPlot* p = transient_plot();
  p->plot_flags |= PF_SINGLE_PRECISION;
  // A single complex sample beside vectors of three: the sizes are kept per vector, and this one
  // adds two numbers to the count used below.
  DataVector* c = add_complex(p, "i(v1)", {{0.1, 1.0 / 3.0}});
  (void)c;
  std::string single = write_block(p);
  p->plot_flags &= ~PF_SINGLE_PRECISION;
  std::string full = write_block(p);
  // Three real vectors of 3 samples and one complex sample: half the bytes.
  EXPECT_EQ(full.size() - single.size(), (3 * 3 + 2) * 4u);
  plot_destroy(p);

  DataPlot* back = read_block(single);
  ASSERT_NE(back, nullptr);
  // The complex vector was added last and so comes directly after the scale, followed by v(2) and
  // v(1).
  DataVector* cv = back->vectors->next_vector;
  ASSERT_STREQ(cv->vector_name, "i(v1)");
  // In memory the samples are doubles again after reading, but they keep the float's rounding, so
  // the expected value has to pass through float as well.
  EXPECT_EQ(cv->complex_data[0].re, static_cast<double>(0.1f));
  EXPECT_EQ(cv->complex_data[0].im, static_cast<double>(static_cast<float>(1.0 / 3.0)));
  DataVector* v1 = cv->next_vector->next_vector;
  ASSERT_STREQ(v1->vector_name, "v(1)");
  EXPECT_EQ(v1->real_data[1], static_cast<double>(static_cast<float>(0.1 + 0.2)));
  EXPECT_EQ(v1->real_data[2], 0.0);  // below the float range
  // The plot keeps its single precision flag, and a float widened to double narrows back to the
  // same float, so a second writing loses nothing more.
  EXPECT_EQ(write_block(back), single);
}

TEST_F(SavedResults, IncompleteMarkIsClearedByWriting) {
  DataPlot* p = transient_plot();
  p->plot_flags = PF_INCOMPLETE | PF_SINGLE_PRECISION;
  std::string block = write_block(p);
  // Only the single precision bit, printed as 4, reaches the block. The incomplete bit is dropped
  // from the plot in memory too, as the next check shows.
  EXPECT_NE(block.find("\n1!4!\n"), std::string::npos);
  EXPECT_EQ(p->plot_flags, PF_SINGLE_PRECISION);
}

// A hand-made block with one real scale of two samples in big-endian order.
std::string big_endian_block(const char* version_line) {
  // The caller supplies the whole first line, version and byte order, while the samples below stay
  // the same. Tests can thus combine any header with these bytes.
  std::string block = std::string(version_line) +
                      "DC\nt\nd\nDC\n1!0!\n\n0!0!0!\n0.000000000000000E+00\n"
                      "v-sweep\n0!0!1!2!2!\n0!0!-1!0!0!\n1!\n2!0!0!0!\n0!0!0!0!\n\n"
                      "0.000000000000000E+00!0.000000000000000E+00\n";
  for (double x : {1.5, -2.0e-7}) {
    unsigned char b[8];
    std::memcpy(b, &x, 8);
    // Appends the bytes from last to first, which gives big-endian order on a little-endian host:
    // 1.5 becomes 3F F8 followed by six zero bytes.
    for (int i = 7; i >= 0; i--) block.push_back(static_cast<char>(b[i]));
  }
  return block;
}

TEST_F(SavedResults, BigEndianSamplesAreReversed) {
  DataPlot* back = read_block(big_endian_block("2!1!\n"));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->plot_scale->sample_count, 2);
  EXPECT_EQ(back->plot_scale->real_data[0], 1.5);
  EXPECT_EQ(back->plot_scale->real_data[1], -2.0e-7);
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes 3F 80 00 00 are 1.0f with the most significant byte first. Reversing them gives
    // the right float on a little-endian host only, hence the condition around this check.
    const unsigned char b[4] = {0x3F, 0x80, 0, 0};
    EXPECT_EQ(swap_float(b), 1.0f);
  }
}

TEST_F(SavedResults, OlderVersionsReadAndNewerRefused) {
  for (const char* header : {"0!1!\n", "1!1!\n"}) {
    DataPlot* back = read_block(big_endian_block(header));
    ASSERT_NE(back, nullptr) << header;
    EXPECT_EQ(back->plot_scale->real_data[0], 1.5);
    plot_destroy(back);
  }
  std::string err;
  // Versions 0 and 1 are read like the current 2, but 3 is refused with a message of its own and
  // not as damage. Nothing may be left in the list, so only the constant plot is counted
  // afterwards.
  EXPECT_EQ(read_block(big_endian_block("3!1!\n"), &err), nullptr);
  EXPECT_EQ(err, "Error: The file is from a newer version of Ohmrix\n");
  EXPECT_EQ(count_plots(), 1);
}

TEST_F(SavedResults, EmptyVectorHasNoSampleBytes) {
  DataPlot* p = make_plot("OP", "x", {});
  (void)p;
  std::string block = write_block(p);
  // The block ends with the newline of the minimum and maximum line, because zero samples add no
  // bytes after it.
  EXPECT_EQ(block.back(), '\n');
  plot_destroy(p);
  DataPlot* back = read_block(block);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->plot_scale->sample_count, 0);
  // A count of zero comes with a null array, so code that uses the samples has to look at the
  // count first.
  EXPECT_EQ(back->plot_scale->real_data, nullptr);
}

// Family of two plots for the damage tests: TRAN (time, v(1), v(2)) and a
// second member (time, w1, w2), one of them complex.
DataPlot* two_plot_family() {
  DataPlot* a = make_plot("TRAN", "time", {0.0, 1.0});
  // Vectors go in behind the scale, newest first, so adding v(2) before v(1) gives the list time,
  // v(1), v(2). In the second plot w1 likewise ends up directly after the scale.
  add_real(a, "v(2)", {3.0, 4.0});
  add_real(a, "v(1)", {1.0, 2.0});
  a->vector_count = 2;
  DataPlot* b = make_plot("TRAN", "time", {0.0, 1.0});
  add_complex(b, "w2", {{1.0, 1.0}, {2.0, 2.0}});
  add_real(b, "w1", {5.0, 6.0});
  b->vector_count = 2;
  checked_free(b->unique_name);
  b->unique_name = copy_string("TRAN");
  plotList = b->next_plot;  // b becomes a member of a's family
  b->next_plot = nullptr;
  a->next_member = b;
  return a;
}

TEST_F(SavedResults, EveryTruncationIsReportedAndLosesNothing) {
  // An unrelated plot that has to come through every damaged read unchanged. Its place in the list
  // shows whether a partly read family was unlinked completely.
  DataPlot* keep = make_plot("KEEP", "t", {1.0, 2.0, 3.0});
  DataPlot* family = two_plot_family();
  std::string block = write_block(family);
  plot_destroy(family);
  ASSERT_EQ(plotList, keep);

  // Tries each prefix of the block, from no bytes to all of them. An empty file gives null without
  // a message, the full block loads cleanly, and one missing byte is enough for the error.
  for (std::size_t cut = 0; cut <= block.size(); cut++) {
    std::string err;
    DataPlot* back = read_block(block.substr(0, cut), &err);
    if (cut == 0) {
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(err, "");
    } else if (cut == block.size()) {
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(err, "");
      EXPECT_EQ(back->plot_flags & PF_INCOMPLETE, 0u);
    } else {
      EXPECT_EQ(err, "Error: File is corrupt.\n") << "cut at " << cut;
      // Both results are allowed for a cut block: null when not even the first plot could be kept,
      // or a partial family, which then must carry the incomplete mark.
      if (back) {
        EXPECT_NE(back->plot_flags & PF_INCOMPLETE, 0u) << "cut at " << cut;
      }
    }
    if (back) {
      EXPECT_EQ(plotList, back);
      plot_destroy(back);
    }
    // Checked after each cut and not just at the end, so a leftover plot or a broken link is
    // reported with the position that caused it.
    ASSERT_EQ(plotList, keep) << "cut at " << cut;
    ASSERT_EQ(keep->next_plot, constantPlot);
    EXPECT_EQ(samples_of(keep->plot_scale), (std::vector<double>{1.0, 2.0, 3.0}));
  }
}

TEST_F(SavedResults, CutInsideSecondPlot) {
  DataPlot* family = two_plot_family();
  std::string block = write_block(family);
  plot_destroy(family);

  // Inside the second plot's header lines: the first plot alone.
  std::size_t second = block.find("TRAN\n\n\nTRAN\n1!0!\n", 10);
  ASSERT_NE(second, std::string::npos);
  std::string err;
  // Eight bytes cover the name line, the empty title and date lines and the first letter of the
  // type name, so the second plot breaks off before it has any vectors.
  DataPlot* back = read_block(block.substr(0, second + 8), &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, "Error: File is corrupt.\n");
  EXPECT_EQ(back->next_member, nullptr);
  EXPECT_EQ(count_vectors(back), 3);
  plot_destroy(back);

  // Inside the vector after the second plot's scale: both plots, the second
  // with its scale only, both marked incomplete.
  std::size_t w1 = block.find("w1\n0!0!1!", second);
  ASSERT_NE(w1, std::string::npos);
  // Ten bytes are the name line (3), the fields 0!0!1! (6) and the sample count's single digit, so
  // the cut falls in the middle of the vector's number line.
  back = read_block(block.substr(0, w1 + 10), &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, "Error: File is corrupt.\n");
  ASSERT_NE(back->next_member, nullptr);
  DataPlot* member = back->next_member;
  EXPECT_EQ(count_vectors(back), 3);
  EXPECT_EQ(count_vectors(member), 1);
  // The header announced 2 vectors, but the count is set to what was really read, and the scale is
  // not part of it.
  EXPECT_EQ(member->vector_count, 0);
  EXPECT_NE(member->plot_flags & PF_INCOMPLETE, 0u);
  EXPECT_NE(back->plot_flags & PF_INCOMPLETE, 0u);
}

TEST_F(SavedResults, HostileFieldsAreRefused) {
  DataPlot* keep = make_plot("KEEP", "t", {1.0});
  const std::string good = big_endian_block("2!1!\n");
  ASSERT_NE(good.find("0!0!1!2!2!\n"), std::string::npos);
  // Returns a changed copy and leaves good as it is. Only the first match is replaced, and the
  // pattern has to occur: replace throws out_of_range when find returns npos.
  auto with = [&](const char* from, const char* to) {
    std::string s = good;
    s.replace(s.find(from), std::strlen(from), to);
    return s;
  };
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"0!0!1!2!2!\n", "0!0!1!100000000!2!\n"},   // far more samples than bytes
      {"0!0!1!2!2!\n", "0!0!1!2147483647!2!\n"},  // beyond any array
      {"0!0!1!2!2!\n", "0!0!1!-2!2!\n"},          // negative count
      {"0!0!1!2!2!\n", "0!0!1!2!-1!\n"},          // negative capacity
      {"0!0!1!2!2!\n", "0!0!1!99999999999!2!\n"}, // beyond 32 bits
      {"0!0!1!2!2!\n", "0!0!1!2!\n"},             // a number missing
      {"\n1!\n", "\n9!\n"},                       // more dimensions than a vector has
      {"\n1!\n", "\n-1!\n"},
      {"\n1!\n", "\n264!\n"},                     // a count a byte would take for 8
      {"\n0!0!-1!0!0!\n", "\n300!0!-1!0!0!\n"},     // no such grid
      {"2!0!0!0!", "-2!0!0!0!"},                  // negative dimension
      {"0!0!0!\n", "0!0!2000000000!\n"},          // vectors that are not there
      {"1!0!\n", "1!\n"},                         // family bits without plot flags
      {"0.000000000000000E+00\nv", "x\nv"},      // sweep value not a number
      {"0.000000000000000E+00!0", "0.0E+00?0"},  // minimum and maximum not separated
  };
  for (const auto& c : cases) {
    std::string err;
    DataPlot* back = read_block(with(c.from, c.to), &err);
    EXPECT_EQ(err, "Error: File is corrupt.\n") << c.to;
    // Some cases fail before a plot exists and others after part of it was read, so the result may
    // be null or a partial plot. Destroying it must bring the list back to keep.
    if (back) plot_destroy(back);
    ASSERT_EQ(plotList, keep) << c.to;
  }
  // A header that is not two numbers, and a very long line.
  std::string err;
  EXPECT_EQ(read_block("garbage\n", &err), nullptr);
  EXPECT_EQ(err, "Error: File is corrupt.\n");
  std::string long_name = good;
  // A name of 100000 characters is valid input, so it has to arrive whole; a line buffer of fixed
  // size would cut it.
  long_name.replace(long_name.find("v-sweep"), 7, std::string(100000, 'n'));
  DataPlot* back = read_block(long_name, &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::strlen(back->plot_scale->vector_name), 100000u);
}

// load_results over a pipe (no size to look at: the array grows as the
// bytes arrive). The block must fit the pipe's buffer.
DataPlot* read_through_pipe(const std::string& bytes, std::string* err) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The write end must be closed before reading. Otherwise load_results would wait for more bytes
  // at the end of the block and never see the end of the file.
  close(fds[1]);
  std::FILE* f = fdopen(fds[0], "rb");
  testing::internal::CaptureStderr();
  DataPlot* head = load_results(f);
  *err = testing::internal::GetCapturedStderr();
  return head;
}

TEST_F(SavedResults, StreamsWithoutASize) {
  DataPlot* p = make_plot("TRAN", "time", ramp(6000));
  p->plot_flags |= PF_SINGLE_PRECISION;
  std::string block = write_block(p);
  // Guards the helper: it writes the whole block before anything reads the pipe, so a block larger
  // than the pipe's buffer would hang the test.
  ASSERT_LT(block.size(), 65536u);
  plot_destroy(p);
  std::string err;
  DataPlot* back = read_through_pipe(block, &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, "");
  // The samples passed through float, so this equality needs ramp values that a float holds
  // exactly.
  EXPECT_EQ(samples_of(back->plot_scale), ramp(6000));
  plot_destroy(back);

  std::string hostile = big_endian_block("2!1!\n");
  // Claims 100000000 samples while 16 bytes follow. A pipe has no size to compare with the claim,
  // so the error has to come from the bytes running out.
  hostile.replace(hostile.find("0!0!1!2!2!\n"), 11, "0!0!1!100000000!2!\n");
  back = read_through_pipe(hostile, &err);
  EXPECT_EQ(err, "Error: File is corrupt.\n");
  if (back) plot_destroy(back);
}

TEST_F(SavedResults, KindBitsFollowTheSampleArray) {
  // Flags naming neither kind: pairs are read (the real bit is clear), and
  // the vector says complex so nobody looks for a real array.
  std::string block = big_endian_block("2!0!\n");
  // The count drops from 2 to 1 because one complex pair takes up the 16 bytes of the two reals.
  block.replace(block.find("0!0!1!2!2!\n"), 11, "0!0!0!1!1!\n");
  DataPlot* back = read_block(block);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(vec_kind(back->plot_scale), VF_COMPLEX);
  EXPECT_NE(back->plot_scale->complex_data, nullptr);
}

TEST_F(SavedResults, RunningOutOfMemoryDropsTheFamily) {
  DataPlot* keep = make_plot("KEEP", "t", {1.0});
  DataPlot* family = two_plot_family();
  family->plot_flags |= PF_SINGLE_PRECISION;
  std::string block = write_block(family);
  plot_destroy(family);
  // Remembered so that each round can check that load_results puts the caller's failure handler
  // back, whether it succeeds or runs out of memory.
  MemoryFailureHandler before = current_memory_failure_handler();

  // Moves the failing allocation one further in each round until the load gets through without
  // reaching it. The limit of 200 ends the test if that never happens.
  for (long k = 0;; k++) {
    ASSERT_LT(k, 200);
    // Clears the alert of the previous round, so the LastAlert checks below speak about this round
    // alone.
    StatusSink().Reset();
    std::FILE* f = std::tmpfile();
    std::fwrite(block.data(), 1, block.size(), f);
    std::rewind(f);
    set_allocation_failure_countdown(k);
    testing::internal::CaptureStderr();
    DataPlot* back = load_results(f);
    testing::internal::GetCapturedStderr();
    // Switched off before the checks, so that a countdown still running cannot hit an allocation
    // made outside load_results.
    set_allocation_failure_countdown(-1);
    EXPECT_EQ(current_memory_failure_handler(), before);
    if (back) {
      EXPECT_EQ(StatusSink().LastAlert(), 0);
      EXPECT_NE(back->next_member, nullptr);
      break;
    }
    EXPECT_EQ(StatusSink().LastAlert(), 0x810007) << "allocation " << k;
    // Unlike a damaged block, which may leave a partial family, a load that runs out of memory
    // keeps nothing, not even plots already read.
    ASSERT_EQ(plotList, keep);
  }
}

TEST_F(SavedResults, FullDiskIsReported) {
  // Writes to this Linux device fail as if the disk were full. A block small enough to stay in the
  // stream's buffer meets that error only when it is flushed, so save_results has to check the
  // close as well.
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  DataPlot* p = transient_plot();
  EXPECT_EQ(save_results(f, p), EOF);

  // A large block fails while writing, before the close.
  DataPlot* big = make_plot("BIG", "x", ramp(100000));
  f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(write_plot_family(f, big));
  // write_plot_family leaves the stream open even when it fails, so the test closes it.
  std::fclose(f);
}

TEST_F(SavedResults, BusyCursorTurnsOncePerVectorOfTheList) {
  DataPlot* p = transient_plot();
  StatusSink().Reset();
  std::string block = write_block(p);
  // The plot has three vectors but the cursor turns twice: the scale is not counted. Reading the
  // block back below gives the same number.
  EXPECT_EQ(StatusSink().CursorSpins(), 2);
  StatusSink().Reset();
  plot_destroy(read_block(block));
  EXPECT_EQ(StatusSink().CursorSpins(), 2);
}

}  // namespace
