#include "filelist/list_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filelist/byte_hash.h"
#include "platform/board_files.h"
#include "support/test_env.h"
#include "util/dos_path.h"

namespace taly {
namespace {

constexpr char kList[] = "C:\\F\\FILES.BBS";
constexpr char kTemp[] = "C:\\F\\FILES.$$$";
constexpr char kBackup[] = "C:\\F\\FILES.OLD";

ino_t InodeOf(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What the board does on an upload: open the list by name for appending,
// write one line, close.
void AppendByName(const std::string& host, const std::string& text) {
  int fd = ::open(host.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << host;
  ASSERT_EQ(::write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  ::close(fd);
}

void WriteFd(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

class ListReplacerTest : public ::testing::Test {
 protected:
  ListReplacerTest() : env_(dir_.path()) {
    env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
  }
  std::string ListHost() const { return env_.HostPath("c/F/FILES.BBS"); }
  // Reads the whole list through the replacer, writes "new" to the
  // temporary file and finishes it.
  Status ReadAndFinish(ListReplacer* replacer, const BackupPlan& backup) {
    Status s = replacer->OpenList();
    if (s.ok()) s = replacer->CreateTemp();
    std::string chunk;
    while (s.ok()) {
      s = replacer->list()->Read(1024, &chunk);
      if (chunk.empty()) break;
    }
    replacer->CloseList();
    if (s.ok()) s = replacer->WriteLine("new");
    if (s.ok()) s = replacer->FinishTemp(backup);
    return s;
  }
  TempDir dir_;
  TestEnv env_;
};

TEST_F(ListReplacerTest, BackupIsTheListAsReadAndTheListKeepsItsName) {
  const ino_t read_inode = InodeOf(env_.HostPath("c/F/FILES.BBS"));
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  ASSERT_TRUE(replacer.CreateTemp().ok());
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  ASSERT_TRUE(replacer.FinishTemp({kBackup, true}).ok());
  // Until the rename the list's name holds the previous content.
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "old\r\n");
  ASSERT_TRUE(replacer.Install().ok());
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.OLD"), "old\r\n");
  EXPECT_EQ(InodeOf(env_.HostPath("c/F/FILES.OLD")), read_inode);
  EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$"));
}

// A file that buffers its writes as the host's does, noting where each
// piece handed to it ends in the file.
class GatheringFile : public WritableFile {
 public:
  GatheringFile(std::unique_ptr<WritableFile> file, std::vector<size_t>* ends)
      : file_(std::move(file)), ends_(ends) {}
  Status Append(std::string_view data) override {
    written_ += data.size();
    ends_->push_back(written_);
    return file_->Append(data);
  }
  size_t GatherSize() const override { return 64 * 1024; }
  Status Sync() override { return file_->Sync(); }
  Status Close() override { return file_->Close(); }

 private:
  std::unique_ptr<WritableFile> file_;
  std::vector<size_t>* ends_;
  size_t written_ = 0;
};

class GatheringEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override {
    ends.clear();
    Status s = TestEnv::NewWritableFile(path, file);
    if (s.ok())
      *file = std::make_unique<GatheringFile>(std::move(*file), &ends);
    return s;
  }
  std::vector<size_t> ends;
};

TEST(ListReplacerPagesTest, RunsOfLinesEndOnWholePagesAndTheListIsWhole) {
  // Each run of lines goes out up to the file's last whole page, so that
  // no page is written twice; a long line written as it is moves the file
  // off the pages, and the next run takes it back to them.
  struct Case {
    std::vector<std::string> lines;
    size_t long_line;  // index of the long line; npos for none
  };
  const std::string line(98, 'x');
  std::vector<std::string> short_lines(3000, line);
  std::vector<std::string> around_long(1400, line);
  around_long.insert(around_long.begin() + 700, std::string(70001, 'h'));
  const Case cases[] = {{short_lines, std::string::npos}, {around_long, 700}};
  for (const Case& c : cases) {
    TempDir dir;
    GatheringEnv env(dir.path());
    env.WriteHostFile("c/F/FILES.BBS", "old\r\n");
    ListReplacer replacer(&env, kList, kTemp);
    ASSERT_TRUE(replacer.OpenList().ok());
    ASSERT_TRUE(replacer.CreateTemp().ok());
    std::string expected;
    for (const std::string& l : c.lines) {
      ASSERT_TRUE(replacer.WriteLine(l).ok());
      expected += l + "\r\n";
    }
    ASSERT_TRUE(replacer.FinishTemp({}).ok());
    ASSERT_TRUE(replacer.Install().ok());
    EXPECT_EQ(env.ReadHostFile("c/F/FILES.BBS"), expected);
    ASSERT_GE(env.ends.size(), 4u);
    EXPECT_EQ(env.ends.back(), expected.size());
    // Off a page: the last piece, and about a long line the run before it,
    // the line and its end.
    size_t off_page = 0;
    for (size_t i = 0; i + 1 < env.ends.size(); ++i) {
      if (env.ends[i] % 4096 != 0) ++off_page;
    }
    EXPECT_EQ(off_page, c.long_line == std::string::npos ? 0u : 3u);
  }
}

TEST_F(ListReplacerTest, ListReplacedByAnotherFileOfTheSameSizeAndTime) {
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  ASSERT_TRUE(replacer.CreateTemp().ok());
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  // Another program puts a different file of the same size and time there.
  const std::string list = env_.HostPath("c/F/FILES.BBS");
  const std::string other = env_.HostPath("c/F/OTHER");
  env_.WriteHostFile("c/F/OTHER", "xyz\r\n");
  std::filesystem::last_write_time(other,
                                   std::filesystem::last_write_time(list));
  std::filesystem::rename(other, list);
  EXPECT_FALSE(replacer.FinishTemp({}).ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kListChanged);
  replacer.DiscardTemp();
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "xyz\r\n");
  EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$"));
}

TEST_F(ListReplacerTest, DiscardLeavesATemporaryFileItDidNotMake) {
  env_.WriteHostFile("c/F/FILES.$$$", "someone else's\r\n");
  env_.FailOn(EnvOp::kCreate, "$$$");
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  EXPECT_FALSE(replacer.CreateTemp().ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kCreateTemp);
  replacer.DiscardTemp();
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.$$$"), "someone else's\r\n");
}

TEST_F(ListReplacerTest, LineTheBoardAppendsBetweenTheCheckAndTheRename) {
  // The board's line lands in the list as read after the last look at it.
  env_.set_operation_hook([&](EnvOp op, const std::string&) {
    if (op == EnvOp::kRename) AppendByName(ListHost(), "UP.ZIP new\r\n");
  });
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(ReadAndFinish(&replacer, {kBackup, true}).ok());
  ASSERT_TRUE(replacer.Install().ok());
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\nUP.ZIP new\r\n");
  // The backup is the list as read, which the board's line reached too.
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.OLD"), "old\r\nUP.ZIP new\r\n");
}

TEST_F(ListReplacerTest, WrittenAndCarriedLinesEndInTheListsStyle) {
  // The board's lines come in both styles (and a lone CR); each goes over
  // with the line end the new list's lines have.
  struct Case {
    LineEnd style;
    std::string list;
  };
  const Case cases[] = {
      {LineEnd::kLf, "new\nA.ZIP one\nB.ZIP two\nC.ZIP three\nD.ZIP\n"},
      {LineEnd::kCrLf,
       "new\r\nA.ZIP one\r\nB.ZIP two\r\nC.ZIP three\r\nD.ZIP\r\n"},
  };
  for (const Case& c : cases) {
    env_.WriteHostFile("c/F/FILES.BBS", "old\n");
    env_.set_operation_hook([&](EnvOp op, const std::string&) {
      if (op == EnvOp::kRename) {
        AppendByName(ListHost(),
                     "A.ZIP one\r\nB.ZIP two\nC.ZIP three\rD.ZIP\n");
      }
    });
    ListReplacer replacer(&env_, kList, kTemp);
    replacer.set_line_end(c.style);
    ASSERT_TRUE(ReadAndFinish(&replacer, {}).ok());
    ASSERT_TRUE(replacer.Install().ok());
    env_.set_operation_hook(nullptr);
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), c.list);
  }
}

TEST_F(ListReplacerTest, HeldLinesOfAnySizeAreWrittenWithTheirEndsAndKept) {
  // Lines the caller holds get their end where they stand for the write and
  // come back as they were; lines larger than the file's write buffer go
  // out as they are, between short ones, in order.
  const std::string big(200000, 'b');
  const std::string huge(70000, 'h');
  std::vector<std::string> lines = {"first", big,  "",    "middle",
                                    huge,    huge, "last"};
  // Lines of the sizes around the pieces of sixteen that short lines are
  // moved in, each byte telling its place.
  for (size_t size : {1, 15, 16, 17, 31, 33, 47, 48, 49, 63, 64, 65, 100}) {
    std::string line;
    for (size_t i = 0; i < size; ++i) line += static_cast<char>('A' + i % 50);
    lines.push_back(line);
    lines.push_back("x");
  }
  for (LineEnd style : {LineEnd::kCrLf, LineEnd::kLf}) {
    env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
    ListReplacer replacer(&env_, kList, kTemp);
    ASSERT_TRUE(replacer.OpenList().ok());
    ASSERT_TRUE(replacer.CreateTemp().ok());
    replacer.CloseList();
    replacer.set_line_end(style);
    std::string expected;
    for (const std::string& text : lines) {
      std::string line = text;
      ASSERT_TRUE(replacer.WriteLine(&line).ok());
      EXPECT_EQ(line, text);
      expected += text;
      expected += LineEndBytes(style);
    }
    ASSERT_TRUE(replacer.FinishTemp({}).ok());
    ASSERT_TRUE(replacer.Install().ok());
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), expected);
  }
}

