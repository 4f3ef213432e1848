#pragma once
// Operations on the engine's server record that the CoD2 and CoD4 hosts and
// set-ups share.

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/records.h"

namespace brov::hosts {

// Configstring 0, or none while it is empty (no level has written it).
std::optional<std::string_view> configstring_serverinfo(const engine::ServerHost& host);

// Replaces the host's bans and ban file path with those of `path`, read (and
// rewritten once) by `engine::load_ban_file`. A file that cannot be read is
// no error: it leaves no bans, and bans added later are written to it.
void install_ban_list(engine::ServerHost& host, const std::filesystem::path& path);

}  // namespace brov::hosts
