// 'NVal', 'DPar' and 'Plst' against a circuit that was run and against
// hand-made result plots; values are checked against the circuit's closed
// form by reading the reply's texts back as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/link/queries/result_queries.h"
#include "app/link/tcp_frame.h"
#include "app/link/tcp_link.h"
#include "prefs/preferences.h"
#include "input/numbers.h"
#include "tests/app/link/queries/query_helpers.h"
#include "tests/frontend/fe_fixture.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

// Checks the replies that carry simulation results: vector values, device parameters and the error
// texts given when there is nothing to read. Each test fills a LinkResultSource, which tells the
// handlers whether the analysis was found, whether it ran last, and which plot and circuit to
// read. Some sources come from a divider that is really simulated, others from plots built by
// hand. Numbers are parsed back from the reply's text before they are compared, so the checks do
// not depend on the exact digits or units printed.
LinkResultSource Source(bool found, bool lastRun = false) {
  LinkResultSource s;
  s.found = found;
  s.lastRun = lastRun;
  return s;
}

// A divider: v(out) = 10 * 3k / 4k = 7.5 V; the source current is -2.5 mA.
const char* kDivider =
    "divider\n"
    "v1 in 0 dc 10\n"
    "r1 in out 1k\n"
    "r2 out 0 3k\n"
    ".op\n"
    ".end\n";

}  // namespace

TEST(LinkVectorValues, NamedAndAllValuesOfARun) {
  smallsig::Deck d(kDivider);
  ASSERT_EQ(d.run(), 0) << d.log;
  LinkResultSource src;
  src.found = true;
  src.ids = {3, 77};
  src.results = d.plot("OP");
  ASSERT_NE(src.results, nullptr);

  // Four names give eight strings, each name followed by its value. Names come back as they were
  // asked for ("OUT"), ground reads "0.0", and an unknown name gets "?" instead of failing the
  // whole request.
  std::unique_ptr<TCPMessage> r(GetVectorValues(*Request("NVal", {"OUT", "0", "bogus", "v1#branch"}), src));
  EXPECT_EQ(r->fWord3, 3);
  EXPECT_EQ(r->fWord4, 77);
  EXPECT_EQ(r->fWord5, 0);
  std::vector<std::string> s = Strings(*r);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0], "OUT");
  EXPECT_NEAR(ParseBack(s[1]), 7.5, 1e-9);
  EXPECT_EQ(s[2], "0");
  EXPECT_EQ(s[3], "0.0");
  EXPECT_EQ(s[4], "bogus");
  EXPECT_EQ(s[5], "?");
  EXPECT_NEAR(ParseBack(s[7]), -2.5e-3, 1e-12);

  // No names: every vector, then the ground names 0 and gnd.
  r.reset(GetVectorValues(*Request("NVal", {}), src));
  s = Strings(*r);
  // The range below starts four strings before the end, which would be invalid on a shorter list.
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()), (std::vector<std::string>{"0", "0.0", "gnd", "0.0"}));
  bool sawOut = false;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i] == "out") sawOut = std::abs(ParseBack(s[i + 1]) - 7.5) < 1e-9;
  }
  EXPECT_TRUE(sawOut);
}