TEST_F(ListReplacerTest, WriterThatOpenedTheListBeforeTheRenameWritesAfterIt) {
  // The board opened the list just before the rename and writes its line in
  // two pieces after it: the line goes over whole, in one write.
  int fd = ::open(ListHost().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  int list_reads = 0;
  int appends = 0;
  env_.set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSyncDirectory) WriteFd(fd, "UP.Z");
    if (op == EnvOp::kOpenAppend) ++appends;
    if (op == EnvOp::kRead && path == kList && ++list_reads == 3) {
      WriteFd(fd, "IP new\r\n");
      ::close(fd);
    }
  });
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(ReadAndFinish(&replacer, {}).ok());
  list_reads = 0;
  ASSERT_TRUE(replacer.Install().ok());
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\nUP.ZIP new\r\n");
  EXPECT_GE(list_reads, 3);
  EXPECT_EQ(appends, 1);
}

// Answers "cannot tell" when asked whether others have a file open, as a
// network file system does.
class UnknownHandlesFile : public SequentialFile {
 public:
  explicit UnknownHandlesFile(std::unique_ptr<SequentialFile> base)
      : base_(std::move(base)) {}
  Status Read(size_t n, std::string* result) override {
    return base_->Read(n, result);
  }
  Status Size(int64_t* size) override { return base_->Size(size); }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    return base_->ReadAt(offset, n, result);
  }

 private:
  std::unique_ptr<SequentialFile> base_;
};

class UnknownHandlesEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    Status s = TestEnv::NewSequentialFile(path, file);
    if (s.ok()) *file = std::make_unique<UnknownHandlesFile>(std::move(*file));
    return s;
  }
  void SleepMilliseconds(int ms) override {
    TestEnv::SleepMilliseconds(ms);
    if (on_sleep) on_sleep(static_cast<int>(sleeps().size()));
  }
  std::function<void(int)> on_sleep;
};

TEST(ListReplacerUnknownHandlesTest, CarriesOverUntilTheListStaysTheSame) {
  TempDir dir;
  UnknownHandlesEnv env(dir.path());
  env.WriteHostFile("c/F/FILES.BBS", "old\r\n");
  const std::string host = env.HostPath("c/F/FILES.BBS");
  int fd = ::open(host.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // Lines come in through the old handle after the rename, the last one
  // after a pause shorter than the quiet time that ends the carrying over.
  env.on_sleep = [&](int sleeps) {
    if (sleeps == 3) WriteFd(fd, "A.ZIP one\r\n");
    if (sleeps == 9) WriteFd(fd, "B.ZIP two\r\n");
  };
  ListReplacer replacer(&env, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  ASSERT_TRUE(replacer.CreateTemp().ok());
  std::string chunk;
  do {
    ASSERT_TRUE(replacer.list()->Read(1024, &chunk).ok());
  } while (!chunk.empty());
  replacer.CloseList();
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  ASSERT_TRUE(replacer.FinishTemp({}).ok());
  ASSERT_TRUE(replacer.Install().ok());
  ::close(fd);
  EXPECT_EQ(env.ReadHostFile("c/F/FILES.BBS"),
            "new\r\nA.ZIP one\r\nB.ZIP two\r\n");
  // It waited a quiet time after the last line, and no longer.
  EXPECT_GE(env.sleeps().size(), 9u + 10u);
  EXPECT_LE(env.sleeps().size(), 9u + 12u);
}

// Calls on_sleep with the number of sleeps so far, so that a test can act
// as the board while the replacer waits.
class SleepHookEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  void SleepMilliseconds(int ms) override {
    TestEnv::SleepMilliseconds(ms);
    if (on_sleep) on_sleep(static_cast<int>(sleeps().size()));
  }
  std::function<void(int)> on_sleep;
};

// The board holds the old list open across the rename and writes to it, or
// to the new list, while the replacer carries its lines over. Each step is
// taken at a number of milliseconds waited after the rename.
TEST(ListReplacerBoardTest, CarriedLinesAreNeitherLostSplitNorSpliced) {
  enum class Do { kOldWrite, kOldClose, kNewOpen, kNewWrite, kNewClose };
  struct Step {
    int at_ms;
    Do what;
    std::string text;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    std::string list;
  };
  const std::vector<Case> cases = {
      {"a line 0.6 s later, the list held open all the while",
       {{600, Do::kOldWrite, "LATE.ZIP x\r\n"}, {650, Do::kOldClose, ""}},
       "new\r\nLATE.ZIP x\r\n"},
      {"a line in two pieces, then an unended one",
       {{5, Do::kOldWrite, "HALF.Z"},
        {300, Do::kOldWrite, "IP y\r\nPART"},
        {310, Do::kOldClose, ""}},
       "new\r\nHALF.ZIP y\r\n"},
      {"the board half-way through a line of the new list",
       {{2, Do::kNewOpen, ""},
        {2, Do::kNewWrite, "UP.Z"},
        {3, Do::kOldWrite, "A.ZIP one\r\n"},
        {20, Do::kNewWrite, "IP new\r\n"},
        {20, Do::kNewClose, ""},
        {25, Do::kOldClose, ""}},
       "new\r\nUP.ZIP new\r\nA.ZIP one\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SleepHookEnv env(dir.path());
    env.WriteHostFile("c/F/FILES.BBS", "old\r\n");
    const std::string host = env.HostPath("c/F/FILES.BBS");
    int old_fd = ::open(host.c_str(), O_WRONLY | O_APPEND);
    int new_fd = -1;
    ASSERT_GE(old_fd, 0);
    ListReplacer replacer(&env, kList, kTemp);
    ASSERT_TRUE(replacer.OpenList().ok());
    ASSERT_TRUE(replacer.CreateTemp().ok());
    std::string chunk;
    do {
      ASSERT_TRUE(replacer.list()->Read(1024, &chunk).ok());
    } while (!chunk.empty());
    replacer.CloseList();
    ASSERT_TRUE(replacer.WriteLine("new").ok());
    ASSERT_TRUE(replacer.FinishTemp({}).ok());
    const int base = static_cast<int>(env.sleeps().size());
    env.on_sleep = [&](int sleeps) {
      for (const Step& step : c.steps) {
        if (step.at_ms != sleeps - base) continue;
        switch (step.what) {
          case Do::kOldWrite:
            WriteFd(old_fd, step.text);
            break;
          case Do::kOldClose:
            ::close(old_fd);
            old_fd = -1;
            break;
          case Do::kNewOpen:
            new_fd = ::open(host.c_str(), O_WRONLY | O_APPEND);
            break;
          case Do::kNewWrite:
            WriteFd(new_fd, step.text);
            break;
          case Do::kNewClose:
            ::close(new_fd);
            new_fd = -1;
            break;
        }
      }
    };
    ASSERT_TRUE(replacer.Install().ok());
    env.on_sleep = nullptr;
    if (old_fd >= 0) ::close(old_fd);
    if (new_fd >= 0) ::close(new_fd);
    EXPECT_EQ(env.ReadHostFile("c/F/FILES.BBS"), c.list);
  }
}

TEST_F(ListReplacerTest,
       ListTheBoardKeepsAppendingToIsReplacedAndLosesNothing) {
  // Reading again would be overtaken again: the board's lines are carried
  // over as it wrote them.
  int infos = -1;
  env_.set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path == kTemp) {
      AppendByName(ListHost(), "A.ZIP one\r\n");
      infos = 0;
    }
    // After the check itself, while the list is watched.
    if (op == EnvOp::kGetFileInfo && path == kList && infos >= 0 &&
        ++infos == 3) {
      AppendByName(ListHost(), "B.ZIP two\r\n");
    }
    if (op == EnvOp::kRename) AppendByName(ListHost(), "C.ZIP three\r\n");
  });
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(ReadAndFinish(&replacer, {}).ok());
  ASSERT_TRUE(replacer.Install().ok());
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"),
            "new\r\nA.ZIP one\r\nB.ZIP two\r\nC.ZIP three\r\n");
}

