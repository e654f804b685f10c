/*
 * Turns the text of conf.ini into settings and finds which conf.ini and limits.ini to read.
 * readConfFile checks that the path is a regular file and reads at most kMaxConfFileSize bytes. It
 * then drops a leading byte order mark, and passes the text through splitConfLines and
 * applyConfLines. Settings are folded into a ConfSettings handed in by the caller, so defaults
 * survive any key the file leaves out. userConfPath builds the per-user path that findConfFile and
 * findLimitsFile try after the program's folder, and defaultImageFolder gives the screenshot
 * folder used before any file is read.
 */
#include "app/conf_ini.h"

#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornal::app {
namespace {

constexpr std::string_view kImagePathKey = "IMAGE_PATH";
constexpr std::string_view kScreenshotKey = "SCREENSHOT";
constexpr std::string_view kYes = "YES";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kConfFileName = "conf.ini";
constexpr std::string_view kLimitsFileName = "limits.ini";
constexpr std::string_view kUserConfFolder = "vornal-decoder";

// "a" and "b" joined by exactly one "/".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder adds no separator, so joinPath("", "conf.ini") gives the relative "conf.ini".
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

// "/home/u" becomes "/home/u/", and an empty folder becomes "/".
std::string withClosingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') {
    folder += '/';
  }
  return folder;
}

// Only blanks are trimmed; a tab is part of the text, as in the files this
// program has always read.
std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Empty or all-blank text gives an empty view, so "IMAGE_PATH=   " sets an empty folder.
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

char toUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Keys and the SCREENSHOT value may be written in any case. Only ASCII letters
// fold; bytes above 127 must match exactly.
bool equalsIgnoringCase(std::string_view text, std::string_view upperCase) {
  // Only `text` is folded, so `upperCase` must already be written in capitals to match.
  if (text.size() != upperCase.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (toUpperAscii(text[i]) != upperCase[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One pass over the text: "a\r\nb\n" gives "a", "b", and "a\n\nb" gives "a", "", "b". Empty lines
// are kept here and skipped by applyConfLines.
std::vector<std::string> splitConfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    // The LF of a CR LF pair is consumed with its CR, or it would end a second, empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
    start = i + 1;
  }
  if (start < text.size()) {
    lines.emplace_back(text.substr(start));
  }
  return lines;
}

ConfSettings applyConfLines(const std::vector<std::string>& lines, ConfSettings current) {
  for (const std::string& raw : lines) {
    // The "#" must be the very first character: " # x=1" is not a comment, and its key "# x" is
    // simply unknown.
    if (raw.empty() || raw.front() == '#') {
      continue;
    }
    // Only the first "=" splits, so "IMAGE_PATH=/a=b" gives the value "/a=b".
    const auto equals = raw.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string_view whole(raw);
    const std::string_view key = trimBlanks(whole.substr(0, equals));
    const std::string_view value = trimBlanks(whole.substr(equals + 1));
    if (equalsIgnoringCase(key, kImagePathKey)) {
      // Kept as written: on a file system that tells cases apart, an upper-cased
      // folder is another folder, and every screenshot would fail.
      current.imageFolder = std::string(value);
    } else if (equalsIgnoringCase(key, kScreenshotKey)) {
      // Only YES in some letter case shows the button: "yes" gives true, while "no", "1" or an
      // empty value give false.
      current.screenshotShown = equalsIgnoringCase(value, kYes);
    }
  }
  return current;
}

ConfSettings readConfFile(const std::string& path, ConfSettings current) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return current;
  }
  // Non-blocking: should the file have been swapped for a FIFO since the check,
  // the open still returns at once, and the second check below refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return current;
  }
  // The buffer is sized to the limit up front and shrunk afterwards; bytes past the limit are
  // never read.
  std::string content(kMaxConfFileSize, '\0');
  std::size_t length = 0;
  // Checks the descriptor actually opened, which is what refuses a file replaced after the stat
  // above.
  bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  // read may return fewer bytes than asked: the loop goes on until the buffer is full or read
  // returns 0. EINTR is retried, and any other error discards everything read so far.
  while (!failed && length < content.size()) {
    const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) {
    return current;
  }
  content.resize(length);
  std::string_view text = content;
  // A byte order mark is removed only at the very start, never inside the text.
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  return applyConfLines(splitConfLines(text), current);
}

std::string userConfPath(const ConfEnvironment& environment) {
  std::string configHome;
  // Only an absolute value counts: XDG_CONFIG_HOME="cfg" with HOME="/home/u" gives
  // "/home/u/.config/vornal-decoder/conf.ini".
  if (environment.xdgConfigHome.starts_with('/')) {
    configHome = environment.xdgConfigHome;
  } else if (!environment.home.empty()) {
    configHome = joinPath(environment.home, ".config");
  } else {
    // With neither variable the result is empty, and the callers skip the empty candidate.
    return {};
  }
  return joinPath(joinPath(configHome, kUserConfFolder), kConfFileName);
}

std::string findConfFile(const std::string& programFolder, const ConfEnvironment& environment,
                         const std::function<bool(const std::string&)>& exists) {
  // The program's folder comes first, so its conf.ini wins even when the user's file also exists.
  const std::string candidates[] = {joinPath(programFolder, kConfFileName),
                                    userConfPath(environment)};
  for (const std::string& path : candidates) {
    if (!path.empty() && exists(path)) {
      return path;
    }
  }
  return {};
}

std::string findLimitsFile(const std::string& programFolder, const ConfEnvironment& environment,
                           const std::function<bool(const std::string&)>& exists) {
  std::string userFile = userConfPath(environment);
  // Swaps the last path part: ".../vornal-decoder/conf.ini" becomes
  // ".../vornal-decoder/limits.ini". This search does not depend on which conf.ini was found, so
  // the two files may come from different folders.
  if (!userFile.empty()) userFile = joinPath(userFile.substr(0, userFile.rfind('/')), kLimitsFileName);
  const std::string candidates[] = {joinPath(programFolder, kLimitsFileName), userFile};
  for (const std::string& path : candidates) {
    if (!path.empty() && exists(path)) {
      return path;
    }
  }
  return {};
}

std::string defaultImageFolder(const ImageFolderPlaces& places) {
  // The program's folder is used while it is writable, then the picture folder, then the home
  // folder.
  if (places.programFolderWritable) {
    return withClosingSeparator(places.programFolder);
  }
  if (!places.picturesFolder.empty()) {
    return withClosingSeparator(places.picturesFolder);
  }
  return withClosingSeparator(places.homeFolder);
}

}  // namespace vornal::app
