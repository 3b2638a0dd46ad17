// The state file and the journal keep every text of a download as it was:
// the fields are escaped when written and read back unchanged.
#include "counting/count_state.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace taly
