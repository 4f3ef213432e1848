#pragma once
// Test helpers for the CoD1 slots and out-of-band words: records of each
// protocol, clients placed in slots, a recording game side, and the text of
// queued replies.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/net/connect_packet_testing.h"
#include "engine/masters_testing.h"
#include "engine/stock_cvars.h"
#include "game/host/level_state.h"
#include "game/host_types/game_host_fwd.h"
#include "game/rules_profile.h"
#include "hosts/cod1/game_rules_testing.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1::testing {

inline const brov::cod1::Cod1Protocol& protocol_record(std::int32_t protocol) {
    return *brov::cod1::cs_layout_for_protocol(static_cast<std::uint32_t>(protocol));
}

// A record of `slots` slots speaking `protocol`, hostname option "brov",
// map "mp_test", gametype "dm", the protocol's stock cvars, no level.
inline ServerStateCod1 server_cod1(std::uint64_t slots = 8, std::int32_t protocol = 1) {
    StartSettingsCod1 settings{.map_name = "mp_test", .gametype = "dm", .host_name = "brov", .max_clients = slots};
    ServerStateCod1 server = build_server_cod1(settings, platform::Instant{}, 7);
    server.protocol.profile = &protocol_record(protocol);
    server.protocol.number = protocol;
    server.protocol.patch = std::string(server.protocol.profile->patch);
    server.cvars = engine::seed_retail_cvars_cod1(protocol);
    server.engine.resolver = engine::testing::no_name_resolver();
    return server;
}

inline platform::Instant at_ms(std::int64_t ms) { return platform::Instant{} + std::chrono::milliseconds(ms); }

