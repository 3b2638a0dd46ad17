#include "platform/file_query.h"

#include <algorithm>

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

Status FindEndOfFileCut(int64_t size, const ReadAtFunction& read_at,
                        int64_t* cut) {
  *cut = size;
  // The file is read backwards from its end, through the bytes that may
  // follow a mark, down to the first byte that may not. The mark is the
  // first Ctrl-Z of that run; only one that starts in the window is cut, so
  // the look ends at a Ctrl-Z before the window.
  constexpr size_t kPiece = 64 * 1024;
  const int64_t window_start = size - kEndOfFileWindow;
  std::string piece;
  for (int64_t end = size; end > 0;) {
    const int64_t start = std::max<int64_t>(0, end - kPiece);
    Status s = read_at(start, static_cast<size_t>(end - start), &piece);
    if (!s.ok()) return s;
    if (piece.size() != static_cast<size_t>(end - start)) {
      return Status::Error(kDosDiskReadError,
                           "the file is shorter than its size");
    }
    for (size_t i = piece.size(); i > 0; --i) {
      const char c = piece[i - 1];
      const int64_t at = start + static_cast<int64_t>(i - 1);
      if (c == 26) {
        if (at < window_start) {
          *cut = size;
          return Status::OK();
        }
        *cut = at;
      } else if (c != '\r' && c != '\n' && c != 0) {
        return Status::OK();
      }
    }
    end = start;
  }
  return Status::OK();
}

int64_t FreeDiskBytes(Env* env, const std::string& path) {
  return env->FreeDiskBytes(path);
}

int64_t ShownFreeBytes(int64_t free) {
  constexpr int64_t kMaxShownFreeBytes = 2147483647;
  return std::min(free, kMaxShownFreeBytes);
}

}  // namespace taly
