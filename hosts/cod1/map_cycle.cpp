/*
 * Replaces the running level while keeping the connected clients, either in place or by moving to
 * another map, and steps the map rotation that asks for such a change. Both ways follow one order:
 * save what the next level keeps, release the old level, refresh the server id and configstrings,
 * start the new level, run its settle frames, then bring the clients back. The carry slot and the
 * start request on the server record pass data from the old level to the new one and are emptied
 * once the start returns. The rotation replaces no level itself; it queues a console command that
 * does.
 */
#include "hosts/cod1/map_cycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/rotation.h"
#include "fs/asset_source.h"
#include "fs/file_place.h"
#include "fs/file_set.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/script/clients.h"
#include "game/script/teardown.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/console_output.h"
#include "hosts/cod1/level.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "math/game_random.h"
#include "net/connectionless.h"
#include "platform/tick_profile.h"
#include "world/bsp.h"

namespace brov::hosts::cod1 {
namespace {

// 2^-150: the value at or below which the game clock would stand still.
constexpr double STOPPED_TIMESCALE = 7.006492321624085e-46;

// The mark is set at the end of a restart or level change, so equality means that one already
// finished in this same server time.
bool restarted_this_time(const ServerStateCod1& server) {
    return server.map_cycle.restart_mark && *server.map_cycle.restart_mark == server.server_time;
}

// Names compare without regard to case, and the first matching entry wins when a name was given
// twice.
std::optional<std::string> set_override(const ServerStateCod1& server, std::string_view name) {
    for (const auto& [key, value] : server.map_cycle.set_overrides) {
        if (equal_folded(key, name)) return value;
    }
    return std::nullopt;
}

// The gametype the server is configured to run.
std::string configured_gametype(const ServerStateCod1& server) {
    return set_override(server, "g_gametype").value_or(server.map_cycle.start_gametype);
}

// The running level's "g_gametype" when it has one, else the start gametype.
std::string running_gametype(const ServerStateCod1& server) {
    if (const CvarStore* cvars = level_cvars_cod1(server)) {
        std::string value = engine::cvar_string_or(*cvars, "g_gametype", "");
        if (!value.empty()) return value;
    }
    return server.map_cycle.start_gametype;
}

// The serverinfo value is written even without a loaded level; the level's own cvar is written
// only while there is one to hold it.
void set_level_gametype(ServerStateCod1& server, std::string_view value) {
    if (CvarStore* cvars = level_cvars_cod1(server); cvars && level_loaded_cod1(server)) {
        engine::set_cvar(*cvars, "g_gametype", value);
    }
    set_serverinfo_cvar(server, "g_gametype", value);
}

// The flag lives in the level's state, so callers must read it before release_level destroys that
// state. Without a loaded level the answer is false.
bool persistent_level(const ServerStateCod1& server) {
    return level_loaded_cod1(server) && server.level && server.level->state && server.level->state->level_end.persist;
}

// Takes what the next level start keeps out of the running level into the
// carry slot. The entity models stay loaded; the files each one read are
// replayed as referenced when the next level first asks for the model.
void carry_out_level(ServerStateCod1& server) {
    // Emptied before the early return, so that with no level the next start finds no carry rather
    // than an old one.
    server.level_starts.carry.reset();
    if (!server.level) return;
    LevelCarrySlotCod1 slot;
    // Called while the level still owns its cvars and model collisions; the moves below take both
    // out of it.
    slot.carry = game::script::clear_level_state(*server.level);
    if (server.level->state) {
        game::level::LevelState& state = *server.level->state;
        slot.cvars = std::move(state.cvars());
        slot.model_collisions = std::move(state.assets.model_collisions);
        game::EntityModelCollisionCache& models = slot.model_collisions;
        // For a model already waiting to be replayed, the list from the level that just ended
        // replaces the older one. The per-level lists are then cleared, so the next level records
        // its own from nothing.
        for (auto& [name, files] : models.level_files) models.replay_files.insert_or_assign(name, std::move(files));
        models.level_files.clear();
    }
    server.level_starts.carry = std::move(slot);
}

void release_level(ServerStateCod1& server) {
    // The level side needs the server with the level still in place, so the teardown precedes the
    // reset. Afterwards every pointer or reference into the old level is dead, including its cvar
    // store once carry_out_level has moved it.
    server.level_side->tear_down_level(server);
    server.level.reset();
    server.no_level = true;
}

// The stock configstrings of the record's profile: over the table's own
// entries (`whole` false: only the non-empty ones) or as the whole table;
// then the serverinfo text as configstring 0.
void apply_stock_configstrings(ServerStateCod1& server, bool whole) {
    const std::optional<InfoPairs> stance = server.level_side->stance_cvar_defaults(server);
    engine::ConfigStrings stock = stock_serverinfo_cod1(server, stance, *server.protocol.profile);
    if (whole) {
        server.configstrings = std::move(stock);
    } else {
        std::vector<std::string>& table = server.configstrings.table;
        // The table only grows here. Indexes beyond the stock table, and those where the stock
        // text is empty, keep what they held, which is what a restart in place needs.
        if (table.size() < stock.table.size()) table.resize(stock.table.size());
        for (std::size_t i = 0; i < stock.table.size(); ++i) {
            if (!stock.table[i].empty()) table[i] = std::move(stock.table[i]);
        }
        // The entries above were assigned directly, so the change has to be announced by hand.
        engine::mark_configstrings_changed(server.configstrings);
    }
    // Written last, over whatever the stock table put at index 0; an empty table has no such entry
    // to write.
    if (!server.configstrings.table.empty()) {
        engine::write_configstring_text(server.configstrings, 0,
                                        net::format_info_string(build_serverinfo_cod1(server)));
    }
}

void print_team_report(ServerStateCod1& server) {
    std::uint32_t teams = 0;
    std::uint32_t entities = 0;
    if (server.level && server.level->state) {
        teams = server.level->state->teams.count;
        entities = server.level->state->teams.entity_count;
    }
    console_print_cod1(server, fmt::format("{} teams with {} entities\n{}\n", teams, entities, std::string(35, '-')));
}

// Does nothing without a loaded level and its state, so callers need not check. The index is that
// of the client slot.
void run_connect_callback(ServerStateCod1& server, std::size_t index, const std::string& name) {
    if (!level_loaded_cod1(server) || !server.level || !server.level->state) return;
    game::script::start_client_connect_scripts(
        *server.level,
        game::level::ClientEvent{game::level::ClientEventKind::Connect, static_cast<std::uint32_t>(index), name});
}

// The level start of a restart or a level change; the request is the
// level side's to read while it starts.
Status start_requested_level(ServerStateCod1& server, LevelStartRequestCod1 request) {
    server.level_starts.request = std::move(request);
    Status started = server.level_side->start_level_cod1(server, server.files);
    // The request and the carry serve one start only. They are cleared on failure too, so a later
    // start cannot pick up the gametypes or cvars of this one.
    server.level_starts.request.reset();
    server.level_starts.carry.reset();
    return started;
}

// Brings every client into the restarted level: first the changed configstrings, then for each
// client the restart command, a slot reset, the password check and the connect callback, and
// finally configstring 1. `sent` is the table as it stood before the restart, the base against
// which changes are found.
void reenter_clients(ServerStateCod1& server, std::vector<std::string> sent, bool persistent) {
    platform::ProfileScope span("console/map_restart/reenter");
    std::vector<engine::ConfigStringChange> queued;
    if (server.level && server.level->state) {
        engine::ConfigStrings& level_table = server.level->state->configstrings();
        // Takes the queue and leaves an empty one behind, so the changes made during the level
        // start and its settle frames are handled here and not found there again.
        queued = std::exchange(level_table.changes, {});
        level_table.change_sequences.clear();
    }
    const std::vector<std::pair<std::size_t, std::string>> changed =
        restart_configstring_changes(sent, queued, server.configstrings.table);
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        for (const auto& [index, text] : changed) {
            // Looked up again before each command, so that a slot emptied partway through ends its
            // own loop instead of being sent the rest.
            if (!server.slots[i]) break;
            send_configstring_commands(server, i, index, text);
        }
    }

