#include "platform/board_files.h"

#include <utility>

#include "util/text_case.h"

namespace taly {
namespace {

// The host name of `path` in upper case (empty when it names none), and
// whether a file is there (not a link that points nowhere), with *info its
// facts: one lookup of the name for both.
// *missing_host (when asked) is the host name when no entry at all is
// there, else empty.
bool LookUpBoardName(Env* env, const std::string& path, std::string* name,
                     FileInfo* info, std::string* missing_host = nullptr) {
  std::string host;
  bool exists = false;
  if (!env->LookUp(path, &host, info, &exists).ok()) {
    name->clear();
    return false;
  }
  *name = UpperText(host);
  if (missing_host != nullptr && !exists) *missing_host = std::move(host);
  return exists && info->target_exists;
}

}  // namespace

void BoardFiles::Add(Env* env, const std::string& path, BoardFileKind kind) {
  if (path.empty() || kind == BoardFileKind::kNone) return;
  const bool list = kind == BoardFileKind::kList;
  std::string name;
  FileInfo info;
  if (LookUpBoardName(env, path, &name, &info)) {
    (list ? list_ids_ : other_ids_).insert(Id(info.device, info.inode));
  }
  if (!name.empty()) (list ? list_names_ : other_names_).insert(name);
}

BoardFileKind BoardFiles::KindOf(Env* env, const std::string& path,
                                 std::string* host) const {
  if (host != nullptr) host->clear();
  if (list_ids_.empty() && other_ids_.empty() && list_names_.empty() &&
      other_names_.empty()) {
    return BoardFileKind::kNone;
  }
  std::string name;
  FileInfo info;
  const bool exists = LookUpBoardName(env, path, &name, &info, host);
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
