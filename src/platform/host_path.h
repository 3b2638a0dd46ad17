// How a DOS path names a host file: the drive rules of the host layer.
// "C:\FILES\X" and "c:files.bbs" are on drive C, whose root is the directory
// in TALY_DRIVE_C; "\MAX\X" is on drive C too; "/srv/x" is a host path; any
// other path is relative to the current directory. "\" separates components.
#ifndef TALY_PLATFORM_HOST_PATH_H_
#define TALY_PLATFORM_HOST_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace taly {

struct HostPathParts {
  char drive = 0;         // upper-case drive letter, or 0 for no drive
  bool absolute = false;  // a host path from "/"
  // The components after the drive root, "/" or the current directory,
  // without empty ones and without ".". On a drive, ".." is resolved here
  // and never climbs above the root: "C:\.." is "C:\".
  std::vector<std::string> components;
};

HostPathParts SplitHostPath(std::string_view dos_path);

}  // namespace taly

#endif  // TALY_PLATFORM_HOST_PATH_H_
