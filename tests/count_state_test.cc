// The state file and the journal keep every text of a download as it was:
// the fields are escaped when written and read back unchanged.
#include "counting/count_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

// Texts with the characters that are escaped at every place of an eight-byte
// word, runs longer than one word, and bytes next to the escaped ones.
std::vector<std::string> AwkwardTexts() {
  std::vector<std::string> texts = {
      "",
      "C:\\FILES\\GAMES\\FILES.BBS",
      "plain text longer than one word of eight",
      "\t\r\n\\",
      std::string("\x0c\x0d\x0e\x5b\x5c\x5d\x7f\x80\xff\x01", 10),
      "tab\tin the middle of a long field, and a CR\rand LF\nat the end\\",
  };
  for (size_t at = 0; at < 17; ++at) {
    for (char c : {'\t', '\r', '\n', '\\'}) {
      std::string text(17, 'x');
      text[at] = c;
      texts.push_back(text);
    }
  }
  return texts;
}

TEST(CountStateTest, LeftDownloadsKeepEveryCharacter) {
  TempDir dir;
  TestEnv env(dir.path());
  CountState state;
  state.sequence = 7;
  for (const std::string& text : AwkwardTexts()) {
    LeftDownload left;
    left.list_path = text + "\\FILES.BBS";
    left.download.caller_name = " " + text;
    left.download.log_time = text;
    left.download.file_name = text + ".ZIP";
    left.download.is_bbs_download = text.size() % 2 == 0;
    left.logged = text.size() % 3 == 0;
    state.left.push_back(left);
  }
  ASSERT_TRUE(SaveCountState(&env, state).ok());

  CountState loaded;
  ASSERT_TRUE(LoadCountState(&env, &loaded).ok());
  EXPECT_EQ(loaded.sequence, 7u);
  ASSERT_EQ(loaded.left.size(), state.left.size());
  for (size_t i = 0; i < state.left.size(); ++i) {
    const LeftDownload& want = state.left[i];
    const LeftDownload& got = loaded.left[i];
    EXPECT_EQ(got.list_path, want.list_path) << i;
    EXPECT_EQ(got.download.caller_name, want.download.caller_name) << i;
    EXPECT_EQ(got.download.log_time, want.download.log_time) << i;
    EXPECT_EQ(got.download.file_name, want.download.file_name) << i;
    EXPECT_EQ(got.download.is_bbs_download, want.download.is_bbs_download);
    EXPECT_EQ(got.logged, want.logged) << i;
  }
}

// Writes a journal of `data` and reads it back: every entry's texts as
// they were.
void ExpectJournalKeepsItsEntries(TestEnv* env, const CountJournalData& data) {
  {
    CountJournal journal(env);
    ASSERT_TRUE(journal.Begin(data).ok());
  }
  CountJournalData loaded;
  bool found = false;
  ASSERT_TRUE(LoadCountJournal(env, &loaded, &found).ok());
  ASSERT_TRUE(found);
  ASSERT_EQ(loaded.entries.size(), data.entries.size());
  for (size_t i = 0; i < data.entries.size(); ++i) {
    const CountedDownload& want = data.entries[i].download;
    const CountedDownload& got = loaded.entries[i].download;
    EXPECT_EQ(loaded.entries[i].list_path, data.entries[i].list_path) << i;
    EXPECT_EQ(got.caller_name, want.caller_name) << i;
    EXPECT_EQ(got.log_time, want.log_time) << i;
    EXPECT_EQ(got.file_name, want.file_name) << i;
  }
}

TEST(CountStateTest, JournalEntriesKeepEveryCharacter) {
  TempDir dir;
  TestEnv env(dir.path());
  CountJournalData data;
  data.sequence = 3;
  for (const std::string& text : AwkwardTexts()) {
    LeftDownload entry;
    entry.list_path = text;
    entry.download.caller_name = text;
    entry.download.log_time = text;
    entry.download.file_name = text + "X";
    data.entries.push_back(entry);
  }
  ExpectJournalKeepsItsEntries(&env, data);
}

