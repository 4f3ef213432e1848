/*
 * Turns the CoD4 level's player states into the bots' per-tick views and answers questions about a
 * client from them. refresh_bot_views_cod4 has to run first in a tick, because the summary,
 * crouch, move state and sight functions work from the `client_views`, `bot_clock` and
 * `gametype_is_dm` it leaves in the shared Cod4BotHostState. Sight also reads the blocker list, so
 * read_bot_blockers_cod4 comes before it. end_bot_tick_cod4 empties the per-tick fields, while
 * weapon lists, crouch holds and damage memory carry over to the next tick.
 */
#include "bots/cod4/hooks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "base/text.h"
#include "bots/plan_input.h"
#include "engine/cvars.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/game_host.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod4 {

namespace {

constexpr std::size_t WEAPON_LIST_LIMIT_COD4 = 63;
constexpr std::int32_t CROUCH_EVENT_COD4 = 7;
constexpr std::uint32_t CROUCH_FREE_MASK_COD4 = 0x2810011u;

bool player_view_flag(const ClientView& view) {
    return (static_cast<std::uint32_t>(view.otherFlags) & game::cod4::OTHER_FLAG_PLAYER_COD4) != 0;
}

bool game_client_dead(game::script::Level* level, std::uint64_t client) {
    // A client number above 32 bits is refused before the cast, because 4294967296 would otherwise
    // wrap to client 0. An unknown client counts as not dead, so the caller's view checks decide
    // alone.
    if (level == nullptr || !level->state || client > UINT32_MAX) return false;
    const game::host::ClientGameState* record =
        level->state->client_record(static_cast<std::uint32_t>(client));
    return record != nullptr && record->dead;
}

// Whether the bot raised the crouch event since the sequence last looked at.
bool crouch_event_since(const ClientView& view, std::int32_t old_sequence) {
    const std::int64_t s = view.events.eventSequence;
    // The event array is a ring of four, so only sequences s - 4 to s - 1 can still be read. With
    // s = 12, an old sequence of 10 covers 10 and 11 (slots 2 and 3), while an old sequence of 3
    // is raised to 8. The 64-bit index keeps s - 4 from overflowing.
    for (std::int64_t i = std::max<std::int64_t>(old_sequence, s - 4); i < s; ++i) {
        if (view.events.events[static_cast<std::size_t>(i & 3)] == CROUCH_EVENT_COD4) return true;
    }
    return false;
}

void update_crouch_hold(Cod4BotHostState& part, std::uint64_t slot, const ClientView& view) {
    const std::int32_t s = view.events.eventSequence;
    const auto [seen, fresh] = part.crouch_event_seen.try_emplace(slot, s);
    // A first look takes the current sequence as the old one, so events raised before the bot was
    // tracked do not start a hold.
    const std::int32_t old = fresh ? s : seen->second;
    // Stored before the early returns, so events that pass outside normal movement are used up and
    // do not count as new later.
    seen->second = s;
    if (view.pm_type != 0 || !player_view_flag(view)) {
        part.crouch_hold.erase(slot);
        return;
    }
    // A fresh event wins over the release test below, so a hold lasts at least until the next
    // refresh.
    if (crouch_event_since(view, old)) {
        part.crouch_hold.insert(slot);
        return;
    }
    // In the air the hold stays, as it does without a clip map to test against.
    if (!part.crouch_hold.contains(slot) || view.groundEntityNum == world::ENTITY_NUM_NONE) return;
    if (!part.collision_handles || !part.collision_handles->clip_map) return;
    // The bot's own body is no brush of the clip map, so the trace needs no
    // entity to skip.
    const world::ClipTraceResult free = part.collision_handles->clip_map->clipmap_trace_box(
        view.origin, view.origin, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, CROUCH_FREE_MASK_COD4);
    // The trace starts and ends at the same point, so `startsolid` alone tells whether a box 15 to
    // each side and 70 up from the origin overlaps something solid.
    if (free.startsolid == 0) part.crouch_hold.erase(slot);
}

float cvar_height(const CvarStore& cvars, std::string_view name, std::string_view fallback) {
    return static_cast<float>(parse_float_lenient(engine::cvar_string_or(cvars, name, fallback)));
}

}  // namespace

void add_weapon_index(std::vector<std::uint32_t>& list, std::uint32_t index) {
    if (index == 0 || list.size() >= WEAPON_LIST_LIMIT_COD4) return;
    if (std::find(list.begin(), list.end(), index) != list.end()) return;
    // Entries are appended and keep their place, which matters because grenade slots are 1-based
    // positions in this list.
    list.push_back(index);
}

