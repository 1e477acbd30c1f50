// Link requests answered from settings and an analysis's records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/link/queries/link_queries.h"
#include "prefs/preferences.h"
#include "input/numbers.h"
#include "tests/app/link/queries/query_helpers.h"

namespace {

// Calls the link's handlers directly, without a connection, and checks the words and strings of
// their replies. The handlers work on preferences, a list of node conditions, a run date, or a
// path to open. The preference tests act on process-wide settings, so their steps build on each
// other and must keep their order. The node condition test likewise changes one list step by step,
// while the open test makes its own temporary folder and removes it at the end.
int32_t Key(const char (&k)[5]) { return static_cast<int32_t>(yaaf::FourCC(k)); }

}  // namespace

// Word 4 of a request holds the setting's key, and word 5 set to 1 asks for the string to be
// stored. In the reply word 5 is a status: 0 for success, 1 for an unknown key.
TEST(LinkPref, GetSetAndListSettings) {
  // Get a string setting.
  std::unique_ptr<TCPMessage> r(HandlePrefMessage(*Request("Pref", {}, Key("Gnd2"))));
  EXPECT_EQ(r->fID, yaaf::FourCC("Pref"));
  EXPECT_EQ(r->fWord4, Key("Gnd2"));
  EXPECT_EQ(r->fWord5, 0);
  EXPECT_EQ(Strings(*r), std::vector<std::string>{"gnd"});

  // Key 0 lists the twelve settings and Case.
  r.reset(HandlePrefMessage(*Request("Pref")));
  std::vector<std::string> all = Strings(*r);
  // Thirteen settings as key and value pairs make 26 strings, so keys stand at even indexes:
  // "Gnd1" at 16 with its value at 17, and "Case" at 24 as the last pair.
  ASSERT_EQ(all.size(), 26u);
  EXPECT_EQ(all[0], "Lcmt");
  EXPECT_EQ(all[16], "Gnd1");
  EXPECT_EQ(all[17], "0");
  EXPECT_EQ(all[24], "Case");

  // Unknown key.
  r.reset(HandlePrefMessage(*Request("Pref", {}, Key("Zzzz"))));
  EXPECT_EQ(r->fWord5, 1);

  // Numbers: Case set to 1 makes names case sensitive; Qpos is the link's own.
  r.reset(HandlePrefMessage(*Request("Pref", {"1"}, Key("Case"), 1)));
  EXPECT_EQ(r->fWord5, 0);
  EXPECT_EQ(gCaseSensitive.load(), 1);
  // Reading stops at the first character that is not a digit, so "12abc" stores 12.
  r.reset(HandlePrefMessage(*Request("Pref", {"12abc"}, Key("Qpos"), 1)));
  EXPECT_EQ(GetLinkQpos(), 12);
  // Text without leading digits counts as 0. This also turns case sensitivity off again after the
  // step above set it to 1.
  r.reset(HandlePrefMessage(*Request("Pref", {"x"}, Key("Case"), 1)));
  EXPECT_EQ(gCaseSensitive.load(), 0);
}

