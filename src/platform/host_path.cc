#include "platform/host_path.h"

namespace taly {

HostPathParts SplitHostPath(std::string_view dos_path) {
  HostPathParts parts;
  std::string_view rest = dos_path;
  char first = rest.empty() ? '\0' : rest[0];
  bool letter =
      (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (letter && rest.size() >= 2 && rest[1] == ':') {
    parts.drive = first >= 'a' ? static_cast<char>(first - 'a' + 'A') : first;
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '/') {
    parts.absolute = true;
  } else if (!rest.empty() && rest[0] == '\\') {
    parts.drive = 'C';  // a rooted path without a drive is on drive C:
  }
  // On a drive, ".." is taken here as DOS takes it: the directory above, and
  // at the root the root itself, so that a path never leaves its drive.
  // Other paths keep ".." for the host to follow.
  const bool on_drive = parts.drive != 0;
  std::string component;
  auto flush = [&] {
    if (on_drive && component == "..") {
      if (!parts.components.empty()) parts.components.pop_back();
    } else if (!component.empty() && component != ".") {
      parts.components.push_back(component);
    }
    component.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      component.push_back(c);
    }
  }
  flush();
  return parts;
}

}  // namespace taly
