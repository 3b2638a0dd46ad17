// A TestEnv that serves one file in small pieces, so that line ends fall
// across read boundaries, and can fail one chosen read (sequential or at an
// offset) of one chosen opening.
#ifndef TALY_TESTS_SUPPORT_PIECE_ENV_H_
#define TALY_TESTS_SUPPORT_PIECE_ENV_H_

#include <algorithm>
#include <memory>
#include <string>

#include "support/test_env.h"

namespace taly {

// Hands out at most `piece` bytes per read; read number `fail_read` fails.
class PieceFile : public SequentialFile {
 public:
  PieceFile(std::unique_ptr<SequentialFile> base, size_t piece, int fail_read)
      : base_(std::move(base)), piece_(piece), fail_read_(fail_read) {}
  Status Read(size_t n, std::string* result) override {
    if (++reads_ == fail_read_) {
      return Status::Error(kDosDiskReadError, "injected read failure");
    }
    return base_->Read(std::min(n, piece_), result);
  }
  Status Size(int64_t* size) override { return base_->Size(size); }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    if (++reads_ == fail_read_) {
      return Status::Error(kDosDiskReadError, "injected read failure");
    }
    return base_->ReadAt(offset, std::min(n, piece_), result);
  }

 private:
  std::unique_ptr<SequentialFile> base_;
  size_t piece_;
  int fail_read_;
  int reads_ = 0;
};

class PieceEnv : public TestEnv {
 public:
  PieceEnv(const std::string& directory, size_t piece)
      : TestEnv(directory), piece_(piece) {}
  // Files whose path holds `part` are served in pieces; opening number
  // `open` of them fails on its read number `read` (0: none fails).
  void FailRead(const std::string& part, int open, int read) {
    part_ = part;
    fail_open_ = open;
    fail_read_ = read;
  }
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    Status s = TestEnv::NewSequentialFile(path, file);
    if (!s.ok() || part_.empty() || path.find(part_) == std::string::npos) {
      return s;
    }
    int fail = ++opens_ == fail_open_ ? fail_read_ : 0;
    *file = std::make_unique<PieceFile>(std::move(*file), piece_, fail);
    return s;
  }

 private:
  size_t piece_;
  std::string part_;
  int fail_open_ = 0;
  int fail_read_ = 0;
  int opens_ = 0;
};

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_PIECE_ENV_H_
