#include "platform/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file_query.h"
#include "support/test_env.h"

namespace taly {
namespace {

TEST(HostPathTest, SplitsDrivesRootsAndRelativePaths) {
  struct Case {
    std::string path;
    char drive;
    bool absolute;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"C:\\FILES\\GAMES\\FILES.BBS",
       'C',
       false,
       {"FILES", "GAMES", "FILES.BBS"}},
      {"c:files.bbs", 'C', false, {"files.bbs"}},
      {"d:\\", 'D', false, {}},
      {"\\MAX\\X", 'C', false, {"MAX", "X"}},
      {"/srv/bbs/max.log", 0, true, {"srv", "bbs", "max.log"}},
      {"logs\\max.log", 0, false, {"logs", "max.log"}},
      {"MAX.LOG", 0, false, {"MAX.LOG"}},
      {"1:odd", 0, false, {"1:odd"}},
      // A drive path never climbs above its root; other paths keep "..".
      {"C:\\..\\..\\victim\\", 'C', false, {"victim"}},
      {"C:\\FILES\\..\\..\\GAMES\\.\\X", 'C', false, {"GAMES", "X"}},
      {"c:..\\x", 'C', false, {"x"}},
      {"\\..\\MAX", 'C', false, {"MAX"}},
      {"../board/x", 0, false, {"..", "board", "x"}},
      {"/srv/../x", 0, true, {"srv", "..", "x"}},
  };
  for (const Case& c : cases) {
    HostPathParts parts = SplitHostPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.absolute, c.absolute) << c.path;
    EXPECT_EQ(parts.components, c.components) << c.path;
  }
}

class HostEnvTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& data) {
    std::filesystem::path p = dir_.path() + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(dir_.path() + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::unique_ptr<Env> MakeEnv(bool map_c = true) {
    HostEnvSettings settings;
    settings.current_directory = dir_.path() + "/board";
    if (map_c) settings.drive_roots['C' - 'A'] = dir_.path() + "/some/dir";
    return NewHostEnv(settings);
  }

  TempDir dir_;
};

TEST_F(HostEnvTest, DrivePathOpensTheMappedFileIgnoringCase) {
  Write("some/dir/files/games/files.bbs", "GAME.ZIP (   1) A game\r\n");
  auto env = MakeEnv();
  std::string data;
  ASSERT_TRUE(
      ReadFileToString(env.get(), "C:\\FILES\\GAMES\\FILES.BBS", &data).ok());
  EXPECT_EQ(data, "GAME.ZIP (   1) A game\r\n");
  std::string host;
  ASSERT_TRUE(env->ResolvePath("c:\\Files\\GAMES\\files.BBS", &host).ok());
  EXPECT_EQ(host, dir_.path() + "/some/dir/files/games/files.bbs");
}

// Reads of every kind taken in turn hand out the file's bytes in order:
// small reads (served from a piece read ahead), reads into the caller's
// room, and reads at an offset, which move nothing.
TEST_F(HostEnvTest, ReadsOfEveryKindHandOutTheBytesInOrder) {
  std::string data(200000, ' ');
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  }
  Write("board/big.dat", data);
  auto env = MakeEnv();
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(env->NewSequentialFile("BIG.DAT", &file).ok());
  enum Kind { kRead, kInto, kAtInto };
  const struct {
    Kind kind;
    size_t n;
  } steps[] = {{kRead, 100},   {kInto, 70000}, {kRead, 300},   {kAtInto, 50},
               {kInto, 4000},  {kInto, 65536}, {kRead, 65536}, {kAtInto, 70000},
               {kInto, 65536}, {kInto, 65536}, {kRead, 10}};
  std::string got;
  std::string piece;
  std::vector<char> room(70000);
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "after " << got.size() << " bytes");
    size_t n = 0;
    if (step.kind == kRead) {
      ASSERT_TRUE(file->Read(step.n, &piece).ok());
      got += piece;
      continue;
    }
    if (step.kind == kInto) {
      ASSERT_TRUE(file->ReadInto(step.n, room.data(), &n).ok());
      got.append(room.data(), n);
      continue;
    }
    const size_t at = got.size() / 3;
    ASSERT_TRUE(file->ReadAtInto(at, step.n, room.data(), &n).ok());
    EXPECT_EQ(std::string(room.data(), n),
              data.substr(at, std::min(step.n, data.size() - at)));
  }
  EXPECT_EQ(got, data);
}

