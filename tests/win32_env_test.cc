// The Windows host's Env, on real files in a temporary directory (built and
// run on Windows only; under wine64 by scripts/windows.sh).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "platform/env.h"
#include "support/test_env.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own temporary directory. The Env's current directory is that
// directory and drive C: maps to its "c" subdirectory, so DOS paths in the tests resolve inside
// the temporary directory instead of the host's own C: drive.
class Win32EnvTest : public ::testing::Test {
 protected:
  // The C: root must exist before the Env is built, because MakeEnv hands it to NewHostEnv as the
  // drive's root.
  Win32EnvTest() {
    fs::create_directories(fs::path(drive_c()));
    env_ = MakeEnv();
  }

  // Each call builds a separate Env over the same directory; ASecondRunWaitsForTheLock uses a
  // second one as another run of the program.
  std::unique_ptr<Env> MakeEnv() const {
    HostEnvSettings settings;
    settings.current_directory = dir_.path();
    // Drive roots are indexed from A as 0, so C: is slot 2.
    settings.drive_roots['C' - 'A'] = drive_c();
    return NewHostEnv(settings);
  }

  std::string drive_c() const { return dir_.path() + "\\c"; }
  std::string Host(const std::string& relative) const {
    return dir_.path() + "\\" + relative;
  }

  // Writes on the host directly, not through the Env, creating parent directories first; binary
  // mode keeps "\r\n" and the 0x1a byte exactly as given.
  void Write(const std::string& relative, const std::string& data) const {
    fs::create_directories(fs::path(Host(relative)).parent_path());
    std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
    out << data;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
  }
  // The names in a directory, as the file system spells them.
  std::vector<std::string> Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparisons do not depend on the order the directory listing returns.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs create, append, sync and close in that order and returns the first failing Status; if
  // NewWritableFile fails, nothing is called on the unset file.
  static Status WriteFile(Env* env, const std::string& path,
                          const std::string& data) {
    std::unique_ptr<WritableFile> file;
    Status s = env->NewWritableFile(path, &file);
    if (s.ok()) s = file->Append(data);
    if (s.ok()) s = file->Sync();
    if (s.ok()) s = file->Close();
    return s;
  }
  // Reads in 7-byte chunks so that most files take several calls; an error and an empty chunk both
  // end the loop, so a failed read shows up only as short data.
  static std::string ReadAll(SequentialFile* file) {
    std::string all, chunk;
    while (file->Read(7, &chunk).ok() && !chunk.empty()) all += chunk;
    return all;
  }

  TempDir dir_;
  std::unique_ptr<Env> env_;
};

// A drive-relative path such as "c:files.bbs" and a rooted path without a drive both land under
// the mapped C: root; an unmapped drive or a UNC path is passed through unchanged, and a bare name
// joins the current directory.
TEST_F(Win32EnvTest, DrivePathsAreMappedOrNative) {
  const std::string c = drive_c();
  const struct {
    std::string path;
    std::string host;
  } cases[] = {
      {"C:\\FILES\\GAMES\\FILES.BBS", c + "\\FILES\\GAMES\\FILES.BBS"},
      {"c:files.bbs", c + "\\files.bbs"},
      {"\\MAX\\MAX.LOG", c + "\\MAX\\MAX.LOG"},
      {"C:\\A\\..\\..\\B", c + "\\B"},           // never above the drive's root
      {"D:\\FILES\\X.ZIP", "D:\\FILES\\X.ZIP"},  // not mapped: the host's D:
      {"\\\\server\\share\\X.ZIP", "\\\\server\\share\\X.ZIP"},
      {"TALY.LOG", dir_.path() + "\\TALY.LOG"},
  };
  for (const auto& test : cases) {
    std::string host;
    ASSERT_TRUE(env_->ResolvePath(test.path, &host).ok()) << test.path;
    EXPECT_EQ(host, test.host) << test.path;
  }
}

// The file is created as "Files\files.bbs" but opened in upper case, so a match that ignores case
// is needed.
TEST_F(Win32EnvTest, OpeningIgnoresCaseAndFailsWithDosErrors) {
  Write("c\\Files\\files.bbs", "A.ZIP x\r\n");
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(env_->NewSequentialFile("C:\\FILES\\FILES.BBS", &file).ok());
  EXPECT_EQ(ReadAll(file.get()), "A.ZIP x\r\n");

  // The last path has 21 bytes, counting an embedded NUL and a trailing X; it must fail as path
  // not found rather than be cut at the NUL and open the existing list.
  const struct {
    std::string path;
    int dos_error;
  } cases[] = {
      {"C:\\FILES\\MISSING.BBS", kDosFileNotFound},
      {"C:\\MISSING\\FILES.BBS", kDosPathNotFound},
      {"C:\\FILES", kDosAccessDenied},  // a directory
      {std::string("C:\\FILES\\FILES.BBS\0X", 21), kDosPathNotFound},
  };
  for (const auto& test : cases) {
    Status s = env_->NewSequentialFile(test.path, &file);
    EXPECT_EQ(s.dos_error(), test.dos_error) << s.message();
  }
}

