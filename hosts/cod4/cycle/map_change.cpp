/*
 * Replaces the running level with another map while the clients stay connected. The console
 * command checks the name and hands over to the load, which reads the zone, takes the old level
 * down, warns the playing clients, loads, and then resets the connected slots. The order matters:
 * what can be refused early comes before the old level is cleared, and game clients are rebuilt
 * after the new level runs. What survives the change travels in a carry, taken from the old level
 * and moved into the load.
 */
#include "hosts/cod4/cycle/map_change.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "cod4/install.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "game/cod4/client_record.h"
#include "game/host/level_state.h"
#include "game/script/teardown.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/game_files.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/host.h"
#include "math/game_random.h"

namespace brov::hosts::cod4 {

namespace {

// Empties the queue through the sender and then blocks, since the main loop will not send anything
// while the load runs. The sender must be set, which the caller checks. A host with its own pause
// hook waits through that instead of sleeping.
void send_queued_now(Cod4Host& host) {
    for (const engine::OutgoingPacket& packet : host.outgoing) (*host.sender)(packet.to, packet.bytes);
    host.outgoing.clear();
    if (host.pause)
        host.pause(LOADING_NOTICE_PAUSE_COD4);
    else
        std::this_thread::sleep_for(LOADING_NOTICE_PAUSE_COD4);
}

// A served level is loaded from its own load state and takes the carry. Another kind of level
// loads itself through its own method, which is not handed the carry. host.level must be set.
Status run_level_load(Cod4Host& host, game::script::LevelCarry carry) {
    if (auto* served = dynamic_cast<Cod4CycleLevel*>(host.level.get()))
        return level_load_cod4(host, served->load, std::move(carry));
    return host.level->level_load_cod4(host);
}

}  // namespace

game::script::LevelCarry carry_over_level_cod4(game::script::Level& level, bool restart) {
    // The flag is read first because it lives in the state that the next line clears.
    const bool persist = level.state && level.state->level_end.persist;
    game::script::LevelCarry carry = game::script::clear_level_state(level);
    if (!persist) carry.saved_pers.clear();
    if (!restart) {
        carry.world = {};
        carry.item_flags.reset();
    }
    return carry;
}

// The game client is made first, and the userinfo, the guid and the bot mark are then stored for
// it. The bot mark is skipped when the level has no record for the slot.
void rebuild_game_client_cod4(Cod4Host& host, std::size_t slot) {
    if (!host.running_level) return;
    game::script::Level& level = *host.running_level;
    const engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    const auto client = static_cast<std::uint32_t>(slot);
    game::cod4::init_game_client_cod4(level, client, engine::clean_player_name(conn.userinfo), host.intermission_view);
    game::cod4::store_client_userinfo_cod4(level, client, brov::at(host.slots, slot).game_bytes);
    game::cod4::store_client_guid_cod4(level, client, conn.guid);
    if (conn.bot) {
        if (game::host::ClientGameState* record = level.state->client_record(client)) record->bot = true;
    }
}

Status load_new_map_cod4(Cod4Host& host, std::string_view map_name) {
    // The zone is read while the old level runs on: a zone that does not
    // read is the error, and the level and its clients stay as they were.
    if (auto* served = dynamic_cast<Cod4CycleLevel*>(host.level.get()); served && host.has_game_data)
        BROV_TRY(read_map_zone_ahead_cod4(host, served->load, map_name));

    game::script::LevelCarry carry;
    // From here the old level is gone, so a zone that cannot be read has to be caught above. With
    // no level running the carry stays empty.
    if (host.running_level) carry = carry_over_level_cod4(*host.running_level, false);

    const std::string gametype = engine::cvar_string_or(host.cvars_in_use(), "g_gametype", "");
    if (!gametype.empty()) host.gametype = gametype;

    // Clients in the world are told before the load blocks the main loop, so
    // they show the loading screen instead of timing out.
    const std::vector<std::uint8_t> notice =
        engine::make_oob_packet_cod4(fmt::format("loadingnewmap\n{}\n{}", map_name, host.gametype));
    // A client still connecting gets no notice. Without a sender the notices stay queued and there
    // is no pause.
    for (const engine::ClientConn& conn : host.engine.clients) {
        if (conn.in_use && (conn.state == engine::ConnState::Primed || conn.state == engine::ConnState::Active))
            host.outgoing.push_back(engine::OutgoingPacket{conn.remote, notice});
    }
    if (host.sender) send_queued_now(host);

    log::info(CYCLE_TARGET_COD4, "cod4: spawning {} {}", map_name, host.gametype);
    // Compared before the name is overwritten, as the bots' hook at the end needs to know whether
    // the map really changed.
    const bool same_map = host.map_name == map_name;
    host.map_name = std::string(map_name);
    engine::set_cvar(host.cvars_in_use(), "mapname", map_name);
    // The texts are emptied in place, so the table keeps its length.
    for (std::string& text : host.configstrings.table) text.clear();
    host.baselines.clear();
    // Both values come from one generator, so swapping the two draws would change what a given
    // seed produces.
    if (host.engine.random) {
        host.checksum_feed = math::game_random(*host.engine.random);
        carry.seed = math::game_random(*host.engine.random);
    }

    // This has to succeed before the loop below, because rebuilding a game client does nothing
    // without a running level.
    BROV_TRY(run_level_load(host, std::move(carry)));

    const std::vector<std::uint8_t> request = engine::make_oob_packet_cod4("requeststats\n");
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        host.slots[slot].stats_flags = 0;
        host.table.slots[slot].pure_state = engine::PureState::Pending;
        conn.state = engine::ConnState::Connecting;
        rebuild_game_client_cod4(host, slot);
        host.outgoing.push_back(engine::OutgoingPacket{conn.remote, request});
    }
    if (host.bots_level_change) host.bots_level_change(same_map);
    return ok();
}

Status change_map_cod4(Cod4Host& host, std::string_view map_name, bool devmap, engine::ConsoleCapture& capture) {
    if (map_name.empty()) return ok();
    const std::string name = fold_name(map_name);
    if (!host.has_game_data || !stock_map_zone_exists(host.install, name)) {
        // An unknown map is answered on the console and still counts as success. An error status
        // comes from the load alone.
        engine::push_console_output(capture, fmt::format("Can't find map \"{}\".\n", name));
        return ok();
    }
    BROV_TRY(load_new_map_cod4(host, name));
    // Set after the load, so a failed change leaves the old value, and before the systeminfo is
    // written, so that the new value is in it.
    set_cvar_cod4(host, "sv_cheats", devmap ? "1" : "0");
    write_systeminfo_cod4(host);
    return ok();
}

}  // namespace brov::hosts::cod4