void refresh_bot_views_cod4(BotHostStateCod4& state, game::script::Level& level) {
    Cod4BotHostState& part = state.game;
    part.client_views = {};
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*level.state);
    for (std::size_t client = 0; client < cod4.client_records.size(); ++client) {
        const auto& player = cod4.client_records[client].player;
        if (player) part.client_views.emplace(client, game::cod4::read_ps_slots_cod4(*player));
    }
    part.bot_clock = part.current_bot_time.value_or(level.state->level_clock.time);
    const Cvar* gametype = cvar_find(level.state->cvars(), "g_gametype");
    part.gametype_is_dm = gametype != nullptr && gametype->value == "dm";
    for (const auto& [slot, record] : state.admin.records) {
        const auto view = part.client_views.find(slot);
        if (view == part.client_views.end() || !player_view_flag(view->second)) continue;
        // The list is only added to here, so weapons the player no longer holds stay listed and
        // positions do not shift.
        std::vector<std::uint32_t>& list = part.weapon_lists[slot];
        for (std::uint32_t i = 1; i < 128; ++i) {
            // One bit per weapon, 32 to a word: weapon 37 is bit 5 of word 1.
            if ((static_cast<std::uint32_t>(view->second.weapons[i / 32]) >> (i % 32)) & 1u)
                add_weapon_index(list, i);
        }
    }
    for (const auto& [slot, record] : state.admin.records) {
        // A bot without a view keeps its hold and its last seen sequence unchanged.
        const auto view = part.client_views.find(slot);
        if (view != part.client_views.end()) update_crouch_hold(part, slot, view->second);
    }
}

void note_damage_events_cod4(Cod4BotHostState& part, const game::cod4::HitLogCod4& log,
                             std::int32_t level_time) {
    const std::uint64_t dropped = log.dropped;
    const std::uint64_t total = dropped + log.entries.size();
    // An entry's running number is `dropped` plus its position in the log. With 5 seen, 3 dropped
    // and 6 entries held, `total` is 9 and numbers 5 to 8 are read from positions 2 to 5. When
    // more were dropped than seen, reading starts at the oldest entry held.
    for (std::uint64_t n = std::max(part.damage_events_seen, dropped); n < total; ++n) {
        const game::cod4::HitLogEntryCod4& hit = log.entries[static_cast<std::size_t>(n - dropped)];
        if (hit.attacker == hit.victim) continue;
        // Later hits overwrite earlier ones, leaving the newest attacker for each victim.
        part.damage_memory[hit.victim] = DamageMemoryEntry{hit.attacker, level_time};
    }
    part.damage_events_seen = total;
}

std::optional<PlayerView> bot_view_cod4(const Cod4BotHostState& part, game::script::Level* level,
                                        std::uint64_t client) {
    const auto found = part.client_views.find(client);
    if (found == part.client_views.end()) return std::nullopt;
    const ClientView& view = found->second;
    PlayerView out;
    out.origin = view.origin;
    out.velocity = view.velocity;
    out.alive = view.pm_type <= 1 && player_view_flag(view) && !game_client_dead(level, client);
    out.on_ground = view.groundEntityNum != world::ENTITY_NUM_NONE;
    out.move_flag = (view.pm_flags & 8) != 0;
    // The ladder bit of CoD4's pm_flags, the same the movement flag is.
    out.on_ladder = (view.pm_flags & 8) != 0;
    return out;
}

bool bot_crouch_on_cod4(const Cod4BotHostState& part, std::uint64_t client) {
    const auto found = part.client_views.find(client);
    return found != part.client_views.end() && (found->second.pm_flags & 4) != 0;
}

float fall_allowance_cod4(std::int32_t health, std::int32_t max_health, float min_height, float max_height) {
    return safe_fall_height(health, max_health, FallDamageHeights{min_height, max_height});
}

float fall_allowance_of_cod4(game::script::Level* level, std::uint64_t client) {
    // Infinity means no limit on the drop, so a client that cannot be looked up is not held back
    // by fall damage.
    if (level == nullptr || !level->state || client > UINT32_MAX)
        return std::numeric_limits<float>::infinity();
    const game::host::ClientGameState* record =
        level->state->client_record(static_cast<std::uint32_t>(client));
    if (record == nullptr) return std::numeric_limits<float>::infinity();
    const CvarStore& cvars = level->state->cvars();
    return fall_allowance_cod4(record->health, record->max_health,
                               cvar_height(cvars, "bg_fallDamageMinHeight", "128"),
                               cvar_height(cvars, "bg_fallDamageMaxHeight", "300"));
}