// other.log is a hard link to taly.log, so truncating the shared data in place would change both
// names; only taly.log may see "new".
TEST_F(Win32EnvTest, NewFileReplacesTheEntryNeverItsOtherNames) {
  Write("c\\taly.log", "old");
  fs::create_hard_link(Host("c\\taly.log"), Host("c\\other.log"));
  ASSERT_TRUE(WriteFile(env_.get(), "C:\\TALY.LOG", "new").ok());
  EXPECT_EQ(Read("c\\taly.log"), "new");
  EXPECT_EQ(Read("c\\other.log"), "old");
  // The file replaced keeps its spelling.
  EXPECT_EQ(Names("c"), (std::vector<std::string>{"other.log", "taly.log"}));

  // A directory at the target name is refused as access denied instead of being replaced.
  fs::create_directories(Host("c\\DIR"));
  EXPECT_EQ(WriteFile(env_.get(), "C:\\DIR", "x").dos_error(),
            kDosAccessDenied);
}

TEST_F(Win32EnvTest, RenameReplacesAListThatIsOpenForReading) {
  Write("c\\files.bbs", "old\r\n");
  std::unique_ptr<SequentialFile> old_list;
  ASSERT_TRUE(env_->NewSequentialFile("C:\\FILES.BBS", &old_list).ok());
  ASSERT_TRUE(WriteFile(env_.get(), "C:\\FILES.$$$", "new\r\n").ok());

  // The rename must replace the target even while old_list still has it open for reading.
  Status s = env_->RenameFile("C:\\FILES.$$$", "C:\\FILES.BBS");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Read("c\\files.bbs"), "new\r\n");
  // The old list is still read through the handle that had it open.
  EXPECT_EQ(ReadAll(old_list.get()), "old\r\n");
  // Once the last handle closes, only files.bbs is listed: neither the temporary name nor the
  // replaced file's data leaves an entry behind.
  old_list.reset();
  EXPECT_EQ(Names("c"), std::vector<std::string>{"files.bbs"});
}

TEST_F(Win32EnvTest, AWriterElsewhereHoldsTheListOpen) {
  Write("c\\files.bbs", "A.ZIP x\r\n");
  std::unique_ptr<SequentialFile> list;
  ASSERT_TRUE(env_->NewSequentialFile("C:\\FILES.BBS", &list).ok());
  // Only a handle opened for writing, not a second reader, changes the answer from kNone to kSome.
  EXPECT_EQ(list->CheckOtherHandles(), OtherHandles::kNone);
  {
    // A reader adds nothing; a writer may.
    std::unique_ptr<SequentialFile> reader;
    ASSERT_TRUE(env_->NewSequentialFile("C:\\FILES.BBS", &reader).ok());
    EXPECT_EQ(list->CheckOtherHandles(), OtherHandles::kNone);
    std::unique_ptr<WritableFile> writer;
    ASSERT_TRUE(env_->NewAppendableFile("C:\\FILES.BBS", &writer).ok());
    EXPECT_EQ(list->CheckOtherHandles(), OtherHandles::kSome);
  }
  // Held until given back: a writer meanwhile is refused.
  EXPECT_EQ(list->CheckOtherHandlesUntilClosed(), OtherHandles::kNone);
  std::unique_ptr<WritableFile> writer;
  EXPECT_FALSE(env_->NewAppendableFile("C:\\FILES.BBS", &writer).ok());
  // Until ReleaseHeld, CheckOtherHandlesUntilClosed keeps writers out; after it an appendable open
  // succeeds again.
  list->ReleaseHeld();
  EXPECT_TRUE(env_->NewAppendableFile("C:\\FILES.BBS", &writer).ok());
}

// The trailing 0x1a end-of-file byte is cut when the file is opened for appending, so the other
// program's "two" follows "one\r\n" directly.
TEST_F(Win32EnvTest, AppendingCutsTheEndOfFileMarkAndGoesToTheEnd) {
  Write("c\\max.log", "one\r\n\x1a");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env_->NewAppendableFile("C:\\MAX.LOG", &file).ok());
  // Another program appends in between: neither write covers the other.
  {
    std::ofstream other(Host("c\\max.log"), std::ios::binary | std::ios::app);
    other << "two\r\n";
  }
  // Append writes at the file's current end, after the other program's data, not at the offset
  // seen when the file was opened.
  ASSERT_TRUE(file->Append("three\r\n").ok());
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Read("c\\max.log"), "one\r\ntwo\r\nthree\r\n");
}

