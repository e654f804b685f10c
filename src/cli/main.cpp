// vornal-decode: the import and the exports without a window.
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/batch_command.h"
#include "export/decimal_separator.h"

int main(int argc, char** argv) {
  // The C library's messages in the user's language and character set; numbers
  // keep the locale-free charconv and the standard streams the classic C++
  // locale. Only these categories (and the decimal separator's, below) are
  // loaded: nothing else of the locale is used, and loading every category
  // costs a run more than its dynamic linking.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const char separator = vornal::exports::decimalSeparatorFromEnvironment();

  // Standard output through a buffer that remembers why a write failed.
  vornal::cli::DescriptorOutputBuffer outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  std::ios::sync_with_stdio(false);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornal::cli::runCommand(args, separator, std::cin, out, std::cerr);
}