TEST(LinkPref, SetsLiveForTheSessionOnly) {
  std::unique_ptr<TCPMessage> r(HandlePrefMessage(*Request("Pref", {"ground_and_more_than_15"}, Key("Gnd3"), 1)));
  EXPECT_STREQ(string_pref("GndName3"), "ground_and_more");  // cut to 15 characters
  r.reset(HandlePrefMessage(*Request("Pref", {"g2"}, Key("Gnd3"), 1)));
  EXPECT_STREQ(string_pref("GndName3"), "g2");
  // Before the settings are saved, the values from before the link's sets come back.
  RestoreLinkSessionPrefs();
  // Two sets came before this restore. What returns is the empty name from before the first one,
  // not the "ground_and_more" that the second replaced.
  EXPECT_STREQ(string_pref("GndName3"), "");
  // After the preferences dialog applied its own values, they stay.
  r.reset(HandlePrefMessage(*Request("Pref", {"g3"}, Key("Gnd3"), 1)));
  // Forgetting drops the remembered earlier value, so the restore that follows has nothing to
  // undo.
  ForgetLinkSessionPrefs();
  RestoreLinkSessionPrefs();
  EXPECT_STREQ(string_pref("GndName3"), "g3");
  // A value changed after the link's set is not taken back.
  r.reset(HandlePrefMessage(*Request("Pref", {"g4"}, Key("Gnd3"), 1)));
  // The current value is now "mine" and no longer the "g4" the link stored, which is how the
  // restore can tell that someone else changed it.
  ASSERT_TRUE(set_string_pref("GndName3", "mine"));
  RestoreLinkSessionPrefs();
  EXPECT_STREQ(string_pref("GndName3"), "mine");
  ASSERT_TRUE(set_string_pref("GndName3", ""));
}

TEST(LinkNodeConditions, ListSetAndFilter) {
  NodeSetICList list;
  // The last field is isIC: 0 marks a node set, 1 an initial condition. 'Gnst' lists the two
  // entries with 0, giving four strings.
  list.entries = {{"out", 2.5, 0}, {"v1#branch", -1e-3, 1}, {"in", 1.0, 0}};
  const LinkAnalysisIds ids{17, 4242};

  std::unique_ptr<TCPMessage> r(GetNodeConditions(*Request("Gnst"), &list, ids));
  EXPECT_EQ(r->fWord3, 17);
  EXPECT_EQ(r->fWord4, 4242);
  EXPECT_EQ(r->fWord5, 0);
  std::vector<std::string> s = Strings(*r);
  ASSERT_EQ(s.size(), 4u);  // node sets only
  EXPECT_EQ(s[0], "out");
  EXPECT_DOUBLE_EQ(ParseBack(s[1]), 2.5);
  EXPECT_EQ(s[2], "in");

  // Names as requested, matched lower-cased.
  r.reset(GetNodeConditions(*Request("Gnic", {"V1#BRANCH", "out"}), &list, ids));
  s = Strings(*r);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "V1#BRANCH");
  EXPECT_DOUBLE_EQ(ParseBack(s[1]), -1e-3);
  EXPECT_NE(s[1].find('A'), std::string::npos) << s[1] << ": a branch current is in amperes";

  r.reset(GetNodeConditions(*Request("Gnst"), nullptr, ids));
  EXPECT_EQ(r->fWord5, 1);
  EXPECT_EQ(Strings(*r), std::vector<std::string>{"No Matching Analysis found"});
  // The error reply leaves the analysis ids out: word 4 is 0 although ids holds 4242.
  EXPECT_EQ(r->fWord4, 0);

  // 'Snst' with 1.5m and word 5 = 2 stores 0.0015 as an initial condition.
  EXPECT_TRUE(SetNodeCondition(*Request("Snst", {"OUT", "1.5m"}, 0, 2), &list));
  // "OUT" matches the existing "out", so that entry is changed in place: its value goes from 2.5
  // to 0.0015 and its kind from node set to initial condition.
  EXPECT_EQ(list.entries[0].name, "out");
  EXPECT_DOUBLE_EQ(list.entries[0].value, 0.0015);
  EXPECT_EQ(list.entries[0].isIC, 1);
  // A name not yet in the list is appended, and word 5 left at 0 makes it a node set.
  EXPECT_TRUE(SetNodeCondition(*Request("Snst", {"new", "3"}), &list));
  EXPECT_EQ(list.entries.back().name, "new");
  EXPECT_EQ(list.entries.back().isIC, 0);
  EXPECT_FALSE(SetNodeCondition(*Request("Snst", {"x", "abc"}), &list));
  EXPECT_FALSE(SetNodeCondition(*Request("Snst", {"x"}), &list));
  // Three entries at the start plus "new". The two refused requests, one without a readable number
  // and one without a value, added nothing.
  EXPECT_EQ(list.entries.size(), 4u);
}

