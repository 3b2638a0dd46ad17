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

// The last name of a path in upper case, as the host compares it: what
// follows the last separator or drive colon. Empty when the path ends in one
// (such a path is looked up with every question).
std::string LastNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return UpperText(cut == std::string::npos ? path : path.substr(cut + 1));
}

}  // namespace

void BoardFiles::Add(Env* env, const std::string& path, BoardFileKind kind) {
  if (path.empty() || kind == BoardFileKind::kNone) return;
  last_names_.insert(LastNameOf(path));
  if (kind == BoardFileKind::kList) {
    unlooked_lists_.emplace(LastNameOf(path), path);
    return;
  }
  std::string name;
  FileInfo info;
  if (LookUpBoardName(env, path, &name, &info)) {
    other_ids_.insert(Id(info.device, info.inode));
  }
  if (!name.empty()) {
    last_names_.insert(LastNameOf(name));
    other_names_.insert(name);
  }
}

void BoardFiles::LookUpLists(Env* env, const std::string& last_name,
                             bool all) const {
  auto first =
      all ? unlooked_lists_.begin() : unlooked_lists_.lower_bound(last_name);
  auto last =
      all ? unlooked_lists_.end() : unlooked_lists_.upper_bound(last_name);
  for (auto it = first; it != last; ++it) {
    std::string name;
    FileInfo info;
    if (LookUpBoardName(env, it->second, &name, &info)) {
      list_ids_.insert(Id(info.device, info.inode));
    }
    if (!name.empty()) {
      last_names_.insert(LastNameOf(name));
      list_names_.insert(name);
    }
  }
  unlooked_lists_.erase(first, last);
  // A path whose last name cannot be told is looked up with every question.
  if (!all && !last_name.empty()) LookUpLists(env, "", false);
}

BoardFileKind BoardFiles::KindOf(Env* env, const std::string& path,
                                 std::string* host) const {
  if (host != nullptr) host->clear();
  if (list_ids_.empty() && other_ids_.empty() && list_names_.empty() &&
      other_names_.empty() && unlooked_lists_.empty()) {
    return BoardFileKind::kNone;
  }
  std::string name;
  FileInfo info;
  const bool exists = LookUpBoardName(env, path, &name, &info, host);
  const Id id(info.device, info.inode);
  if (other_names_.count(name) != 0 || (exists && other_ids_.count(id) != 0)) {
    return BoardFileKind::kOther;
  }
  // A host name equal to a list's has the list's last name; a file that is
  // there may be a list under another name (a link).
  if (!unlooked_lists_.empty()) LookUpLists(env, LastNameOf(path), exists);
  if (list_names_.count(name) != 0 || (exists && list_ids_.count(id) != 0)) {
    return BoardFileKind::kList;
  }
  return BoardFileKind::kNone;
}

bool BoardFiles::IsOtherFile(Env* env, const std::string& path) const {
  if (other_ids_.empty() && other_names_.empty()) return false;
  std::string name;
  FileInfo info;
  const bool exists = LookUpBoardName(env, path, &name, &info);
  return other_names_.count(name) != 0 ||
         (exists && other_ids_.count(Id(info.device, info.inode)) != 0);
}

bool BoardFiles::MayBeNamed(const std::string& path) const {
  // A path whose last name cannot be told may name anything; so may any
  // path where such a file was noted.
  const std::string last = LastNameOf(path);
  return last.empty() || last_names_.count(last) != 0 ||
         last_names_.count("") != 0;
}

void BoardFiles::AddHeld(const std::string& path) {
  held_[UpperText(path)] = {false, Id()};
}

void BoardFiles::IdentifyHeld(const std::string& path, uint64_t device,
                              uint64_t inode) {
  auto held = held_.find(UpperText(path));
  if (held != held_.end()) held->second = {true, Id(device, inode)};
}

void BoardFiles::RemoveHeld(const std::string& path) {
  held_.erase(UpperText(path));
}

bool BoardFiles::IsHeld(Env* env, const std::string& path) const {
  if (held_.empty()) return false;
  if (held_.count(UpperText(path)) != 0) return true;
  FileInfo info;
  bool looked = false;
  for (const auto& held : held_) {
    if (!held.second.first) continue;
    if (!looked) {
      if (!env->GetFileInfo(path, &info).ok() || info.is_directory ||
          info.is_symlink) {
        return false;
      }
      looked = true;
    }
    if (held.second.second == Id(info.device, info.inode)) return true;
  }
  return false;
}

}  // namespace taly