// Fields of one to two eight-byte words, the lengths of most names, times
// and callers' names, with a character to escape at each place, or none.
TEST(CountStateTest, JournalFieldsOfOneToTwoWordsKeepEveryCharacter) {
  TempDir dir;
  TestEnv env(dir.path());
  CountJournalData data;
  for (size_t size = 7; size <= 17; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (char c : {'\t', '\r', '\n', '\\', '\x0d', '\x0e'}) {
        std::string text(size, 'y');
        if (at < size) text[at] = c;
        LeftDownload entry;
        entry.list_path = "C:\\FILES\\FILES.BBS";
        entry.download.caller_name = text;
        entry.download.log_time = text.substr(0, size / 2 + 4);
        entry.download.file_name = text;
        data.entries.push_back(entry);
      }
    }
  }
  ExpectJournalKeepsItsEntries(&env, data);
}

// A journal of many pieces: fields shorter than a word, and of two to
// three words, with a character to escape at each place, or none, and now and
// then a line longer than what is left of a piece, or longer than a piece.
// Every entry comes back as it was, in its place.
TEST(CountStateTest, JournalOfManyPiecesKeepsEveryEntry) {
  TempDir dir;
  TestEnv env(dir.path());
  CountJournalData data;
  const std::string long_path = "C:\\" + std::string(3000, 'P') + "\\A.BBS";
  const std::string longer_name(70000, 'N');
  for (int round = 0; round < 12; ++round) {
    for (size_t size = 0; size <= 25; ++size) {
      if (size > 8 && size < 15) continue;
      for (size_t at = 0; at <= size; ++at) {
        for (char c : {'\t', '\r', '\n', '\\', '\x0e'}) {
          std::string text(size, static_cast<char>('a' + round % 26));
          if (at < size) text[at] = c;
          LeftDownload entry;
          entry.list_path = round % 4 == 3 && at == 0 ? long_path : "C:\\F.BBS";
          entry.download.caller_name = text;
          entry.download.log_time = text;
          entry.download.file_name = text;
          data.entries.push_back(entry);
        }
      }
    }
    if (round == 6) {
      LeftDownload entry;
      entry.list_path = "C:\\F.BBS";
      entry.download.file_name = longer_name;
      data.entries.push_back(entry);
    }
  }
  ExpectJournalKeepsItsEntries(&env, data);
}

// Entries given as views may share their texts (the downloads of one list
// share its path): each is written as its own text says, also where two
// views begin at the same character and differ in length.
TEST(CountStateTest, JournalEntriesSharingTextsKeepTheirOwn) {
  TempDir dir;
  TestEnv env(dir.path());
  const std::string shared = "C:\\FILES\\GAMES\\FILES.BBS\tx";
  const std::vector<std::string_view> paths = {
      shared, std::string_view(shared).substr(0, 9),
      std::string_view(shared).substr(0, 24), "D:\\LISTS\\UTIL.LST", ""};
  constexpr uint32_t kCount = 40;
  CountJournalData data;
  data.sequence = 5;
  {
    CountJournal journal(&env);
    ASSERT_TRUE(journal
                    .Begin(data, kCount,
                           [&paths](uint32_t i) {
                             DownloadView view;
                             view.list_path = paths[(i * 7) % paths.size()];
                             view.caller_name = " Ann Lee";
                             view.log_time = "15 Dec 04:42:13";
                             view.file_name = "FOO.ZIP";
                             return view;
                           })
                    .ok());
  }
  CountJournalData loaded;
  bool found = false;
  ASSERT_TRUE(LoadCountJournal(&env, &loaded, &found).ok());
  ASSERT_TRUE(found);
  ASSERT_EQ(loaded.entries.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(loaded.entries[i].list_path, paths[(i * 7) % paths.size()]) << i;
    EXPECT_EQ(loaded.entries[i].download.file_name, "FOO.ZIP") << i;
  }
}

