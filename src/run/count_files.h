// The names of the files in which TALY keeps how far each log is counted
// and the journal of the batch being applied, each with the temporary name
// it is written under before it replaces the old one. They lie in the
// current directory, beside AREA.DAT; no list, backup or temporary file of
// a list may take one of these names.
#ifndef TALY_RUN_COUNT_FILES_H_
#define TALY_RUN_COUNT_FILES_H_

namespace taly {

inline constexpr char kCountStateName[] = "TALY.STA";
inline constexpr char kCountJournalName[] = "TALY.JNL";
inline constexpr char kCountStateTemp[] = "TALY.ST$";
inline constexpr char kCountJournalTemp[] = "TALY.JN$";

}  // namespace taly

#endif  // TALY_RUN_COUNT_FILES_H_