    // A persistent level and protocol 1 share one restart command; the other protocols use a
    // different one when nothing persists.
    const std::string_view command = persistent || server.protocol.number == 1 ? "n" : "B";
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i]) continue;
        ClientSlotCod1& slot = *server.slots[i];
        // The name, the last user command and the client state are read before the slot is reset,
        // because the steps after the reset depend on their old values.
        const std::string name = slot.name;
        const brov::cod1::UserCmdCod1 last = slot.last_usercmd;
        const bool was_in_game = server.engine.clients[i].state == CS_ACTIVE;
        reset_slot_for_restart_cod1(slot);
        send_server_command_cod1(server, i, command);
        // The slot is checked again after the send; if it is gone, `slot` no longer refers to a
        // live object and must not be touched.
        if (!server.slots[i]) continue;
        if (!check_game_password_cod1(server, server.engine.clients[i].userinfo,
                                      server.engine.clients[i].bot)) {
            drop_client_cod1(server, i, "GAME_INVALIDPASSWORD");
            console_print_cod1(server, fmt::format("SV_MapRestart_f: dropped client {} - denied!\n", i));
            continue;
        }
        run_connect_callback(server, i, name);
        // Only a client that was already playing enters the world at once, starting from its last
        // user command. One that was still loading gets the connect callback alone.
        if (was_in_game) client_enter_world_cod1(server, i, last);
    }

    // Index 1 is left out by restart_configstring_changes, so it is sent separately. This waits
    // until all clients have been handled, so that the text reflects the server as their re-entry
    // or drop left it.
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (server.slots[i]) send_configstring_commands(server, i, 1, configstring_text_for_clients(server, 1));
    }
}

}  // namespace

