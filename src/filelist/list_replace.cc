#include "filelist/list_replace.h"

#include <utility>

namespace taly {
namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The list is the same file as when it was read: same entry, same size, same
// modification time. An append by the board changes the size and the time; a
// list replaced by another program has another inode.
bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns &&
         a.device == b.device && a.inode == b.inode &&
         a.is_directory == b.is_directory;
}

}  // namespace

bool SameDosPath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

ListReplacer::ListReplacer(Env* env, std::string list_path,
                           std::string temp_path)
    : env_(env),
      list_path_(std::move(list_path)),
      temp_path_(std::move(temp_path)) {}

ListReplacer::~ListReplacer() {
  if (temp_ != nullptr) (void)temp_->Close();
}

Status ListReplacer::Fail(ReplaceStep step, Status status) {
  failed_step_ = step;
  return status;
}

Status ListReplacer::OpenList() {
  // The identity is noted before the first byte is read, so that any change
  // made while the list is read shows up in FinishTemp().
  Status s = env_->GetFileInfo(list_path_, &as_read_);
  if (!s.ok()) return Fail(ReplaceStep::kOpenList, s);
  s = env_->NewSequentialFile(list_path_, &list_);
  if (!s.ok()) {
    list_.reset();
    return Fail(ReplaceStep::kOpenList, s);
  }
  return Status::OK();
}

void ListReplacer::CloseList() { list_.reset(); }

Status ListReplacer::CreateTemp() {
  if (SameDosPath(temp_path_, list_path_)) {
    return Fail(
        ReplaceStep::kCreateTemp,
        Status::Error(kDosAccessDenied, "cannot create " + temp_path_ +
                                            ": it is the file list itself"));
  }
  Status s = env_->NewWritableFile(temp_path_, &temp_);
  if (!s.ok()) {
    temp_.reset();
    return Fail(ReplaceStep::kCreateTemp, s);
  }
  temp_made_ = true;
  return Status::OK();
}

Status ListReplacer::WriteLine(std::string_view line) {
  if (temp_ == nullptr) {
    return Fail(ReplaceStep::kWriteTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot write " + temp_path_ + ": not open"));
  }
  std::string text;
  text.reserve(line.size() + 2);
  text.append(line);
  text.append("\r\n");
  Status s = temp_->Append(text);
  if (!s.ok()) return Fail(ReplaceStep::kWriteTemp, s);
  return Status::OK();
}

Status ListReplacer::FinishTemp(const BackupPlan& backup) {
  if (temp_ == nullptr) {
    return Fail(ReplaceStep::kCloseTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot close " + temp_path_ + ": not open"));
  }
  Status s = temp_->Sync();
  if (!s.ok()) return Fail(ReplaceStep::kSyncTemp, s);
  s = temp_->Close();
  temp_.reset();
  if (!s.ok()) return Fail(ReplaceStep::kCloseTemp, s);

  s = env_->CopyPermissions(list_path_, temp_path_);
  if (!s.ok()) return Fail(ReplaceStep::kCopyPermissions, s);

  if (!backup.path.empty() && !SameDosPath(backup.path, list_path_)) {
    // Anything but a directory at the backup name goes, a symbolic link
    // included (the link itself, never what it points to).
    FileInfo info;
    if (env_->GetFileInfo(backup.path, &info).ok() && !info.is_directory) {
      s = env_->RemoveFile(backup.path);
      if (!s.ok()) return Fail(ReplaceStep::kEraseBackup, s);
    }
    if (backup.keep_previous) {
      // A second name for the previous content; the list keeps its name.
      s = env_->LinkFile(list_path_, backup.path);
      if (!s.ok()) return Fail(ReplaceStep::kMakeBackup, s);
    }
  }

  // Last: the backup, when made, is then known to hold what was read.
  FileInfo now;
  s = env_->GetFileInfo(list_path_, &now);
  if (!s.ok()) return Fail(ReplaceStep::kListChanged, s);
  if (!SameFile(as_read_, now)) {
    return Fail(ReplaceStep::kListChanged,
                Status::Error(kDosAccessDenied,
                              list_path_ + " changed while it was read"));
  }
  return Status::OK();
}

Status ListReplacer::Install() {
  Status s = env_->RenameFile(temp_path_, list_path_);
  if (!s.ok()) return Fail(ReplaceStep::kRename, s);
  temp_made_ = false;
  s = env_->SyncDirectoryOf(list_path_);
  if (!s.ok()) return Fail(ReplaceStep::kSyncDirectory, s);
  return Status::OK();
}

void ListReplacer::DiscardTemp() {
  if (temp_ != nullptr) {
    (void)temp_->Close();
    temp_.reset();
  }
  if (temp_made_) (void)env_->RemoveFile(temp_path_);
  temp_made_ = false;
}

}  // namespace taly
