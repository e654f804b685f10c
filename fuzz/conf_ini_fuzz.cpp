// conf.ini of any content: the parser never crashes, the image folder it keeps
// is trimmed of blanks and taken from the file unchanged, and a line without
// "=" changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/conf_ini.h"

namespace {

using vornal::app::ConfSettings;

bool same(const ConfSettings& a, const ConfSettings& b) {
  return a.imageFolder == b.imageFolder && a.screenshotShown == b.screenshotShown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = vornal::app::splitConfLines(text);

  std::size_t kept = 0;
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    kept += line.size();
  }
  // Line ends are the only bytes that splitting drops.
  std::size_t ends = 0;
  for (char c : text) ends += c == '\r' || c == '\n';
  if (kept + ends != text.size()) std::abort();

  // Starting from a folder the file itself could never produce (blanks around
  // it) shows whether any line replaced it.
  const ConfSettings start{" lower case/ ", false};
  const ConfSettings result = vornal::app::applyConfLines(lines, start);
  if (result.imageFolder != start.imageFolder) {
    const std::string& folder = result.imageFolder;
    if (!folder.empty() && (folder.front() == ' ' || folder.back() == ' ')) std::abort();
    // Kept as written: the very bytes of one line of the file.
    if (text.find(folder) == std::string_view::npos) std::abort();
  }

  std::vector<std::string> withEquals;
  std::vector<std::string> withoutEquals;
  for (const std::string& line : lines) {
    (line.find('=') != std::string::npos ? withEquals : withoutEquals).push_back(line);
  }
  if (!same(vornal::app::applyConfLines(withoutEquals, start), start)) std::abort();
  if (!same(vornal::app::applyConfLines(withEquals, start), result)) std::abort();
  return 0;
}
