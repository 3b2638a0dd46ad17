/*
 * Wraps an Env so each disk-changing operation is counted, logged and refused once the chosen cut
 * is passed, while recording what a disk would hold. Each file is a node with the content the
 * system sees and the content last synced; each directory has a durable name-to-node map and an
 * ordered list of pending name changes. PowerLossFile reports appends and syncs through
 * CountOperation, Appended and Synced, and SyncDirectoryOf folds pending changes into the durable
 * map. Afterwards Digits turns an outcome index into a kept-change count per directory, and
 * MaterialiseOutcome rewrites the host files to match.
 */
#include "support/power_loss_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace taly {
namespace {

namespace fs = std::filesystem;

constexpr int kDosDriveNotReady = 152;

// Normalising lets differently spelled paths to one file, such as "d/./x" and "d/x", share keys in
// names_ and directories_; symbolic links are not resolved.
std::string Normal(const std::string& host) {
  return fs::path(host).lexically_normal().string();
}

std::string ReadWhole(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteWhole(const std::string& host, const std::string& data) {
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A regular file at the name itself, not through a symbolic link.
bool IsRegularFile(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Ends the process instead of returning a Status, so a case the model cannot follow stops the test
// rather than yielding a wrong outcome.
[[noreturn]] void Unmodelled(const std::string& what) {
  std::fprintf(stderr, "PowerLossEnv: %s is not modelled\n", what.c_str());
  std::abort();
}

// Forwards writes to the host file and mirrors them into node_, so the model tracks just what the
// host file received.
class PowerLossFile : public WritableFile {
 public:
  PowerLossFile(PowerLossEnv* env, std::string path, int node,
                std::unique_ptr<WritableFile> base)
      : env_(env),
        path_(std::move(path)),
        node_(node),
        base_(std::move(base)) {}

  Status Append(std::string_view data) override {
    Status s = env_->CountOperation("write " + path_);
    // A refused operation reaches neither the host file nor the node.
    if (!s.ok()) return s;
    s = base_->Append(data);
    // Only data the host accepted joins the node's current content; durable content changes only
    // in Sync.
    if (s.ok()) env_->Appended(node_, data);
    return s;
  }
  Status Sync() override {
    Status s = env_->CountOperation("sync " + path_);
    if (!s.ok()) return s;
    s = base_->Sync();
    if (s.ok()) env_->Synced(node_);
    return s;
  }
  Status Close() override {
    // The host file is closed even after the cut, so its handle is released; the caller still sees
    // the refusal.
    Status s = env_->CountOperation("close " + path_);
    Status closed = base_->Close();
    return s.ok() ? closed : s;
  }

 private:
  PowerLossEnv* env_;
  std::string path_;
  int node_;
  std::unique_ptr<WritableFile> base_;
};

}  // namespace

PowerLossEnv::PowerLossEnv(Env* base, const std::string& root)
    : EnvWrapper(base), root_(Normal(root)) {
  // Names that share an inode share a node, as a backup linked to its list
  // does.
  std::map<std::pair<uint64_t, uint64_t>, int> inodes;
  // Walks the root once so that outcomes know each existing file's durable content and name; a
  // directory gets an entry even when it holds no file.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root_)) {
    const std::string host = Normal(entry.path().string());
    if (entry.is_directory() && !entry.is_symlink()) {
      directories_[host];
      continue;
    }
    if (!IsRegularFile(host)) continue;
    struct stat st;
    ::lstat(host.c_str(), &st);
    auto key = std::make_pair(static_cast<uint64_t>(st.st_dev),
                              static_cast<uint64_t>(st.st_ino));
    auto found = inodes.find(key);
    // The first name seen for an inode makes its node; later names with the same device and inode
    // reuse it.
    int node =
        found != inodes.end() ? found->second : NewNode(ReadWhole(host), true);
    inodes[key] = node;
    names_[host] = node;
    directories_[Parent(host)].durable[host] = node;
  }
}

PowerLossEnv::~PowerLossEnv() = default;

// An unresolvable path gives "", which NodeOf treats as no node.
std::string PowerLossEnv::Host(const std::string& path) {
  std::string host;
  Status s = target()->ResolvePath(path, &host);
  if (!s.ok()) return "";
  return Normal(host);
}

std::string PowerLossEnv::Parent(const std::string& host) {
  return fs::path(host).parent_path().string();
}

// Nodes are never removed, so an index stays valid for the env's lifetime; with durable false the
// durable content stays empty, as for a file never synced.
int PowerLossEnv::NewNode(std::string content, bool durable) {
  Node node;
  if (durable) node.durable = content;
  node.current = std::move(content);
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size()) - 1;
}

int PowerLossEnv::NodeOf(const std::string& host) {
  auto found = names_.find(host);
  if (found != names_.end()) return found->second;
  if (host.empty() || !IsRegularFile(host)) return -1;
  int node = NewNode(ReadWhole(host), true);
  names_[host] = node;
  directories_[Parent(host)].durable[host] = node;
  return node;
}

void PowerLossEnv::Change(const std::string& host, NameChange change) {
  directories_[Parent(host)].pending.push_back(std::move(change));
}

// A refused operation is still counted and logged. E.g. with CutPowerAfter(3), operations 1 to 3
// pass and the fourth, with operations_ at 4, fails; CutPowerAfter(0) refuses the first.
Status PowerLossEnv::CountOperation(const std::string& what) {
  ++operations_;
  log_.push_back(what);
  if (power_is_off()) {
    return Status::Error(kDosDriveNotReady,
                         "cannot " + what + ": the power is off");
  }
  return Status::OK();
}

void PowerLossEnv::Appended(int node, std::string_view data) {
  nodes_[node].current.append(data);
}

void PowerLossEnv::Synced(int node) {
  nodes_[node].durable = nodes_[node].current;
}

Status PowerLossEnv::NewWritableFile(const std::string& path,
                                     std::unique_ptr<WritableFile>* file) {
  const std::string host = Host(path);
  Status s = CountOperation("create " + path);
  if (!s.ok()) return s;
  // Looked up before the host truncates the file, so an unseen existing file is adopted with its
  // old content as durable; done after creation it would be adopted empty.
  int node = NodeOf(host);
  std::unique_ptr<WritableFile> base;
  s = target()->NewWritableFile(path, &base);
  if (!s.ok()) return s;
  // The name stays as it was, so no name change is recorded.
  if (node >= 0) {
    // The same file, emptied; its old content stays on the disk until the
    // file is synced.
    nodes_[node].current.clear();
  } else {
    // A new name: its node has empty durable content, and the name waits as a pending kSet in its
    // parent directory.
    node = NewNode("", false);
    names_[host] = node;
    Change(host, {NameChange::kSet, host, "", node});
  }
  *file = std::make_unique<PowerLossFile>(this, path, node, std::move(base));
  return Status::OK();
}

Status PowerLossEnv::NewAppendableFile(const std::string& path,
                                       std::unique_ptr<WritableFile>* file) {
  const std::string host = Host(path);
  Status s = CountOperation("open for appending " + path);
  if (!s.ok()) return s;
  // Looked up before opening, so the content adopted as durable is the content from before the
  // open.
  const int node = NodeOf(host);
  std::unique_ptr<WritableFile> base;
  s = target()->NewAppendableFile(path, &base);
  if (!s.ok()) return s;
  if (node < 0) Unmodelled("appending to " + path + " that is no file");
  // Opening may have cut off a Ctrl-Z: that too is lost unless synced.
  nodes_[node].current = ReadWhole(host);
  *file = std::make_unique<PowerLossFile>(this, path, node, std::move(base));
  return Status::OK();
}

Status PowerLossEnv::RemoveFile(const std::string& path) {
  const std::string host = Host(path);
  Status s = CountOperation("remove " + path);
  if (!s.ok()) return s;
  // Adopts the file before it goes, so outcomes that lose the removal can write its durable
  // content back.
  NodeOf(host);
  s = target()->RemoveFile(path);
  if (!s.ok()) return s;
  // The node stays; the durable map still names it until the directory is synced.
  names_.erase(host);
  Change(host, {NameChange::kErase, host, "", -1});
  return Status::OK();
}

Status PowerLossEnv::RenameFile(const std::string& from,
                                const std::string& to) {
  const std::string host_from = Host(from);
  const std::string host_to = Host(to);
  Status s = CountOperation("rename " + from + " to " + to);
  if (!s.ok()) return s;
  const int node = NodeOf(host_from);
  // A file the rename replaces is adopted first, so outcomes that lose the rename can restore it.
  NodeOf(host_to);
  s = target()->RenameFile(from, to);
  if (!s.ok()) return s;
  if (node < 0) Unmodelled("renaming " + from + " that is no file");
  if (Parent(host_from) != Parent(host_to)) {
    Unmodelled("a rename from one directory to another");
  }
  if (host_from == host_to) return Status::OK();
  names_.erase(host_from);
  names_[host_to] = node;
  Change(host_to, {NameChange::kRename, host_to, host_from, node});
  return Status::OK();
}

Status PowerLossEnv::LinkFile(const std::string& from, const std::string& to) {
  const std::string host_from = Host(from);
  const std::string host_to = Host(to);
  Status s = CountOperation("link " + from + " to " + to);
  if (!s.ok()) return s;
  const int node = NodeOf(host_from);
  s = target()->LinkFile(from, to);
  if (!s.ok()) return s;
  if (node < 0) Unmodelled("linking " + from + " that is no file");
  names_[host_to] = node;
  Change(host_to, {NameChange::kSet, host_to, "", node});
  return Status::OK();
}

Status PowerLossEnv::CopyPermissions(const std::string& from,
                                     const std::string& to) {
  // Counted so the cut can fall here; the model keeps no permissions.
  Status s = CountOperation("copy the permissions of " + from + " to " + to);
  if (!s.ok()) return s;
  return target()->CopyPermissions(from, to);
}

Status PowerLossEnv::SyncDirectoryOf(const std::string& path) {
  const std::string host = Host(path);
  Status s = CountOperation("sync the directory of " + path);
  if (!s.ok()) return s;
  s = target()->SyncDirectoryOf(path);
  if (!s.ok()) return s;
  // Only names become durable here; node content becomes durable through PowerLossFile::Sync.
  Directory& dir = directories_[Parent(host)];
  // Pending changes apply in the order made, so a create followed by a rename leaves only the new
  // name pointing at the created node.
  for (const NameChange& change : dir.pending) {
    switch (change.kind) {
      case NameChange::kSet:
        dir.durable[change.name] = change.node;
        break;
      case NameChange::kErase:
        dir.durable.erase(change.name);
        break;
      case NameChange::kRename:
        dir.durable.erase(change.from);
        dir.durable[change.name] = change.node;
        break;
    }
  }
  dir.pending.clear();
  return Status::OK();
}

int64_t PowerLossEnv::OutcomeCount() const {
  // E.g. directories with 2, 0 and 1 pending changes give 3 * 1 * 2 = 6 outcomes; a directory with
  // none adds a factor of 1.
  int64_t count = 1;
  for (const auto& [name, dir] : directories_) {
    count *= static_cast<int64_t>(dir.pending.size()) + 1;
  }
  return count;
}

// Outcome `index` in mixed radix: for each directory with unsynced changes,
// in name order, how many of them the disk kept.
std::vector<int> PowerLossEnv::Digits(int64_t index) const {
  // The first directory in name order is the lowest digit. With pending counts 2, 0, 1, index 5
  // gives digits 2, 0, 1: every change kept.
  std::vector<int> digits;
  for (const auto& [name, dir] : directories_) {
    const int64_t radix = static_cast<int64_t>(dir.pending.size()) + 1;
    digits.push_back(static_cast<int>(index % radix));
    index /= radix;
  }
  return digits;
}

std::string PowerLossEnv::DescribeOutcome(int64_t index) const {
  const std::vector<int> digits = Digits(index);
  std::string text;
  size_t i = 0;
  for (const auto& [name, dir] : directories_) {
    // i advances for every directory, even those skipped below, so it stays aligned with digits.
    const int kept = digits[i++];
    if (dir.pending.empty()) continue;
    // E.g. "/r/c: 1 of 2 changes kept (+A.TMP, A.TMP>A.LST); ", listing every pending change, kept
    // or not.
    text += name + ": " + std::to_string(kept) + " of " +
            std::to_string(dir.pending.size()) + " changes kept (";
    for (size_t c = 0; c < dir.pending.size(); ++c) {
      const NameChange& change = dir.pending[c];
      if (c > 0) text += ", ";
      const std::string base = fs::path(change.name).filename().string();
      switch (change.kind) {
        case NameChange::kSet:
          text += "+" + base;
          break;
        case NameChange::kErase:
          text += "-" + base;
          break;
        case NameChange::kRename:
          text += fs::path(change.from).filename().string() + ">" + base;
          break;
      }
    }
    text += "); ";
  }
  return text.empty() ? "every change was durable" : text;
}

void PowerLossEnv::MaterialiseOutcome(int64_t index) {
  const std::vector<int> digits = Digits(index);
  size_t i = 0;
  // Later names of a node are hard-linked to this first name instead of being written again.
  std::map<int, std::string> written;  // node -> first name written
  // A file keeps its identity (device and inode) through the cut, as a disk
  // keeps it: each node that a file of the running system holds is kept
  // alive under a name in a holding directory, and every name the outcome
  // gives that node is linked to it again. So an inode is never handed to
  // another file while a name of its node may still come back.
  const std::string hold = root_ + ".hold";
  fs::create_directory(hold);
  for (const auto& [name, node] : names_) {
    const std::string held = hold + "/" + std::to_string(node);
    std::error_code ignored;
    // One held link per node; if no link is made, the node stays unheld and is written afresh
    // below.
    if (!fs::exists(held) && IsRegularFile(name)) {
      fs::create_hard_link(name, held, ignored);
      if (!ignored) {
        // The disk holds the node's durable content.
        WriteWhole(held, nodes_[node].durable);
        written[node] = held;
      }
    }
  }
  for (auto& [dir_name, dir] : directories_) {
    const int kept = digits[i++];
    // The outcome's names for this directory: the durable map plus the first kept pending changes,
    // applied in order.
    std::map<std::string, int> disk = dir.durable;
    std::set<std::string> touched;
    // Every name that may differ between the running system and the outcome: durable names, names
    // in pending changes including rename sources, and names the system now sees here.
    for (const auto& [name, node] : dir.durable) touched.insert(name);
    for (int c = 0; c < static_cast<int>(dir.pending.size()); ++c) {
      const NameChange& change = dir.pending[c];
      touched.insert(change.name);
      if (!change.from.empty()) touched.insert(change.from);
      if (c >= kept) continue;
      switch (change.kind) {
        case NameChange::kSet:
          disk[change.name] = change.node;
          break;
        case NameChange::kErase:
          disk.erase(change.name);
          break;
        case NameChange::kRename:
          disk.erase(change.from);
          disk[change.name] = change.node;
          break;
      }
    }
    for (const auto& [name, node] : names_) {
      if (Parent(name) == dir_name) touched.insert(name);
    }
    for (const std::string& name : touched) {
      std::error_code ignored;
      // Each touched name is removed, then recreated only if the outcome keeps it; the held link
      // keeps the node's inode alive meanwhile.
      fs::remove(name, ignored);
      auto on_disk = disk.find(name);
      if (on_disk == disk.end()) continue;
      auto first = written.find(on_disk->second);
      // A node already written is linked, so names that shared an inode before the cut share it
      // again; otherwise its durable content is written, empty for a file never synced.
      if (first != written.end()) {
        fs::create_hard_link(first->second, name);
      } else {
        WriteWhole(name, nodes_[on_disk->second].durable);
        written[on_disk->second] = name;
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(hold, ignored);
}

}  // namespace taly
