// vornal-genpass: writes a synthetic pass of VORNAL-1 beacons as a KISS file.
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_files.h"
#include "tools/pass_generator.h"

namespace {

// Starts every error message written to stderr.
constexpr std::string_view kProgram = "vornal-genpass";

// Printed on stdout for --help and on stderr after every usage error.
constexpr std::string_view kUsage =
    "Usage: vornal-genpass [--count N] [--every K] [--binary-timestamps] [--seed S] [--start T]\n"
    "                      [--duration D] OUTPUT\n"
    "\n"
    "Writes a KISS file with N beacons of each of the eleven types.\n"
    "\n"
    "  --count N     beacons per type (default 20)\n"
    "  --every K     a reception timestamp frame before every K-th beacon, 0 for\n"
    "                none (default 10)\n"
    "  --binary-timestamps\n"
    "                a timestamp frame before every beacon, its reception time\n"
    "                in milliseconds as eight binary bytes, as common ground-station\n"
    "                tools write it (--every is then not used)\n"
    "  --seed S      varies the noise on the values (default 1)\n"
    "  --start T     reception time of the first beacon, Unix seconds\n"
    "                (default 1776433928, 2026-04-17 13:52:08 UTC)\n"
    "  --duration D  seconds from the first beacon to the last (default 600)\n";

// Accepts a number only if the whole text is one and it lies in [low, high]: from_chars reads base
// 10 with no blanks and no sign for unsigned types, so "12x", " 12" and "-1" for an unsigned T all
// fail, as does a value too large for T.
template <typename T>
std::optional<T> parseNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Returns 2 for a command-line mistake, apart from the 1 that main returns when generating or
// writing fails.
int usageError(std::string_view message) {
  std::cerr << kProgram << ": " << message << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vornal::tools::PassOptions options;
  std::optional<std::string> output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    // Anything not starting with '-', and a lone '-', is taken as OUTPUT.
    if (arg.size() < 2 || arg.front() != '-') {
      if (output) return usageError("more than one OUTPUT");
      output = std::string(arg);
      continue;
    }
    if (arg == "--binary-timestamps") {
      options.binaryTimestamps = true;
      continue;
    }
    // Every option but the two handled above takes the next argument as its value, even one
    // starting with '-'; so an unknown option given last reports a missing value.
    if (i + 1 == argc) return usageError(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    bool ok = false;
    if (arg == "--count") {
      // Beyond 1000 per type the decoder drops beacons; allow some for tests of that.
      const auto n = parseNumber<int>(value, 0, 100000);
      // ok records whether the value parsed; the assignment inside the test sets it in the same
      // step.
      if ((ok = n.has_value())) options.countPerType = *n;
    } else if (arg == "--every") {
      const auto n = parseNumber<int>(value, 0, std::numeric_limits<int>::max());
      if ((ok = n.has_value())) options.timestampEvery = *n;
    } else if (arg == "--seed") {
      const auto n = parseNumber<std::uint64_t>(value, 0, std::numeric_limits<std::uint64_t>::max());
      if ((ok = n.has_value())) options.seed = *n;
    } else if (arg == "--start") {
      // The start stops 86400 short of the uint32 maximum so that adding the largest --duration
      // cannot wrap a reception time.
      const auto n = parseNumber<std::uint32_t>(value, 1, std::numeric_limits<std::uint32_t>::max() - 86400);
      if ((ok = n.has_value())) options.startTime = *n;
    } else if (arg == "--duration") {
      const auto n = parseNumber<std::uint32_t>(value, 0, 86400);
      if ((ok = n.has_value())) options.durationSeconds = *n;
    } else {
      return usageError("unknown option " + std::string(arg));
    }
    if (!ok) return usageError("invalid value \"" + std::string(value) + "\" for " + std::string(arg));
  }
  if (!output) return usageError("no OUTPUT given");

  try {
    const auto bytes = vornal::tools::generatePass(options);
    // Views the bytes as chars without copying for the text-based writer; bytes outlives the view
    // inside this block.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A returned error text means the write failed, and 1 marks a runtime failure rather than a
    // usage one.
    if (auto error = vornal::exports::writeFileAtomically(*output, text)) {
      std::cerr << kProgram << ": " << *error << '\n';
      return 1;
    }
  } catch (const std::exception& e) {
    // An exception while generating or writing is reported by its message and also returns 1.
    std::cerr << kProgram << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