inline platform::SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                  std::uint16_t port = 28960) {
    return platform::SocketAddress::v4((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d,
                                       port);
}

// A public address, never on the test host's network.
inline const platform::SocketAddress PUBLIC_CLIENT = v4(203, 0, 113, 7);

// A client named `name` in slot `index`, in `state`.
inline ClientSlotCod1& place_client(ServerStateCod1& server, std::size_t index,
                                    const platform::SocketAddress& address = PUBLIC_CLIENT,
                                    std::string_view name = "player", engine::ConnState state = CS_ACTIVE,
                                    std::uint16_t qport = 1000) {
    engine::ClientConn& conn = client_conn_cod1(server, index);
    ClientSlotCod1 slot = init_client_slot_cod1(conn, client_net_cod1(server, index), address, qport, 77,
                                                "\\name\\" + std::string(name), platform::Instant{});
    conn.state = state;
    conn.last_packet_time = server.server_time;
    server.slot_keys.stale = true;
    return server.slots.at(index).emplace(std::move(slot));
}

// Gives the record a loaded level of `protocol` over its configstrings:
// a level state and an empty VM, no scripts.
inline game::level::LevelState& install_level(ServerStateCod1& server, std::int32_t protocol) {
    server.level.emplace(game::script::Level{
        .state = game::level::new_level_state(game::rules_profile_cod1(protocol), server.configstrings.table),
        .vm = gsc::vm::Vm(gsc::vm::Program{}),
        .map_path = {},
        .gametype_path = {},
        .string_budgets = {},
        .map_data = {},
        .compile_cache = {},
        .world = {},
        .files = {},
        .command_files = {},
        .weapon_data = {},
        .start_time = 0,
        .saved_pers = {}});
    return *server.level->state;
}

// The answers of a record without a level: nobody follows anyone, and the
// game has no callbacks, scores, configstrings or bots.
class SlotGameCod1Testing : public SlotGameCod1 {
public:
    void stop_following_slot(ServerStateCod1&, std::size_t) override {}
    void sync_client_views(ServerStateCod1&) override {}
    DisconnectOutputCod1 run_disconnect(ServerStateCod1&, std::size_t) override { return {}; }
    void queue_connect(ServerStateCod1&, std::string_view, std::size_t) override {}
    void queue_begin(ServerStateCod1&, std::size_t) override {}
    std::optional<std::string> score_text(ServerStateCod1&, std::size_t) override { return std::nullopt; }
    bool has_bot_record(const ServerStateCod1&, std::size_t) const override { return false; }
    void set_game_configstring(ServerStateCod1&, std::size_t, std::string_view) override {}
    const std::string* game_configstring(ServerStateCod1&, std::size_t) override { return nullptr; }
    void prepare_final_messages(ServerStateCod1&) override {}
    void send_client_snapshot(ServerStateCod1&, std::size_t) override {}
    void purge_client_records(ServerStateCod1&, std::size_t) override {}
};

// Records what the slots ask of the game and answers from its fields.
class RecordingSlotGame final : public SlotGameCod1Testing {
public:
    std::vector<std::string> calls;
    DisconnectOutputCod1 disconnect;
    std::vector<std::optional<std::string>> scores;
    std::vector<bool> bots;
    std::vector<std::pair<std::size_t, std::string>> game_sets;

    void stop_following_slot(ServerStateCod1&, std::size_t slot) override {
        calls.push_back("stop following " + std::to_string(slot));
    }
    void sync_client_views(ServerStateCod1&) override { calls.push_back("sync views"); }
    DisconnectOutputCod1 run_disconnect(ServerStateCod1&, std::size_t slot) override {
        calls.push_back("disconnect " + std::to_string(slot));
        return disconnect;
    }
    void queue_connect(ServerStateCod1&, std::string_view name, std::size_t slot) override {
        calls.push_back("connect " + std::string(name) + " " + std::to_string(slot));
    }
    std::optional<std::string> score_text(ServerStateCod1&, std::size_t slot) override {
        return slot < scores.size() ? scores[slot] : std::nullopt;
    }
    bool has_bot_record(const ServerStateCod1&, std::size_t slot) const override {
        return slot < bots.size() && bots[slot];
    }
    void set_game_configstring(ServerStateCod1&, std::size_t index, std::string_view text) override {
        game_sets.emplace_back(index, std::string(text));
    }
    void prepare_final_messages(ServerStateCod1&) override { calls.push_back("prepare"); }
    // Marks the slot's commands sent, as a message does.
    void send_client_snapshot(ServerStateCod1& server, std::size_t slot) override {
        calls.push_back("snapshot " + std::to_string(slot));
        if (server.slots.at(slot)) {
            engine::ReliableCommandRing& ring = client_net_cod1(server, slot).ring;
            ring.last_sent = ring.sequence;
        }
    }
    void purge_client_records(ServerStateCod1&, std::size_t slot) override {
        calls.push_back("purge " + std::to_string(slot));
    }
};

inline RecordingSlotGame& install_recording_game(ServerStateCod1& server) {
    auto game = std::make_unique<RecordingSlotGame>();
    RecordingSlotGame& out = *game;
    server.slot_game = std::move(game);
    return out;
}

// The unsent and unacknowledged commands of a client's channel, oldest
// first.
inline std::vector<std::string> queued_commands(const engine::ClientNet& net) {
    std::vector<std::string> out;
    for (std::int64_t k = std::int64_t{net.ring.acknowledge} + 1; k <= net.ring.sequence; ++k) {
        out.push_back(net.ring.text(static_cast<std::int32_t>(k)));
    }
    return out;
}

// Whether `text` is one of the channel's unsent and unacknowledged commands.
inline bool has_command(const engine::ClientNet& net, std::string_view text) {
    const std::vector<std::string> commands = queued_commands(net);
    return std::find(commands.begin(), commands.end(), text) != commands.end();
}

// The text of an out-of-band datagram after its marker.
inline std::string oob_text(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4) return "<short>";
    return std::string(bytes.begin() + 4, bytes.end());
}

inline std::vector<std::string> reply_texts(const ServerStateCod1& server) {
    std::vector<std::string> out;
    for (const engine::OutgoingPacket& p : server.outgoing) out.push_back(oob_text(p.bytes));
    return out;
}

inline std::vector<std::uint8_t> oob_datagram(std::string_view text) { return net::make_oob_packet(text); }

inline std::vector<std::uint8_t> connect_datagram(std::string_view userinfo) {
    std::string quoted = "\"" + std::string(userinfo) + "\"";
    std::vector<std::uint8_t> bytes(quoted.begin(), quoted.end());
    return brov::cod1::testing::connect_datagram(bytes);
}

}  // namespace brov::hosts::cod1::testing
