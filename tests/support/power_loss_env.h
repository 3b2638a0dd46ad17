// An Env that models what survives a power cut, in the manner of LevelDB's
// fault injection env, over real files in a test directory:
//
// - Data appended to a file reaches the disk only when the file is synced;
//   what was appended since the last Sync() is lost at the cut.
// - A name created, removed, renamed or linked reaches the disk only when its
//   directory is synced (SyncDirectoryOf). Until then the cut may keep or
//   lose it. Changes in one directory are taken to reach the disk in the
//   order they were made, so the cut keeps some first part of them: a rename
//   without the directory sync after it survives in some outcomes and not in
//   others, and a test checks every outcome.
//
// Every file under the root when the env is made counts as durable. The
// operations that can change the disk (create, open for appending, append,
// sync, close, remove, rename, link, copy of permissions, directory sync) are
// counted; CutPowerAfter(n) lets the first n of them take effect and fails
// every later one, as a machine that lost its power would. Then each outcome
// can be written to the directory (MaterialiseOutcome) for the test to look
// at and to run again on.
#ifndef TALY_TESTS_SUPPORT_POWER_LOSS_ENV_H_
#define TALY_TESTS_SUPPORT_POWER_LOSS_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace taly {

class PowerLossEnv : public EnvWrapper {
 public:
  // `base` resolves every path to a host file under `root` (a host
  // directory). The files under `root` are taken as they are now, durable.
  PowerLossEnv(Env* base, const std::string& root);
  ~PowerLossEnv() override;

  // The power goes off right after the n-th counted operation (0: before
  // the first). Operations after it fail with "Drive not ready".
  void CutPowerAfter(int64_t n) { cut_after_ = n; }
  // Counted operations so far (those refused after the cut included).
  int64_t operation_count() const { return operations_; }
  // What the n-th counted operation was (from 1), for failure messages.
  std::string OperationName(int64_t n) const {
    return n >= 1 && n <= static_cast<int64_t>(log_.size()) ? log_[n - 1] : "";
  }
  bool power_is_off() const {
    return cut_after_ >= 0 && operations_ > cut_after_;
  }

  // How many different disk states the cut can leave: the product, over the
  // directories with unsynced changes, of one more than their number.
  int64_t OutcomeCount() const;
  // Writes outcome `index` (0 .. OutcomeCount()-1) to the directory: every
  // name the run touched holds what the disk would show after the cut, or is
  // gone. Outcome 0 keeps no unsynced change of any directory; the last
  // keeps them all. The env is of no further use after this.
  void MaterialiseOutcome(int64_t index);
  // Which changes outcome `index` keeps, for failure messages.
  std::string DescribeOutcome(int64_t index) const;

  // Env overrides: the counted operations.
  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override;
  Status NewAppendableFile(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  Status RemoveFile(const std::string& path) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status LinkFile(const std::string& from, const std::string& to) override;
  Status CopyPermissions(const std::string& from,
                         const std::string& to) override;
  Status SyncDirectoryOf(const std::string& path) override;

  // Used by the files this env hands out.
  Status CountOperation(const std::string& what);
  void Appended(int node, std::string_view data);
  void Synced(int node);

 private:
  // The content of one file (an inode): as the running system sees it, and
  // as the disk holds it.
  struct Node {
    std::string current;
    std::string durable;
  };
  // A change of one directory's names, not yet made durable.
  struct NameChange {
    enum Kind { kSet, kErase, kRename } kind;
    std::string name;  // kSet, kErase: the name; kRename: the new name
    std::string from;  // kRename: the old name
    int node = -1;
  };
  struct Directory {
    std::map<std::string, int> durable;  // name -> node on the disk
    std::vector<NameChange> pending;     // in the order they were made
  };

  std::string Host(const std::string& path);
  static std::string Parent(const std::string& host);
  int NewNode(std::string content, bool durable);
  // The node a host name holds for the running system, adopting a file the
  // env has not seen yet (made outside it) as durable; -1 when none.
  int NodeOf(const std::string& host);
  void Change(const std::string& host, NameChange change);
  std::vector<int> Digits(int64_t index) const;

  std::string root_;
  std::vector<Node> nodes_;
  std::map<std::string, int> names_;  // host name -> node, as the system sees
  std::map<std::string, Directory> directories_;
  std::vector<std::string> log_;
  int64_t operations_ = 0;
  int64_t cut_after_ = -1;
};

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_POWER_LOSS_ENV_H_
