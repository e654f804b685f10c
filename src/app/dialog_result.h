#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The open-file dialog's room for its result: a choice of files is taken only
// when it fits, as the dialog the program was built around would return it.
namespace vornal::app {

inline constexpr std::size_t kDialogResultCapacity = 2048;

// Length of the result that the dialog would return for these chosen paths
// (folder, NUL, names each followed by NUL, a final NUL; one path: the path and
// its NUL). The choice fits when this is at most kDialogResultCapacity.
std::size_t dialogResultLength(const std::vector<std::string>& paths, char separator = '/');

}  // namespace vornal::app