// Every field of two journals as they were read back.
void ExpectSameJournal(const CountJournalData& got,
                       const CountJournalData& want) {
  EXPECT_EQ(got.sequence, want.sequence);
  EXPECT_EQ(got.from_left, want.from_left);
  EXPECT_EQ(got.brackets.open, want.brackets.open);
  EXPECT_EQ(got.brackets.close, want.brackets.close);
  EXPECT_EQ(got.leading_zeros, want.leading_zeros);
  EXPECT_EQ(got.keep_activity_log, want.keep_activity_log);
  EXPECT_EQ(got.log.path, want.log.path);
  EXPECT_EQ(got.log.device, want.log.device);
  EXPECT_EQ(got.log.inode, want.log.inode);
  EXPECT_EQ(got.log.offset, want.log.offset);
  EXPECT_EQ(got.log.lines, want.log.lines);
  EXPECT_EQ(got.log.tail_hash, want.log.tail_hash);
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (size_t i = 0; i < want.entries.size(); ++i) {
    const LeftDownload& g = got.entries[i];
    const LeftDownload& w = want.entries[i];
    EXPECT_EQ(g.list_path, w.list_path) << i;
    EXPECT_EQ(g.download.caller_name, w.download.caller_name) << i;
    EXPECT_EQ(g.download.log_time, w.download.log_time) << i;
    EXPECT_EQ(g.download.file_name, w.download.file_name) << i;
    EXPECT_EQ(g.download.is_bbs_download, w.download.is_bbs_download) << i;
    EXPECT_EQ(g.logged, w.logged) << i;
  }
  ASSERT_EQ(got.installs.size(), want.installs.size());
  for (size_t k = 0; k < want.installs.size(); ++k) {
    EXPECT_EQ(got.installs[k].device, want.installs[k].device) << k;
    EXPECT_EQ(got.installs[k].inode, want.installs[k].inode) << k;
    EXPECT_EQ(got.installs[k].entries, want.installs[k].entries) << k;
  }
  EXPECT_EQ(got.shown, want.shown);
}

CountJournalData LoadedJournal(TestEnv* env) {
  CountJournalData loaded;
  bool found = false;
  Status s = LoadCountJournal(env, &loaded, &found);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(found);
  return loaded;
}

// The lines of `text` that begin with `tag`.
size_t LinesTagged(const std::string& text, std::string_view tag) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    if (std::string_view(text).substr(at).starts_with(tag)) ++count;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// A journal left by an earlier TALY (format 1: every download with its list
// path and caller) reads as the same batch written now.
TEST(CountStateTest, JournalOfTheEarlierFormatReadsAsTheSameBatch) {
  TempDir dir;
  TestEnv env(dir.path());
  CountJournalData data;
  data.sequence = 12;
  data.from_left = true;
  data.brackets = {'[', ']'};
  data.leading_zeros = true;
  data.keep_activity_log = true;
  data.log = {"C:\\MAX\\MAX.LOG", 27, 1156, 4096, 3, 987654321};
  const struct {
    bool logged, bbs;
    const char *list, *caller, *time, *name;
  } kEntries[] = {
      {true, true, "C:\\FILES\\A\\FILES.BBS", " Ann Lee", "15 Dec 04:42:13",
       "FOO.ZIP"},
      {false, true, "C:\\FILES\\B\\FILES.BBS", " Ann Lee", "15 Dec 04:42:14",
       "BAR.ZIP"},
      {false, false, "", "", "", ""},
      {true, false, "C:\\FILES\\A\\FILES.BBS", "Bob\tBrown\\",
       "15 Dec 04:43:00", "NEW\nLINE.TXT"},
  };
  for (const auto& e : kEntries) {
    LeftDownload entry;
    entry.logged = e.logged;
    entry.download.is_bbs_download = e.bbs;
    entry.list_path = e.list;
    entry.download.caller_name = e.caller;
    entry.download.log_time = e.time;
    entry.download.file_name = e.name;
    data.entries.push_back(entry);
  }
  data.installs.push_back({27, 5001, {0, 3}});
  data.installs.push_back({27, 5002, {1}});
  data.shown = 2;
  {
    CountJournal journal(&env);
    ASSERT_TRUE(journal.Begin(data).ok());
    ASSERT_TRUE(journal
                    .InstallingAll(
                        {{"A.TMP", &data.installs[0].entries, true, 27, 5001},
                         {"B.TMP", &data.installs[1].entries, true, 27, 5002}})
                    .ok());
    ASSERT_TRUE(journal.Shown(2).ok());
  }
  const std::string written = env.ReadHostFile("TALY.JNL");
  EXPECT_TRUE(written.starts_with("TALY count journal 2\n")) << written;
  ExpectSameJournal(LoadedJournal(&env), data);

  env.WriteHostFile("TALY.JNL",
                    "TALY count journal 1\n"
                    "seq\t12\t1\n"
                    "opt\t[\t]\t1\t1\n"
                    "log\t27\t1156\t4096\t3\t987654321\tC:\\\\MAX\\\\MAX.LOG\n"
                    "dl\t1\t1\tC:\\\\FILES\\\\A\\\\FILES.BBS\t Ann Lee\t15 Dec "
                    "04:42:13\tFOO.ZIP\n"
                    "dl\t0\t1\tC:\\\\FILES\\\\B\\\\FILES.BBS\t Ann Lee\t15 Dec "
                    "04:42:14\tBAR.ZIP\n"
                    "dl\t0\t0\t\t\t\t\n"
                    "dl\t1\t0\tC:\\\\FILES\\\\A\\\\FILES.BBS\tBob\\tBrown\\\\\t"
                    "15 Dec 04:43:00\tNEW\\nLINE.TXT\n"
                    "begun\n"
                    "inst\t27\t5001\t0\t3\n"
                    "inst\t27\t5002\t1\n"
                    "shown\t2\n"
                    "inst\t27\t50");  // a record cut short when the run ended
  ExpectSameJournal(LoadedJournal(&env), data);
}