TEST_F(ListReplacerTest, ChangesThatMakeTheListBeReadAgain) {
  struct Case {
    const char* name;
    std::string list;            // before reading
    std::string at_sync;         // the list's new content, written in place
    bool keeps_growing = false;  // a line appended while it is watched
  };
  // A longer list with one byte changed in its middle or in its last bytes,
  // then appended to: the check of what was read sees either change.
  std::string long_list;
  for (int i = 0; i < 40; ++i)
    long_list += "FILE" + std::to_string(i) + ".ZIP\r\n";
  std::string middle_edited = long_list + "UP.ZIP\r\n";
  middle_edited[100] = 'x';
  std::string end_edited = long_list + "UP.ZIP\r\n";
  end_edited[long_list.size() - 3] = 'x';
  // Lines of 64 bytes with two of them swapped: the same bytes, in the same
  // places of a 64-byte block, in another order.
  std::string block_list;
  for (char c : std::string("ABCD"))
    block_list += std::string(1, c) + ".ZIP" + std::string(57, ' ') + "\r\n";
  const std::string blocks_swapped = block_list.substr(64, 64) +
                                     block_list.substr(0, 64) +
                                     block_list.substr(128) + "UP.ZIP\r\n";
  const std::vector<Case> cases = {
      {"appended once", "old\r\n", "old\r\nUP.ZIP\r\n"},
      {"a long list edited in its middle and longer", long_list, middle_edited,
       true},
      {"a long list edited at its end and longer", long_list, end_edited, true},
      {"two lines of a block's size swapped and longer", block_list,
       blocks_swapped, true},
      {"edited in place and longer", "old\r\n", "OLD\r\nUP.ZIP\r\n", true},
      {"shorter", "old\r\nx\r\n", "old\r\n", true},
      {"appended to a last line without line end", "old", "old\r\nUP.ZIP\r\n",
       true},
  };
  for (const Case& c : cases) {
    env_.WriteHostFile("c/F/FILES.BBS", c.list);
    int infos = -1;
    env_.set_operation_hook([&](EnvOp op, const std::string& path) {
      if (op == EnvOp::kSync && path == kTemp) {
        env_.WriteHostFile("c/F/FILES.BBS", c.at_sync);
        infos = 0;
      }
      if (op == EnvOp::kGetFileInfo && path == kList && c.keeps_growing &&
          infos >= 0 && ++infos == 2) {
        AppendByName(ListHost(), "MORE.ZIP\r\n");
      }
    });
    ListReplacer replacer(&env_, kList, kTemp);
    EXPECT_FALSE(ReadAndFinish(&replacer, {}).ok()) << c.name;
    EXPECT_EQ(replacer.failed_step(), ReplaceStep::kListChanged) << c.name;
    replacer.DiscardTemp();
    env_.set_operation_hook(nullptr);
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS").substr(0, c.at_sync.size()),
              c.at_sync)
        << c.name;
    EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$")) << c.name;
  }
}

