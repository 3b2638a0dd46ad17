// Questions about files and drives.
#ifndef TALY_PLATFORM_FILE_QUERY_H_
#define TALY_PLATFORM_FILE_QUERY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/env.h"

namespace taly {

// True when a file of that name exists and is not a directory; false for an
// empty name, a symbolic link that points nowhere, and whenever the question
// cannot be answered.
bool FileExists(Env* env, const std::string& path);
// True when the name is a symbolic link (whether or not it points to a file).
bool IsSymbolicLink(Env* env, const std::string& path);
// The size of an open file as the OS holds it, or -1 when it cannot be told.
int64_t TextFileSize(SequentialFile* file);
// Where a file's DOS end-of-file mark begins, when appending cuts it off: a
// Ctrl-Z (byte 26) that nothing but Ctrl-Z, CR, LF or NUL bytes follow, the
// first of its run, that starts within the last kEndOfFileWindow bytes.
// `size` is the file's size; `read_at` reads up to n bytes at an offset.
// *cut is the offset of the mark, or `size` when none is to be cut.
inline constexpr int64_t kEndOfFileWindow = 128;
using ReadAtFunction =
    std::function<Status(int64_t offset, size_t n, std::string* result)>;
Status FindEndOfFileCut(int64_t size, const ReadAtFunction& read_at,
                        int64_t* cut);

// Free bytes on the drive that holds `path`, in 64 bits: what a check of
// room compares with.
int64_t FreeDiskBytes(Env* env, const std::string& path);
// Free bytes as they are shown: at most 2,147,483,647, as the DOS design
// could tell.
int64_t ShownFreeBytes(int64_t free);

}  // namespace taly

#endif  // TALY_PLATFORM_FILE_QUERY_H_
