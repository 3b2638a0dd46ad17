/*
 * Two reports for a counter update's messages: GatheredReport collects console lines in one
 * buffer, writing it out once it holds kConsolePiece bytes, and sends log lines straight on;
 * RecordedReport keeps console lines, beeps and log lines as events in arrival order for Replay to
 * hand to another report later.
 */
#include "counting/update_report.h"

#include <cstring>

namespace taly {

void GatheredReport::ConsoleLine(std::string_view line) {
  char* const at = console_.Room(line.size() + 1);
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\n';
  if (console_.size() >= kConsolePiece) Flush();
}

void GatheredReport::WarningBeep() {
  // The gathered lines go out first, so the beep follows them as it would with a direct report.
  Flush();
  ctx_.console.WarningBeep();
}

Status GatheredReport::LogLine(std::string_view line) {
  Status s = ctx_.log.WriteLine(line);
  if (!s.ok()) Flush();
  return s;
}

void GatheredReport::Flush() {
  ctx_.console.Write(console_.text());
  console_.clear();
}

void RecordedReport::ConsoleLine(std::string_view line) {
  events_.push_back({Kind::kConsole, std::string(line)});
}

void RecordedReport::WarningBeep() { events_.push_back({Kind::kBeep, ""}); }

Status RecordedReport::LogLine(std::string_view line) {
  events_.push_back({Kind::kLog, std::string(line)});
  return Status::OK();
}

Status RecordedReport::Replay(UpdateReport* out) const {
  for (const Event& event : events_) {
    switch (event.kind) {
      case Kind::kConsole:
        out->ConsoleLine(event.text);
        break;
      case Kind::kBeep:
        out->WarningBeep();
        break;
      case Kind::kLog: {
        Status s = out->LogLine(event.text);
        if (!s.ok()) return s;
        break;
      }
    }
  }
  return Status::OK();
}

}  // namespace taly
