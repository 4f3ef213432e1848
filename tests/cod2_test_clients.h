#pragma once
// The protocol test client's steps that the CoD2 process tests share.

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/net/snapshot_testing.h"
#include "cod2/trajectory.h"
#include "fs/pak_checksum.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"

namespace brov::test {

// The gametype callbacks of a process test whose connecting clients the
// gametype spawns at once (its `spawnPlayer`); every other callback is empty.
inline constexpr std::string_view COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self maps\mp\gametypes\dm::spawnPlayer();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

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
// when any step fails. `extra_userinfo` is appended to its userinfo.
inline std::optional<tools::Cod2TestClient> join_cod2_client(ServerProcess& server,
                                                             const std::filesystem::path& install,
                                                             std::uint16_t port, std::string name,
                                                             std::uint16_t qport, std::size_t slot,
                                                             std::string extra_userinfo = {}) {
    using namespace std::chrono_literals;
    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = std::move(name);
    options.qport = qport;
    options.extra_userinfo = std::move(extra_userinfo);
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

// Sends `cmd` stamped with the newest snapshot's time and takes the next
// message; the snapshot of that message, if it has one.
inline std::optional<tools::Cod2Snapshot> cod2_step(tools::Cod2TestClient& client, cod2::Cod2UserCmd& cmd,
                                                    std::vector<std::string>* commands = nullptr) {
    const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
    cmd.server_time = std::max(cmd.server_time + 1, newest);
    client.send_usercmds(std::span(&cmd, 1));
    std::optional<tools::Cod2MessageContents> m = client.receive(std::chrono::milliseconds(50));
    if (!m) return std::nullopt;
    if (commands)
        for (const auto& [sequence, text] : m->commands) commands->push_back(text);
    return m->snapshot;
}

// Steps until `done` holds for a snapshot, for at most `limit`.
template <typename Done>
inline std::optional<tools::Cod2Snapshot> cod2_step_until(
    tools::Cod2TestClient& client, cod2::Cod2UserCmd& cmd, Done done,
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (std::optional<tools::Cod2Snapshot> s = cod2_step(client, cmd); s && done(*s)) return s;
    }
    return std::nullopt;
}

}  // namespace brov::test
