// Taking DOS paths apart. Pure text operations: no case change, no check
// that the path exists. The separators are ":" and "\" (and NUL); "/" is not
// one.
#ifndef TALY_UTIL_DOS_PATH_H_
#define TALY_UTIL_DOS_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace taly {

// True when the path has an extension: a last "." with no "\" among the at
// most 64 characters after it. *dot_pos gets the 1-based position of the last
// "." (0 when there is none), whether or not it makes an extension.
bool FindExtensionDot(std::string_view path, size_t* dot_pos);
// The characters after the last separator, at most 64.
std::string PathFileName(std::string_view path);
// The directory part: a drive root and a lone leading "\" keep their
// backslash, any other trailing backslash is dropped.
std::string PathDirectory(std::string_view path);
// Up to three characters after the extension's dot; empty without one.
std::string PathExtension(std::string_view path);
// The path with its extension replaced, or one added; the new extension is
// cut to four characters. An empty path gives an empty result.
std::string WithExtension(std::string_view path, std::string_view extension);

}  // namespace taly

#endif  // TALY_UTIL_DOS_PATH_H_