// Three stages of having nothing to report get different texts: no analysis, an analysis without a
// plot, and a plot without vectors.
TEST(LinkVectorValues, ErrorReplies) {
  const struct {
    LinkResultSource src;
    const char* text;
  } cases[] = {
      {Source(false), "No Matching Analysis found"},
      {Source(true), "Analysis Not run or Aborted with no data"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TCPMessage> r(GetVectorValues(*Request("NVal", {"x"}), c.src));
    EXPECT_EQ(r->fWord5, 1);
    EXPECT_EQ(Strings(*r), std::vector<std::string>{c.text});
  }
  DataPlot* empty = plot_create("empty");
  LinkResultSource src;
  src.found = true;
  src.results = empty;
  std::unique_ptr<TCPMessage> r(GetVectorValues(*Request("NVal", {}), src));
  EXPECT_EQ(Strings(*r), std::vector<std::string>{"No data from Analysis"});
  plot_destroy(empty);
}

// 'NVal' naming 16,384 vectors answers 32,768 strings, more than the frame's
// 16-bit string count holds: the queued reply is the error form.
TEST(LinkVectorValues, ReplyWithTooManyStringsIsTheErrorForm) {
  smallsig::Deck d(kDivider);
  ASSERT_EQ(d.run(), 0) << d.log;
  LinkResultSource src;
  src.found = true;
  src.results = d.plot("OP");
  ASSERT_NE(src.results, nullptr);
  // Replies left by an earlier test would otherwise be popped first and checked in place of this
  // one's.
  gTCPOutQueue.Clear();
  // The two counts lie on either side of the limit: 16,383 names give 32,766 strings, which fit
  // under 32,767, while 16,384 give 32,768.
  for (std::size_t names : {std::size_t{16383}, std::size_t{16384}}) {
    SCOPED_TRACE(names);
    TCPMessage* reply = GetVectorValues(*Request("NVal", std::vector<std::string>(names, "out")), src);
    // The handler itself builds the full reply even when it is too large; the error form is put in
    // its place on the way through the queue.
    ASSERT_EQ(reply->fStrings.Count(), 2 * names);
    // The queue takes the message over, so reply is not used after this. What Pop returns may be a
    // different message and is owned by the test.
    ASSERT_TRUE(QueueTCPMessage(reply));
    std::unique_ptr<TCPMessage> sent(gTCPOutQueue.Pop());
    ASSERT_NE(sent, nullptr);
    if (2 * names > 32767) {
      EXPECT_EQ(sent->fWord5, 1);
      EXPECT_EQ(Strings(*sent), std::vector<std::string>{kTCPReplyTooLarge});
    } else {
      EXPECT_EQ(sent->fWord5, 0);
      EXPECT_EQ(sent->fStrings.Count(), 2 * names);
      // The last string is the value belonging to the last name, here index 32,765.
      EXPECT_NEAR(ParseBack(sent->fStrings.Get(2 * names - 1)), 7.5, 1e-9);
    }
  }
}

// The vector's last point is 3 + j4, so the rectangular form must give 3 and 4, and the polar form
// a magnitude of 5 with an angle of about 53.13 degrees or 0.927 radians. Picking up the first
// point, 1 + j1, would fail each check.
TEST(LinkVectorValues, ComplexValuesInBothForms) {
  DataPlot* plot = plot_create("ac");
  DataVector* v = fe_test::add_complex(plot, "out", {{1, 1}, {3, 4}});
  // Both settings are global. They are saved here and put back at the end so that later tests see
  // them unchanged.
  const int32_t polar = gPolarCursor.load(), degrees = gDegrees.load();

  gPolarCursor = 0;
  std::string text = FormatVectorLastValue(v);
  std::size_t j = text.find("+ j");
  ASSERT_NE(j, std::string::npos) << text;
  EXPECT_NEAR(ParseBack(text.substr(0, j)), 3, 1e-9);
  // Skips the three characters of "+ j" so that the parser starts at the imaginary part.
  EXPECT_NEAR(ParseBack(text.substr(j + 3)), 4, 1e-9);

  gPolarCursor = 1;
  gDegrees = 1;
  text = FormatVectorLastValue(v);
  j = text.find("/_ ");
  ASSERT_NE(j, std::string::npos) << text;
  EXPECT_NEAR(ParseBack(text.substr(0, j)), 5, 1e-9);
  EXPECT_NEAR(ParseBack(text.substr(j + 3)), std::atan2(4.0, 3.0) * 180 / M_PI, 1e-2);

  gDegrees = 0;
  text = FormatVectorLastValue(v);
  // With radians the angle follows a comma, not the "/_ " used for degrees, so only two characters
  // are skipped before parsing.
  j = text.find(", ");
  ASSERT_NE(j, std::string::npos) << text;
  EXPECT_NEAR(ParseBack(text.substr(j + 2)), std::atan2(4.0, 3.0), 1e-3);

  gPolarCursor = polar;
  gDegrees = degrees;
  EXPECT_EQ(FormatVectorLastValue(nullptr), "");
  plot_destroy(plot);
}

// A 'DPar' request is a series of groups: a device name, its parameter names, then an empty string
// that ends the group. The reply repeats these strings and puts a value after each parameter.
TEST(LinkDeviceParams, FromTheCircuitThatRanLast) {
  smallsig::Deck d(kDivider);
  ASSERT_EQ(d.run(), 0) << d.log;
  LinkResultSource src;
  src.found = true;
  src.lastRun = true;
  src.circuit = d.circuit;
  src.results = d.plot("OP");

  // R1, resistance, bogus and the empty string.
  std::unique_ptr<TCPMessage> r(GetDeviceParams(*Request("DPar", {"R1", "resistance", "bogus", ""}), src, false));
  std::vector<std::string> s = Strings(*r);
  // Four strings become six because only "resistance" and "bogus" get a value; the device name and
  // the closing empty string are repeated alone.
  ASSERT_EQ(s.size(), 6u) << r->fStrings.Get(0);
  EXPECT_EQ(s[0], "R1");
  EXPECT_EQ(s[1], "resistance");
  EXPECT_NEAR(ParseBack(s[2]), 1000, 1e-9) << s[2];
  EXPECT_EQ(s[3], "bogus");
  EXPECT_EQ(s[4], "?");
  EXPECT_EQ(s[5], "");
  EXPECT_EQ(r->fWord5, 0);

  // An unknown device in a longer request: "?" after each of its strings.
  r.reset(GetDeviceParams(*Request("DPar", {"q9", "ic", "", "r2", "resistance", ""}), src, false));
  s = Strings(*r);
  // The q9 group takes the first four strings and the r2 group the other four, so the resistance
  // of r2 is at index 6. The unknown device does not stop the group behind it from being answered.
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 4), (std::vector<std::string>{"q9", "ic", "?", ""}));
  EXPECT_NEAR(ParseBack(s[6]), 3000, 1e-9);

  // 'Plst' with the single string XYZ.
  r.reset(GetDeviceParams(*Request("Plst", {"XYZ"}), src, true));
  EXPECT_EQ(Strings(*r), (std::vector<std::string>{"XYZ", ": is not in symbol table."}));
  EXPECT_EQ(r->fWord5, 1);

  // 'Plst' lists readable parameters as keyword and value pairs.
  r.reset(GetDeviceParams(*Request("Plst", {"r1"}), src, true));
  s = Strings(*r);
  ASSERT_GE(s.size(), 3u);
  // One device name followed by pairs gives an odd count, and the loop below therefore starts at
  // index 1.
  EXPECT_EQ(s.size() % 2, 1u);
  bool sawResistance = false;
  for (std::size_t i = 1; i + 1 < s.size(); i += 2) {
    if (s[i] == "resistance") sawResistance = std::abs(ParseBack(s[i + 1]) - 1000) < 1e-9;
  }
  EXPECT_TRUE(sawResistance);
}

