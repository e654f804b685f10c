// vornal-decode: the import and the exports without a window.
#include <clocale>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/batch_command.h"

int main(int argc, char** argv) {
  // Only for the decimal separator the user expects in the outputs: every number
  // the program reads or writes itself goes through the locale-free charconv, and
  // the standard streams keep the classic C++ locale.
  std::setlocale(LC_ALL, "");
  const char separator = vornal::cli::decimalSeparatorOf(std::localeconv()->decimal_point);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornal::cli::runCommand(args, separator, std::cout, std::cerr);
}
