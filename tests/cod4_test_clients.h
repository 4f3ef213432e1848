#pragma once
// The protocol test client's steps that the CoD4 process tests share.

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/net/usercmd.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"

namespace brov::test {

// The CoD4 demo server of a process test: the dm gametype on mp_demo.
inline ProcessOptions cod4_demo_server_options(const TempDir& install, std::uint16_t port,
                                               std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--game", "cod4", "--gametype", "dm"};
    args.insert(args.end(), extra.begin(), extra.end());
    return demo_server_options(install, port, std::move(args));
}

inline std::string cod4_level_line(std::uint16_t port) {
    return fmt::format("brov-server: CoD4 1.7 mp_demo on udp/{}\n", port);
}

// A player-state field of a snapshot by its field name; an unknown name is
// an internal error.
inline std::uint32_t ps_word(const tools::Cod4Snapshot& s, std::string_view name) {
    return tools::ps_word_cod4(s.frame.player.ps, name);
}

inline float ps_float(const tools::Cod4Snapshot& s, std::string_view name) {
    return tools::ps_float_cod4(s.frame.player.ps, name);
}

// A view angle in degrees as a usercmd's 16-bit angle.
inline std::uint16_t angle_short(float degrees) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(degrees * 65536.0f / 360.0f) & 0xFFFF);
}

// The weapon the player holds by the first bit of its weapon mask; 0 for
// none.
inline std::uint32_t held_weapon(const tools::Cod4Snapshot& s) {
    for (std::uint32_t word = 0; word < 4; ++word) {
        const std::uint32_t bits = ps_word(s, fmt::format("weapons[{}]", word));
        if (bits != 0) return 32 * word + static_cast<std::uint32_t>(std::countr_zero(bits));
    }
    return 0;
}

// The rounds in all the player's clips.
inline std::uint32_t clip_rounds(const tools::Cod4Snapshot& s) {
    const auto& clips = s.frame.player.ps_array_b;
    return std::accumulate(clips.begin(), clips.end(), 0u);
}

// A client for `port` through challenge (naming `guid` when given),
// connect, the stats and the gamestate, whose "cp" proof the server accepted
// for `slot`; none when any step fails.
inline std::optional<tools::Cod4TestClient> join_cod4_client(ServerProcess& server, std::uint16_t port,
                                                             std::string name, std::size_t slot,
                                                             std::uint16_t qport = 0, std::string guid = {}) {
    using namespace std::chrono_literals;
    tools::Cod4ClientOptions options;
    options.port = port;
    options.name = std::move(name);
    options.qport = qport;
    options.guid = std::move(guid);
    Result<tools::Cod4TestClient> made = tools::Cod4TestClient::create(options);
    if (!made) return std::nullopt;
    tools::Cod4TestClient client = std::move(*made);
    if (!client.get_challenge()) return std::nullopt;
    const std::optional<std::string> reply = client.connect();
    if (!reply || !reply->starts_with("connectResponse") || !client.wait_for_gamestate(20s)) return std::nullopt;
    if (!client.send_pure_proof()) return std::nullopt;
    if (!server.wait_for(fmt::format("cod4: client {} cp ok", slot), 10s)) return std::nullopt;
    return client;
}

// Sends `cmd` stamped with the newest snapshot's time (and later than the
// last sent) and takes the next message; the snapshot of that message, if
// it has one. The message's reliable commands go to `commands`.
inline std::optional<tools::Cod4Snapshot> cod4_step(tools::Cod4TestClient& client, cod4::Cod4UserCmd& cmd,
                                                    std::vector<std::string>* commands = nullptr) {
    const auto newest =
        client.last_snapshot() ? static_cast<std::int32_t>(client.last_snapshot()->frame.server_time) : 0;
    cmd.server_time = std::max(cmd.server_time + 1, newest);
    client.send_usercmds(std::span(&cmd, 1));
    std::optional<tools::Cod4MessageContents> m = client.receive(std::chrono::milliseconds(50));
    if (!m) return std::nullopt;
    if (commands)
        for (const auto& [sequence, text] : m->commands) commands->push_back(text);
    return m->snapshot;
}

// Steps until `done` holds for a snapshot, for at most `limit`.
template <typename Done>
inline std::optional<tools::Cod4Snapshot> cod4_step_until(tools::Cod4TestClient& client, cod4::Cod4UserCmd& cmd,
                                                          Done done,
                                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(client, cmd); s && done(*s)) return s;
    }
    return std::nullopt;
}

}  // namespace brov::test