void fix_stopped_timescale_cod1(ServerStateCod1& server) {
    if (server.protocol.number == 1 || !level_loaded_cod1(server)) return;
    CvarStore* cvars = level_cvars_cod1(server);
    if (cvars == nullptr) return;
    // The limit is half of 2^-149, the smallest positive float. A tie there rounds to zero, hence
    // the inclusive comparison.
    if (parse_float_lenient(engine::cvar_string_or(*cvars, "timescale", "")) <= STOPPED_TIMESCALE) {
        engine::set_cvar(*cvars, "timescale", "1");
    }
}

LevelChangeResult SV_MapRestart_f(ServerStateCod1& server) {
    latch_gametype_cod1(server);
    const bool protocol_1 = server.protocol.number == 1;
    // Protocol 1 drops a repeated restart before looking at anything else. The other protocols
    // make this test only after the variable checks below, so there a changed gametype still leads
    // to a level change within the same server time.
    if (protocol_1 && restarted_this_time(server)) return LevelChangeResult::done();
    if (!level_loaded_cod1(server)) {
        log::info(MAP_CYCLE_TARGET, "Server is not running.");
        return LevelChangeResult::done();
    }
    if (!server.files) return LevelChangeResult::refused(make_error("no paks are mounted"));
    fix_stopped_timescale_cod1(server);

    // Read before set_level_gametype can overwrite the cvar; a persistent restart still needs the
    // old value further down.
    const std::string cur = running_gametype(server);
    const std::string want = configured_gametype(server);
    // The count is kept as text and compared as text, so "08" and "8" would count as different.
    const std::string client_count = set_override(server, "sv_maxclients").value_or(std::to_string(server.slots.size()));
    const bool persistent = persistent_level(server);
    const std::optional<std::pair<std::string, std::string>>& record = server.level_starts.started_with;
    std::optional<std::string_view> variable;
    if (protocol_1) {
        // Under protocol 1 a persistent level is restarted in place whatever the gametype or
        // client count, and the gametype is compared with the running one rather than with the
        // start record.
        if (!persistent) {
            if (!equal_folded(want, cur)) {
                variable = "g_gametype";
            } else if (record && client_count != record->second) {
                variable = "sv_maxclients";
            }
        }
    } else {
        // This comparison respects case while the one with the record does not. With a level
        // started as "dm" and "tdm" now configured, the cvar becomes "tdm" and the restart turns
        // into a level change; a persistent level instead gets "dm" put back and goes on in place.
        if (want != cur) set_level_gametype(server, want);
        if (persistent) {
            restore_level_gametype_cod1(server);
        } else if (record && !equal_folded(want, record->first)) {
            variable = "g_gametype";
        } else if (record && client_count != record->second) {
            variable = "sv_maxclients";
        }
    }
    if (variable) {
        log::info(MAP_CYCLE_TARGET, "{} variable change -- restarting.", *variable);
        return change_level_cod1(server, server.settings.map_name);
    }
    if (restarted_this_time(server)) return LevelChangeResult::done();

    std::pair<std::string, std::string> gametypes;
    if (protocol_1) {
        gametypes = persistent ? std::pair{cur, server.level_starts.remembered_gametype.value_or(cur)}
                               : std::pair{want, want};
    } else {
        // The later protocols start the level with a lower-case name. A configured "DM" on a level
        // started as "dm" is no variable change, so it gets here, is rewritten as "dm", and both
        // names of the pair become "dm".
        const std::string lowered = fold_name(want);
        if (lowered != want) set_level_gametype(server, lowered);
        gametypes = {lowered, persistent ? cur : lowered};
    }

    // The order matters: this moves data out of the level that release_level then destroys.
    carry_out_level(server);
    release_level(server);
    // Copied before the new level starts, so that reenter_clients can compare the new table with
    // the old one.
    std::vector<std::string> sent = server.configstrings_copy.table;
    // Flips the bit between 0 and 4, so snapshots after the restart differ in it from those
    // before.
    server.map_cycle.snapshot_server_bit ^= 4;
    server.info.serverinfo_id = server_id_after_restart(server.info.serverinfo_id);
    apply_stock_configstrings(server, false);
    console_print_cod1(server, restart_banner_cod1(server.protocol.number));
    restart_bots_world_cod1(server);

    {
        platform::ProfileScope span("console/map_restart/load");
        Status started = start_requested_level(server, LevelStartRequestCod1{std::move(gametypes), persistent});
        if (!started) return LevelChangeResult::fatal(std::move(started).error());
    }
    print_team_report(server);
    {
        platform::ProfileScope span("console/map_restart/settle");
        // Runs before the clients come back, so configstring changes queued by these frames are
        // among those reenter_clients collects.
        server.level_side->run_settle_frames_cod1(server);
    }
    reenter_clients(server, std::move(sent), persistent);
    // Set only after a successful restart; a fatal start returns earlier and leaves the old mark.
    server.map_cycle.restart_mark = server.server_time;
    log::info(MAP_CYCLE_TARGET, "map_restart {} ({}), serverId {:#04x}, {} clients kept",
              server.settings.map_name, server.map_cycle.start_gametype, server.info.serverinfo_id,
              slots_in_use_cod1(server));
    return LevelChangeResult::done();
}

