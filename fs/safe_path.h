#pragma once
// Paths built from outside text (a cvar, a client, a script) and the tests
// that tell a stock archive name from a mod's.
//
// `safe_relative_path` accepts only a plain relative path that cannot leave
// its base directory; every feature that joins outside text to a directory
// goes through it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace brov::fs {

// The components of `text` split at '/' and '\', without empty components
// and without ".".
std::vector<std::string> split_path_components(std::string_view text);

// A relative path of one or more plain components; none when the text holds
// ".." anywhere, starts with '/' or '\', holds a byte below 0x20, ':' or
// 0x7F, or has no component left.
std::optional<std::filesystem::path> safe_relative_path(std::string_view text);

// `base` joined with the safe form of `name`; none when it is refused.
std::optional<std::filesystem::path> join_safe_relative(const std::filesystem::path& base, std::string_view name);

// Whether a requested name is a stock IW archive of CoD2/CoD4 under `base`
// ("main"): "{base}/iw_00" to "{base}/iw_24" exactly, or a localized archive
// "{base}/localized_..." whose rest holds "_iw00" to "_iw24". Case and the
// separator are ignored.
bool is_stock_iw_archive(std::string_view name, std::string_view base);

// The CoD1 counterpart, `find_pak_name`, lives with the CoD1 protocol (cod1/archives.h).

}  // namespace brov::fs