TEST_F(ListReplacerTest, ReadingEndsWhereTheListEndedWhenNoted) {
  // A line the board appends while the list is read is not read: it is
  // found by the check instead.
  env_.set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kRead && path == kList) {
      AppendByName(ListHost(), "UP.ZIP\r\n");
    }
  });
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  std::string read, chunk;
  do {
    ASSERT_TRUE(replacer.list()->Read(2, &chunk).ok());
    read += chunk;
  } while (!chunk.empty());
  EXPECT_EQ(read, "old\r\n");
  env_.set_operation_hook(nullptr);
  replacer.CloseList();
  ASSERT_TRUE(replacer.CreateTemp().ok());
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  EXPECT_FALSE(replacer.FinishTemp({}).ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kListChanged);
}

TEST_F(ListReplacerTest, OldListThatCannotBeReadAfterTheRename) {
  env_.set_operation_hook([&](EnvOp op, const std::string&) {
    if (op == EnvOp::kRename) AppendByName(ListHost(), "UP.ZIP\r\n");
  });
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(ReadAndFinish(&replacer, {}).ok());
  env_.FailOn(EnvOp::kRead, "FILES.BBS");
  EXPECT_FALSE(replacer.Install().ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kCarryOver);
  // The new list is in place all the same.
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
}

// The host's short ways: the list kept to TALY's handle from the last look
// at it to the rename, names made as spelt, an opening on a lookup's facts.
class ListReplacerShortWaysTest : public ListReplacerTest {
 protected:
  ListReplacerShortWaysTest() { env_.set_short_ways(true); }
  // Reads of the list as read that Install() makes.
  int InstallReads(ListReplacer* replacer) {
    int reads = 0;
    auto hook = hook_;
    env_.set_operation_hook([&](EnvOp op, const std::string& path) {
      if (op == EnvOp::kRead && path == kList) ++reads;
      if (hook) hook(op, path);
    });
    EXPECT_TRUE(replacer->Install().ok());
    env_.set_operation_hook(nullptr);
    return reads;
  }
  TestEnv::OperationHook hook_;
};

