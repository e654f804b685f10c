#pragma once

#include <cstddef>
#include <functional>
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

// conf.ini is read up to this size; lines past it are ignored.
inline constexpr std::size_t kMaxConfFileSize = std::size_t{1} << 20;

// Reads the file at `path` and applies its lines to `current`. A missing or
// unreadable file, or anything but a regular file once links are followed (a
// FIFO that would block the start, a device that never ends), leaves `current`
// as it is, without a message. Only the first kMaxConfFileSize bytes are read. A UTF-8 byte order
// mark at the start of the file is skipped, so that a file saved by an editor
// that writes one keeps its first key.
ConfSettings readConfFile(const std::string& path, ConfSettings current);

// The two environment variables that place the user's settings.
struct ConfEnvironment {
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME, empty when unset
  std::string home;           // $HOME, empty when unset
};

// The user's own conf.ini: $XDG_CONFIG_HOME/vornal-decoder/conf.ini, or
// $HOME/.config/vornal-decoder/conf.ini when XDG_CONFIG_HOME is unset or not
// an absolute path (such a value is ignored, as the XDG base directory rules
// say). Empty when neither gives a folder.
std::string userConfPath(const ConfEnvironment& environment);

// The conf.ini that start-up reads: the one in the program's folder wins, so a
// copy of the program unpacked into a folder of its own keeps its settings
// there; otherwise the user's own file. Empty when neither exists, and the
// defaults hold. `exists` tells whether a path names a file.
std::string findConfFile(const std::string& programFolder, const ConfEnvironment& environment,
                         const std::function<bool(const std::string&)>& exists);

// The limits file the window reads: limits.ini beside conf.ini, searched in
// the same order (the program's folder, then the user's folder of conf.ini).
// Empty when neither exists, and the window shows no limits.
std::string findLimitsFile(const std::string& programFolder, const ConfEnvironment& environment,
                           const std::function<bool(const std::string&)>& exists);

// Where screenshots go when conf.ini names no IMAGE_PATH, as the folder text
// with its closing separator. What the start-up found on this machine:
struct ImageFolderPlaces {
  std::string programFolder;  // the executable's folder
  bool programFolderWritable = true;
  std::string picturesFolder;  // the user's picture folder, empty when there is none
  std::string homeFolder;
};

// The program's folder while it can be written (a copy in a folder of its own);
// for an installed program the user's picture folder, or else the home folder.
std::string defaultImageFolder(const ImageFolderPlaces& places);

}  // namespace vornal::app
