/*
 * Builds a test Env over a real host Env rooted in one directory. Console, clock, keyboard, sleeps
 * and free space are replaced by fields a test sets and reads. Every file operation first passes
 * through Check. Check counts it, runs the optional hook and decides whether to inject a failure,
 * either by a FailOn rule or by FailAfter. Opened files are wrapped so that reads, writes, syncs
 * and closes are checked the same way against the path they were opened with. The host's short
 * ways and gathered writes are used only when switched on; otherwise each step goes the checked
 * way.
 */
#include "support/test_env.h"

#include <stdlib.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace taly {
namespace {

// The DOS error code travels in the Status, and the text names the operation by its enum number
// and the path.
Status Injected(EnvOp op, const std::string& path, int dos_error) {
  return Status::Error(dos_error, "injected failure of operation " +
                                      std::to_string(static_cast<int>(op)) +
                                      " on " + path);
}

class TestSequentialFile : public SequentialFile {
 public:
  TestSequentialFile(TestEnv* env, std::string path,
                     std::unique_ptr<SequentialFile> base)
      : env_(env),
        path_(std::move(path)),
        base_(std::move(base)),
        short_ways_(env->short_ways()) {}
  Status Read(size_t n, std::string* result) override {
    Status s = env_->Check(EnvOp::kRead, path_);
    if (!s.ok()) return s;
    return base_->Read(n, result);
  }
  Status Size(int64_t* size) override { return base_->Size(size); }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    Status s = env_->Check(EnvOp::kRead, path_);
    if (!s.ok()) return s;
    return base_->ReadAt(offset, n, result);
  }
  OtherHandles CheckOtherHandles() override {
    return base_->CheckOtherHandles();
  }
  void ReleaseHeld() override { base_->ReleaseHeld(); }
  // Both answer false unless short ways were on when the file was opened, so a caller falls back
  // to the checked route.
  bool KeepAlone() override { return short_ways_ && base_->KeepAlone(); }
  bool KeptAlone() override { return short_ways_ && base_->KeptAlone(); }

 private:
  TestEnv* env_;
  std::string path_;
  std::unique_ptr<SequentialFile> base_;
  bool short_ways_;
};

class TestWritableFile : public WritableFile {
 public:
  TestWritableFile(TestEnv* env, std::string path,
                   std::unique_ptr<WritableFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}
  Status Append(std::string_view data) override {
    Status s = env_->Check(EnvOp::kWrite, path_);
    if (!s.ok()) return s;
    return base_->Append(data);
  }
  size_t GatherSize() const override {
    // Zero unless gathered writes are on, which makes the writer append each piece on its own so
    // each can fail.
    return env_->gathered_writes() ? base_->GatherSize() : 0;
  }
  Status Sync() override {
    Status s = env_->Check(EnvOp::kSync, path_);
    if (!s.ok()) return s;
    return base_->Sync();
  }
  Status Close() override {
    // The base file is closed even when a failure is injected, so the handle is released. The
    // injected failure then wins over the real result.
    Status s = env_->Check(EnvOp::kClose, path_);
    Status closed = base_->Close();
    return s.ok() ? closed : s;
  }
  // The usual way gives permissions by name, where each step can be failed.
  bool GivePermissionsOf(const FileInfo& from, FileInfo* self,
                         Status* status) override {
    // Answers false, with nothing done, unless short ways are on, so the caller takes the checked
    // route.
    return env_->short_ways() && base_->GivePermissionsOf(from, self, status);
  }

 private:
  TestEnv* env_;
  std::string path_;
  std::unique_ptr<WritableFile> base_;
};

HostEnvSettings SettingsFor(const std::string& directory) {
  HostEnvSettings settings;
  settings.current_directory = directory;
  for (int i = 0; i < 26; ++i) {
    // Drive i maps to a lower-case letter directory. For example, i = 2 gives directory/c for C:.
    settings.drive_roots[i] =
        directory + "/" + std::string(1, static_cast<char>('a' + i));
  }
  return settings;
}

