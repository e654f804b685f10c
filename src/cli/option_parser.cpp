/*
 * Walks the argument span with one cursor that next and valueOf share. An argument that valueOf
 * takes as a value is therefore never returned again by next as an operand.
 */
#include "cli/option_parser.h"

namespace vornal::cli {

std::optional<Argument> OptionParser::next() {
  while (next_ < args_.size()) {
    const std::string_view arg = args_[next_++];
    // An empty argument, "-" alone, anything without a leading dash, or anything after "--" is an
    // operand.
    if (optionsEnded_ || arg.size() < 2 || arg.front() != '-') return Argument{arg, true, {}, std::nullopt};
    if (arg == "--") {
      optionsEnded_ = true;
      continue;
    }
    Argument option{arg, false, arg, std::nullopt};
    // "--record=17" gives name "--record" and value "17"; "--record=" gives an empty value rather
    // than none.
    if (const auto equals = arg.find('='); equals != arg.npos) {
      option.name = arg.substr(0, equals);
      option.attachedValue = arg.substr(equals + 1);
    }
    return option;
  }
  return std::nullopt;
}

std::optional<std::string_view> OptionParser::valueOf(const Argument& option) {
  if (option.attachedValue) return option.attachedValue;
  if (next_ == args_.size()) return std::nullopt;
  return args_[next_++];
}

}  // namespace vornal::cli
