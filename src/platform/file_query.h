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
// True when the name is a symbolic link (whether or not it points to a file).
bool IsSymbolicLink(Env* env, const std::string& path);
// The size of an open file as the OS holds it, or -1 when it cannot be told.
int64_t TextFileSize(SequentialFile* file);
// Free bytes on the drive that holds `path` (at most 2,147,483,647).
int64_t FreeDiskBytes(Env* env, const std::string& path);

}  // namespace taly

#endif  // TALY_PLATFORM_FILE_QUERY_H_