bool Matches(const std::string& path, const std::string& part) {
  return path.find(part) != std::string::npos;
}

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp(): a random name, made exclusively, tried until one is new.
  std::random_device seed;
  std::mt19937_64 random(seed());
  // On failure after 100 tries path_ stays empty and the destructor removes nothing.
  for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() /
        ("taly-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
    }
  }
#else
  std::string pattern =
      (std::filesystem::temp_directory_path() / "taly-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern in place and creates the directory itself, so no other
  // test can take the same name.
  char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "";
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so that a failed cleanup never throws from the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

TestEnv::TestEnv(const std::string& directory)
    : EnvWrapper(nullptr),
      host_(NewHostEnv(SettingsFor(directory))),
      directory_(directory) {
  // The base is built before host_ exists, so it starts with no target and is pointed at the host
  // here.
  set_target(host_.get());
}

TestEnv::~TestEnv() = default;

void TestEnv::FailOn(EnvOp op, const std::string& path_part, int nth,
                     int dos_error) {
  // The count in remaining goes down once for each matching operation. An nth of 1 fails the first
  // match, and an nth of 0 or less never fails.
  failures_.push_back({op, path_part, nth, dos_error});
}

void TestEnv::ClearFailures() {
  failures_.clear();
  // Also ends any FailAfter setting.
  fail_after_ = -1;
}

void TestEnv::queue_keys(const std::string& keys) {
  // Stored as unsigned char, so bytes above 127 come out as 128 to 255 and never collide with the
  // -1 of an empty queue.
  for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}

int TestEnv::ReadKey() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

Status TestEnv::Check(EnvOp op, const std::string& path) {
  // Counted before the hook and any failure, so FailAfter(3) lets operations 1 to 3 through and
  // fails the fourth and every later one. FailAfter(0) fails each.
  ++operations_;
  if (hook_ && !in_hook_) {
    // in_hook_ stops checked operations the hook makes from calling the hook again, though they
    // are still counted and can still fail.
    in_hook_ = true;
    hook_(op, path);
    in_hook_ = false;
  }
  if (fail_after_ >= 0 && operations_ > fail_after_) {
    injected_.push_back({op, path});
    return Injected(op, path, kDosAccessDenied);
  }
  for (Failure& f : failures_) {
    // Rules are tried in the order added, and each matching rule counts down. The first to reach
    // zero ends the check, so rules after it are not counted for this operation. A spent rule
    // stays in the list but never matches again.
    if (f.op != op || f.remaining <= 0 || !Matches(path, f.path_part)) continue;
    if (--f.remaining == 0) {
      injected_.push_back({op, path});
      return Injected(op, path, f.dos_error);
    }
  }
  return Status::OK();
}

std::string TestEnv::HostPath(const std::string& relative) const {
  return directory_ + "/" + relative;
}

void TestEnv::WriteHostFile(const std::string& relative,
                            const std::string& data) {
  std::filesystem::path p = HostPath(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string TestEnv::ReadHostFile(const std::string& relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

bool TestEnv::HostFileExists(const std::string& relative) const {
  return std::filesystem::exists(HostPath(relative));
}

Status TestEnv::NewSequentialFile(const std::string& path,
                                  std::unique_ptr<SequentialFile>* file) {
  // The open is checked before the host is touched, so an injected failure leaves no file opened.
  Status s = Check(EnvOp::kOpenRead, path);
  if (!s.ok()) return s;
  std::unique_ptr<SequentialFile> base;
  s = EnvWrapper::NewSequentialFile(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<TestSequentialFile>(this, path, std::move(base));
  return s;
}

Status TestEnv::NewWritableFile(const std::string& path,
                                std::unique_ptr<WritableFile>* file) {
  Status s = Check(EnvOp::kCreate, path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> base;
  s = EnvWrapper::NewWritableFile(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<TestWritableFile>(this, path, std::move(base));
  return s;
}

Status TestEnv::NewAppendableFile(const std::string& path,
                                  std::unique_ptr<WritableFile>* file) {
  Status s = Check(EnvOp::kOpenAppend, path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> base;
  s = EnvWrapper::NewAppendableFile(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<TestWritableFile>(this, path, std::move(base));
  return s;
}

Status TestEnv::RemoveFile(const std::string& path) {
  Status s = Check(EnvOp::kRemove, path);
  // The real rename happens only when no failure is injected; the path checked is the source.
  return s.ok() ? EnvWrapper::RemoveFile(path) : s;
}

Status TestEnv::RenameFile(const std::string& from, const std::string& to) {
  Status s = Check(EnvOp::kRename, from);
  return s.ok() ? EnvWrapper::RenameFile(from, to) : s;
}

Status TestEnv::LinkFile(const std::string& from, const std::string& to) {
  // The path checked is the target.
  Status s = Check(EnvOp::kLink, to);
  return s.ok() ? EnvWrapper::LinkFile(from, to) : s;
}

Status TestEnv::CopyPermissions(const std::string& from,
                                const std::string& to) {
  Status s = Check(EnvOp::kCopyPermissions, to);
  return s.ok() ? EnvWrapper::CopyPermissions(from, to) : s;
}

Status TestEnv::SyncDirectoryOf(const std::string& path) {
  Status s = Check(EnvOp::kSyncDirectory, path);
  return s.ok() ? EnvWrapper::SyncDirectoryOf(path) : s;
}

Status TestEnv::GetFileInfo(const std::string& path, FileInfo* info) {
  Status s = Check(EnvOp::kGetFileInfo, path);
  return s.ok() ? EnvWrapper::GetFileInfo(path, info) : s;
}

void TestEnv::NewWritableFileAsSpelt(const std::string& path,
                                     std::unique_ptr<WritableFile>* file,
                                     bool* made) {
  *made = false;
  // Short ways off: *made false tells the caller to use the checked route instead. When on, the
  // creation itself is not checked, only the wrapped file's later operations.
  if (!short_ways_) return;
  std::unique_ptr<WritableFile> base;
  host_->NewWritableFileAsSpelt(path, &base, made);
  if (*made) {
    *file = std::make_unique<TestWritableFile>(this, path, std::move(base));
  }
}

void TestEnv::LinkFileAsSpelt(const std::string& from, const std::string& to,
                              bool* made) {
  *made = false;
  if (short_ways_) host_->LinkFileAsSpelt(from, to, made);
}

void TestEnv::RemoveFileAsSpelt(const std::string& path, bool* removed) {
  *removed = false;
  if (short_ways_) host_->RemoveFileAsSpelt(path, removed);
}

Status TestEnv::OpenLookedUp(const std::string& path, const std::string& host,
                             const FileInfo& looked_up, FileInfo* info,
                             std::unique_ptr<SequentialFile>* file) {
  // Short ways off: the lookup's facts are not used and the file is opened the usual way.
  if (!short_ways_) return OpenWithInfo(path, info, file);
  Status s = Check(EnvOp::kOpenRead, path);
  if (!s.ok()) return s;
  std::unique_ptr<SequentialFile> base;
  s = host_->OpenLookedUp(path, host, looked_up, info, &base);
  // The host may succeed without a file, and *file is then left untouched.
  if (s.ok() && base != nullptr) {
    *file = std::make_unique<TestSequentialFile>(this, path, std::move(base));
  }
  return s;
}

int64_t TestEnv::FreeDiskBytes(const std::string& path) {
  // A value set by set_free_bytes, even zero or negative, replaces the host's answer.
  if (free_bytes_.has_value()) return *free_bytes_;
  return EnvWrapper::FreeDiskBytes(path);
}

}  // namespace taly
