#pragma once
// Test helpers of the CoD2 host: a host of 8 slots, a game state that
// records what the host asks of it, clients placed straight into slots, and
// the reliable commands a slot holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/cvars.h"
#include "engine/records.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/rules.h"
#include "hosts/cod2/rules_testing.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod2 {

// The level side of tests that need a host with no level: the start warns
// "cod2: this test's level side starts no level" and runs what needs no
// level (the file set, the gametype, the server id and snapshot bit, the
// pure lists, configstrings 0 and 1 and their sent copy), so a levelless
// host still advertises its iwds and checks clients' archives; the iwd
// cvars are the host's; the other operations do nothing.
class PlaceholderLevelCod2 : public Cod2LevelSide {
  public:
    void cod2_exec_default_cfg(Cod2Host&, fs::FileSet&, const fs::AssetSource&) override {}
    Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) override {
        log::warn("brov_server", "cod2: this test's level side starts no level");
        host.files = std::move(files);
        if (const Cvar* gametype = cvar_find(host.cvars, "g_gametype"); gametype && !gametype->value.empty()) {
            host.gametype = gametype->value;
        }
        host.engine.server_id = next_level_server_id(host.engine.server_id);
        host.snap_flag_server_bit ^= 0x04;
        if (host.files) host.pure = cod2_build_pure_lists(*host.files, host.checksum_feed);
        cod2_sync_cvar_mirror(host);
        hosts::cod2::cod2_update_iwd_cvars(host);
        host.sent_configstrings = host.configstrings.table;
        return ok();
    }
    void cod2_update_iwd_cvars(Cod2Host& host) override { hosts::cod2::cod2_update_iwd_cvars(host); }
    void add_bots_at_start_cod2(Cod2Host&, std::uint32_t, bool) override {}
};

}  // namespace brov::hosts::cod2

namespace brov::hosts::cod2::testing {

// A host on `server` whose level side starts no level.
inline std::unique_ptr<Cod2LevelSide> no_level() { return std::make_unique<PlaceholderLevelCod2>(); }

inline engine::ServerHost new_server(std::uint64_t max_clients = 8) {
    engine::StartSettings settings{"mp_test", "brov", "dm", max_clients, 0, true, 7};
    return engine::build_server<GameKind::Cod2>(settings, 7);
}

// A game state that writes each call into `calls` and answers from its
// fields.
class RecordingRules : public RulesTesting {
  public:
    std::vector<std::string> calls;
    std::uint32_t frame_counter_after = 5;
    std::vector<QueuedTestClient> test_clients_to_queue;
    std::optional<std::int32_t> player_pm_type;
    ServerCommandQueue say_reply;
    GameCommandReply game_reply;

    void cod2_run_frame(std::int32_t server_time) override {
        calls.push_back(fmt::format("frame {} counter {:#x}", server_time, frame_counter));
        frame_counter = frame_counter_after;
    }
    void cod2_run_test_clients() override {
        calls.push_back("test clients");
        queued_test_clients = test_clients_to_queue;
    }
    void set_client_name(std::size_t slot, std::string_view name) override {
        calls.push_back(fmt::format("name {} {}", slot, name));
    }
    void cod2_init_client_record(std::size_t slot, const ViewPoint& at) override {
        calls.push_back(fmt::format("init {} {} {}", slot, at.origin[0], at.angles[1]));
    }
    void cod2_client_disconnect(std::size_t slot) override { calls.push_back(fmt::format("disconnect {}", slot)); }
    void cod2_kill_client(std::size_t slot) override { calls.push_back(fmt::format("kill {}", slot)); }
    std::optional<std::int32_t> pm_type(std::size_t) const override { return player_pm_type; }
    ServerCommandQueue say(std::size_t slot, bool team_only, std::string_view message) override {
        calls.push_back(fmt::format("say {} {} {}", slot, team_only ? "team" : "all", message));
        return say_reply;
    }
    std::string scoreboard(std::size_t slot) override { return fmt::format("b {}", slot); }
    ServerCommandQueue callvote(std::size_t slot, std::span<const std::string> words, std::int32_t time) override {
        calls.push_back(fmt::format("callvote {} {} {}", slot, words.size(), time));
        return {};
    }
    void client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) override {
        calls.push_back(fmt::format("mr {} {} {} {}", slot, answer.menu_index.value_or(-1), answer.menu_name,
                                    answer.response));
    }
    GameCommandReply cod2_client_game_command(std::size_t slot, std::span<const std::string> words) override {
        calls.push_back(fmt::format("game {} {}", slot, words.empty() ? "" : words[0]));
        return game_reply;
    }
};

// Installs a recording game state and returns it.
inline RecordingRules& install_recorder(Cod2Host& host) {
    auto rules = std::make_unique<RecordingRules>();
    RecordingRules& recorder = *rules;
    host.game_state = std::move(rules);
    return recorder;
}

// An address off the LAN, 80.1.1.`last`, as a client on the internet has.
inline platform::SocketAddress public_ip(std::uint8_t last, std::uint16_t port = 28960) {
    return platform::SocketAddress::v4(0x50010100u | last, port);
}

// Puts a client with `name` into `slot` as the connect would, in `state`;
// the default address is off the LAN.
inline void place_client(Cod2Host& host, std::size_t slot, engine::ConnState state, std::string_view name = "Bob",
                         platform::SocketAddress address = platform::SocketAddress::v4(0x50010101, 28960),
                         std::uint16_t qport = 1234, std::string extra_userinfo = {}) {
    cod2_new_client_record(host, slot, address, qport, 77,
                           fmt::format("\\name\\{}\\protocol\\118{}", name, extra_userinfo));
    host.engine.clients[slot].state = state;
}

// The reliable commands queued for `slot` and not acknowledged, oldest first.
inline std::vector<std::string> ring_of(const Cod2Host& host, std::size_t slot) {
    const engine::ReliableCommandRing& ring = host.table.slots[slot].ring;
    std::vector<std::string> out;
    for (std::int32_t k = ring.acknowledge + 1; k <= ring.sequence; ++k) out.push_back(ring.text(k));
    return out;
}

}  // namespace brov::hosts::cod2::testing