LevelChangeResult change_level_cod1(ServerStateCod1& server, std::string_view map_name) {
    if (!server.files) return LevelChangeResult::refused(make_error("no paks are mounted"));
    fs::reset_for_level(*server.files);
    const fs::FileSetSource source(server.files);
    Result<world::BspFileV59> map = world::open_bsp(source, map_name);
    if (!map) return LevelChangeResult::refused(fs::with_map_file_place(std::move(map).error(), *server.files, map_name));
    // Built before the old level goes, so that a map whose world cannot be
    // built (a patch past the build bounds) leaves the old level serving.
    Result<std::unique_ptr<game::level::LevelWorld>> world = game::level::build_level_world_cod1(*map, &source);
    if (!world) {
        Error error = std::move(world).error();
        return LevelChangeResult::refused(std::move(error).context(fmt::format("loading map {}", map_name)));
    }
    // Placed after both refusals above, so a map that fails to load never gets this far and the
    // gametype is not latched for it.
    latch_gametype_cod1(server);

    // Remembered now because release_level empties the level. It asks only whether a level object
    // exists, which is a separate test from level_loaded_cod1 below.
    const bool had_level = server.level.has_value();
    bool persistent = false;
    if (level_loaded_cod1(server)) {
        persistent = persistent_level(server);
        // Into the level's cvars before they are carried over.
        if (persistent && server.protocol.number != 1) restore_level_gametype_cod1(server);
        carry_out_level(server);
    }
    // The new map keeps none of the old map's world.
    if (server.level_starts.carry) server.level_starts.carry->carry.world = {};

    const std::string loading =
        fmt::format("loadingnewmap\n{}\n{}", map_name, server.map_cycle.start_gametype);
    // The notice goes out ahead of the teardown, while the client states still tell who holds a
    // gamestate of the old map. It has three lines: the word, the map and the gametype.
    for (const platform::SocketAddress& address :
         collect_loading_addresses(server.slots, server.engine.clients)) {
        push_outgoing_oob_cod1(server, address, loading);
    }
    if (had_level) {
        // Done while the old level still exists; after release_level there would be none to close
        // the log for.
        close_game_log_cod1(server, "ShutdownGame:");
        console_print_cod1(server, "==== ShutdownGame ====\n");
    }
    release_level(server);

    // Drawn in two statements because C++ does not fix the order in which function arguments are
    // evaluated, and level_key_cod1 treats the two draws differently. Swapping them gives another
    // key.
    const std::uint32_t first = math::game_random(*server.engine.random);
    const std::uint32_t second = math::game_random(*server.engine.random);
    server.info.checksum_feed = level_key_cod1(first, second, server.server_time);
    server.map_cycle.snapshot_server_bit ^= 4;
    server.settings.map_name = std::string(map_name);

    (*world)->collision.map_archive_entry = fs::find_map_in_paks(*server.files, map_name).value_or(0);
    // Ownership of the built world passes on here, so `world` must not be used after this line.
    level_bots_start_cod1(server, std::move(world).value());

    server.info.serverinfo_id = server_id_after_level_change(server.info.serverinfo_id);
    // The whole table is replaced, so no text of the old map survives; a restart in place only
    // lays the stock texts over it.
    apply_stock_configstrings(server, true);
    console_print_cod1(server, server_init_banner_cod1(map_name, *server.files));
    console_print_cod1(server, game_init_banner_cod1(server.protocol.number));

    // No gametypes are passed, unlike in a restart; only the persistence flag goes with the
    // request.
    Status started = start_requested_level(server, LevelStartRequestCod1{std::nullopt, persistent});
    if (!started) return LevelChangeResult::fatal(std::move(started).error());
    print_team_report(server);
    server.level_side->run_settle_frames_cod1(server);
    // Follows the settle frames so that the baselines describe the entities as those frames left
    // them.
    create_baselines_cod1(server);

    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i]) continue;
        ClientSlotCod1& slot = *server.slots[i];
        // Checked before the reset, so a client with a wrong password is dropped without a connect
        // callback. The ones who pass are not put into the world here, unlike after a restart.
        if (!check_game_password_cod1(server, server.engine.clients[i].userinfo,
                                      server.engine.clients[i].bot)) {
            drop_client_cod1(server, i, "GAME_INVALIDPASSWORD");
            continue;
        }
        // A copy, since the slot is reset before the callback uses the name.
        const std::string name = slot.name;
        reset_slot_for_level_cod1(server.engine.clients[i], client_net_cod1(server, i), slot);
        run_connect_callback(server, i, name);
    }
    server.level_side->refresh_info_configstrings(server);
    server.map_cycle.restart_mark = server.server_time;
    log::info(MAP_CYCLE_TARGET, "map {} ({}), serverId {:#04x}, {} clients kept", server.settings.map_name,
              server.map_cycle.start_gametype, server.info.serverinfo_id, slots_in_use_cod1(server));
    return LevelChangeResult::done();
}

