// The argument grammar both commands share, as each command sees it: what it
// is handed, in order, and which values it gets.
#include "cli/option_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornal::cli {
namespace {

// Every argument as "operand X", "option NAME=VALUE" (the value as valueOf
// gives it) or "option NAME needs a value"; options in `flags` take no value.
std::vector<std::string> walk(const std::vector<std::string_view>& args, std::size_t first = 0) {
  const std::vector<std::string_view> flags = {"--quiet", "-h"};
  std::vector<std::string> seen;
  OptionParser parser(args, first);
  while (const std::optional<Argument> next = parser.next()) {
    if (next->operand) {
      seen.push_back("operand " + std::string(next->text));
    } else if (std::find(flags.begin(), flags.end(), next->text) != flags.end()) {
      seen.push_back("flag " + std::string(next->text));
    } else if (const std::optional<std::string_view> value = parser.valueOf(*next)) {
      seen.push_back("option " + std::string(next->name) + "=" + std::string(*value));
    } else {
      seen.push_back("option " + OptionParser::needsValue(*next));
    }
  }
  return seen;
}

TEST(OptionParser, SplitsOptionsFlagsAndOperandsAsBothCommandsExpect) {
  struct Case {
    const char* what;
    std::vector<std::string_view> args;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"value after '=' or as the next argument", {"--out=d", "--log", "x.log", "a.kss"},
       {"option --out=d", "option --log=x.log", "operand a.kss"}},
      {"only the first '=' splits; an empty value is a value", {"--name=a=b", "--log="},
       {"option --name=a=b", "option --log="}},
      {"the next argument is the value even when it looks like an option", {"--log", "--quiet"},
       {"option --log=--quiet"}},
      {"last without a value", {"a.kss", "--output-dir"}, {"operand a.kss", "option --output-dir needs a value"}},
      {"'-' alone and plain words are operands", {"-", "b.kss", "-h"}, {"operand -", "operand b.kss", "flag -h"}},
      {"'--' ends the options and is not itself an argument", {"--quiet", "--", "--log", "-h"},
       {"flag --quiet", "operand --log", "operand -h"}},
      {"a flag given a value is an option by that name", {"--quiet=yes"}, {"option --quiet=yes"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.args), c.seen) << c.what;
}

TEST(OptionParser, StartsWhereTheCommandSaysAndIgnoresWhatComesBefore) {
  EXPECT_EQ(walk({"export", "--out", "d"}, 1), std::vector<std::string>{"option --out=d"});
  EXPECT_EQ(walk({"info"}, 1), std::vector<std::string>{});
}

}  // namespace
}  // namespace vornal::cli
