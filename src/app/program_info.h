#pragma once

#include <string>
#include <string_view>

#include "version.h"

// Names and version of the program, shown in the window caption, in message
// boxes and on the Info dialog.
namespace vornal::app {

inline constexpr std::string_view kProgramTitle = "VORNAL-1 Telemetry Decoder";
// The short tag of the ground-station team, in the caption and on the Info dialog.
inline constexpr std::string_view kProgramTag = "VN1-GS";
inline constexpr std::string_view kVersion = vornal::kVersion;
inline constexpr std::string_view kVersionDate = vornal::kVersionDate;

// "VORNAL-1 Telemetry Decoder (VN1-GS)"
inline std::string windowCaption() {
  return std::string(kProgramTitle) + " (" + std::string(kProgramTag) + ")";
}

// "Version 0.2    (11 Jan 2019)": four blanks before the date.
inline std::string versionLine() {
  return "Version " + std::string(kVersion) + "    (" + std::string(kVersionDate) + ")";
}

}  // namespace vornal::app