void restore_level_gametype_cod1(ServerStateCod1& server) {
    if (!server.level_starts.started_with) return;
    const std::string started = server.level_starts.started_with->first;
    if (configured_gametype(server) == started) return;
    set_level_gametype(server, started);
}

std::vector<platform::SocketAddress> collect_loading_addresses(
    const std::vector<std::optional<ClientSlotCod1>>& slots, std::span<const engine::ClientConn> clients) {
    std::vector<platform::SocketAddress> out;
    // Stops at the shorter of the two lists, so a slot without a matching client record is passed
    // over.
    for (std::size_t i = 0; i < slots.size() && i < clients.size(); ++i) {
        if (slots[i] && clients[i].state != CS_CONNECTED) out.push_back(clients[i].remote);
    }
    return out;
}

// For example, with "x" and "y" sent at 2 and 3, queued changes of index 2 to "z" and then "x",
// and a table holding "x" and "w", the result is (2, "z"), (2, "x"), (3, "w"). The passing value
// "z" is still delivered, in order, and index 2 is not listed a third time because `sent` was kept
// up to date.
std::vector<std::pair<std::size_t, std::string>> restart_configstring_changes(
    std::vector<std::string>& sent, const std::vector<engine::ConfigStringChange>& queued,
    const std::vector<std::string>& table) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (const engine::ConfigStringChange& change : queued) {
        // Tested ahead of the cast, so a negative index would be dropped here as well and not turn
        // into a huge one.
        if (change.index < 2) continue;
        const auto index = static_cast<std::size_t>(change.index);
        if (index < sent.size() && sent[index] == change.text) continue;
        out.emplace_back(index, change.text);
        // Any gap opened by the resize is filled with empty texts, which the loop below then
        // treats as already sent.
        if (index >= sent.size()) sent.resize(index + 1);
        sent[index] = change.text;
    }
    for (std::size_t i = 2; i < table.size(); ++i) {
        if (i >= sent.size() || sent[i] != table[i]) out.emplace_back(i, table[i]);
    }
    return out;
}

