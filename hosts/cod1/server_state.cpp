/*
 * Builds the CoD1 server record and answers the main loop's calls on it. build_server_cod1 fills
 * the record in a fixed order, since later steps read the settings, cvars and random source set by
 * earlier ones. Afterwards the loop hands in datagrams, which go on to the connectionless and
 * client packet handlers, and calls `frame`, which runs either the empty host or the full server
 * frame. Console lines queued from elsewhere wait in `command_queue` until `command_step` moves
 * them to the console buffer.
 */
#include "hosts/cod1/server_state.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "engine/frame.h"
#include "engine/main_loop.h"
#include "engine/masters.h"
#include "engine/stock_cvars.h"
#include "hosts/cod1/bots/admin.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/level_side.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshots.h"
#include "hosts/cod1/tick_cod1.h"
#include "hosts/frame_steps.h"
#include "math/game_random.h"
#include "net/codec.h"

namespace brov::hosts::cod1 {

// Checked here, where the messages step's working set is complete.
static_assert(engine::LoopServer<ServerStateCod1>);
static_assert(engine::FrameHost<ServerStateCod1>);

namespace {

constexpr std::uint64_t MAX_CLIENTS_COD1 = 64;
constexpr std::uint64_t GAME_GENERATOR_KEY_0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t GAME_GENERATOR_KEY_1 = 0xD1B54A32D192ED03ull;

ServerSettings server_settings(const StartSettingsCod1& settings) {
    return ServerSettings{settings.map_name, settings.host_name, settings.gametype, settings.max_clients};
}

// The wall clock in nanoseconds since the epoch, 0 before it.
std::uint64_t bot_admin_start_seed() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

}  // namespace

// The configstring table starts empty: it takes the length of the spoken
// protocol's layout when the record is built and at each level start.
ServerStateCod1::ServerStateCod1()
    : engine::ServerHost(GameKind::Cod1, 0),
      slot_game(level_slot_game_cod1()),
      level_side(std::make_unique<LevelSideCod1>()) {
    // Until a level start clears this, `frame` takes its empty path and `serverinfo` answers none.
    no_level = true;
    bots.console = std::make_unique<BotsAdminCod1>();
}
// Defaulted here because the header only declares SlotGameCod1 and ClientSlotCod1, and destroying
// or moving their holders needs the full types.
ServerStateCod1::ServerStateCod1(ServerStateCod1&&) = default;
ServerStateCod1& ServerStateCod1::operator=(ServerStateCod1&&) = default;
ServerStateCod1::~ServerStateCod1() = default;

ServerStateCod1::operator game::cod1::ServerViewCod1() {
    // The level and world pointers are borrowed from the record and null when there is none, so a
    // view must not be kept across a level change.
    return game::cod1::ServerViewCod1{game::cod1::PlayerSlotsCod1(slots, engine.clients),
                                      level ? &*level : nullptr,
                                      protocol.number,
                                      server_time,
                                      game_world.level_world.get(),
                                      game_world.fall_damage_min_height,
                                      game_world.fall_damage_max_height};
}

std::size_t ServerStateCod1::client_slots() const { return slots.size(); }

std::optional<std::string_view> ServerStateCod1::serverinfo() const {
    // The empty check guards `front()`, which has no defined result on an empty table. The
    // returned view points into the first configstring and lasts only until that text is changed.
    if (no_level || configstrings.table.empty()) return std::nullopt;
    return std::string_view(configstrings.table.front());
}

void ServerStateCod1::connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                                     const engine::PacketTimes& times) {
    cod1_hook_connectionless(*this, bytes, from, times.arrival);
}

void ServerStateCod1::client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                                    const engine::PacketTimes& times) {
    cod1_client_packet(*this, from, bytes, times);
}

void ServerStateCod1::command_step() {
    // Lines keep their order and are only moved here; nothing runs until the console buffer is
    // executed.
    while (!command_queue.empty()) {
        console.buffer.push_back(std::move(command_queue.front()));
        command_queue.pop_front();
    }
}

void ServerStateCod1::frame(platform::Instant now, std::uint32_t frames) {
    // Stored before either path is taken, because engine::server_frame is handed the frame count
    // but not the instant.
    frame_driver.tick_instant = now;
    frame_driver.tick_frames = frames;
    // With `console.killed` set, the full server frame runs even though there is no level.
    if (no_level && !console.killed) {
        // A record whose level side starts no level only keeps time.
        Cbuf_Execute_cod1(*this, now);
        // Tested after the buffer has run, so a line that sets `quitting` also stops the clock.
        // The return below holds even if a line started a level: its first server frame comes with
        // the next call.
        if (!quitting) engine::empty_frames(server_time, frames, 50);
        return;
    }
    engine::server_frame(*this, frames);
}

void ServerStateCod1::after_send(platform::Instant sent) { after_send_cod1(*this, sent); }