TEST_F(ListReplacerShortWaysTest, ListOpenedByNoOneIsReplacedWithoutALook) {
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(ReadAndFinish(&replacer, {kBackup, true}).ok());
  const bool kept = !replacer.HeldOpenByOthers();
  ASSERT_TRUE(kept);
  const int reads = InstallReads(&replacer);
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.OLD"), "old\r\n");
  EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$"));
  // Where the host keeps files so, nothing was read after the rename.
  std::unique_ptr<SequentialFile> probe;
  ASSERT_TRUE(env_.NewSequentialFile(kList, &probe).ok());
  if (probe->KeepAlone()) {
    EXPECT_EQ(reads, 0);
  }
}

// Whoever opens the kept list takes it back at once, and what they add is
// carried over as always: before the check for other handles, between it
// and the rename, and through a handle opened before the rename that
// writes after it.
TEST_F(ListReplacerShortWaysTest, ListOpenedWhileKeptIsCarriedOverAsAlways) {
  enum class When { kBeforeCheck, kAtRename, kOpenedBeforeWritesAfter };
  for (When when :
       {When::kBeforeCheck, When::kAtRename, When::kOpenedBeforeWritesAfter}) {
    SCOPED_TRACE(static_cast<int>(when));
    env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
    ListReplacer replacer(&env_, kList, kTemp);
    ASSERT_TRUE(ReadAndFinish(&replacer, {}).ok());
    int fd = -1;
    hook_ = nullptr;
    if (when == When::kBeforeCheck) {
      AppendByName(ListHost(), "UP.ZIP new\r\n");
    } else if (when == When::kAtRename) {
      hook_ = [&](EnvOp op, const std::string&) {
        if (op == EnvOp::kRename) AppendByName(ListHost(), "UP.ZIP new\r\n");
      };
    } else {
      // Opening it takes the list back; the line comes after the rename.
      fd = ::open(ListHost().c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      hook_ = [&](EnvOp op, const std::string&) {
        if (op == EnvOp::kSyncDirectory && fd >= 0) {
          WriteFd(fd, "UP.ZIP new\r\n");
          ::close(fd);
          fd = -1;
        }
      };
    }
    EXPECT_FALSE(replacer.HeldOpenByOthers() && fd < 0);
    EXPECT_GE(InstallReads(&replacer), 1);
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\nUP.ZIP new\r\n");
    if (fd >= 0) ::close(fd);
  }
}

// Something at a name made as spelt sends it the usual way: a leftover
// temporary file is made anew, a name that is a file of the board under
// another name is passed over, an earlier backup is replaced, and a
// directory at the backup name fails the backup.
TEST_F(ListReplacerShortWaysTest, NamesAlreadyTakenGoTheUsualWay) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> before;
    bool ok;
    const char* temp_made;  // the temporary file's extension
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const std::string&) {}, true, "$$$"},
      {"leftover temporary file",
       [&](const std::string&) {
         env_.WriteHostFile("c/F/FILES.$$$", "leftover\r\n");
       },
       true, "$$$"},
      {"temporary name is AREA.DAT",
       [&](const std::string& dir) {
         env_.WriteHostFile("AREA.DAT", "areas");
         std::filesystem::create_hard_link(env_.HostPath("AREA.DAT"),
                                           dir + "/FILES.$$$");
       },
       true, "$$1"},
      {"earlier backup",
       [&](const std::string&) {
         env_.WriteHostFile("c/F/FILES.OLD", "earlier\r\n");
       },
       true, "$$$"},
      {"directory at the backup name",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/FILES.OLD");
       },
       false, "$$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = env_.HostPath("c/F");
    std::filesystem::remove_all(dir);
    env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
    c.before(dir);
    BoardFiles files;
    files.Add(&env_, "AREA.DAT", BoardFileKind::kOther);
    files.Add(&env_, kList, BoardFileKind::kList);
    ListReplacer replacer(&env_, kList, kTemp);
    replacer.set_board_files(&files);
    const Status s = ReadAndFinish(&replacer, {kBackup, true});
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    EXPECT_EQ(replacer.temp_path(), std::string("C:\\F\\FILES.") + c.temp_made);
    if (!c.ok) {
      EXPECT_EQ(replacer.failed_step(), ReplaceStep::kMakeBackup);
      replacer.DiscardTemp();
      EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "old\r\n");
      continue;
    }
    ASSERT_TRUE(replacer.Install().ok());
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
    EXPECT_EQ(env_.ReadHostFile("c/F/FILES.OLD"), "old\r\n");
    EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$") &&
                 std::string(c.temp_made) == "$$$");
    if (env_.HostFileExists("AREA.DAT")) {
      EXPECT_EQ(env_.ReadHostFile("AREA.DAT"), "areas");
    }
  }
}

