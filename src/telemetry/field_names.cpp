#include "telemetry/field_names.h"

#include <set>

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
  std::set<std::string, std::less<>> used(reserved.begin(), reserved.end());
  for (const std::string_view caption : captions) {
    const std::string base = fieldName(caption);
    std::string name = base;
    for (int suffix = 2; used.contains(name); ++suffix) name = base + "_" + std::to_string(suffix);
    used.insert(name);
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