// An install record names its entries in decimal whatever their order and
// size: across each change of digit count, falling back to fewer digits,
// up to the largest entry number.
TEST(CountStateTest, InstallRecordsWriteEveryEntryNumberWhole) {
  TempDir dir;
  TestEnv env(dir.path());
  CountJournalData data;
  const std::vector<uint32_t> entries = {
      0,      9,     10, 99,         100,       999,         1000, 99999,
      100000, 12345, 7,  1000000000, 999999999, 4294967295u, 42};
  {
    CountJournal journal(&env);
    ASSERT_TRUE(journal.Begin(data).ok());
    ASSERT_TRUE(journal.InstallingAll({{"A.TMP", &entries, true, 3, 4}}).ok());
  }
  const std::string written = env.ReadHostFile("TALY.JNL");
  EXPECT_TRUE(written.ends_with(
      "begun\ninst\t3\t4\t0\t9\t10\t99\t100\t999\t1000\t99999\t100000\t"
      "12345\t7\t1000000000\t999999999\t4294967295\t42\n"))
      << written;
}

// Journals of many lists and callers come back as they were written, each
// list and each run of one caller's downloads named once: lists that come
// back after others, callers that change back and forth, empty callers and
// list paths, texts with characters to escape; given whole (each entry with
// texts of its own) or as views of texts kept once.
TEST(CountStateTest, JournalNamesEachListOnceAndEachCallerWhereItChanges) {
  const std::vector<std::string> callers = {
      " Ann Lee", "", "Bob\tBrown", " Ann Lee",
      "C\\D\nE",  "", "",           "Dora Long-Named Caller of Thirty"};
  std::vector<std::string> paths;
  for (int i = 0; i < 700; ++i) {
    paths.push_back("C:\\FILES\\A" + std::to_string(i) +
                    (i % 50 == 7 ? "\t\r\n\\" : "") + "\\FILES.BBS");
  }
  paths.push_back("");
  constexpr uint32_t kCount = 3000;
  auto path_of = [&paths](uint32_t i) -> const std::string& {
    // The first lists come back now and then among new ones.
    return paths[i % 3 == 0 ? (i / 3) % paths.size() : (i * 7) % 40];
  };
  auto caller_of = [&callers](uint32_t i) -> const std::string& {
    return callers[(i / 3) % callers.size()];
  };
  CountJournalData data;
  data.sequence = 9;
  size_t caller_changes = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    LeftDownload entry;
    entry.list_path = path_of(i);
    entry.download.caller_name = caller_of(i);
    entry.download.log_time = "15 Dec 0" + std::to_string(i % 10) + ":00:00";
    entry.download.file_name =
        "F" + std::to_string(i) + (i % 97 == 0 ? "\t\\.ZIP" : ".ZIP");
    entry.download.is_bbs_download = i % 5 != 0;
    entry.logged = i % 2 == 0;
    data.entries.push_back(entry);
    if (i == 0 || caller_of(i) != caller_of(i - 1)) ++caller_changes;
  }
  std::vector<std::string> lists;
  for (const LeftDownload& entry : data.entries)
    lists.push_back(entry.list_path);
  std::sort(lists.begin(), lists.end());
  const size_t list_count =
      std::unique(lists.begin(), lists.end()) - lists.begin();

  for (bool as_views : {false, true}) {
    SCOPED_TRACE(as_views ? "views" : "whole");
    TempDir dir;
    TestEnv env(dir.path());
    CountJournal journal(&env);
    if (as_views) {
      CountJournalData head = data;
      head.entries.clear();
      ASSERT_TRUE(journal
                      .Begin(head, kCount,
                             [&](uint32_t i) {
                               const LeftDownload& e = data.entries[i];
                               DownloadView view;
                               view.list_path = path_of(i);
                               view.caller_name = caller_of(i);
                               view.log_time = e.download.log_time;
                               view.file_name = e.download.file_name;
                               view.is_bbs_download =
                                   e.download.is_bbs_download;
                               view.logged = e.logged;
                               return view;
                             })
                      .ok());
    } else {
      ASSERT_TRUE(journal.Begin(data).ok());
    }
    const std::string written = env.ReadHostFile("TALY.JNL");
    EXPECT_EQ(LinesTagged(written, "list\t"), list_count);
    EXPECT_EQ(LinesTagged(written, "caller\t"), caller_changes);
    EXPECT_EQ(LinesTagged(written, "d\t"), kCount);
    ExpectSameJournal(LoadedJournal(&env), data);
  }
}