ServerStateCod1 build_server_cod1(StartSettingsCod1& settings, platform::Instant start, std::uint64_t seed) {
    // Clamped before the settings are copied, so the copy, the engine state and the slot tables
    // agree on one count: 100 becomes 64 in all of them.
    settings.max_clients = std::min(settings.max_clients, MAX_CLIENTS_COD1);
    // Sets the lowest bit, so the value is never 0; seeds 6 and 7 both give 7.
    const std::uint64_t seed_odd = seed | 1;

    ServerStateCod1 server;
    server.settings = settings;
    server.map_cycle.start_gametype = settings.gametype;
    server.settings.start = start;
    server.settings.seed = seed;
    server.cvars = engine::seed_retail_cvars_cod1(1);
    // Rcon lines run through the same dispatcher as the command buffer's.
    server.console.dispatch = [](ServerStateCod1& record, std::string_view line) {
        // The record arrives as an argument and nothing is captured, because `server` is a local
        // that is returned and a captured reference to it could dangle.
        cod1_console_dispatch(record, line, platform::Clock::now());
    };

    server.engine = engine::new_engine_state<GameKind::Cod1>(
        settings.max_clients, seed_odd,
        engine::master_list_for(engine::DEFAULT_MASTER_COD1, engine::DEFAULT_MASTER_COD1, 20510));
    // Reads the settings, info and falling heights already in `server`, so it must follow the
    // settings copy. The copy made next starts out equal to this table.
    server.configstrings = stock_serverinfo_cod1(server, std::nullopt, brov::cod1::cod1_protocol_1_1());
    server.configstrings_copy = server.configstrings;
    // The retail server's draws follow srandom(); its seed is 32 bits wide.
    server.engine.random =
        std::make_shared<math::GameRandom>(math::GameRandom::lagged(static_cast<std::uint32_t>(seed_odd)));

    // The slots, channels and zombies share one index, so all three must have the same length.
    server.slots.resize(settings.max_clients);
    server.table.slots.assign(settings.max_clients, new_client_net_cod1());
    server.zombies.resize(settings.max_clients);
    if (const Cvar* dedicated = cvar_find(server.cvars, "dedicated")) {
        // A value that does not parse counts as 0; without the cvar the field keeps its default.
        server.info.dedicated = parse_i32_strict(dedicated->value).value_or(0);
    }
    // The second generator word joins an even number with an odd key, so it is always odd and the
    // two words are never both 0.
    server.level_starts.game_start =
        GameStartCod1{seed_odd,
                      settings.bots,
                      settings.bots_shoot,
                      server.game_world.fall_damage_min_height,
                      server.game_world.fall_damage_max_height,
                      {seed_odd ^ GAME_GENERATOR_KEY_0, (seed & ~std::uint64_t{1}) ^ GAME_GENERATOR_KEY_1}};

    // Drawn after the lagged source is installed, so the id follows from the seed. Another draw
    // placed before these would change it.
    const std::uint32_t high = math::game_random(*server.engine.random);
    const std::uint32_t low = math::game_random(*server.engine.random);
    // Bits of `high` above the low 16 are shifted out. For example, 0x12345 and 0x6789A give
    // 0x23450000 ^ 0x6789A = 0x2343789A.
    server.engine.server_id = (high << 16) ^ low;

    // The bot manager is seeded from the wall clock and not from `seed`, so equal seeds do not
    // repeat its start.
    init_bot_admin_cod1(server.bots.manager, bot_admin_start_seed(), settings.bots, settings.bots_shoot);
    server.snapshots.baselines = server.snapshots.test_entity_states;
    // Comes last, when the cvars and configstrings it works on exist. It sets the cvar directly,
    // so the value does not wait in the command queue.
    if (settings.bots != 0 && !settings.bots_shoot) set_serverinfo_cvar(server, "br_bot_shoot", "0");
    return server;
}

engine::ConfigStrings stock_serverinfo_cod1(const ServerStateCod1& server, const std::optional<InfoPairs>& stance,
                                            const brov::cod1::Cod1Protocol& profile) {
    // Layout and length follow `profile`, not the protocol stored in the record, and the pak
    // summary is left empty.
    return initial_configstrings_cod1(server_settings(server.settings), server.info.serverinfo_id,
                                      server.game_world.fall_damage_min_height,
                                      server.game_world.fall_damage_max_height, 0, PakSummary{}, stance,
                                      engine::cs_layout_for_cod1_protocol(profile.number));
}

void queue_set_command_cod1(ServerStateCod1& server, std::string_view name, std::string_view value) {
    // For "g_gametype" and "dm" the line is `set g_gametype "dm"`. The cvar keeps its old value
    // until the line has passed through `command_step` and been executed.
    server.command_queue.push_back(fmt::format("set {} \"{}\"", name, value));
}

void install_ban_list_cod1(ServerStateCod1& server, engine::BanList bans) { server.engine.bans = std::move(bans); }

}  // namespace brov::hosts::cod1
