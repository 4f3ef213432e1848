/*
 * Chooses between a full map load and a restart in place, and carries out the latter.
 * map_restart_cod4 makes the choice from the `fast` argument, the gametype cvar and what the host
 * has loaded. restart_in_place takes what must outlive the old level out of it, destroys it,
 * starts the new one, runs the settle frames and then brings the live clients over. The cvar store
 * moves from the old level to the host and is copied from there into the new start, so the order
 * of these steps matters.
 */
#include "hosts/cod4/cycle/restart.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/game_log.h"
#include "engine/oob.h"
#include "engine/record_lines.h"
#include "game/cod4/client_record.h"
#include "game/cod4/frame_lists.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/host/level_state.h"
#include "gsc/vm/vm.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/cycle/level_start.h"
#include "hosts/cod4/cycle/map_change.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/oob.h"
#include "hosts/cod4/par_section_host.h"
#include "math/game_random.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod4 {

namespace {

// A dropped record can stay in use until it is freed, so both tests are needed to leave it out.
bool live_slot(const engine::ClientConn& conn) { return conn.in_use && conn.state != engine::ConnState::Dropped; }

void log_script_errors(const game::script::Level& level) {
    // Leaves before the error locations are built, as nothing would be logged with Warn off.
    if (!log::enabled(CYCLE_TARGET_COD4, log::Level::Warn)) return;
    const gsc::vm::Vm& vm = level.vm;
    std::vector<std::string> located;
    for (const auto& error : vm.error_log()) located.push_back(gsc::vm::script_error_location(vm, error));
    for (const std::string& line : engine::capped_record_lines(located, vm.error_count()))
        log::warn(CYCLE_TARGET_COD4, "cod4 script: {}", line);
}

// The restart in place: a level runs on the served level side, with its
// setup.
Status restart_in_place(Cod4Host& host, LevelLoadContextCod4& context) {
    const std::vector<std::uint8_t> notice = engine::make_oob_packet_cod4("fastrestart");
    for (const engine::ClientConn& conn : host.engine.clients)
        if (live_slot(conn)) host.outgoing.push_back(engine::OutgoingPacket{conn.remote, notice});
    close_game_log_cod4(host);

    std::unique_ptr<game::script::Level> old = std::move(host.running_level);
    // The flag and the values down to `saved` must be taken before old.reset() destroys the level
    // they come from.
    const bool persist = old->state && old->state->level_end.persist;
    game::script::LevelCarry carry = carry_over_level_cod4(*old, true);
    // The carry's seed is drawn from host.engine.random before the level's own seed below, so
    // swapping the two draws changes both values. With a fixed_level_seed the second draw does not
    // happen.
    if (host.engine.random) carry.seed = math::game_random(*host.engine.random);
    std::vector<std::string> configstrings = old->state->own.configstrings.table;
    CvarStore cvars = std::move(old->state->cvars());
    const std::vector<std::optional<game::cod4::StatsBlock>> saved =
        game::cod4::copy_client_stats_blocks_cod4(*old->state, 0, host.engine.clients.size());
    old.reset();
    // Until the new level runs the host holds the store, so that a failed
    // start loses no value.
    host.cvars = std::move(cvars);

    host.snapshot_flags ^= 0x04;
    host.engine.server_id = server_id_after_restart_cod4(host.engine.server_id);
    // Taken before the settle frames move server_time on, so it holds the time at which this start
    // began.
    host.last_level_start = host.server_time;
    const std::uint32_t seed = host.fixed_level_seed ? *host.fixed_level_seed
                                                     : (host.engine.random ? math::game_random(*host.engine.random) : 0);
    engine::open_game_log(host.game_log, host.cvars, engine::cvar_string_or(host.cvars, "fs_game", ""),
                          serverinfo_text_cod4(host.cvars), host.server_time);

    LevelStartCod4 start;
    start.setup = host.setup;
    start.install = host.install;
    start.install.user_map = host.map_name;
    start.map_name = host.map_name;
    start.gametype = host.gametype;
    start.entity_text = host.entity_text;
    // Copied, not moved: when start_level_cod4 fails, BROV_TRY returns with running_level empty
    // and host.cvars must still hold the values.
    start.cvars = host.cvars;
    start.server_time = host.server_time;
    start.carry = std::move(carry);
    start.previous_configstrings = std::move(configstrings);
    start.seed = seed;
    start.script_dir = host.script_dir;
    StartedLevelCod4 started = BROV_TRY(start_level_cod4(context, std::move(start)));
    game::script::Level& level = started.level;
    link_level_to_host_cod4(host, level);
    // The new level's store came from the old values, so the id advanced above has to be written
    // into it.
    engine::set_cvar(level.state->cvars(), "sv_serverid", std::to_string(host.engine.server_id));

    {
        platform::ProfileScope span("console/restart frames");
        const game::cod4::ScopedFrameSectionCod4 section(par_section_host_cod4());
        for (int frame = 0; frame < SETTLE_FRAMES_COD4; ++frame) {
            host.server_time += SETTLE_FRAME_MS_COD4;
            game::cod4::run_level_frame_cod4(level, host.server_time, *host.level_frame_steps);
        }
        // The first frame the clients see starts the frame archive afresh.
        game::cod4::EndFrameCod4& archive = game::cod4::cod4_host_state(*level.state).end_frame;
        // Only the counter and the keyframe are reset; the archive's other contents from the
        // settle frames stay.
        archive.keyframe.reset();
        archive.frame_counter = 0;
    }
    // Reads the vm through `level`, so it has to run before the level is moved into running_level.
    log_script_errors(level);
    host.running_level = std::make_unique<game::script::Level>(std::move(level));
    host.movement = std::move(started.movement);
    host.shock_mask = started.shock_mask;
    // The clients keep their gamestate, so what the settle frames changed
    // goes to them.
    host.flush_game_commands_cod4();

    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!live_slot(conn)) continue;
        engine::add_server_command_cod4(host, host.table, slot, persist ? "n" : "B");
        if (!host.running_level) continue;
        // Fetched from the host because `level` has been moved from by now.
        game::script::Level& running = *host.running_level;
        const auto client = static_cast<std::uint32_t>(slot);
        rebuild_game_client_cod4(host, slot);
        // A client whose stats are complete gets the block saved from the old level, put in after
        // its game client is rebuilt. Without a saved block the host's own copy is stored instead;
        // a client with incomplete stats gets neither.
        if (host.slots[slot].stats_flags == STATS_COMPLETE_COD4) {
            if (slot < saved.size() && saved[slot]) {
                game::cod4::HostState& state = game::cod4::cod4_host_state(*running.state);
                if (slot < state.stats_blocks.size()) state.stats_blocks[slot] = *saved[slot];
            } else {
                store_client_stats_cod4(host, slot);
            }
        }
        if (conn.state == engine::ConnState::Active) game::cod4::reset_client_for_spawn_cod4(running, client);
    }
    log::info(CYCLE_TARGET_COD4, "cod4: {} {} restarted", host.map_name, host.gametype);
    write_systeminfo_cod4(host);
    if (host.bots_level_change) host.bots_level_change(true);
    return ok();
}

}  // namespace

