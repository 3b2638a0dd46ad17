/*
 * Checks how a ShareModeState tracks the current mode byte. SetShareMode stores a byte built from
 * an access choice and a sharing choice. RestoreShareMode puts back the one value held in `saved`.
 * The tests pin three things: the starting byte 0x02, the byte for each pair, and that `saved`
 * holds only the mode from just before the latest selection. A second Set therefore overwrites
 * what a later restore returns.
 */
#include "util/share_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace taly {
namespace {

TEST(ShareModeTest, StartsWithReadWriteCompatibility) {
  ShareModeState state;
  EXPECT_EQ(state.mode, 0x02);
  EXPECT_EQ(state.saved, 0x02);
  RestoreShareMode(&state);
  EXPECT_EQ(state.mode, 0x02);
}

TEST(ShareModeTest, ModeByteOfEachSelection) {
  struct Case {
    ShareSetting access;
    ShareSetting sharing;
    int expected;
  };
  const std::vector<Case> cases = {
      {AccessRead, ShareDenyNone, 0x40},
      {AccessReadWrite, ShareDenyNone, 0x42},
      {AccessWrite, ShareDenyNone, 0x41},
      {AccessRead, ShareCompatible, 0x00},
      {AccessReadWrite, ShareCompatible, 0x02},
      {AccessRead, ShareDenyAll, 0x10},
      {AccessWrite, ShareDenyWrite, 0x21},
      {AccessReadWrite, ShareDenyRead, 0x32},
  };
  for (const Case& c : cases) {
    ShareModeState state;
    SetShareMode(&state, c.access, c.sharing);
    EXPECT_EQ(state.mode, c.expected);
    // Each case starts from a fresh state, so `saved` is the starting 0x02 whatever byte the
    // selection produced.
    EXPECT_EQ(state.saved, 0x02);
    RestoreShareMode(&state);
    EXPECT_EQ(state.mode, 0x02);
  }
}

TEST(ShareModeTest, RestoreBringsBackTheModeBeforeTheLastSelection) {
  ShareModeState state;
  SetShareMode(&state, AccessRead, ShareDenyNone);
  RestoreShareMode(&state);
  EXPECT_EQ(state.mode, 0x02);
  // The slot keeps its value: a second restore gives the same mode.
  RestoreShareMode(&state);
  EXPECT_EQ(state.mode, 0x02);
}

TEST(ShareModeTest, SelectionsDoNotNest) {
  ShareModeState state;
  SetShareMode(&state, AccessRead, ShareDenyNone);        // A: 40h
  SetShareMode(&state, AccessReadWrite, ShareDenyWrite);  // B: 22h
  EXPECT_EQ(state.mode, 0x22);
  RestoreShareMode(&state);
  EXPECT_EQ(state.mode, 0x40);  // the mode after A, not the starting one
  RestoreShareMode(&state);
  EXPECT_EQ(state.mode, 0x40);
}

}  // namespace
}  // namespace taly
