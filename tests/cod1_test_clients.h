#pragma once
// The protocol test client's steps that the CoD1 process tests share: a
// client for a server port, and entering the world from a primed client.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::test {

// The demo level "mp_demo" of the install in `t` on 127.0.0.1:`port` with
// the pure check off, then `extra`, with none of the server's own
// environment variables set.
inline ProcessOptions demo_options(const TempDir& t, std::uint16_t port, std::vector<std::string> extra = {}) {
    ProcessOptions o;
    o.args = {"mp_demo", "--game-dir", t.path().string(), "--port", std::to_string(port), "--set", "net_ip=127.0.0.1",
              "--set", "sv_pure=0"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

// A player-state field of a snapshot by its field name in `set`; a name the
// set lacks fails the test and reads 0.
inline std::uint32_t ps_word(const tools::Cod1Snapshot& snap, const net::Cod1NetfieldSet& set, std::string_view name) {
    const std::optional<std::size_t> row = net::find_row(set.player, name);
    EXPECT_TRUE(row) << name;
    return row && *row < snap.frame.ps.fields.size() ? snap.frame.ps.fields[*row] : 0;
}

// The same in the field set of `protocol`.
inline std::uint32_t ps_word(const tools::Cod1Snapshot& snap, std::string_view name, std::int32_t protocol = 1) {
    return ps_word(snap, *net::cod1_netfield_set(static_cast<std::uint32_t>(protocol)), name);
}

inline float ps_float(const tools::Cod1Snapshot& snap, const net::Cod1NetfieldSet& set, std::string_view name) {
    return std::bit_cast<float>(ps_word(snap, set, name));
}

inline float ps_float(const tools::Cod1Snapshot& snap, std::string_view name, std::int32_t protocol = 1) {
    return std::bit_cast<float>(ps_word(snap, name, protocol));
}

inline std::optional<tools::Cod1TestClient> client_for(std::uint16_t port, std::int32_t protocol, std::string name,
                                                       std::uint16_t qport = 4321, std::string extra_userinfo = {}) {
    tools::Cod1ClientOptions options;
    options.port = port;
    options.protocol = protocol;
    options.name = std::move(name);
    options.qport = qport;
    options.extra_userinfo = std::move(extra_userinfo);
    Result<tools::Cod1TestClient> client = tools::Cod1TestClient::create(options);
    if (!client) {
        ADD_FAILURE() << client.error().message();
        return std::nullopt;
    }
    return std::move(client).value();
}

// Whether some configstring of the gamestate is `text`.
inline bool holds_text(const tools::Cod1Gamestate& state, std::string_view text) {
    for (const auto& [index, value] : state.configstrings) {
        if (value == text) return true;
    }
    return false;
}

// Sends its last usercmd until the server answers with a snapshot: a primed
// client enters the world with it.
inline bool enter_world(tools::Cod1TestClient& client) {
    using namespace std::chrono_literals;
    for (int tries = 0; tries < 50; ++tries) {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        if (client.last_snapshot()) cmd.server_time = client.last_snapshot()->frame.server_time;
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        std::optional<tools::Cod1MessageContents> m = client.receive(100ms);
        if (m && m->snapshot) return true;
    }
    return false;
}

// One usercmd answering `snap`: its time plus the real time since it
// arrived, `forward`, facing `yaw_units` and holding `buttons`.
// `weapon`, when given, is the weapon the usercmd selects (a client sends
// the one it holds; 0 puts the weapon away); else the last usercmd's.
inline void answer_snapshot(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, std::int8_t forward,
                            std::int32_t yaw_units = 0, std::uint8_t buttons = 0,
                            std::optional<std::uint8_t> weapon = std::nullopt) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.forward_move = forward;
    cmd.angles = {0, yaw_units, 0};
    cmd.buttons = buttons;
    if (weapon) cmd.weapon = *weapon;
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// Connected and holding the gamestate, not yet in the world; a failure is
// reported with `server_output`, what the server printed so far.
template <typename Output>
std::optional<tools::Cod1TestClient> primed_client(std::uint16_t port, std::string name, std::uint16_t qport,
                                                   Output server_output) {
    std::optional<tools::Cod1TestClient> client = client_for(port, 1, std::move(name), qport);
    if (!client) return std::nullopt;
    const std::optional<std::string> reply = client->connect();
    if (!reply || !reply->starts_with("connectResponse") || !client->wait_for_gamestate()) {
        ADD_FAILURE() << (reply ? *reply : std::string("no reply")) << server_output();
        return std::nullopt;
    }
    return client;
}

// Reads messages, acknowledging while none comes, until a command the client
// received satisfies `want` or `limit` passes.
template <typename Want>
bool receive_command_until(tools::Cod1TestClient& client, Want want,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    using namespace std::chrono_literals;
    const auto held = [&] {
        const std::vector<std::string>& all = client.received_commands();
        return std::any_of(all.begin(), all.end(), want);
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!held() && std::chrono::steady_clock::now() < deadline) {
        if (!client.receive(200ms)) client.send_acknowledge();
    }
    return held();
}

// The console's answer to `command` over rcon with `password`, from a client
// of its own, without the reply's leading "print\n"; none when no reply
// came.
inline std::optional<std::string> rcon_reply(std::uint16_t port, std::string_view password, std::string_view command) {
    using namespace std::chrono_literals;
    std::optional<tools::Cod1TestClient> admin = client_for(port, 1, "admin", 9999);
    if (!admin) return std::nullopt;
    std::optional<std::string> reply = admin->query("rcon " + std::string(password) + " " + std::string(command), 10s);
    if (reply && reply->starts_with("print\n")) reply->erase(0, 6);
    return reply;
}

// The weapon the server's last switch command ("a {weapon}") selected, which
// a client puts in its usercmds; 0 before any.
inline std::uint8_t selected_weapon(const tools::Cod1TestClient& client) {
    std::uint8_t weapon = 0;
    for (const std::string& command : client.received_commands()) {
        if (command.starts_with("a ")) weapon = static_cast<std::uint8_t>(std::stoi(command.substr(2)));
    }
    return weapon;
}

// One usercmd answering the snapshot, its time the snapshot's plus the real
// time since it arrived, looking along +x (`pitch_units` down, a 16-bit
// angle) with `buttons` held and the selected weapon.
inline void answer_armed(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, std::uint8_t buttons,
                         std::int32_t pitch_units = 0) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.buttons = buttons;
    cmd.weapon = selected_weapon(client);
    cmd.angles = {pitch_units, 0, 0};
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// One usercmd from a client in the world: answering its next snapshot
// (holding `buttons`, aiming at `pitch_units`) when one comes within 200
// ms, else its last usercmd again, which enters a primed client into the
// world.
inline void step_armed(tools::Cod1TestClient& client, std::uint8_t buttons = 0, std::int32_t pitch_units = 0) {
    using namespace std::chrono_literals;
    if (std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(200ms)) {
        answer_armed(client, *snap, buttons, pitch_units);
    } else {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
}

// Steps `a` (and `b` when given) until the server prints `text`, for at
// most 200 steps.
inline bool step_until_printed(ServerProcess& server, tools::Cod1TestClient& a, tools::Cod1TestClient* b,
                               const std::string& text) {
    using namespace std::chrono_literals;
    for (int k = 0; k < 200; ++k) {
        step_armed(a);
        if (b != nullptr) step_armed(*b);
        if (server.wait_for(text, 1ms)) return true;
    }
    return false;
}

}  // namespace brov::test
