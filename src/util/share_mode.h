// The access and sharing byte with which record files (AREA.DAT) are opened
// for reading. It has no effect on POSIX hosts but is kept as the board's
// design has it, with its single save slot.
#ifndef TALY_UTIL_SHARE_MODE_H_
#define TALY_UTIL_SHARE_MODE_H_

#include <cstdint>

namespace taly {

enum ShareSetting {
  ShareCompatible = 0,
  ShareDenyAll = 1,
  ShareDenyWrite = 2,
  ShareDenyRead = 3,
  ShareDenyNone = 4,
  AccessRead = 5,
  AccessWrite = 6,
  AccessReadWrite = 7,
};

struct ShareModeState {
  uint8_t mode = 2;   // read/write access, compatibility sharing
  uint8_t saved = 2;  // the mode before the last SetShareMode
};

// Saves the current mode, then sets it to access | sharing.
void SetShareMode(ShareModeState* state, ShareSetting access,
                  ShareSetting sharing);
// Puts the saved mode back; the slot keeps its value.
void RestoreShareMode(ShareModeState* state);

}  // namespace taly

#endif  // TALY_UTIL_SHARE_MODE_H_
