/*
 * Adds, lists, retunes, moves and kicks the bots of a server and answers the menus sent to them. A
 * bot takes an ordinary client slot and has a record under the same slot number in
 * `server.bots.manager`, next to side tables for pins, explicit levels and last known teams. The
 * upkeep ties these together: it pushes the settings into the records, lists the clients as rows,
 * has a plan made from the rows and carries out its actions one by one. Reading a bot's commands
 * hands the answers to the caller, while a team move puts its answer on the driver's queue.
 */
#include "hosts/cod1/bots/admin.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "bots/common_state.h"
#include "bots/menus.h"
#include "bots/names.h"
#include "bots/queries.h"
#include "bots/upkeep.h"
#include "engine/configstrings.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/client_cells.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshots.h"

namespace brov::hosts::cod1 {

namespace {

constexpr std::string_view BOT_ADMIN_TARGET = "brov_server::server::bot_admin";
// Two different keys, so that the name draws and the seed draws start from different states
// although both come from one start seed.
constexpr std::uint64_t NAME_DRAW_KEY = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t SEED_DRAW_KEY = 0xD1B54A32D192ED03ull;

// A slot whose client has gone may still hold a zombie, and it is not free until that is gone too.
// The size test comes first because the zombie list may be shorter than the slot list.
bool bot_slot_free(const ServerStateCod1& server, std::size_t index) {
    return !server.slots[index] && !(index < server.zombies.size() && server.zombies[index]);
}

// Clamped to 0 before the cast, since a negative value would turn into a huge unsigned index and
// hide all the slots. A value at or above the slot count leaves no public slot, and the search in
// `add_bot_cod1` then finds nothing.
std::size_t first_public_slot(const ServerStateCod1& server) {
    return static_cast<std::size_t>(std::max(parse_int_lenient(cvar_string_or(server, "sv_privateClients", "0")), 0));
}

bots::BotSettings bot_settings_cod1(const ServerStateCod1& server) { return read_bot_settings_cod1(server); }

// The configstring table and the index of the first menu configstring.
struct MenuTable {
    // Borrowed from the level or the server, not owned. A MenuTable is built for one call and must
    // not be kept across a level change.
    const std::vector<std::string>* table = nullptr;
    std::int64_t base = 0;
    // The number of menu configstrings.
    std::int64_t count = 0;

