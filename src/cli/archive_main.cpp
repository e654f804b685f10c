// vornal-archive: the mission archive from the command line.
#include <clocale>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/archive_command.h"
#include "cli/batch_command.h"

int main(int argc, char** argv) {
  // Only for the decimal separator of the CSV files, as vornal-decode.
  std::setlocale(LC_ALL, "");
  const char separator = vornal::cli::decimalSeparatorOf(std::localeconv()->decimal_point);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornal::cli::runArchiveCommand(args, separator, std::cout, std::cerr);
}
