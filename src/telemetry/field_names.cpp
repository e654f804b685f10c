#include "telemetry/field_names.h"

#include <algorithm>

#include "telemetry/beacon_definitions.h"

namespace vornal::telemetry {

namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string fieldName(std::string_view caption) {
  std::string name;
  name.reserve(caption.size() + 2);
  bool gap = false;
  for (const char c : caption) {
    if (!isAlnum(c)) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += lower(c);
  }
  if (name.empty()) return "field";
  if (name.front() >= '0' && name.front() <= '9') name.insert(0, "f_");
  return name;
}

std::vector<std::string> uniqueFieldNames(const std::vector<std::string_view>& captions,
                                          std::span<const std::string_view> reserved) {
  std::vector<std::string> names;
  names.reserve(captions.size());
  // A beacon has a few dozen fields: a look through the names so far costs
  // less than a set of copies of them.
  const auto used = [&](std::string_view name) {
    return std::find(reserved.begin(), reserved.end(), name) != reserved.end() ||
           std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string_view caption : captions) {
    std::string name = fieldName(caption);
    // Made again for a repeated name only: most are not, and need no copy.
    for (int suffix = 2; used(name); ++suffix) name = fieldName(caption) + "_" + std::to_string(suffix);
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> fieldNames(BeaconType type, std::span<const std::string_view> reserved) {
  std::vector<std::string_view> captions;
  if (const BeaconDefinition* beacon = beaconDefinition(type)) {
    for (const FieldDefinition& field : beacon->fields) captions.push_back(field.caption);
  }
  return uniqueFieldNames(captions, reserved);
}

}  // namespace vornal::telemetry
