#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The command-line grammar both commands share: operands, flags, options that
// take a value as `--name VALUE` or `--name=VALUE`, and `--`, after which
// everything is an operand. Which names exist and what they mean stays with
// each command.
namespace vornal::cli {

struct Argument {
  std::string_view text;  // as given
  bool operand = false;   // a file or other non-option argument
  // For an option: the text before its '=' (all of it without one), and what
  // follows the '=' when there is one.
  std::string_view name;
  std::optional<std::string_view> attachedValue;
};

class OptionParser {
 public:
  // Reads args from `first` on.
  explicit OptionParser(std::span<const std::string_view> args, std::size_t first = 0)
      : args_(args), next_(first) {}

  // The next argument, or nothing after the last. "-" alone is an operand.
  std::optional<Argument> next();

  // The value of an option that takes one: what follows its '=', or else the
  // argument after it, which is then used up. Nothing when the option stands
  // last without '=' (see needsValue).
  std::optional<std::string_view> valueOf(const Argument& option);

  // "--name needs a value".
  static std::string needsValue(const Argument& option) { return std::string(option.name) + " needs a value"; }

 private:
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
};

}  // namespace vornal::cli
