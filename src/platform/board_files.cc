#include "platform/board_files.h"

#include "util/text_case.h"

namespace taly {
namespace {

// The host name of `path`, in upper case, or an empty text.
std::string HostName(Env* env, const std::string& path) {
  std::string host;
  if (!env->ResolvePath(path, &host).ok()) return std::string();
  return UpperText(host);
}

}  // namespace

void BoardFiles::Add(Env* env, const std::string& path, BoardFileKind kind) {
  if (path.empty() || kind == BoardFileKind::kNone) return;
  const bool list = kind == BoardFileKind::kList;
  FileInfo info;
  if (env->GetFileInfo(path, &info).ok() && info.target_exists) {
    (list ? list_ids_ : other_ids_).insert(Id(info.device, info.inode));
  }
  const std::string name = HostName(env, path);
  if (!name.empty()) (list ? list_names_ : other_names_).insert(name);
}

BoardFileKind BoardFiles::KindOf(Env* env, const std::string& path) const {
  if (list_ids_.empty() && other_ids_.empty() && list_names_.empty() &&
      other_names_.empty()) {
    return BoardFileKind::kNone;
  }
  const std::string name = HostName(env, path);
  FileInfo info;
  const bool exists = env->GetFileInfo(path, &info).ok() && info.target_exists;
  const Id id(info.device, info.inode);
  if (other_names_.count(name) != 0 || (exists && other_ids_.count(id) != 0)) {
    return BoardFileKind::kOther;
  }
  if (list_names_.count(name) != 0 || (exists && list_ids_.count(id) != 0)) {
    return BoardFileKind::kList;
  }
  return BoardFileKind::kNone;
}

}  // namespace taly
