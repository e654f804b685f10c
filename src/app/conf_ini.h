#pragma once

#include <string>
#include <string_view>
#include <vector>

// conf.ini, the program's only configuration: a text file next to the executable
// with the keys IMAGE_PATH and SCREENSHOT. Plain standard C++, no Qt, so that the
// rules can be tested (and fuzzed) without a window.
namespace vornal::app {

struct ConfSettings {
  std::string imageFolder;      // put in front of every screenshot file name
  bool screenshotShown = true;  // whether the screenshot button Command1 is visible
};

// The lines of a text; CR LF, a single LF and a single CR each end a line. A last
// line without an ending still counts; an ending at the very end adds no line.
std::vector<std::string> splitConfLines(std::string_view text);

// Applies the lines in order to `current`: a line whose first character is "#"
// is a comment, the first "=" parts key from value, both are trimmed of blanks,
// keys and the SCREENSHOT value match in any case of ASCII letters, the
// IMAGE_PATH value is kept as written, unknown keys and lines without "=" are
// ignored, and a key that comes again overrides the earlier line.
ConfSettings applyConfLines(const std::vector<std::string>& lines, ConfSettings current);

// Reads the file at `path` and applies its lines to `current`. A missing or
// unreadable file leaves `current` as it is, without a message. A UTF-8 byte order
// mark at the start of the file is skipped, so that a file saved by an editor
// that writes one keeps its first key.
ConfSettings readConfFile(const std::string& path, ConfSettings current);

}  // namespace vornal::app