TEST_F(HostEnvTest, ExactNameWinsAndCaseMatchesPickTheFirstInByteOrder) {
  Write("some/dir/x/Files.bbs", "upper");
  Write("some/dir/x/files.bbs", "lower");
  auto env = MakeEnv();
  std::string data;
  ASSERT_TRUE(ReadFileToString(env.get(), "C:\\X\\files.bbs", &data).ok());
  EXPECT_EQ(data, "lower");
  ASSERT_TRUE(ReadFileToString(env.get(), "C:\\X\\FILES.BBS", &data).ok());
  EXPECT_EQ(data, "upper");  // "Files.bbs" sorts before "files.bbs"
}

TEST_F(HostEnvTest, ResolvesEachComponentByExactNameElseIgnoringCase) {
  Write("some/dir/Files/games/FILES.BBS", "");
  Write("some/dir/other/x", "");
  auto env = MakeEnv();
  const std::string c = dir_.path() + "/some/dir";
  struct Case {
    std::string path;
    std::string host;  // empty: does not resolve
  };
  const Case cases[] = {
      {"C:\\Files\\games\\FILES.BBS", c + "/Files/games/FILES.BBS"},
      {"C:\\FILES\\GAMES\\files.bbs", c + "/Files/games/FILES.BBS"},
      {"c:\\files\\games\\FILES.OLD", c + "/Files/games/FILES.OLD"},
      {"C:\\FILES\\GAMES\\..\\..\\OTHER\\X", c + "/other/x"},
      {"C:\\FILES\\NEWDIR\\FILES.BBS", ""},
      {"C:\\", c},
  };
  for (const Case& k : cases) {
    std::string host;
    Status s = env->ResolvePath(k.path, &host);
    if (k.host.empty()) {
      EXPECT_EQ(s.dos_error(), kDosPathNotFound) << k.path;
    } else {
      EXPECT_TRUE(s.ok()) << k.path;
      EXPECT_EQ(host, k.host) << k.path;
    }
  }
}

TEST_F(HostEnvTest, NewFilesTakeTheSpellingOfAnExistingEntry) {
  Write("board/taly.log", "old\r\n");
  auto env = MakeEnv();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->NewWritableFile("TALY.LOG", &file).ok());
  ASSERT_TRUE(file->Append("new\r\n").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Read("board/taly.log"), "new\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/board/TALY.LOG"));
}

TEST_F(HostEnvTest, UnmappedDriveIsPathNotFoundAndWarnsOnce) {
  auto env = MakeEnv(/*map_c=*/false);
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile("C:\\FILES\\FILES.BBS", &file);
  EXPECT_EQ(s.dos_error(), kDosPathNotFound);
  s = env->NewSequentialFile("C:\\OTHER.BBS", &file);
  EXPECT_EQ(s.dos_error(), kDosPathNotFound);
  // The warning itself goes to standard error; see the end-to-end tests.
}

TEST_F(HostEnvTest, MissingFileAndMissingDirectoryGiveTheirDosErrors) {
  Write("board/AREA.DAT", "");
  auto env = MakeEnv();
  std::unique_ptr<SequentialFile> file;
  EXPECT_EQ(env->NewSequentialFile("NOPE.LOG", &file).dos_error(),
            kDosFileNotFound);
  EXPECT_EQ(env->NewSequentialFile("C:\\NO\\DIR\\X", &file).dos_error(),
            kDosPathNotFound);
  EXPECT_FALSE(FileExists(env.get(), ""));
  EXPECT_FALSE(FileExists(env.get(), "NOPE.LOG"));
  EXPECT_TRUE(FileExists(env.get(), "area.dat"));
  std::filesystem::create_directories(dir_.path() + "/board/TALY.LOG");
  EXPECT_FALSE(FileExists(env.get(), "TALY.LOG"));
  std::filesystem::create_symlink(dir_.path() + "/nowhere/x",
                                  dir_.path() + "/board/DANGLING.LOG");
  EXPECT_FALSE(FileExists(env.get(), "DANGLING.LOG"));
  std::filesystem::create_symlink(dir_.path() + "/board/AREA.DAT",
                                  dir_.path() + "/board/LINKED.DAT");
  EXPECT_TRUE(FileExists(env.get(), "LINKED.DAT"));
}