// A temporary file another replacer holds (a copy made ready, waiting for
// its rename) is never taken: under the same name, or (where its making
// told its identity) under another path to its directory. Asked to, the
// replacer refuses the name instead of passing over to the next one.
TEST_F(ListReplacerShortWaysTest, TemporaryFileHeldByAnotherIsNeverTaken) {
  std::filesystem::create_directory_symlink(env_.HostPath("c/F"),
                                            env_.HostPath("c/LINK"));
  for (bool short_ways : {false, true}) {
    for (const char* other : {"C:\\F\\FILES.TXT", "C:\\LINK\\FILES.TXT"}) {
      // The usual way gives permissions by name and learns no identity.
      if (!short_ways && std::string(other).find("LINK") != std::string::npos) {
        continue;
      }
      for (bool refuse : {false, true}) {
        SCOPED_TRACE(std::string(other) + (short_ways ? " short" : "") +
                     (refuse ? " refused" : ""));
        env_.set_short_ways(short_ways);
        env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
        env_.WriteHostFile("c/F/FILES.TXT", "text\r\n");
        BoardFiles files;
        ListReplacer first(&env_, kList, kTemp);
        first.set_board_files(&files);
        ASSERT_TRUE(ReadAndFinish(&first, {}).ok());
        const std::string other_temp = WithExtension(other, "$$$");
        ListReplacer second(&env_, other, other_temp);
        second.set_board_files(&files);
        second.set_refuse_held_name(refuse);
        ASSERT_TRUE(second.OpenList().ok());
        const Status s = second.CreateTemp();
        EXPECT_EQ(s.ok(), !refuse);
        EXPECT_EQ(second.temp_held_elsewhere(), refuse);
        if (s.ok()) {
          EXPECT_EQ(second.temp_path().substr(second.temp_path().size() - 3),
                    "$$1");
        }
        second.DiscardTemp();
        // The first copy is whole and goes in place.
        ASSERT_TRUE(first.Install().ok());
        EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
        EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$1"));
        // Once it is in place, the name is free again.
        ListReplacer third(&env_, other, other_temp);
        third.set_board_files(&files);
        third.set_refuse_held_name(true);
        ASSERT_TRUE(third.OpenList().ok());
        EXPECT_TRUE(third.CreateTemp().ok());
        third.DiscardTemp();
      }
    }
  }
}

