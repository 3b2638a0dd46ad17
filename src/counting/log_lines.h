// The lines TALY recognises in the board's log and in the mailers' logs, and
// the marker lines it appends to them. Pure functions of text: the scans read
// and write the files, these only take lines apart and build new ones. The
// formats are described in doc/formats.md.
//
// Positions count from 1, as the log formats are described by column. A rule
// "the first X of the line begins at position p" looks only at the first
// occurrence of X: a line with an earlier X somewhere else does not match.
#ifndef TALY_COUNTING_LOG_LINES_H_
#define TALY_COUNTING_LOG_LINES_H_

#include <string>
#include <string_view>

namespace taly {

// A file found sent in a log line.
struct SentFile {
  std::string log_time;  // the time stamp, copied unchanged
  std::string path;      // the full DOS path of the file
};

// --- Both kinds of log.

// A marker line, appended by an earlier scan: "TALY Begin" anywhere.
bool IsMarkerLine(std::string_view line);
// The text that makes a line a marker line; it holds no line end, so it
// lies within one line wherever it is found.
inline constexpr std::string_view kMarkerLineText = "TALY Begin";

// The directory of a sent file's path, ending in its separator, in the form
// the area definitions give download directories ("C:\FILES\UTIL\" for
// "C:\FILES\UTIL\FOO.ZIP", "C:\" for "C:\FOO.ZIP", "/var/files/" for
// "/var/files/FOO.ZIP"). See SplitLoggedPath.
std::string SentFileDirectory(std::string_view path);
// The file name part of a sent file's path.
std::string SentFileName(std::string_view path);
// QWK mail packets are never counted: the extension is "QWK" in any case.
bool IsQwkFile(std::string_view file_name);

// --- The board's log (MAX.LOG).

// "=" as the first "=" at 1 and "DL-" as the first "DL-" at 24: log_time is
// positions 3 to 17, path everything from position 29.
bool ParseBbsDownloadLine(std::string_view line, SentFile* download);
// The same, the time stamp and path viewed where they lie in the line.
bool ParseBbsDownloadView(std::string_view line, std::string_view* log_time,
                          std::string_view* path);

// A line that reports an error: "Err" anywhere, in exactly this case. It and
// the line after it are not counted.
bool IsErrorLine(std::string_view line);

// Of a download's path: where its file's name begins (LoggedNameStart) as
// *name_start, and whether that name (its first kLoggedNameLength
// characters) is a QWK mail packet (IsQwkFile). The end of the path is
// looked at once for both.
bool IsQwkDownload(std::string_view path, size_t* name_start);

// "+" at position 1 and "calling" as the eighth blank-separated word:
// *caller_name becomes a blank, the sixth word, a blank, the seventh word.
bool ParseCallerLine(std::string_view line, std::string* caller_name);

// "+ dd nnn hh:mm:ss TALY Begin Vers. 1.037"; the scan follows it with an
// empty line.
std::string BbsMarkerLine(std::string_view date, std::string_view time);

// --- Mailer logs.

// FD: "*" as the first "*" at 1 and "Sent" as the first "Sent" at 13:
// log_time is positions 3 to 10, path everything after position 16 up to the
// first ";" (the whole rest when there is none).
bool ParseFdSentLine(std::string_view line, SentFile* sent);

// Binkley: a line that opens a file request ("File Request" anywhere).
bool IsBinkleyRequestLine(std::string_view line);
// Binkley: "+" as the first "+" at 1 and "Sent" as the first "Sent" at 24:
// log_time is positions 10 to 17, path everything from position 34. Counted
// only while a request is open.
bool ParseBinkleySentLine(std::string_view line, SentFile* sent);

// binkd: "%c %02d %s %02d:%02d:%02d [%u] sent: <path> (<size>, <cps> CPS,
// <address>)", a file the remote system confirmed. log_time is positions 10
// to 17; the path runs from after "sent: " to the last " (" of the line, so
// a path that holds blanks or " (" itself is taken whole. A line of another
// form, or with no path before that " (", is no sent line. Every sent line
// counts: binkd logs no request of its own that could gate it.
bool ParseBinkdSentLine(std::string_view line, SentFile* sent);

// Dbridge: what one line does to an open request. Dbridge logs are only
// noted, never counted.
struct DbridgeLineResult {
  std::string line;           // the line as the tests left it (cuts applied)
  bool request_open = false;  // the request state after this line
  // With a request open, a "Z32-S:" line that names a file (holds a ","):
  // the activity log line that notes it.
  bool noted = false;
  std::string note;
};
// Applies, in order: "FREQ" first found at position 2 or later opens a
// request; "File(s) requested:" drops the first 36 characters; "FREQ denied"
// closes the request; "Z32-S:" with a request open drops positions 17 to 22
// and, when a "," follows, cuts the line there, notes the request and closes
// it.
DbridgeLineResult ScanDbridgeLine(std::string_view line, bool request_open);
// "Freq: " word 1, two blanks, word 2, a blank, word 3 dotted on the left to
// 18 characters, "   **DB log, no count!**".
std::string DbridgeNoteLine(std::string_view line);

// The middle line of the three-line block appended to a mailer log (an empty
// line before it and one after it): "+ hh:mm:ss  TALY Begin Vers. 1.037".
std::string MailerMarkerLine(std::string_view time);

}  // namespace taly

#endif  // TALY_COUNTING_LOG_LINES_H_
