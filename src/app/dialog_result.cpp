#include "app/dialog_result.h"

#include <string_view>

namespace vornal::app {

// Rule: the characters the dialog writes into its room, terminating NULs
// included. One path: the path and one NUL. Several: the folder of the first path
// (everything before its last separator; "/" for a file in the root) and one NUL,
// then every name (the path without that folder and separator; the whole path
// when it lies elsewhere) with one NUL each, then the closing NUL. No path gives 0.
std::size_t dialogResultLength(const std::vector<std::string>& paths, char separator) {
  if (paths.empty()) return 0;
  if (paths.size() == 1) return paths.front().size() + 1;

  const std::string& first = paths.front();
  const auto lastSeparator = first.rfind(separator);
  std::string_view folder;
  std::string_view prefix;  // folder plus separator, as it stands in each path
  if (lastSeparator != std::string::npos) {
    prefix = std::string_view(first).substr(0, lastSeparator + 1);
    folder = lastSeparator == 0 ? prefix : prefix.substr(0, lastSeparator);
  }
  std::size_t length = folder.size() + 1;
  for (const std::string& path : paths) {
    const bool inFolder = !prefix.empty() && std::string_view(path).starts_with(prefix);
    length += (inFolder ? path.size() - prefix.size() : path.size()) + 1;
  }
  return length + 1;
}

}  // namespace vornal::app
