// STUB (replaced by the reader's branch)
#ifndef TALY_AREAS_FAREA_DAT_H_
#define TALY_AREAS_FAREA_DAT_H_
#include <memory>

#include "areas/area_source.h"
namespace taly {
inline constexpr char kFareaDatName[] = "FAREA.DAT";
inline constexpr char kFareaIdxName[] = "FAREA.IDX";
Status OpenFareaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader);
}  // namespace taly
#endif