std::optional<FollowerMoveState> bot_move_state_cod4(const Cod4BotHostState& part, std::uint64_t client) {
    const auto found = part.client_views.find(client);
    if (found == part.client_views.end()) return std::nullopt;
    const ClientView& view = found->second;
    FollowerMoveState out;
    out.velocity = view.velocity;
    out.on_ground = view.groundEntityNum != world::ENTITY_NUM_NONE;
    out.on_ladder = view.vLadderVec != math::Vec3{};
    if (view.jumpTime < 1) {
        out.ms_since_stamp = std::numeric_limits<float>::max();
    } else {
        // With a clock of 5000 and a `jumpTime` of 4200 this gives 800 ms. The 64-bit subtraction
        // cannot overflow, and a stamp ahead of the clock gives 0. The clock must come from this
        // tick's refresh, since end_bot_tick_cod4 sets it to 0.
        const std::int64_t since = std::int64_t{part.bot_clock} - view.jumpTime;
        out.ms_since_stamp = static_cast<float>(std::clamp<std::int64_t>(since, 0, INT32_MAX));
    }
    out.stall_exempt = (view.pm_flags & 16384) != 0;
    return out;
}

std::optional<Sighting> refresh_bot_sight_cod4(BotHostStateCod4& state, game::script::Level& level,
                                               std::uint64_t slot, std::span<const std::int32_t> teams) {
    const Cod4BotHostState& part = state.game;
    if (!state.new_bot_shoot || !part.collision_handles || !part.collision_handles->world)
        return std::nullopt;
    const std::optional<PlayerView> summary = bot_view_cod4(part, &level, slot);
    if (!summary || !summary->alive) return std::nullopt;
    const ClientView& view = part.client_views.at(slot);
    const auto record_of = state.admin.records.find(slot);
    const BotRecord* record = record_of == state.admin.records.end() ? nullptr : &record_of->second;
    SightInputs inputs;
    inputs.origin = view.origin;
    inputs.eye = {view.origin[0], view.origin[1], view.origin[2] + view.viewHeightCurrent};
    inputs.view_angles = view.viewangles;
    inputs.view_cone = record != nullptr ? record->skill.view_cone : 120.0f;
    if (record != nullptr && record->engaged_target) {
        inputs.track_current = record->fight.reacquire;
        inputs.current_enemy = record->engaged_target->slot;
    } else {
        // The bot's own slot stands for having no enemy.
        inputs.current_enemy = slot;
    }
    std::vector<SightClient> clients;
    for (const auto& [client, other] : part.client_views) {
        // Each view becomes a row, the bot's own included. A client without a game record is
        // passed on as not in game.
        const game::host::ClientGameState* game_client =
            client <= UINT32_MAX ? level.state->client_record(static_cast<std::uint32_t>(client)) : nullptr;
        SightClient row;
        row.client = client;
        row.pm_type = static_cast<std::uint32_t>(other.pm_type);
        row.in_game = game_client != nullptr && game_client->in_use() && player_view_flag(other);
        row.dead = game_client != nullptr && game_client->dead;
        row.origin = other.origin;
        row.view_height = other.viewHeightCurrent;
        row.velocity = other.velocity;
        clients.push_back(row);
    }
    const std::int32_t team = slot < teams.size() ? teams[static_cast<std::size_t>(slot)] : 0;
    return sight_pass_cod4(inputs, clients, slot, team, teams, part.gametype_is_dm,
                           *part.collision_handles->world, part.blocker_list, bot_blocker_trace_cod4(part));
}

void read_bot_blockers_cod4(Cod4BotHostState& part, game::script::Level& level) {
    // Cleared before the early returns, so a level without state or collision leaves no blockers
    // from an earlier read.
    part.blocker_list.clear();
    part.blocker_shapes.clear();
    if (!level.state) return;
    const game::cod4::TraceBodyCollisionFnCod4 collision =
        game::cod4::level_trace_body_collision_cod4(*level.state);
    if (!collision) return;
    for (const game::host::TraceBody& body : game::cod4::collect_hit_bodies_cod4(level, SIGHT_BLOCKER_MASK)) {
        std::optional<game::cod4::EntityCollisionCod4> shape = collision(body);
        if (!shape) continue;
        // The two containers are filled together: the list carries placement and box, the map the
        // model collision under the same body number.
        part.blocker_list.push_back(SightBlocker{body.number, body.origin, body.axis, body.mins, body.maxs});
        part.blocker_shapes.insert_or_assign(body.number, std::move(*shape));
    }
}

// `damage_events_seen` is left alone, because at 0 the next note_damage_events_cod4 would take the
// hits still in the log again. The crouch sequences stay too, since forgetting one would skip the
// events raised between two ticks.
void end_bot_tick_cod4(Cod4BotHostState& part) {
    part.client_views = {};
    part.pending_server_commands.clear();
    part.bot_clock = 0;
    part.gametype_is_dm = false;
    part.attacker_note.reset();
    part.turret_table.clear();
    part.blocker_list.clear();
    part.blocker_shapes.clear();
    part.use_command = UseCommandCod4{};
}

}  // namespace brov::bots::cod4