    // The configstring of menu `n`; none outside the table.
    const std::string* at(std::int64_t n) const {
        // Worked out in signed 64 bits, so that a negative or very large `n` taken from a command
        // fails the range test instead of wrapping to a valid index.
        const std::int64_t index = base + n;
        if (table == nullptr || index < 0 || index >= static_cast<std::int64_t>(table->size())) return nullptr;
        return &(*table)[static_cast<std::size_t>(index)];
    }
};

void set_menu_range(MenuTable& menus, const engine::ConfigStringLayout& layout) {
    const brov::cod1::CsRange range = layout.range(engine::ConfigStringKind::Menu);
    menus.base = range.first;
    // Both ends of the range belong to it, hence the + 1: first 10 and last 13 make 4 menus. The
    // widening comes before the subtraction.
    menus.count = std::int64_t{range.last} - range.first + 1;
}

// A running level's own table goes before the server's. Table and layout are taken from the same
// side, because a base from one layout would point at the wrong strings in a table of the other.
MenuTable menu_table_cod1(const ServerStateCod1& server) {
    MenuTable menus;
    if (server.level && server.level->state) {
        game::level::LevelState& state = *server.level->state;
        menus.table = &state.configstrings().table;
        set_menu_range(menus, state.configstring_layout());
    } else {
        menus.table = &server.configstrings.table;
        set_menu_range(menus, engine::cs_layout_for_cod1_protocol(server.protocol.number));
    }
    return menus;
}

// The pers team, session state and score texts of a slot's client.
struct ClientTexts {
    std::optional<std::string> team;
    std::optional<std::string> session;
};

// Both texts stay empty while no level runs. The team is read only through a live entity, but the
// session state is asked for by client number, so a slot may have a session state and no team.
ClientTexts read_client_texts(ServerStateCod1& server, std::size_t slot) {
    ClientTexts out;
    if (!level_loaded_cod1(server) || !server.level || !server.level->state) return out;
    game::script::Level& level = *server.level;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const auto number = static_cast<std::uint32_t>(slot);
    if (const std::optional<game::entity::EntityHandle> handle = game::host::live_client_handle(*level.state, number)) {
        out.team = game::script::client_pers_struct(*level.state, scratch.ctx, *handle, "team");
    }
    out.session = game::host::client_field_text(*level.state, scratch.ctx, number, "sessionstate");
    return out;
}

// Clears the pin and the remembered team itself and leaves the rest to the drop, which also
// removes the bot's record. Without the erase a later bot in this slot could inherit the pin.
void kick_bot_cod1(ServerStateCod1& server, std::uint64_t slot) {
    bots::BotManager& manager = server.bots.manager;
    manager.pinned.erase(slot);
    manager.team_memory.erase(slot);
    drop_client_cod1(server, static_cast<std::size_t>(slot), "EXE_PLAYERKICKED");
}

}  // namespace

void init_bot_admin_cod1(bots::BotManager& manager, std::uint64_t start_seed, std::uint64_t manual, bool shoot) {
    const std::uint64_t s = start_seed | 1;
    manager.name_draws = s ^ NAME_DRAW_KEY;
    // Clearing the low bit before the XOR with an odd key leaves an odd state. It can therefore
    // never be 0, a state an xorshift generator does not get out of.
    manager.seed_draws = (s & ~std::uint64_t{1}) ^ SEED_DRAW_KEY;
    manager.manual_count = manual;
    manager.applied_shoot = shoot;
    // The level taken as already applied: the first `apply_bot_settings_cod1` retunes the bots
    // only if the setting differs from 1.
    manager.applied_skill = 1;
}

bool is_team_game_cod1(const ServerStateCod1& server) {
    const std::string gametype = cvar_string_or(server, "g_gametype", "");
    return !equal_folded(gametype, "dm") && !equal_folded(gametype, "bel");
}

bool cod1_weapon_allowed(const ServerStateCod1& server, std::string_view allow_cvar) {
    // The game record is the running level's; its cvars are the level's.
    const CvarStore* cvars = level_cvars_cod1(server);
    if (cvars == nullptr) return true;
    const Cvar* cvar = cvar_find(*cvars, allow_cvar);
    // A missing cvar forbids the weapon. The value is read as a float, so "0.5" allows it, where
    // an integer reading would give 0.
    return cvar != nullptr && parse_float_lenient(cvar->value) != 0.0;
}

// Fills the slot, the connection and the record together, then queues the connect for the game.
// Nothing is changed before a free slot is found, so a failed add draws no random numbers and
// leaves no half-made bot.
std::optional<std::size_t> add_bot_cod1(ServerStateCod1& server, std::uint8_t team,
                                        const bots::BotSettings& settings, std::optional<std::uint8_t> level) {
    std::optional<std::size_t> chosen;
    for (std::size_t index = first_public_slot(server); index < server.slots.size(); ++index) {
        if (bot_slot_free(server, index)) {
            chosen = index;
            break;
        }
    }
    if (!chosen) {
        log::warn(BOT_ADMIN_TARGET, "no free slot for a bot");
        return std::nullopt;
    }
    const std::size_t slot = *chosen;
    bots::BotManager& manager = server.bots.manager;
    // Whatever is not axis asks for allies, auto included.
    const std::string_view word = team == bots::BOT_TEAM_AXIS ? "axis" : "allies";
    // Each bot takes two draws from this generator, first its own seed and then the challenge
    // below. Changing their number or order changes what later bots get from the same start seed.
    const std::uint64_t seed = bots::xorshift64_star(manager.seed_draws);

    bots::BotRecord record;
    record.requested_team = std::string(word);
    // Taken from the last applied choice, not from `settings`. The apply step touches the bots
    // only when the setting differs from that choice, so a new bot has to start out like the live
    // ones to be changed along with them.
    record.shoot = manager.applied_shoot;
    record.retreat = true;
    record.bot_weapon_table = server.protocol.number == 22 ? bots::uo_weapon_table() : bots::cod1_weapon_table();
    // Made odd, so the bot's own generator never starts at 0.
    record.rng = seed | 1;
    if (settings.names) {
        // The names already held by bots are handed over with the draw function, which advances
        // `name_draws` for each number the pick asks for.
        record.name = bots::pick_bot_name(bots::collect_bot_names(manager.records), [&](std::uint64_t n) {
            return bots::cod1_name_draw(manager.name_draws, n);
        });
    } else {
        record.name = fmt::format("bot{}", slot + 1);
    }
    const std::uint8_t skill = level.value_or(settings.skill);
    // Noted only when a level was given. It keeps a later change of the skill setting from
    // overwriting this bot's level.
    if (level) manager.explicit_skills[slot] = *level;
    record.skill = bots::skill_preset(skill);

    constexpr std::uint32_t LOOPBACK = 0x7F000001u;
    // Derived from the slot so that no two bots share an address: slot 0 gets port 65535 and qport
    // 0x7000, slot 4 gets port 65531 and qport 0x7004.
    const auto port = static_cast<std::uint16_t>(~slot & 0xFFFF);
    const auto qport = static_cast<std::uint16_t>(0x7000 + slot);
    // The mask keeps 31 bits, so the signed challenge is never negative.
    const auto challenge = static_cast<std::int32_t>(bots::xorshift64_star(manager.seed_draws) & 0x7FFFFFFF);
    std::string userinfo = fmt::format("\\name\\{}\\snaps\\20\\rate\\25000\\cl_anonymous\\0", record.name);
    engine::ClientConn& conn = client_conn_cod1(server, slot);
    ClientSlotCod1 client = init_client_slot_cod1(conn, client_net_cod1(server, slot),
                                                  platform::SocketAddress::v4(LOOPBACK, port), qport,
                                                  challenge, std::move(userinfo), platform::Clock::now());
    // Written after `init_client_slot_cod1` has worked on the same connection, so that these
    // values stand over whatever it set there.
    conn.last_packet_time = server_time_cod1(server);
    conn.bot = true;
    client.pseudo_port = static_cast<std::uint16_t>(slot + 1);
    server.slots[slot].reset();
    server.slots[slot].emplace(std::move(client));

    // Copied because the next line moves the record away, and both the connect and the log still
    // need the name.
    const std::string name = record.name;
    // Replaces a record that may still lie under this slot, so nothing of an earlier bot's life
    // carries over. Slot and record are both in place before the connect is queued.
    manager.records.insert_or_assign(slot, std::move(record));
    if (level_loaded_cod1(server)) server.slot_game->queue_connect(server, name, slot);
    log::info(BOT_ADMIN_TARGET, "client {} {} connected (bot, asks for {})", slot, name, word);
    return slot;
}

std::uint8_t read_bot_commands_cod1(ServerStateCod1& server, std::uint64_t slot, std::uint8_t level_serial,
                                    std::vector<bots::BotCommand>& out) {
    // Only a number outside the table is an error; an empty slot or a human's slot is an ordinary
    // answer of 0.
    if (slot >= server.slots.size()) internal_error("bot slot past the client slots");
    const auto found = server.bots.manager.records.find(slot);
    if (!server.slots[slot] || found == server.bots.manager.records.end()) return 0;
    ClientSlotCod1& client = *server.slots[slot];
    bots::BotRecord& record = found->second;

    // Only what the ring still holds can be read.
    const engine::ReliableCommandRing& ring = client_net_cod1(server, slot).ring;
    std::int64_t first = std::int64_t{record.seen_server_sequence} + 1;
    // Skips ahead when the bot has fallen behind. With a ring of 64 and the sequence at 100, the
    // oldest entry still held is 37, so a bot that last saw 10 starts at 37 and the ones between
    // are lost.
    first = std::max<std::int64_t>(first, std::int64_t{ring.sequence} - ring.size() + 1);
    std::vector<std::string> commands;
    for (std::int64_t k = first; k <= ring.sequence; ++k) commands.push_back(ring.text(static_cast<std::int32_t>(k)));
    // Moved on before the answers are made, so each command is handled once even if it leads to no
    // answer.
    record.seen_server_sequence = static_cast<std::uint32_t>(ring.sequence);

    const MenuTable menus = menu_table_cod1(server);
    const bots::MenuCommandSplit split =
        bots::split_menu_commands(commands, [&](std::int64_t n) { return menus.at(n); }, level_serial);
    // Closes are written out without asking the record, so a server-info screen is closed each
    // time it is opened.
    for (const std::string& close : split.closes) out.push_back(bots::BotCommand{slot, close});
    // The reset has to come before the join below, which checks the record for menus already
    // answered. In the other order, menus opened again after a map restart would stay unanswered.
    if (split.reset) bots::reset_bot_life(record);
    const std::vector<std::string> responses = bots::join_bot_menus(
        record, level_serial, split.items, [&](std::string_view cvar) { return cod1_weapon_allowed(server, cvar); });
    for (const std::string& response : responses) out.push_back(bots::BotCommand{slot, response});

    const engine::ConnState state = client_conn_cod1(server, slot).state;
    if (state == CS_CONNECTED) return 1;
    // A primed client without a player still has to enter the game. Once the player exists the
    // answer is 0, even if the state is still primed.
    if (state == CS_PRIMED && !client.player) return 2;
    return 0;
}

namespace {

// The rows written over `rows`, so that the upkeep's kept list is filled
// again without growing it every round.
void list_bots_into(ServerStateCod1& server, std::vector<bots::BotRow>& rows) {
    bots::BotManager& manager = server.bots.manager;
    rows.clear();
    for (std::size_t index = 0; index < server.slots.size(); ++index) {
        if (!server.slots[index]) continue;
        const ClientTexts texts = read_client_texts(server, index);
        const auto record = manager.records.find(index);
        bots::BotRow row;
        row.slot = index;
        row.score = client_score_cod1(server, index);
        // Needs both the record and the connection's bot flag, so a record alone does not make a
        // slot count as a bot.
        row.bot = record != manager.records.end() && server.engine.clients[index].bot;
        row.pinned = manager.pinned.contains(index);
        row.in_play = texts.session && *texts.session != "spectator" && *texts.session != "dead";
        const std::optional<std::uint8_t> team = texts.team ? bots::parse_bot_team(*texts.team) : std::nullopt;
        row.team = team && *team != bots::BOT_TEAM_AUTO ? *team : bots::BOT_TEAM_AUTO;
        // A bot that has not yet joined counts for the team it asked for. Otherwise a bot just
        // added for axis would be listed without a team, and the plan would not see that the place
        // is taken. One that is playing or dead goes by its real team alone.
        if (row.team == bots::BOT_TEAM_AUTO && row.bot && (!texts.session || (*texts.session != "dead" && *texts.session != "playing"))) {
            const std::optional<std::uint8_t> asked = bots::parse_bot_team(record->second.requested_team);
            if (asked) row.team = *asked;
        }
        if (record != manager.records.end() && texts.team && !texts.team->empty()) {
            // The lookup creates an empty entry for a new bot, which differs from any real team,
            // so the first team is logged as well as later changes.
            std::string& memory = manager.team_memory[index];
            if (memory != *texts.team) {
                log::info(BOT_ADMIN_TARGET, "bot {} {} is on team {}", index, record->second.name, *texts.team);
                memory = *texts.team;
            }
        }
        rows.push_back(row);
    }
}

}  // namespace

std::vector<bots::BotRow> list_bots_cod1(ServerStateCod1& server) {
    std::vector<bots::BotRow> rows;
    list_bots_into(server, rows);
    return rows;
}

void apply_bot_settings_cod1(ServerStateCod1& server, const bots::BotSettings& settings) {
    bots::BotManager& manager = server.bots.manager;
    // Retreat is written on each call. Shoot and skill below are pushed only when the setting
    // differs from the last applied one, so calls with unchanged settings leave a bot's own values
    // alone.
    for (auto& [slot, record] : manager.records) {
        record.retreat = settings.retreat;
        if (!settings.retreat) record.retreat_plan.reset();
    }
    if (settings.shoot != manager.applied_shoot) {
        for (auto& [slot, record] : manager.records) record.shoot = settings.shoot ? 1 : 0;
    }
    if (settings.skill != manager.applied_skill) {
        for (auto& [slot, record] : manager.records) {
            if (!manager.explicit_skills.contains(slot)) record.skill = bots::skill_preset(settings.skill);
        }
    }
    // Stored after the comparisons above, which need the old values.
    manager.applied_shoot = settings.shoot;
    manager.applied_skill = settings.skill;
    // Works on maps and on the set of pins: the key is `it->first` where that compiles, else the
    // element itself. `erase` returns the following iterator, which keeps the loop valid after a
    // removal.
    const auto prune = [&](auto& table) {
        for (auto it = table.begin(); it != table.end();) {
            const std::uint64_t slot = [&] {
                if constexpr (requires { it->first; }) {
                    return it->first;
                } else {
                    return *it;
                }
            }();
            it = manager.records.contains(slot) ? std::next(it) : table.erase(it);
        }
    };
    prune(manager.explicit_skills);
    prune(manager.pinned);
    prune(manager.team_memory);
}

// The wish is recorded first and stands even if no team menu is found; in that case nothing is
// queued. A slot without a bot record is ignored.
void switch_bot_team_cod1(ServerStateCod1& server, std::uint64_t slot, std::uint8_t team) {
    const auto found = server.bots.manager.records.find(slot);
    if (found == server.bots.manager.records.end()) return;
    const std::string_view word = bots::team_word(team, !is_team_game_cod1(server));
    found->second.requested_team = std::string(word);
    found->second.life_list_b.clear();
    log::info(BOT_ADMIN_TARGET, "bot {} {} moves to {}", slot, found->second.name, word);
    const MenuTable menus = menu_table_cod1(server);
    for (std::int64_t n = 0; n < menus.count; ++n) {
        const std::string* text = menus.at(n);
        // Only the first fitting menu is answered. With "team_germanonly" as menu 1 and
        // "team_britishgerman" as menu 2, serverinfo id 33 and axis, the queued text is "mr 33 2
        // axis".
        if (text == nullptr || !text->starts_with("team_") || *text == "team_germanonly") continue;
        server.bots.driver.queued_bot_commands.push_back(
            bots::QueuedBotCommand{slot, fmt::format("mr {} {} {}", server.info.serverinfo_id, n, word)});
        return;
    }
}

void bot_upkeep_cod1(ServerStateCod1& server) {
    if (!level_loaded_cod1(server) || !server.level || !server.level->state) return;
    bots::BotManager& manager = server.bots.manager;
    const std::int32_t now = server.level->state->level_clock.time;
    if (!bot_upkeep_due(manager, now)) return;
    // Marked as done before the work starts, so an upkeep entered from inside this one at the same
    // level time is not due again unless additions have been asked for meanwhile.
    manager.upkeep_ran = true;
    manager.last_upkeep = now;
    manager.pending_additions = false;

    const bots::BotSettings settings = bot_settings_cod1(server);
    apply_bot_settings_cod1(server, settings);
    // Kept on the thread between upkeeps; taken out while in use, so an
    // upkeep run from inside this one lists into its own.
    thread_local std::vector<bots::BotRow> rows_room;
    std::vector<bots::BotRow> rows = std::move(rows_room);
    list_bots_into(server, rows);
    const std::uint64_t humans = bots::humans_on_teams(rows);
    // The bots' own slots count as room for bots. With 10 public slots and 6 bots in them, 4 are
    // free and the capacity is 4 + 6 = 10.
    const std::uint64_t capacity = count_free_public_slots_cod1(server) + manager.records.size();
    const std::uint64_t target = bots::upkeep_target(static_cast<std::uint64_t>(settings.minplayers), humans,
                                                     manager.manual_count, capacity);
    for (const bots::UpkeepAction& action :
         bots::plan_bot_upkeep(rows, target, is_team_game_cod1(server), settings.autobalance)) {
        if (action.kind == bots::UpkeepAction::Kind::Add) {
            std::optional<std::uint8_t> level;
            // Waiting levels go to the adds in the order they were queued, one for each add. An
            // add without one gets the level from the settings.
            if (!manager.pending_skills.empty()) {
                level = manager.pending_skills.front();
                manager.pending_skills.pop_front();
            }
            // With no slot left the rest of the plan is dropped; the next upkeep plans anew from
            // fresh rows.
            if (!add_bot_cod1(server, action.team, settings, level)) break;
        } else if (action.kind == bots::UpkeepAction::Kind::Kick) {
            kick_bot_cod1(server, action.slot);
        } else {
            switch_bot_team_cod1(server, action.slot, action.team);
        }
    }
    // Levels that no add used are thrown away, so they cannot land on a bot added by a later
    // upkeep.
    manager.pending_skills.clear();
    rows_room = std::move(rows);
}

Result<std::size_t> BotsAdminCod1::add_bot(ServerStateCod1& server, std::uint8_t team,
                                           const bots::BotSettings& settings, std::optional<std::uint8_t> skill) {
    const std::optional<std::size_t> slot = add_bot_cod1(server, team, settings, skill);
    if (!slot) return make_error("no free slot for a bot");
    return *slot;
}

// A slot without a bot record matches no level.
bool BotsAdminCod1::skill_matches(ServerStateCod1& server, std::size_t slot, std::uint8_t level) {
    const auto found = server.bots.manager.records.find(slot);
    return found != server.bots.manager.records.end() && bots::bot_skill_matches(found->second.skill, level);
}

}  // namespace brov::hosts::cod1