TEST_F(HostEnvTest, NameWithANulByteNamesNoFile) {
  Write("board/FILES.BBS", "GAME.ZIP (   1) A game\r\n");
  auto env = MakeEnv();
  std::unique_ptr<WritableFile> file;
  const std::string name("FILES.BBS\0\\X.$$$", 16);
  EXPECT_EQ(env->NewWritableFile(name, &file).dos_error(), kDosPathNotFound);
  EXPECT_EQ(env->RemoveFile(name).dos_error(), kDosPathNotFound);
  EXPECT_EQ(Read("board/FILES.BBS"), "GAME.ZIP (   1) A game\r\n");
}

TEST_F(HostEnvTest, AppendingCutsAnEndOfFileMarkInTheLast128Bytes) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string far(200, 'x');
  const std::string nuls(200, '\0');
  const Case cases[] = {
      {"line\r\n\x1a", "line\r\nnew\r\n"},
      {"line\r\n\x1a\x1a\r\n", "line\r\nnew\r\n"},
      {std::string("line\r\n\x1a\0\n\x1a\0", 11), "line\r\nnew\r\n"},
      {far + "\r\n\x1a", far + "\r\nnew\r\n"},
      // A Ctrl-Z that text follows is part of a line: nothing is cut.
      {"line\r\n\x1a\x1a junk", "line\r\n\x1a\x1a junknew\r\n"},
      {"line\r\n\x1a"
       "board\r\n",
       "line\r\n\x1a"
       "board\r\nnew\r\n"},
      {"\x1a" + far, "\x1a" + far + "new\r\n"},
      // A mark that starts before the last 128 bytes stays.
      {"line\r\n\x1a" + nuls, "line\r\n\x1a" + nuls + "new\r\n"},
      {"plain\r\n", "plain\r\nnew\r\n"},
  };
  auto env = MakeEnv();
  for (const Case& c : cases) {
    Write("board/MAX.LOG", c.before);
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env->NewAppendableFile("MAX.LOG", &file).ok());
    ASSERT_TRUE(file->Append("new\r\n").ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(Read("board/MAX.LOG"), c.after);
  }
}

TEST_F(HostEnvTest, CreatingNeverWritesThroughASymbolicLink) {
  Write("outside/target", "keep");
  Write("board/x", "");
  std::filesystem::create_symlink(dir_.path() + "/outside/target",
                                  dir_.path() + "/board/FILES.$$$");
  auto env = MakeEnv();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->NewWritableFile("FILES.$$$", &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Read("outside/target"), "keep");
  EXPECT_EQ(Read("board/FILES.$$$"), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.path() + "/board/FILES.$$$"));
}

TEST_F(HostEnvTest, ADrivePathNeverLeavesItsDrive) {
  Write("some/dir/victim/X", "");
  Write("board/x", "");
  auto env = MakeEnv();
  std::string host;
  ASSERT_TRUE(env->ResolvePath("C:\\..\\..\\victim\\X", &host).ok());
  EXPECT_EQ(host, dir_.path() + "/some/dir/victim/X");
  // Paths relative to the board keep the host's "..".
  ASSERT_TRUE(env->ResolvePath("..\\some\\dir\\victim\\X", &host).ok());
  EXPECT_EQ(host, dir_.path() + "/board/../some/dir/victim/X");
}