TEST(LinkRunDate, RepliesByWhatIsKnown) {
  auto req = Request("Ggmt", {}, 99, 7);
  req->fWord3 = 5;
  RunDate date{1, 2, 3, 14, 11, 126, 1, 347, 0};
  std::unique_ptr<TCPMessage> r(MakeRunDateReply(*req, &date));
  EXPECT_EQ(r->fSequence, req->fSequence);
  EXPECT_EQ(r->fWord3, 5);
  EXPECT_EQ(r->fWord4, 99);
  // Word 5 is 0 once a date is known, although the request carried 7. For an analysis that has not
  // run, the 7 comes back instead.
  EXPECT_EQ(r->fWord5, 0);
  EXPECT_EQ(Strings(*r), (std::vector<std::string>{"1", "2", "3", "14", "11", "126", "1", "347", "0"}));
  // A default-constructed RunDate stands for an analysis without a run.
  RunDate never;
  r.reset(MakeRunDateReply(*req, &never));
  EXPECT_EQ(r->fWord5, 7);
  EXPECT_EQ(Strings(*r), std::vector<std::string>{"Analysis not run yet"});
  r.reset(MakeRunDateReply(*req, nullptr));
  EXPECT_EQ(Strings(*r), std::vector<std::string>{"Analysis not found"});
}

TEST(LinkOpen, OnlyOneExistingRegularCircuitOrAnalysisFile) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char folder[] = "/tmp/ohmrix_open_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/rc.CIR") << "* rc\n";
  std::ofstream(dir + "/a.spi") << "x";
  std::ofstream(dir + "/notes.txt") << "x";
  // The pipe, folder and link below have accepted extensions, so only a check of the file's type
  // can refuse them. Opening a pipe for reading could block until a writer appears, and /dev/zero
  // never reaches an end.
  ASSERT_EQ(::mkfifo((dir + "/pipe.cir").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir + "/folder.spi").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.cir").c_str()), 0);

  const struct {
    std::vector<std::string> strings;
    bool ok;
  } cases[] = {
      {{dir + "/rc.CIR"}, true},
      {{dir + "/a.spi"}, true},
      {{dir + "/notes.txt"}, false},
      {{dir + "/missing.cir"}, false},
      {{dir + "/pipe.cir"}, false},
      {{dir + "/folder.spi"}, false},
      {{dir + "/zero.cir"}, false},
      {{"/proc/self/status"}, false},
      {{}, false},
      {{dir + "/rc.CIR", dir + "/a.spi"}, false},
  };
  for (const auto& c : cases) {
    std::string path, why;
    const std::string what = c.strings.empty() ? "(none)" : c.strings[0];
    EXPECT_EQ(CheckLinkOpenRequest(*Request("Open", c.strings), path, why), c.ok) << what << ": " << why;
    // A reason is given exactly when the request is refused.
    EXPECT_EQ(why.empty(), c.ok) << what;
  }
  // Relative to the current folder.
  char cwd[4096];
  // The current folder belongs to the whole process, so it is kept here and put back before the
  // temporary folder is removed.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(folder), 0);
  std::string path, why;
  EXPECT_TRUE(CheckLinkOpenRequest(*Request("Open", {"rc.CIR"}), path, why));
  EXPECT_EQ(path, dir + "/rc.CIR");
  ASSERT_EQ(::chdir(cwd), 0);
  // rmdir removes only empty folders, so the contents go first. Removing zero.cir deletes the link
  // and leaves /dev/zero alone.
  for (const char* f : {"/rc.CIR", "/a.spi", "/notes.txt", "/pipe.cir", "/zero.cir"}) std::remove((dir + f).c_str());
  ::rmdir((dir + "/folder.spi").c_str());
  ::rmdir(folder);
}