TEST(LinkDeviceParams, ErrorsAndValuesFromResults) {
  LinkResultSource src;
  src.found = true;
  const struct {
    const char* id;
    std::vector<std::string> strings;
    LinkResultSource src;
    const char* text;
  } cases[] = {
      {"DPar", {}, src, "No devices to search for"},
      {"DPar", {"r1"}, Source(false), "No Matching Analysis found"},
      {"Plst", {"r1"}, src, "Analysis must be the last one run to get all device pararmeters"},
      {"Plst", {"r1"}, Source(true, true), "A circuit must be run to get all device pararmeters"},
  };
  for (const auto& c : cases) {
    // The table holds its ids as plain pointers, so the message starts with a placeholder id and
    // the real one is packed by hand, first character highest.
    auto req = std::make_unique<TCPMessage>(yaaf::FourCC("NULL"));
    req->fID = (static_cast<uint32_t>(c.id[0]) << 24) | (static_cast<uint32_t>(c.id[1]) << 16) |
               (static_cast<uint32_t>(c.id[2]) << 8) | static_cast<uint32_t>(c.id[3]);
    for (const std::string& s : c.strings) req->AddString(s);
    std::unique_ptr<TCPMessage> r(GetDeviceParams(*req, c.src, req->fID == yaaf::FourCC("Plst")));
    EXPECT_EQ(r->fWord5, 1) << c.text;
    EXPECT_EQ(Strings(*r), std::vector<std::string>{c.text});
  }

  // 'DPar' on an analysis that did not run last reads the saved device vectors.
  DataPlot* plot = plot_create("tran");
  // Two points, so that the expected 2e-3 shows that the last one is reported and not the first.
  fe_test::add_real(plot, "@q1[ic]", {1e-3, 2e-3});
  fe_test::add_real(plot, "q1#branch", {4e-3});
  src.results = plot;
  // "IC" is looked up as @q1[ic] and "i" as q1#branch, both lower-cased. No vector is saved for
  // "vbe", so it gets "?". One device, three parameters with their values and the closing empty
  // string make eight strings.
  std::unique_ptr<TCPMessage> r(GetDeviceParams(*Request("DPar", {"Q1", "IC", "i", "vbe", ""}), src, false));
  std::vector<std::string> s = Strings(*r);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[1], "IC");
  EXPECT_NEAR(ParseBack(s[2]), 2e-3, 1e-12);
  EXPECT_NEAR(ParseBack(s[4]), 4e-3, 1e-12);
  EXPECT_EQ(s[6], "?");
  EXPECT_EQ(s[7], "");
  plot_destroy(plot);
}
