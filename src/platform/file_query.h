// Questions about files and drives.
#ifndef TALY_PLATFORM_FILE_QUERY_H_
#define TALY_PLATFORM_FILE_QUERY_H_

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace taly {

// True when a file of that name exists and is not a directory; false for an
// empty name, a symbolic link that points nowhere, and whenever the question
// cannot be answered.
bool FileExists(Env* env, const std::string& path);
// The size of an open file as the OS holds it, or -1 when it cannot be told.
int64_t TextFileSize(SequentialFile* file);
// Free bytes on the drive that holds `path`, in 64 bits: what a check of
// room compares with.
int64_t FreeDiskBytes(Env* env, const std::string& path);
// Free bytes as they are shown: at most 2,147,483,647, as the DOS design
// could tell.
int64_t ShownFreeBytes(int64_t free);

}  // namespace taly

#endif  // TALY_PLATFORM_FILE_QUERY_H_
