// The path rules shared by every kind of board: which area paths are full
// paths, how a download directory is compared, and how a logged path parts
// into directory and name. Pure text operations; "\" and "/" are the same
// separator, a run of separators counts as one.
#ifndef TALY_UTIL_BOARD_PATH_H_
#define TALY_UTIL_BOARD_PATH_H_

#include <string>
#include <string_view>

namespace taly {

inline bool IsBoardSeparator(char c) { return c == '\\' || c == '/'; }

// A full path: a drive letter and a colon ("C:\FILES\"; the first ":" is the
// second character), or a host path from "/".
bool IsFullAreaPath(std::string_view path);

// True when the path ends in "\" or "/".
bool EndsWithSeparator(std::string_view path);

// The path followed by name, with a separator between them when the path
// does not end in one already: "\" when the path holds a "\" and no "/",
// else "/". An empty path gives the name alone.
std::string JoinWithSeparator(std::string_view path, std::string_view name);

// The key under which directories are compared as DOS compares them: every
// separator "/", runs of separators as one, no trailing separator (except
// in "/" and a drive root "C:/"), letters in upper case (code page 437).
// "c:\files\util\" and "C:\FILES\\UTIL" give the same key.
std::string DirectoryKey(std::string_view directory);
// The same key, written over *key (whose storage is reused).
void DirectoryKeyInto(std::string_view directory, std::string* key);

// A logged file's path parted at its last separator ("\", "/" or ":"): the
// directory keeps its trailing separator ("C:\FILES\UTIL\",
// "/var/files/"), the name is what follows. A directory that would end
// without a separator ("C:" of "C:FOO.ZIP", nothing of "FOO.ZIP") gets "\",
// as the board's download directories end in one.
// Where the name of a logged path begins (SplitLoggedPath's part): after
// its last "\", "/", ":" or NUL; the name is at most kLoggedNameLength
// characters from there.
size_t LoggedNameStart(std::string_view path);
inline constexpr size_t kLoggedNameLength = 64;
void SplitLoggedPath(std::string_view path, std::string* directory,
                     std::string* name);

}  // namespace taly

#endif  // TALY_UTIL_BOARD_PATH_H_