// A list opened on an earlier lookup's facts and replaced in between is
// found changed by the last look, as one replaced while it is read.
TEST_F(ListReplacerShortWaysTest, ListReplacedAfterItsLookupIsReadAgain) {
  std::string host;
  FileInfo info;
  bool exists = false;
  ASSERT_TRUE(env_.LookUp(kList, &host, &info, &exists).ok());
  ASSERT_TRUE(exists);
  env_.WriteHostFile("c/F/OTHER", "other content\r\n");
  std::filesystem::rename(env_.HostPath("c/F/OTHER"), ListHost());
  ListReplacer replacer(&env_, kList, kTemp);
  replacer.set_looked_up(host, info);
  EXPECT_FALSE(ReadAndFinish(&replacer, {}).ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kListChanged);
  replacer.DiscardTemp();
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "other content\r\n");
}

// The bytes of a list, noted in pieces: every level of vector instructions
// gives the value the portable way gives, for any length, start in memory
// and split into pieces.
TEST(ByteHashTest, EveryLevelAndEverySplitGivesTheSameValue) {
  const size_t kSizes[] = {0,   1,   7,   63,   64,   65,    127,
                           128, 129, 640, 1000, 4097, 65536, 70001};
  const size_t kOffsets[] = {0, 1, 8, 31, 63};
  // 0: the bytes in one piece; else pieces of this many bytes.
  const size_t kPieces[] = {0, 1, 13, 64, 100, 4096};
  const SimdLevel kLevels[] = {SimdLevel::kSse2, SimdLevel::kAvx2};
  std::mt19937_64 random(7);
  for (size_t size : kSizes) {
    for (size_t offset : kOffsets) {
      std::string text(offset + size, '\0');
      for (char& c : text) c = static_cast<char>(random());
      const std::string_view bytes = std::string_view(text).substr(offset);
      ByteHash portable(SimdLevel::kPortable);
      portable.Add(bytes);
      const uint64_t want = portable.Value();
      for (SimdLevel level : kLevels) {
        if (!SimdLevelRuns(level)) continue;
        for (size_t piece : kPieces) {
          SCOPED_TRACE(testing::Message()
                       << "level " << static_cast<int>(level) << ", size "
                       << size << ", offset " << offset << ", piece " << piece);
          ByteHash hash(level);
          for (size_t at = 0; at < bytes.size();) {
            const size_t n = piece == 0 ? bytes.size() : piece;
            hash.Add(bytes.substr(at, n));
            at += n;
          }
          EXPECT_EQ(hash.Value(), want);
        }
      }
    }
  }
}

// A change anywhere, and the same words in other places, give another
// value on every level.
TEST(ByteHashTest, ChangedOrMovedBytesChangeTheValue) {
  std::string text(1000, '\0');
  std::mt19937_64 random(11);
  for (char& c : text) c = static_cast<char>(random());
  std::string changed = text;
  changed[517] ^= 1;
  // The first word of one block swapped with that of another: the first
  // sums stay, the second ones tell.
  std::string moved = text;
  std::swap_ranges(moved.begin() + 128, moved.begin() + 136,
                   moved.begin() + 192);
  for (SimdLevel level :
       {SimdLevel::kPortable, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (!SimdLevelRuns(level)) continue;
    SCOPED_TRACE(static_cast<int>(level));
    const auto value = [level](const std::string& bytes) {
      ByteHash hash(level);
      hash.Add(bytes);
      return hash.Value();
    };
    EXPECT_NE(value(changed), value(text));
    EXPECT_NE(value(moved), value(text));
  }
}

}  // namespace
}  // namespace taly
