#include "counting/update_report.h"

namespace taly {

void DirectReport::ConsoleLine(std::string_view line) {
  ctx_.console.WriteLine(line);
}

void DirectReport::WarningBeep() { ctx_.console.WarningBeep(); }

Status DirectReport::LogLine(std::string_view line) {
  return ctx_.log.WriteLine(line);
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
