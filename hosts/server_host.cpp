/*
 * Reads the first configstring and replaces the bans of a server host.
 */
#include "hosts/server_host.h"

#include <utility>

#include "engine/bans.h"

namespace brov::hosts {

std::optional<std::string_view> configstring_serverinfo(const engine::ServerHost& host) {
    if (host.configstrings.table.empty() || host.configstrings.table.front().empty()) return std::nullopt;
    // The view points into the host's table, so it must not outlive that entry.
    return std::string_view(host.configstrings.table.front());
}

void install_ban_list(engine::ServerHost& host, const std::filesystem::path& path) {
    engine::BanList bans;
    bans.path = path;
    engine::load_ban_file(bans);
    host.engine.bans = std::move(bans);
}

}  // namespace brov::hosts
