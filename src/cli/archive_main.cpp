// vornal-archive: the mission archive from the command line.
#include <clocale>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/archive_command.h"
#include "export/decimal_separator.h"

int main(int argc, char** argv) {
  // The C library's messages in the user's language, and the decimal separator
  // of the CSV files by the same rule as vornal-decode.
  std::setlocale(LC_ALL, "");
  const char separator = vornal::exports::decimalSeparatorFromEnvironment();

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornal::cli::runArchiveCommand(args, separator, std::cout, std::cerr);
}
