/*
 * Default bodies for the combined Env calls, each built from the plain virtual calls so that an
 * Env overriding only those still works, plus SequentialFile's copy-through reads and a whole-file
 * reader. The ...FoundMissing(), CopyPermissionsFrom() and FreeDiskBytesFor() defaults drop their
 * extra hint and make the plain call.
 */
#include "platform/env.h"

#include <algorithm>
#include <cstring>

namespace taly {

Status SequentialFile::ReadInto(size_t n, char* dst, size_t* got) {
  std::string piece;
  Status s = Read(n, &piece);
  *got = s.ok() ? std::min(piece.size(), n) : 0;
  // On failure *got is 0 whatever piece holds; the min keeps the copy within dst's n bytes.
  if (*got > 0) std::memcpy(dst, piece.data(), *got);
  return s;
}

Status SequentialFile::ReadAtInto(int64_t offset, size_t n, char* dst,
                                  size_t* got) {
  std::string piece;
  Status s = ReadAt(offset, n, &piece);
  *got = s.ok() ? std::min(piece.size(), n) : 0;
  if (*got > 0) std::memcpy(dst, piece.data(), *got);
  return s;
}

Status Env::LookUp(const std::string& path, std::string* host, FileInfo* info,
                   bool* exists) {
  // Only a ResolvePath() failure is passed on; any GetFileInfo() failure just leaves *exists
  // false.
  Status s = ResolvePath(path, host);
  if (!s.ok()) return s;
  *exists = GetFileInfo(path, info).ok();
  return Status::OK();
}

Status Env::OpenWithInfo(const std::string& path, FileInfo* info,
                         std::unique_ptr<SequentialFile>* file) {
  // Reset first so *file is null on each early return, including an OK one for a link or
  // directory.
  file->reset();
  Status s = GetFileInfo(path, info);
  if (!s.ok() || info->is_symlink || info->is_directory) return s;
  return NewSequentialFile(path, file);
}

Status Env::CopyPermissionsFrom(const std::string& from,
                                const FileInfo& from_info,
                                const std::string& to) {
  (void)from_info;
  return CopyPermissions(from, to);
}

int64_t Env::FreeDiskBytesFor(const std::string& path, int64_t needed) {
  (void)needed;
  return FreeDiskBytes(path);
}

Status Env::NewWritableFileFoundMissing(const std::string& path,
                                        const std::string& host,
                                        std::unique_ptr<WritableFile>* file) {
  (void)host;
  return NewWritableFile(path, file);
}

Status Env::LinkFileFoundMissing(const std::string& from, const std::string& to,
                                 const std::string& to_host) {
  (void)to_host;
  return LinkFile(from, to);
}

Status ReadFileToString(Env* env, const std::string& path, std::string* data) {
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  // Cleared only once the open has succeeded; a failed read returns with the bytes read so far in
  // *data.
  data->clear();
  std::string chunk;
  while (true) {
    s = file->Read(64 * 1024, &chunk);
    if (!s.ok() || chunk.empty()) return s;
    data->append(chunk);
  }
}

}  // namespace taly
