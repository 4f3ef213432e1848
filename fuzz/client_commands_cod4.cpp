// Arbitrary numbered reliable commands from a connected CoD4 client on the
// demo level: the command numbering, flood protection, the commands the
// connection answers (the pure check, the download family, userinfo,
// disconnect, the mutes) and the game's (chat, "score", the votes, "kill",
// the menu answers, "setviewpos") with the level's script behind them. The
// level is loaded once per process (again after a day of its clock) and
// served on between inputs, like a server that takes one client's commands
// after another; client 0 connects again whenever an input left it gone.
// Whatever comes, the last command number only grows by one per command, a
// false answer leaves the client dropped, and the client's reliable ring
// never holds more than it can.
//
// Input: byte 0 picks the set-up (bit 0 "sv_cheats" 1, bit 1 flood
// protection on, bit 2 client 0 connects afresh); then records of a step
// byte (low 2 bits: the number is the last one run plus these, minus 1;
// bit 2: the command is of another level; bit 3: the text follows "mr" and
// the running server id; the rest: level frames of 50 ms to run before it),
// a length byte and that many bytes of text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "cod4/install.h"
#include "engine/cvars.h"
#include "engine/records.h"
// The feature weights of the default ("entropic") schedule cost a third of
// this target's time; a five-minute run without them reaches at least the
// coverage of one with them.
#define BROV_FUZZ_MORE_DEFAULTS , "-entropic=0"
#include "fuzz/kept_state.h"
#include "game/cod4/client_record.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/host.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_commands_cod4 {

namespace {

using namespace brov::hosts::cod4;
using brov::engine::ConnState;

constexpr std::string_view USERINFO = "\\name\\^1Bob\\rate\\25000\\snaps\\20\\cl_voice\\1";
// Level frames one input may ask for.
constexpr int FRAMES_PER_INPUT = 16;

void frame(Cod4Host& host) {
    host.server_time += 50;
    host.run_game_frame();
}

// Puts a client into `slot` from 203.0.113.{slot + 1} and lets it into the
// world, as its first move would; the frame after spawns its player.
void connect_playing(Cod4Host& host, std::size_t slot) {
    if (host.engine.clients[slot].in_use) {
        if (host.game_side) host.game_side->release_client(host, slot);
        free_connection_cod4(host, slot);
    }
    const auto address = brov::platform::SocketAddress::v4((203u << 24) | (113u << 8) | (slot + 1), 28960);
    new_connection_record_cod4(host, slot, address, static_cast<std::uint16_t>(1000 + slot), 77, USERINFO, USERINFO);
    host.engine.clients[slot].state = ConnState::Active;
    brov::game::cod4::reset_client_for_spawn_cod4(*host.running_level, static_cast<std::uint32_t>(slot));
    frame(host);
}

struct ServedLevel {
    brov::testing::TempDir dir;
    std::optional<Cod4Host> host;
};

// The server time past which the level is loaded again, so that a long
// campaign never runs the clock towards its range: a day.
constexpr std::int32_t SERVER_TIME_LIMIT = 24 * 3600 * 1000;

// The demo level with two playing clients, loaded the first time and again
// once the clock passes `SERVER_TIME_LIMIT`; null when the install could not
// be written or the level did not load.
Cod4Host* served_level() {
    static std::unique_ptr<ServedLevel> served;
    if (served && served->host->server_time > SERVER_TIME_LIMIT) served.reset();
    if (served) return &*served->host;
    served = []() -> std::unique_ptr<ServedLevel> {
        brov::log::init("off", "never");
        auto made = std::make_unique<ServedLevel>();
        if (!brov::tools::make_cod4_demo_install(made->dir.path())) return nullptr;
        const std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(made->dir.path());
        if (!install) return nullptr;
        brov::engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
        made->host.emplace(brov::engine::build_server<brov::GameKind::Cod4>(settings, 7), *install,
                           std::make_unique<Cod4CycleLevel>());
        Cod4Host& host = *made->host;
        if (!host.level->level_load_cod4(host) || !host.running_level) return nullptr;
        connect_playing(host, 0);
        connect_playing(host, 1);
        return made;
    }();
    return served ? &*served->host : nullptr;
}

bool connected(const Cod4Host& host, std::size_t slot) {
    const brov::engine::ClientConn& conn = host.engine.clients[slot];
    return conn.in_use && conn.state != ConnState::Dropped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cod4Host* served = served_level();
    if (!served || size == 0) return 0;
    Cod4Host& host = *served;
    const std::uint8_t mode = data[0];
    brov::CvarStore& cvars = host.cvars_in_use();
    brov::engine::set_cvar(cvars, "sv_cheats", (mode & 1) != 0 ? "1" : "0");
    brov::engine::set_cvar(cvars, "sv_floodprotect", (mode & 2) != 0 ? "4" : "0");
    if ((mode & 4) != 0 || !connected(host, 0)) connect_playing(host, 0);
    if (!connected(host, 1)) connect_playing(host, 1);

    int frames = 0;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t step = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        std::string text(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        for (int n = step >> 4; n > 0 && frames < FRAMES_PER_INPUT; --n, ++frames) frame(host);
        if ((step & 8) != 0) text = "mr " + std::to_string(host.engine.server_id) + " " + text;

        const std::int32_t last = host.slots[0].last_client_command;
        const std::int32_t number = last + (step & 3) - 1;
        const bool going_on = execute_client_command_cod4(host, 0, number, text, (step & 4) != 0);
        if (!going_on) {
            if (connected(host, 0)) __builtin_trap();
            break;
        }
        if (host.slots[0].last_client_command != std::max(number, last)) __builtin_trap();
        // The frame's send writes every queued command into the clients'
        // messages, and the clients take in everything they were sent.
        for (std::size_t slot = 0; slot < 2; ++slot) {
            brov::engine::ReliableCommandRing& ring = host.table.slots[slot].ring;
            if (connected(host, slot) && ring.sequence - ring.acknowledge > ring.size()) __builtin_trap();
            ring.last_sent = ring.sequence;
            ring.acknowledge = ring.sequence;
        }
    }
    return 0;
}

}  // namespace brov_fuzz_client_commands_cod4