// A console line among the downloads is given as a view of no texts at
// all (not even an empty text somewhere): it comes back as an entry with an
// empty list path, in its place.
TEST(CountStateTest, JournalKeepsConsoleLinesGivenAsEmptyViews) {
  TempDir dir;
  TestEnv env(dir.path());
  constexpr uint32_t kCount = 6;
  {
    CountJournal journal(&env);
    ASSERT_TRUE(journal
                    .Begin(CountJournalData(), kCount,
                           [](uint32_t i) {
                             DownloadView view;
                             view.logged = true;
                             if (i % 3 == 1) return view;
                             view.list_path = "C:\\FILES\\FILES.BBS";
                             view.caller_name = " Ann Lee";
                             view.log_time = "15 Dec 04:42:13";
                             view.file_name = "FOO.ZIP";
                             return view;
                           })
                    .ok());
  }
  const CountJournalData loaded = LoadedJournal(&env);
  ASSERT_EQ(loaded.entries.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    const LeftDownload& entry = loaded.entries[i];
    EXPECT_EQ(entry.list_path, i % 3 == 1 ? "" : "C:\\FILES\\FILES.BBS") << i;
    EXPECT_EQ(entry.download.caller_name, i % 3 == 1 ? "" : " Ann Lee") << i;
    EXPECT_EQ(entry.download.file_name, i % 3 == 1 ? "" : "FOO.ZIP") << i;
    EXPECT_TRUE(entry.logged) << i;
  }
}

// A journal that does not read as one TALY writes stops the counting: its
// downloads cannot be told for sure.
// Views that name their lists by the giver's numbers (in an order of its
// own, not the one the lists come up in), given in blocks, write the same
// journal byte for byte as the entries given whole: the lists keep the
// journal's numbers in the order they first come up, whether a view names
// its list by number or by path only, and console lines (no path) are one
// list of their own.
TEST(CountStateTest, JournalOfNumberedViewsIsTheJournalOfTheirPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    paths.push_back("C:\\FILES\\A" + std::to_string(i) +
                    (i % 40 == 3 ? "\t\\" : "") + "\\FILES.BBS");
  }
  paths.push_back("");  // console lines
  const uint32_t kLists = static_cast<uint32_t>(paths.size());
  // The giver's number of each path: the paths in another order.
  auto number_of = [kLists](uint32_t path) { return (path * 37) % kLists; };
  constexpr uint32_t kCount = 2000;
  std::vector<uint32_t> path_of(kCount);
  CountJournalData data;
  data.sequence = 4;
  for (uint32_t i = 0; i < kCount; ++i) {
    path_of[i] = i % 4 == 0 ? kLists - 1 - (i / 4) % kLists : (i * 11) % 60;
    LeftDownload entry;
    entry.list_path = paths[path_of[i]];
    if (!entry.list_path.empty()) {
      entry.download.caller_name = i / 5 % 3 == 0 ? " Ann Lee" : "Bob\tBrown";
      entry.download.log_time = "15 Dec 0" + std::to_string(i % 10) + ":00:00";
      entry.download.file_name = "F" + std::to_string(i) + ".ZIP";
      entry.download.is_bbs_download = i % 5 != 0;
    }
    entry.logged = i % 2 == 0;
    data.entries.push_back(entry);
  }

  TempDir whole_dir;
  TestEnv whole_env(whole_dir.path());
  {
    CountJournal journal(&whole_env);
    ASSERT_TRUE(journal.Begin(data).ok());
  }
  TempDir dir;
  TestEnv env(dir.path());
  uint32_t given = 0;
  {
    CountJournalData head = data;
    head.entries.clear();
    CountJournal journal(&env);
    ASSERT_TRUE(
        journal
            .Begin(head, kCount, kLists,
                   [&](uint32_t first, uint32_t n, DownloadView* views) {
                     // Each entry is asked for once, in order.
                     EXPECT_EQ(first, given);
                     given += n;
                     for (uint32_t k = 0; k < n; ++k) {
                       const uint32_t i = first + k;
                       const LeftDownload& e = data.entries[i];
                       DownloadView& view = views[k];
                       view = DownloadView();
                       view.list_path = e.list_path;
                       view.caller_name = e.download.caller_name;
                       view.log_time = e.download.log_time;
                       view.file_name = e.download.file_name;
                       view.is_bbs_download = e.download.is_bbs_download;
                       view.logged = e.logged;
                       if (i % 7 != 0) view.list = number_of(path_of[i]);
                     }
                   })
            .ok());
  }
  EXPECT_EQ(given, kCount);
  const std::string written = env.ReadHostFile("TALY.JNL");
  EXPECT_EQ(written, whole_env.ReadHostFile("TALY.JNL"));
  ExpectSameJournal(LoadedJournal(&env), data);
}