std::uint8_t server_id_after_restart(std::uint8_t id) {
    // The mask on the sum drops the carry, so the high half is untouched: 0x1F becomes 0x10, not
    // 0x20.
    return static_cast<std::uint8_t>((id & 0xF0) | ((id + 1) & 0x0F));
}

std::uint8_t server_id_after_level_change(std::uint8_t id) {
    const unsigned high = id >> 4;
    // The high half skips 0 when it wraps, so it is never 0 after a level change: 0xF3 becomes
    // 0x13, and 0x23 becomes 0x33.
    const unsigned next = high >= 15 ? 1 : high + 1;
    return static_cast<std::uint8_t>((next << 4) | (id & 0x0F));
}

std::uint32_t level_key_cod1(std::uint32_t first_draw, std::uint32_t second_draw, std::int32_t game_time) {
    // With draws 0x12345678 and 0x0000FFFF and a time of 16, the shifted half is 0x56780000 and
    // the key is 0x5678FFEF. The upper 16 bits of the first draw have no effect.
    return second_draw ^ ((first_draw & 0xFFFFu) << 16) ^ static_cast<std::uint32_t>(game_time);
}

}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

// Extra rotation keywords for protocol 22; the jeep and tank entries pair the keyword with the
// cvar it sets.
constexpr engine::RotationKeyword UO_KEYWORDS[] = {
    {"exec", ""}, {"allow_jeeps", "scr_allow_jeeps"}, {"allow_tanks", "scr_allow_tanks"}};

// Once cleared, persistent_level answers false, so the next restart or level change does not count
// as persistent.
void clear_level_persist(ServerStateCod1& server) {
    if (server.level && server.level->state) server.level->state->level_end.persist = false;
}

}  // namespace