// Two hard links report the same nonzero inode and device. Rewriting B.BBS through WriteFile gives
// B a new inode, because a new file replaces the name.
TEST_F(Win32EnvTest, FileInfoTellsTheFileNotTheName) {
  Write("c\\a.bbs", "12345");
  fs::create_hard_link(Host("c\\a.bbs"), Host("c\\b.bbs"));
  FileInfo a, b, dir;
  ASSERT_TRUE(env_->GetFileInfo("C:\\A.BBS", &a).ok());
  ASSERT_TRUE(env_->GetFileInfo("C:\\B.BBS", &b).ok());
  ASSERT_TRUE(env_->GetFileInfo("C:\\", &dir).ok());
  EXPECT_EQ(a.size, 5);
  EXPECT_FALSE(a.is_directory);
  EXPECT_TRUE(dir.is_directory);
  EXPECT_NE(a.inode, 0u);
  EXPECT_EQ(a.inode, b.inode);
  EXPECT_EQ(a.device, b.device);
  ASSERT_TRUE(WriteFile(env_.get(), "C:\\B.BBS", "1234").ok());
  ASSERT_TRUE(env_->GetFileInfo("C:\\B.BBS", &b).ok());
  EXPECT_NE(a.inode, b.inode);
  EXPECT_EQ(env_->GetFileInfo("C:\\NONE", &b).dos_error(), kDosFileNotFound);
}

TEST_F(Win32EnvTest, ResolvedLinksNameTheSameFileAgain) {
  Write("c\\a.bbs", "x");
  FileInfo a;
  ASSERT_TRUE(env_->GetFileInfo("C:\\A.BBS", &a).ok());
  // On a mapped drive the host's path must not be mapped again; on a
  // native one it reads as a drive path.
  HostEnvSettings native;
  native.current_directory = drive_c();
  std::unique_ptr<Env> unmapped = NewHostEnv(native);
  for (Env* env : {env_.get(), unmapped.get()}) {
    std::string target;
    ASSERT_TRUE(
        env->ResolveLinks(env == env_.get() ? "C:\\A.BBS" : "a.bbs", &target)
            .ok());
    FileInfo again;
    ASSERT_TRUE(env->GetFileInfo(target, &again).ok()) << target;
    EXPECT_EQ(again.inode, a.inode) << target;
    // Only the mapped Env's target starts with the "\\?\" prefix, which marks a host path that is
    // not mapped again; the native Env returns a drive path.
    EXPECT_EQ(target.rfind("\\\\?\\", 0) == 0, env == env_.get()) << target;
  }
}

TEST_F(Win32EnvTest, ASecondRunWaitsForTheLock) {
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(env_->LockFile(".", &first).ok());
  std::unique_ptr<Env> other = MakeEnv();
  std::atomic<bool> locked{false};
  std::thread second([&] {
    std::unique_ptr<FileLock> lock;
    if (other->LockFile(".", &lock).ok()) locked = true;
  });
  // If LockFile failed instead of waiting, locked would also stay false here, but then the check
  // after join would fail; so both checks together show that the second run waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(locked);
  first.reset();
  second.join();
  EXPECT_TRUE(locked);
}

TEST_F(Win32EnvTest, FreeSpaceIsTheDrives) {
  // Both a path on mapped C: and a bare name in the current directory must report a positive size
  // below the int64_t maximum.
  for (const char* path : {"C:\\FILES.BBS", "TALY.LOG"}) {
    const int64_t free = env_->FreeDiskBytes(path);
    EXPECT_GT(free, 0) << path;
    EXPECT_LT(free, std::numeric_limits<int64_t>::max()) << path;
  }
}

TEST_F(Win32EnvTest, NamesAreBytesOfTheOemCodePage) {
  if (::GetOEMCP() != 437) GTEST_SKIP() << "OEM code page " << ::GetOEMCP();
  // 0x81 is u with diaeresis in code page 437.
  ASSERT_TRUE(WriteFile(env_.get(),
                        "C:\\\x81"
                        "BER.TXT",
                        "x")
                  .ok());
  // The single byte written through the Env is found under the wide name, so names are converted
  // through the OEM code page, not passed to the host as raw bytes.
  EXPECT_TRUE(fs::exists(fs::path(drive_c()) / L"\u00fcBER.TXT"));
}

}  // namespace
}  // namespace taly