// Adds one within the low four bits and keeps the rest: 0x2E becomes 0x2F, and 0x2F becomes 0x20,
// as the carry out of the nibble is masked off.
std::uint32_t server_id_after_restart_cod4(std::uint32_t id) { return (id & ~0x0Fu) | ((id + 1) & 0x0Fu); }

Status map_restart_cod4(Cod4Host& host, bool fast) {
    const std::string gametype = engine::cvar_string_or(host.cvars_in_use(), "g_gametype", "");
    // The comparison ignores case, so "DM" against "dm" still allows a restart in place, while a
    // real change forces the full load.
    if (!equal_folded(gametype, host.gametype)) fast = false;
    // The restart in place needs the load context that this level type holds; with another type,
    // or no level, the cast gives null and the map is loaded in full.
    auto* served = dynamic_cast<Cod4CycleLevel*>(host.level.get());
    if (!host.setup || !host.has_game_data || served == nullptr)
        return load_new_map_cod4(host, std::string(host.map_name));
    if (!fast || !host.running_level) {
        // A full load is not to find the old level marked as persisting, so the flag is cleared
        // first.
        if (host.running_level && host.running_level->state) host.running_level->state->level_end.persist = false;
        return load_new_map_cod4(host, std::string(host.map_name));
    }
    if (host.last_level_start && *host.last_level_start == host.server_time) return ok();
    return restart_in_place(host, served->load.context);
}

}  // namespace brov::hosts::cod4