// Works on the rotation state alone, without a server. Actions and warnings are appended, so the
// caller has to empty both lists after using them.
RotationStep map_rotation_step_cod1(MapRotationState& state, std::string_view rotation, bool uo) {
    const std::span<const engine::RotationKeyword> keywords =
        uo ? std::span<const engine::RotationKeyword>(UO_KEYWORDS) : std::span<const engine::RotationKeyword>();
    RotationAdvance advance = engine::advance_map_rotation(rotation, state.current, keywords, false);
    bool exec_found = false;
    for (RotationAction& action : advance.actions) {
        // Stays true once one command action is seen, wherever it stands among the actions of the
        // step.
        exec_found = exec_found || action.kind == RotationAction::Kind::Command;
        state.actions.push_back(std::move(action));
    }
    for (const std::string& word : advance.unknown_keywords) {
        state.warnings.push_back(fmt::format("Unknown keyword '{}' in sv_mapRotation.", word));
    }
    RotationStep step;
    step.gametype = std::move(advance.gametype);
    if (advance.map) {
        step.map.emplace(std::move(*advance.map), exec_found);
    } else {
        // Without a map the error text joins the warnings and `step.map` stays empty, which
        // map_rotate_cod1 turns into a restart. A gametype may still have been named.
        state.warnings.push_back(std::move(advance.error));
    }
    return step;
}

bool map_rotate_cod1(ServerStateCod1& server, platform::Instant now) {
    CvarStore* level = level_loaded_cod1(server) ? level_cvars_cod1(server) : nullptr;
    MapRotationState& state = server.map_cycle.rotation;
    std::string rotation = level ? engine::cvar_string_or(*level, "sv_mapRotation", "") : std::string();
    if (rotation.empty()) rotation = server.info.rotation;
    // While a level runs, its cvar decides the position and is written back after the step, so a
    // value set at the console takes effect. Without a level the position kept in the state is
    // used.
    if (level) state.current = engine::cvar_string_or(*level, "sv_mapRotationCurrent", "");
    RotationStep step = map_rotation_step_cod1(state, rotation, server.protocol.number == 22);
    if (level) engine::set_cvar(*level, "sv_mapRotationCurrent", state.current);
    for (const std::string& warning : state.warnings) log::warn(CONSOLE_TARGET, "{}", warning);
    state.warnings.clear();
    if (step.gametype) {
        std::string running = level ? engine::cvar_string_or(*level, "g_gametype", "") : std::string();
        if (running.empty()) running = server.settings.gametype;
        // Moving to a different gametype ends persistence, and the test must come before the cvar
        // is overwritten. Going from "dm" to "DM" does not count as a move.
        if (level && !equal_folded(running, *step.gametype)) clear_level_persist(server);
        if (level) engine::set_cvar(*level, "g_gametype", *step.gametype);
        set_serverinfo_cvar(server, "g_gametype", *step.gametype);
    }
    // Taken into a local list, because a dispatched command may reach the rotation state again
    // while this loop is still running.
    std::vector<RotationAction> actions = std::move(state.actions);
    state.actions.clear();
    for (const RotationAction& action : actions) {
        if (action.kind == RotationAction::Kind::Command) {
            // Skips the five characters of "exec ", so "exec a.cfg" is logged as "a.cfg". A
            // command value must be at least that long, or substr throws.
            const std::string_view file = std::string_view(action.value).substr(5);
            log::info(CONSOLE_TARGET, "Execing: {}.", file);
            (void)cod1_console_dispatch(server, action.value, now);
            continue;
        }
        log::info(CONSOLE_TARGET, "Setting {}: {}.", action.name, action.value);
        // The action may have run a level change; look the level up again.
        if (CvarStore* cvars = level_loaded_cod1(server) ? level_cvars_cod1(server) : nullptr) {
            if (!equal_folded(engine::cvar_string_or(*cvars, action.name, ""), action.value)) clear_level_persist(server);
        }
        set_serverinfo_cvar(server, action.name, action.value);
    }
    // A step with an exec action yields "map mp_harbor noautoexec", for instance, and one without
    // it just "map mp_harbor".
    const std::string command =
        step.map ? fmt::format("map {}{}", step.map->first, step.map->second ? " noautoexec" : "") : "map_restart";
    // Put ahead of commands already waiting, so the change comes before them. Queuing it also
    // means this function is finished before that command replaces the level whose cvars it uses.
    server.console.buffer.push_front(command);
    return true;
}

}  // namespace brov::hosts::cod1
