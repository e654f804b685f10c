// vornal-archive: the mission archive from the command line.
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/archive_command.h"
#include "cli/standard_output.h"
#include "export/decimal_separator.h"

int main(int argc, char** argv) {
  // The C library's messages in the user's language, and the decimal separator
  // of the CSV files by the same rule as vornal-decode.
  std::setlocale(LC_ALL, "");
  const char separator = vornal::exports::decimalSeparatorFromEnvironment();

  // Standard output through a buffer that remembers why a write failed, so that
  // a full disk behind it fails the command.
  vornal::cli::DescriptorOutputBuffer outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  std::ios::sync_with_stdio(false);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornal::cli::runArchiveCommand(args, separator, out, std::cerr);
}
