#include "util/share_mode.h"

namespace taly {

namespace {

// The part of the DOS open request's mode byte that each setting gives:
// sharing in bits 4 to 6, access in the low bits.
uint8_t Contribution(ShareSetting setting) {
  switch (setting) {
    case ShareCompatible:
      return 0x00;
    case ShareDenyAll:
      return 0x10;
    case ShareDenyWrite:
      return 0x20;
    case ShareDenyRead:
      return 0x30;
    case ShareDenyNone:
      return 0x40;
    case AccessRead:
      return 0x00;
    case AccessWrite:
      return 0x01;
    case AccessReadWrite:
      return 0x02;
  }
  return 0x00;
}

}  // namespace

void SetShareMode(ShareModeState* state, ShareSetting access,
                  ShareSetting sharing) {
  state->saved = state->mode;
  state->mode = Contribution(access) | Contribution(sharing);
}

void RestoreShareMode(ShareModeState* state) { state->mode = state->saved; }

}  // namespace taly
