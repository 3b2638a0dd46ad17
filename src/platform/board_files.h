// The files of the board that a temporary or backup name must never be:
// every area's file list, AREA.DAT, the logs a run scans and TALY's own
// files. The ones that are no list are also never rewritten as one.
#ifndef TALY_PLATFORM_BOARD_FILES_H_
#define TALY_PLATFORM_BOARD_FILES_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/env.h"

namespace taly {

enum class BoardFileKind {
  kNone,   // not a file of the board
  kList,   // an area's file list
  kOther,  // AREA.DAT, a scanned log, TALY.LOG, TALY.RPT, a state file
};

class BoardFiles {
 public:
  // Notes the file at `path`: its identity (device and inode) when it
  // exists, and the host name it is looked up by. Adding a file as a list
  // and as another file leaves it another file. A list is looked up only
  // when a question needs it (a board has hundreds of lists, and most runs
  // ask about a few names): a name that nothing is at can only be a list of
  // the same last name, and only a file that exists needs every list's
  // identity.
  void Add(Env* env, const std::string& path, BoardFileKind kind);
  // What `path` names: the same file (device and inode) or the same host
  // name (case ignored, as the host looks names up) as a noted file.
  // *host (when asked) is the host name looked up when nothing at all is
  // there, not even a link (see Env::NewWritableFileFoundMissing), else
  // empty.
  BoardFileKind KindOf(Env* env, const std::string& path,
                       std::string* host = nullptr) const;
  // True when `path` names one of the board's files that is no list.
  bool IsOtherFile(Env* env, const std::string& path) const;
  // False when no file of the board can be at `path`, because none has its
  // last name (case ignored): a file made there is none of them. True when
  // one may be; KindOf() then tells. Asks nothing of the host.
  bool MayBeNamed(const std::string& path) const;

  // Temporary files made by this run and held until they are renamed or
  // erased (a copy made ready waits for the rename): no other temporary or
  // backup name may be one of them. The identity, where known, also finds
  // one under another name (a directory reached by two paths).
  void AddHeld(const std::string& path);
  void IdentifyHeld(const std::string& path, uint64_t device, uint64_t inode);
  void RemoveHeld(const std::string& path);
  bool IsHeld(Env* env, const std::string& path) const;

 private:
  using Id = std::pair<uint64_t, uint64_t>;
  // Looks up the lists not looked up yet: those whose last name is
  // `last_name` (upper case), or all of them when `all`.
  void LookUpLists(Env* env, const std::string& last_name, bool all) const;

  std::set<Id> other_ids_;
  std::set<std::string> other_names_;  // host names, upper case
  // The lists: looked up when first needed (see Add), so kept by a lookup
  // that a const question makes.
  mutable std::set<Id> list_ids_;
  mutable std::set<std::string> list_names_;
  mutable std::multimap<std::string, std::string>
      unlooked_lists_;  // by last name
  // The last names (upper case) of every file noted, as given and as found.
  mutable std::set<std::string> last_names_;
  // Held temporary files by their path (upper case), with their identity
  // where known.
  std::map<std::string, std::pair<bool, Id>> held_;
};

}  // namespace taly

#endif  // TALY_PLATFORM_BOARD_FILES_H_
