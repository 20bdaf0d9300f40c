#pragma once
// Where the programs' logs live: one rule for the host, which writes them, the worker,
// whose error text names the compression log, and the conversion script, which is told.

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kConversionLogName = "Quillon.log";
inline constexpr std::string_view kCompressionLogName = "Vantrel Compression.log";
// The variable through which the host tells the conversion script its log file.
inline constexpr const char* kConversionLogVariable = "QUILLON_LOG";

// <stateHome>/quillon, or <home>/.local/state/quillon when stateHome is unset, empty or
// relative: the base-directory rules ignore a relative XDG_STATE_HOME.
std::filesystem::path LogFolderFor(const char* stateHome, const std::string& home);

// The same from $XDG_STATE_HOME and the home folder.
std::filesystem::path LogFolder();

// Creates the folder and each missing folder above it with mode 0700, leaving existing
// ones as they are. True when the folder exists afterwards.
bool MakeLogFolder(const std::filesystem::path& folder);

// The path as a person writes it: "~/..." when it lies inside the home folder, else as it is.
std::string PathWithTilde(const std::filesystem::path& path, std::string_view home);

}  // namespace quillon
