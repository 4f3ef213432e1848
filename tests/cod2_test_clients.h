#pragma once
// The protocol test client's steps that the CoD2 process tests share.

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cod2/net/delta.h"
#include "cod2/net/snapshot_testing.h"
#include "cod2/trajectory.h"
#include "fs/pak_checksum.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"

namespace brov::test {

// A player-state field of a snapshot by its field name; an unknown name is
// an internal error.
inline std::uint32_t ps_word(const tools::Cod2Snapshot& s, std::string_view name) {
    return cod2::netfield_word_cod2(s.frame.ps.fields, name);
}

inline float ps_float(const tools::Cod2Snapshot& s, std::string_view name) {
    return std::bit_cast<float>(ps_word(s, name));
}

// An entity-state field by its field name; an unknown name is an internal
// error.
inline std::uint32_t entity_word(const cod2::testing::EntityWords& e, std::string_view name) {
    return e[cod2::entity_row_cod2(name)];
}

// A client for `port` through challenge, connect and gamestate, whose pure
// list of the install's main archives the server accepted for `slot`; none
// when any step fails.
inline std::optional<tools::Cod2TestClient> join_cod2_client(ServerProcess& server,
                                                             const std::filesystem::path& install,
                                                             std::uint16_t port, std::string name,
                                                             std::uint16_t qport, std::size_t slot) {
    using namespace std::chrono_literals;
    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = std::move(name);
    options.qport = qport;
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    if (!made) return std::nullopt;
    tools::Cod2TestClient client = std::move(*made);
    if (!client.get_challenge() || client.connect() != std::optional<std::string>("connectResponse") ||
        !client.wait_for_gamestate())
        return std::nullopt;
    const std::vector<std::filesystem::path> dirs = {install / "main"};
    client.send_client_command(
        tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), client.state().gamestate->checksum_feed));
    if (!server.wait_for(fmt::format("cod2: client {} cp ok", slot), 5s)) return std::nullopt;
    return client;
}

}  // namespace brov::test