TEST_F(HostEnvTest, NameMadeBesideAPathLookedUpLandsWhereItsPathNames) {
  Write("some/dir/files/a/FILES.BBS", "");
  Write("some/dir/files/b/FILES.BBS", "");
  const std::string c = dir_.path() + "/some/dir";
  struct Case {
    std::string looked_up;  // first, so that its host path is known
    std::string made;       // then made as spelt
    std::string host;       // where it is made; empty: it is not made
  };
  const Case cases[] = {
      {"C:\\files\\a\\FILES.BBS", "C:\\files\\a\\FILES.$$$",
       c + "/files/a/FILES.$$$"},
      {"C:\\x\\..\\files\\a\\FILES.BBS", "C:\\x\\..\\files\\a\\FILES.OLD",
       c + "/files/a/FILES.OLD"},
      {"C:\\files\\a\\..", "C:\\files\\a\\NEW.TXT", c + "/files/a/NEW.TXT"},
      {"C:\\files\\a\\.", "C:\\files\\a\\NEW.TXT", c + "/files/a/NEW.TXT"},
      {"C:\\files\\a\\FILES.BBS", "C:\\files\\a\\..\\b\\NEW.TXT",
       c + "/files/b/NEW.TXT"},
      {"C:\\files\\a\\FILES.BBS", "C:\\files/a\\NEW.TXT",
       c + "/files/a/NEW.TXT"},
      {"C:files\\a\\FILES.BBS", "C:\\files\\a\\NEW.TXT",
       c + "/files/a/NEW.TXT"},
      {"C:\\files\\a\\FILES.BBS", "C:\\files\\a\\", ""},
      {"C:\\files\\a\\FILES.BBS", "C:\\files\\a\\..", ""},
  };
  for (const Case& k : cases) {
    std::filesystem::remove(c + "/files/a/FILES.$$$");
    std::filesystem::remove(c + "/files/a/FILES.OLD");
    std::filesystem::remove(c + "/files/a/NEW.TXT");
    std::filesystem::remove(c + "/files/b/NEW.TXT");
    auto env = MakeEnv();
    std::string host;
    ASSERT_TRUE(env->ResolvePath(k.looked_up, &host).ok()) << k.looked_up;
    std::unique_ptr<WritableFile> file;
    bool made = false;
    env->NewWritableFileAsSpelt(k.made, &file, &made);
    EXPECT_EQ(made, !k.host.empty()) << k.made;
    if (made) {
      ASSERT_TRUE(file->Close().ok());
      EXPECT_TRUE(std::filesystem::exists(k.host)) << k.made;
      ASSERT_TRUE(env->ResolvePath(k.made, &host).ok());
      EXPECT_EQ(host, k.host) << k.made;
    }
  }
}

TEST_F(HostEnvTest, CreatingNeverWritesIntoAHardLinkAtTheName) {
  Write("outside/target", "keep");
  std::filesystem::create_directories(dir_.path() + "/board");
  std::filesystem::create_hard_link(dir_.path() + "/outside/target",
                                    dir_.path() + "/board/TALY.RPT");
  auto env = MakeEnv();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->NewWritableFile("taly.rpt", &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Read("outside/target"), "keep");
  EXPECT_EQ(Read("board/TALY.RPT"), "new");
}

