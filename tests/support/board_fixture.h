// A test over a board in a fresh temporary directory: a TestEnv on it with a
// roomy drive (1,000,000 bytes free) and a captured console, and a run
// context on that Env. NewBoard() starts again from an empty directory.
#ifndef TALY_TESTS_SUPPORT_BOARD_FIXTURE_H_
#define TALY_TESTS_SUPPORT_BOARD_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "run/run_context.h"
#include "support/test_env.h"

namespace taly {

class BoardFixture : public ::testing::Test {
 protected:
  BoardFixture() { NewBoard(); }

  void NewBoard() {
    ctx_.reset();
    env_.reset();
    dir_ = std::make_unique<TempDir>();
    env_ = std::make_unique<TestEnv>(dir_->path());
    env_->set_free_bytes(1000000);
    ctx_ = std::make_unique<RunContext>(env_.get());
  }

  TestEnv& env() { return *env_; }
  RunContext& ctx() { return *ctx_; }
  std::string Read(const std::string& relative) const {
    return env_->ReadHostFile(relative);
  }
  bool Exists(const std::string& relative) const {
    return env_->HostFileExists(relative);
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TestEnv> env_;
  std::unique_ptr<RunContext> ctx_;
};

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_BOARD_FIXTURE_H_