TEST(CountStateTest, DamagedJournalIsReported) {
  const std::string head = "TALY count journal 2\nseq\t4\t0\nopt\t(\t)\t0\t0\n";
  const struct {
    const char* what;
    std::string text;
  } kCases[] = {
      {"unknown list number",
       head + "list\t0\tA.BBS\ncaller\tAnn\nd\t1\t1\t1\tT\tF\nbegun\n"},
      {"download before any list",
       head + "caller\tAnn\nd\t1\t1\t0\tT\tF\nbegun\n"},
      {"download before any caller",
       head + "list\t0\tA.BBS\nd\t1\t1\t0\tT\tF\nbegun\n"},
      {"list numbered out of order",
       head + "list\t1\tA.BBS\ncaller\tAnn\nd\t1\t1\t1\tT\tF\nbegun\n"},
      {"list number not a number",
       head + "list\t0\tA.BBS\ncaller\tAnn\nd\t1\t1\tx\tT\tF\nbegun\n"},
      {"download line short of a field",
       head + "list\t0\tA.BBS\ncaller\tAnn\nd\t1\t1\t0\tT\nbegun\n"},
      {"download line of the earlier format",
       head + "dl\t1\t1\tA.BBS\tAnn\tT\tF\nbegun\n"},
      {"list line in the earlier format",
       "TALY count journal 1\nseq\t4\t0\nlist\t0\tA.BBS\nbegun\n"},
      {"list line after begun", head + "begun\nlist\t0\tA.BBS\n"},
      {"install of an entry beyond the last",
       head + "list\t0\tA.BBS\ncaller\tAnn\nd\t1\t1\t0\tT\tF\nbegun\n"
              "inst\t1\t2\t1\n"},
      {"format of a later TALY", "TALY count journal 3\nbegun\n"},
      {"never begun", head + "list\t0\tA.BBS\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestEnv env(dir.path());
    env.WriteHostFile("TALY.JNL", c.text);
    CountJournalData loaded;
    bool found = false;
    Status s = LoadCountJournal(&env, &loaded, &found);
    EXPECT_TRUE(found);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find("TALY.JNL is damaged"), std::string::npos)
        << s.message();
  }
  // The same lines in their order read well.
  TempDir dir;
  TestEnv env(dir.path());
  env.WriteHostFile("TALY.JNL", head +
                                    "list\t0\tA.BBS\ncaller\tAnn\n"
                                    "d\t1\t1\t0\tT\tF\nbegun\n"
                                    "inst\t1\t2\t0\n");
  const CountJournalData loaded = LoadedJournal(&env);
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].list_path, "A.BBS");
  EXPECT_EQ(loaded.entries[0].download.caller_name, "Ann");
}

}  // namespace
}  // namespace taly
