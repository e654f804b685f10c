#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/beacon_definitions.h"

// Where the exports write and how: file names made from the input path, and a
// write that either replaces the target completely or leaves it as it was.
namespace vornal::exports {

// Receives each status text an export produces ("... has been written", failure
// texts, "no input file"); a display that keeps one line shows the last one.
using StatusCallback = std::function<void(const std::string&)>;

inline constexpr std::string_view kNoInputFile = "no input file";

// The input path cut at the first "." of its file name (the part after the last
// '/'); folder names may hold dots. A file name without a dot is kept whole.
// Leading dots belong to the name, so a hidden file such as "/d/.kss" also counts
// as having no dot and keeps its whole name, while "/d/.pass.kss" gives "/d/.pass".
std::string outputBase(std::string_view inputPath);

// "_obc.csv" ... "_adcs6.csv"; empty for an unknown type.
std::string_view csvSuffix(telemetry::BeaconType type);

// outputBase + csvSuffix; empty for an unknown type.
std::string csvFileName(std::string_view inputPath, telemetry::BeaconType type);

// outputBase + ".tlm".
std::string tlmFileName(std::string_view inputPath);

// "<path> has been written".
std::string writtenMessage(std::string_view path);

// Writes content to a new file in the target's folder, flushes it to disk and
// renames it over path. On success gives nothing. On failure gives
// "<path> could not be written: <reason>"; the earlier file of that name is then
// unchanged and no temporary file is left behind. The folder must be writable:
// a writable file in a read-only folder is not overwritten in place, since that
// could leave it truncated. An existing target keeps its permission bits.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view content);

}  // namespace vornal::exports
