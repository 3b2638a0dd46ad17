/*
 * Reads the first six bytes of AREA.DAT while sharing is denied to no one, and stores the 16-bit
 * value at bytes 4 and 5 as ctx.area_record_length.
 */
#include "areas/area_dat.h"

#include "util/share_mode.h"

namespace taly {

Status ReadAreaRecordLength(RunContext& ctx) {
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 1");
  SetShareMode(&ctx.share_mode, AccessRead, ShareDenyNone);
  std::unique_ptr<SequentialFile> file;
  Status s = ctx.env->NewSequentialFile(kAreaDatName, &file);
  std::string head;
  if (s.ok()) s = file->Read(6, &head);
  // The file is closed before the share mode is restored, so both the open and the close happen
  // under the read mode.
  file.reset();
  RestoreShareMode(&ctx.share_mode);
  if (!s.ok()) return s;
  if (head.size() < 6) {
    return Status::Error(kDosDiskReadError,
                         std::string("cannot read ") + kAreaDatName +
                             ": the file is shorter than one record head");
  }
  // Bytes 4 and 5 form the length low byte first: 0x20 then 0x01 give 0x0120, 288.
  ctx.area_record_length = static_cast<uint16_t>(
      static_cast<unsigned char>(head[4]) |
      (static_cast<unsigned char>(head[5]) << 8));
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 2");
  return Status::OK();
}

}  // namespace taly
