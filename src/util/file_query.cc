/*
 * Thin queries through Env and SequentialFile; a failed lookup reads as no file, and a failed size
 * read as -1.
 */
#include "util/file_query.h"

namespace taly {

bool FileExists(Env* env, const std::string& path) {
  if (path.empty()) return false;
  FileInfo info;
  if (!env->GetFileInfo(path, &info).ok()) return false;
  // A directory at the path does not count as a file.
  return !info.is_directory;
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