TEST_F(HostEnvTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  Write("board/x", "");
  const std::string board = dir_.path() + "/board/";
  ASSERT_EQ(::mkfifo((board + "PIPE.BBS").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", board + "ZERO.BBS");
  std::filesystem::create_symlink(board + "PIPE.BBS", board + "TOPIPE.BBS");
  auto env = MakeEnv();
  for (const char* name : {"PIPE.BBS", "ZERO.BBS", "TOPIPE.BBS"}) {
    std::unique_ptr<SequentialFile> in;
    EXPECT_EQ(env->NewSequentialFile(name, &in).dos_error(), kDosAccessDenied)
        << name;
    std::unique_ptr<WritableFile> out;
    EXPECT_EQ(env->NewAppendableFile(name, &out).dos_error(), kDosAccessDenied)
        << name;
    std::string data;
    EXPECT_FALSE(ReadFileToString(env.get(), name, &data).ok()) << name;
  }
  std::unique_ptr<WritableFile> out;
  EXPECT_EQ(env->NewWritableFile("PIPE.BBS", &out).dos_error(),
            kDosAccessDenied);
  struct stat st;
  ASSERT_EQ(::lstat((board + "PIPE.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HostEnvTest, FreeSpaceIsTheRealOneInSixtyFourBits) {
  Write("some/dir/x", "");
  auto env = MakeEnv();
  int64_t free = env->FreeDiskBytes("C:\\X");
  EXPECT_GE(free, 0);
  // What the host says, not clamped (the clamp is for what is shown).
  const std::filesystem::space_info space =
      std::filesystem::space(dir_.path() + "/some");
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(space.available),
              64.0 * 1024 * 1024);
}

// A name found missing is looked up again (the check against the board's
// files, then the creation): an entry that differs only in case and came in
// between is still found, and the new file takes its spelling.
TEST_F(HostEnvTest, NameFoundMissingFindsAnEntryMadeSince) {
  Write("some/dir/l/FILES.BBS", "list\r\n");
  auto env = MakeEnv();
  const std::string host_dir = dir_.path() + "/some/dir/l";
  std::string host;
  FileInfo info;
  bool exists = true;
  ASSERT_TRUE(env->LookUp("C:\\L\\FILES.$$$", &host, &info, &exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_EQ(host, host_dir + "/FILES.$$$");

  Write("some/dir/l/files.$$$", "stale");
  ASSERT_TRUE(env->LookUp("C:\\L\\FILES.$$$", &host, &info, &exists).ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(host, host_dir + "/files.$$$");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->NewWritableFile("C:\\L\\FILES.$$$", &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Read("some/dir/l/files.$$$"), "new");
  EXPECT_FALSE(std::filesystem::exists(host_dir + "/FILES.$$$"));
}

// Creating at the host name a lookup found missing: the file is made there;
// a file or a link that came to the name since is replaced, never written
// through.
TEST_F(HostEnvTest, NewFileAtANameFoundMissing) {
  struct Case {
    const char* name;
    bool plant_file;
    bool plant_link;
  };
  const Case cases[] = {
      {"still missing", false, false},
      {"a file came", true, false},
      {"a link came", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() + "/some");
    Write("some/dir/l/FILES.BBS", "list\r\n");
    Write("some/dir/victim", "victim");
    auto env = MakeEnv();
    const std::string host = dir_.path() + "/some/dir/l/FILES.$$$";
    if (c.plant_file) Write("some/dir/l/FILES.$$$", "planted");
    if (c.plant_link) {
      std::filesystem::create_symlink(dir_.path() + "/some/dir/victim", host);
    }
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(
        env->NewWritableFileFoundMissing("C:\\L\\FILES.$$$", host, &file).ok());
    ASSERT_TRUE(file->Append("new").ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(Read("some/dir/l/FILES.$$$"), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(host));
    EXPECT_EQ(Read("some/dir/victim"), "victim");
  }
}

// The backup linked at a name a lookup found missing: a second name of the
// list; a file that came to the name since is not replaced.
TEST_F(HostEnvTest, BackupLinkedAtANameFoundMissing) {
  Write("some/dir/l/FILES.BBS", "list\r\n");
  auto env = MakeEnv();
  const std::string host = dir_.path() + "/some/dir/l/FILES.OLD";
  ASSERT_TRUE(
      env->LinkFileFoundMissing("C:\\L\\FILES.BBS", "C:\\L\\FILES.OLD", host)
          .ok());
  EXPECT_EQ(Read("some/dir/l/FILES.OLD"), "list\r\n");

  Write("some/dir/l/FILES.BAK", "came");
  EXPECT_FALSE(env->LinkFileFoundMissing("C:\\L\\FILES.BBS", "C:\\L\\FILES.BAK",
                                         dir_.path() + "/some/dir/l/FILES.BAK")
                   .ok());
  EXPECT_EQ(Read("some/dir/l/FILES.BAK"), "came");
}

// The new list gets the old one's mode whether it differs from the mode the
// new file was made with or not.
TEST_F(HostEnvTest, CopyPermissionsGivesTheModeOfTheSource) {
  auto env = MakeEnv();
  for (mode_t mode : {0600, 0644, 0640, 0664}) {
    SCOPED_TRACE(mode);
    Write("some/dir/l/FILES.BBS", "list");
    Write("some/dir/l/FILES.$$$", "new");
    const std::string list = dir_.path() + "/some/dir/l/FILES.BBS";
    const std::string temp = dir_.path() + "/some/dir/l/FILES.$$$";
    ASSERT_EQ(::chmod(list.c_str(), mode), 0);
    ASSERT_EQ(::chmod(temp.c_str(), 0644), 0);
    ASSERT_TRUE(
        env->CopyPermissions("C:\\L\\FILES.BBS", "C:\\L\\FILES.$$$").ok());
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A new file given the list's permissions through its own handle gets the
// list's mode, and tells the device and inode of the file made under the
// name.
TEST_F(HostEnvTest, NewFileTakesPermissionsThroughItsHandle) {
  auto env = MakeEnv();
  const std::string list = dir_.path() + "/some/dir/l/FILES.BBS";
  const std::string temp = dir_.path() + "/some/dir/l/FILES.$$$";
  for (mode_t mode : {0600, 0644, 0640, 0664}) {
    SCOPED_TRACE(mode);
    Write("some/dir/l/FILES.BBS", "list");
    ASSERT_EQ(::chmod(list.c_str(), mode), 0);
    FileInfo from;
    ASSERT_TRUE(env->GetFileInfo("C:\\L\\FILES.BBS", &from).ok());
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env->NewWritableFile("C:\\L\\FILES.$$$", &file).ok());
    FileInfo self;
    Status given;
    ASSERT_TRUE(file->GivePermissionsOf(from, &self, &given));
    ASSERT_TRUE(given.ok());
    ASSERT_TRUE(file->Close().ok());
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(self.device, st.st_dev);
    EXPECT_EQ(self.inode, st.st_ino);
  }
}

// A list is opened with its facts in one step where it is a file at the
// name as given; a name in another case is found as before; a link, a
// directory and a pipe are left to the caller or refused, never waited on.
TEST_F(HostEnvTest, OpenWithInfoOpensFilesAndLeavesLinksToTheCaller) {
  Write("some/dir/l/FILES.BBS", "list\r\n");
  Write("some/dir/l/other.bbs", "other\r\n");
  const std::string l = dir_.path() + "/some/dir/l/";
  std::filesystem::create_symlink(l + "FILES.BBS", l + "LINK.BBS");
  std::filesystem::create_directory(l + "DIR.BBS");
  ASSERT_EQ(::mkfifo((l + "PIPE.BBS").c_str(), 0644), 0);
  auto env = MakeEnv();
  struct Case {
    const char* path;
    int dos_error;     // 0: opened or left to the caller
    const char* data;  // nullptr: no file handed back
    bool is_symlink;
    bool is_directory;
  };
  const Case cases[] = {
      {"C:\\L\\FILES.BBS", 0, "list\r\n", false, false},
      {"C:\\L\\OTHER.BBS", 0, "other\r\n", false, false},
      {"C:\\L\\LINK.BBS", 0, nullptr, true, false},
      {"C:\\L\\DIR.BBS", 0, nullptr, false, true},
      {"C:\\L\\PIPE.BBS", kDosAccessDenied, nullptr, false, false},
      {"C:\\L\\NONE.BBS", kDosFileNotFound, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileInfo info;
    std::unique_ptr<SequentialFile> file;
    Status s = env->OpenWithInfo(c.path, &info, &file);
    if (c.dos_error != 0) {
      EXPECT_EQ(s.dos_error(), c.dos_error);
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.message();
    FileInfo by_name;
    ASSERT_TRUE(env->GetFileInfo(c.path, &by_name).ok());
    EXPECT_EQ(info.is_symlink, c.is_symlink);
    EXPECT_EQ(info.is_directory, c.is_directory);
    EXPECT_EQ(info.inode, by_name.inode);
    EXPECT_EQ(info.device, by_name.device);
    EXPECT_EQ(info.size, by_name.size);
    EXPECT_EQ(info.modified_ns, by_name.modified_ns);
    if (c.data == nullptr) {
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ASSERT_NE(file, nullptr);
    std::string got;
    ASSERT_TRUE(file->Read(1024, &got).ok());
    EXPECT_EQ(got, c.data);
  }
}

// Small reads come from one larger read, yet a file that grows after its
// end was read (or while the rest is held) gives the new bytes in order,
// and reading at an offset and the size stay exact.
TEST_F(HostEnvTest, SmallReadsSeeWhatIsAppendedLater) {
  std::string records;
  for (int i = 0; i < 3000; ++i)
    records.push_back(static_cast<char>('a' + i % 26));
  Write("board/AREA.DAT", records);
  auto env = MakeEnv();
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(env->NewSequentialFile("AREA.DAT", &file).ok());
  std::string got, all;
  ASSERT_TRUE(file->Read(1120, &got).ok());
  EXPECT_EQ(got, records.substr(0, 1120));
  all += got;
  // Appended while the rest of the first read is held.
  std::ofstream(dir_.path() + "/board/AREA.DAT",
                std::ios::binary | std::ios::app)
      << "12345";
  for (;;) {
    ASSERT_TRUE(file->Read(1120, &got).ok());
    if (got.empty()) break;
    EXPECT_LE(got.size(), 1120u);
    all += got;
  }
  EXPECT_EQ(all, records + "12345");
  // Appended after the end was found.
  std::ofstream(dir_.path() + "/board/AREA.DAT",
                std::ios::binary | std::ios::app)
      << "678";
  ASSERT_TRUE(file->Read(1120, &got).ok());
  EXPECT_EQ(got, "678");
  int64_t size = 0;
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 3008);
  ASSERT_TRUE(file->ReadAt(2998, 100, &got).ok());
  EXPECT_EQ(got, records.substr(2998) + "12345678");
}

// The free space kept from an earlier answer less what the Env wrote since
// serves only far from what is needed; near it, the drive is asked again.
TEST_F(HostEnvTest, FreeSpaceForANeedIsAskedAgainNearIt) {
  Write("some/dir/x", "");
  auto env = MakeEnv();
  const int64_t first = env->FreeDiskBytesFor("C:\\X", 0);
  EXPECT_NEAR(static_cast<double>(first),
              static_cast<double>(env->FreeDiskBytes("C:\\X")),
              64.0 * 1024 * 1024);
  std::unique_ptr<WritableFile> out;
  ASSERT_TRUE(env->NewWritableFile("C:\\NEW", &out).ok());
  ASSERT_TRUE(out->Append(std::string(1 << 20, 'x')).ok());
  ASSERT_TRUE(out->Close().ok());
  if (first > (int64_t{4} << 30)) {
    // Far more than needed: the kept figure, less the megabyte written.
    EXPECT_EQ(env->FreeDiskBytesFor("C:\\X", 0), first - (1 << 20));
  }
  // Needing about all there is: asked again, so no more than the drive has.
  const int64_t asked = env->FreeDiskBytesFor("C:\\X", first);
  EXPECT_NEAR(static_cast<double>(asked),
              static_cast<double>(env->FreeDiskBytes("C:\\X")),
              64.0 * 1024 * 1024);
  // An unmapped drive has nothing to ask.
  EXPECT_EQ(env->FreeDiskBytesFor("Q:\\X", 0),
            std::numeric_limits<int64_t>::max());
}

// A check that keeps the file until it is closed answers as the plain
// check does; given back, a second handle shows again.
TEST_F(HostEnvTest, CheckHeldUntilClosedIsGivenBackOnRequest) {
  Write("some/dir/l/FILES.BBS", "list\r\n");
  auto env = MakeEnv();
  std::unique_ptr<SequentialFile> list;
  ASSERT_TRUE(env->NewSequentialFile("C:\\L\\FILES.BBS", &list).ok());
  const OtherHandles alone = list->CheckOtherHandlesUntilClosed();
  if (alone == OtherHandles::kUnknown) GTEST_SKIP() << "no leases here";
  EXPECT_EQ(alone, OtherHandles::kNone);
  // Asked again while held: still no one else.
  EXPECT_EQ(list->CheckOtherHandlesUntilClosed(), OtherHandles::kNone);
  list->ReleaseHeld();
  std::unique_ptr<SequentialFile> second;
  ASSERT_TRUE(env->NewSequentialFile("C:\\L\\FILES.BBS", &second).ok());
  EXPECT_EQ(list->CheckOtherHandles(), OtherHandles::kSome);
  second.reset();
  EXPECT_EQ(list->CheckOtherHandles(), OtherHandles::kNone);
}

// A file kept alone is given back at once to whoever opens it (by any
// name), and the keeper hears of it; it is not kept while anyone else has
// it open.
TEST_F(HostEnvTest, FileKeptAloneIsGivenBackToAnOpener) {
  Write("some/dir/l/FILES.BBS", "list\r\n");
  auto env = MakeEnv();
  const std::string host = dir_.path() + "/some/dir/l/FILES.BBS";
  std::filesystem::create_hard_link(host, dir_.path() + "/some/dir/l/SECOND");
  for (const char* name : {"FILES.BBS", "SECOND"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SequentialFile> list;
    ASSERT_TRUE(env->NewSequentialFile("C:\\L\\FILES.BBS", &list).ok());
    if (!list->KeepAlone()) GTEST_SKIP() << "no leases here";
    EXPECT_TRUE(list->KeptAlone());
    const auto start = std::chrono::steady_clock::now();
    const int fd =
        ::open((dir_.path() + "/some/dir/l/" + name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
    EXPECT_FALSE(list->KeptAlone());
    // Someone has it open: not kept again until they close it.
    EXPECT_FALSE(list->KeepAlone());
    ::close(fd);
    EXPECT_TRUE(list->KeepAlone());
    EXPECT_TRUE(list->KeptAlone());
    // Given back on request: a second handle shows again.
    list->ReleaseHeld();
    EXPECT_FALSE(list->KeptAlone());
  }
}

// A list under a name in another case is renamed over under that name, and
// the directory is flushed after it, whether the lookup that made the
// temporary file kept the directory open or not.
TEST_F(HostEnvTest, RenameOverAListFoundInAnotherCase) {
  auto env = MakeEnv();
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    std::filesystem::remove_all(dir_.path() + "/some/dir/l");
    Write("some/dir/l/files.bbs", "old\r\n");
    std::unique_ptr<WritableFile> temp;
    ASSERT_TRUE(env->NewWritableFile("C:\\L\\FILES.$$$", &temp).ok());
    ASSERT_TRUE(temp->Append("new\r\n").ok());
    ASSERT_TRUE(temp->Close().ok());
    FileInfo info;
    if (checked) {
      ASSERT_TRUE(env->GetFileInfo("C:\\L\\FILES.BBS", &info).ok());
    }
    ASSERT_TRUE(env->RenameFile("C:\\L\\FILES.$$$", "C:\\L\\FILES.BBS").ok());
    ASSERT_TRUE(env->SyncDirectoryOf("C:\\L\\FILES.BBS").ok());
    EXPECT_EQ(Read("some/dir/l/files.bbs"), "new\r\n");
    EXPECT_FALSE(
        std::filesystem::exists(dir_.path() + "/some/dir/l/FILES.BBS"));
    EXPECT_FALSE(
        std::filesystem::exists(dir_.path() + "/some/dir/l/FILES.$$$"));
  }
}

// The permissions noted with a file's facts are given without asking for
// them again; a link's facts hold none, and its target's are asked for.
TEST_F(HostEnvTest, CopyPermissionsFromNotedFacts) {
  auto env = MakeEnv();
  const std::string l = dir_.path() + "/some/dir/l/";
  Write("some/dir/l/FILES.BBS", "list");
  Write("some/dir/l/FILES.$$$", "new");
  std::filesystem::create_symlink(l + "FILES.BBS", l + "LINK.BBS");
  struct Case {
    const char* from;
    mode_t expected;
  };
  for (const Case& c :
       {Case{"C:\\L\\FILES.BBS", 0640}, Case{"C:\\L\\LINK.BBS", 0600}}) {
    SCOPED_TRACE(c.from);
    ASSERT_EQ(::chmod((l + "FILES.BBS").c_str(), 0640), 0);
    FileInfo info;
    ASSERT_TRUE(env->GetFileInfo(c.from, &info).ok());
    // Changed after the facts were taken: only a link's target shows it.
    ASSERT_EQ(::chmod((l + "FILES.BBS").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((l + "FILES.$$$").c_str(), 0644), 0);
    ASSERT_TRUE(
        env->CopyPermissionsFrom(c.from, info, "C:\\L\\FILES.$$$").ok());
    struct stat st;
    ASSERT_EQ(::stat((l + "FILES.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

// The process's own heap is advised for 2 MB pages where the system has
// them (a fault per fresh 4 KB page is dear under a virtual machine), and
// the blocks asked for afterwards come from that span: one of 8 MB too,
// which would otherwise get a mapping of its own in small pages.
#if defined(__SANITIZE_ADDRESS__)
#define TALY_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALY_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && defined(__GLIBC__) && \
    !defined(TALY_TEST_ADDRESS_SANITIZER)
TEST(HostEnvMemoryTest, HeapBlocksComeFromASpanAdvisedForLargePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    GTEST_SKIP() << "the kernel has no transparent huge pages";
  }
  std::unique_ptr<Env> env = NewHostEnv();
  std::vector<char> large(8 * 1024 * 1024, 'x');
  // The mappings of the heap advised for large pages: the "hg" flag.
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  uintptr_t from = 0, to = 0;
  std::vector<std::pair<uintptr_t, uintptr_t>> advised;
  while (std::getline(maps, line)) {
    unsigned long long a = 0, b = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> a >> dash >> b && dash == '-' &&
        line.find(' ') > line.find('-')) {
      from = a;
      to = b;
    } else if (line.rfind("VmFlags:", 0) == 0 &&
               line.find(" hg") != std::string::npos) {
      advised.emplace_back(from, to);
    }
  }
  auto in_advised = [&advised](const void* p, size_t size) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (const auto& [begin, end] : advised) {
      if (at >= begin && at + size <= end) return true;
    }
    return false;
  };
  ASSERT_FALSE(advised.empty());
  EXPECT_TRUE(in_advised(large.data(), large.size()));
}
#endif

}  // namespace
}  // namespace taly
