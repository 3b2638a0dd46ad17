#include "platform/file_query.h"

namespace taly {

bool FileExists(Env* env, const std::string& path) {
  if (path.empty()) return false;
  FileInfo info;
  if (!env->GetFileInfo(path, &info).ok()) return false;
  // A link that points nowhere names no file: the file is made anew in its
  // place rather than written through it.
  return !info.is_directory && info.target_exists;
}

bool IsSymbolicLink(Env* env, const std::string& path) {
  FileInfo info;
  return !path.empty() && env->GetFileInfo(path, &info).ok() && info.is_symlink;
}

int64_t TextFileSize(SequentialFile* file) {
  if (file == nullptr) return -1;
  int64_t size = 0;
  if (!file->Size(&size).ok()) return -1;
  return size;
}

int64_t FreeDiskBytes(Env* env, const std::string& path) {
  return env->FreeDiskBytes(path);
}

}  // namespace taly
