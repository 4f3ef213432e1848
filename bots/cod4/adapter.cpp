/*
 * Translates one tick of a CoD4 level into client commands, noises and attacker notes for the
 * bots. `adapter_game_cod4` gathers the level into a per-tick view, and the noise and attacker
 * functions read that view together with the client views. Menu answers take a separate path,
 * straight from the pending server commands. What must survive between ticks sits in tables the
 * caller passes in, and the functions update those tables as they read them. A second call with
 * the same input can therefore give a different result, such as no noises where the first call
 * gave some.
 */
#include "bots/cod4/adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/text.h"
#include "bots/menus.h"
#include "bots/sight.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/game_host.h"

namespace brov::bots::cod4 {

namespace {

using game::entity::EntityHandle;

constexpr std::uint32_t PLAYER_VIEW_FLAG = 0x4u;
constexpr std::array<std::int32_t, 2> WEAPON_FIRE_EVENTS = {26, 27};
constexpr float GUNFIRE_RADIUS = 2000.0f;
constexpr float EXPLOSION_RADIUS = 1500.0f;
constexpr float NOISE_HEIGHT_SHARE = 0.6666667f;
constexpr std::uint32_t FLYING_EXPLOSIVE_FLAG = 0x20u;
constexpr std::int32_t SMOKE_OFFHAND_CLASS = 2;
// An exclusive limit: a hit 999 ms old is attributed, one 1000 ms old is not. `NOTE_LIFE_MS` is
// inclusive, so an age of 1999 is still reported and 2000 is not.
constexpr std::uint32_t HIT_ATTRIBUTION_MS = 1000;
constexpr std::uint32_t NOTE_LIFE_MS = 1999;
constexpr std::string_view CLASS_MENU = "changeclass";

// The number of an "a N" order: the rest trimmed, unsigned decimal within
// 32 bits with an optional "+".
std::optional<std::uint32_t> weapon_order_number(std::string_view command) {
    if (!command.starts_with("a ")) return std::nullopt;
    const std::optional<std::uint64_t> value = parse_u64_digits(trim_white_space(command.substr(2)), true);
    // Parsing in 64 bits and checking afterwards refuses "a 4294967296"; narrowing it unchecked
    // would turn it into weapon 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// N of a "t N" menu open: its first word, unsigned decimal within 64 bits
// with an optional "+".
std::optional<std::uint64_t> menu_open_number(std::string_view command) {
    if (!command.starts_with("t ")) return std::nullopt;
    // Only the first word counts, so "t 3 1" opens menu 3, while a weapon order has to be a number
    // in its whole rest.
    const std::vector<std::string_view> words = split_white_space(command.substr(2));
    // A command with nothing but blanks after the "t" yields no words, and `words[0]` would then
    // read past the end.
    if (words.empty()) return std::nullopt;
    return parse_u64_digits(words[0], true);
}

// The underscore matters: the plain name "changeclass" does not match, so an opening of that menu
// itself is passed on like any other.
bool class_menu_name(std::string_view name) {
    return name.starts_with("changeclass_") || name.starts_with("class_");
}

// The bot's class: its own, else the index the fewest bots hold.
std::uint32_t class_of(std::map<std::uint64_t, std::uint32_t>& bot_classes, std::uint64_t bot) {
    // A stored class is returned without counting again, so a bot keeps its class however the
    // others are spread later.
    if (const auto found = bot_classes.find(bot); found != bot_classes.end()) return found->second;
    std::array<std::size_t, CLASS_RESPONSES.size()> counts{};
    for (const auto& [slot, index] : bot_classes) {
        // An index past the known classes is left out of the count, which keeps the array access
        // in range.
        if (index < counts.size()) ++counts[index];
    }
    std::uint32_t choice = 0;
    for (std::uint32_t index = 1; index < counts.size(); ++index) {
        // The strict comparison gives ties to the lowest index. With classes 0, 0, 1 and 2 held,
        // the counts are 2, 1, 1, 0, 0 and the choice is 3.
        if (counts[index] < counts[choice]) choice = index;
    }
    // Storing the choice makes it count for the next bot: starting from an empty table, the first
    // five bots get 0 to 4 and the sixth gets 0 again.
    bot_classes[bot] = choice;
    return choice;
}

bool listed(std::span<const EntityHandle> handles, EntityHandle handle) {
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Compares handles alone, since a projectile's position, flags and state can differ between two
// ticks while it is still the same one.
bool listed_projectile(std::span<const Cod4ProjectileRow> rows, EntityHandle handle) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Cod4ProjectileRow& row) { return row.handle == handle; });
}

// Leaves out the square root because callers only compare distances, and the order is the same.
float distance_squared(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The hit direction made unit length; zero without one, of no length or
// not finite.
math::Vec3 unit_direction(const std::optional<math::Vec3>& direction) {
    if (!direction) return {};
    const math::Vec3& v = *direction;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The finite check also catches components so large that their squares overflow. A direction
    // of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (!std::isfinite(length) || !(length > 0.0f)) return {};
    const math::Vec3 unit{v[0] / length, v[1] / length, v[2] / length};
    if (!std::isfinite(unit[0]) || !std::isfinite(unit[1]) || !std::isfinite(unit[2])) return {};
    return unit;
}

std::optional<std::uint64_t> projectile_source(const game::cod4::MissileRecordCod4& missile) {
    // An override wins over the owner when its lowest bit is set; the other bits are ignored.
    // Without one, the owner counts only for kind 1, and any other kind leaves the projectile
    // without a source.
    if ((missile.owner_override & 1u) != 0) return missile.override_owner;
    if (missile.owner_kind == 1) return missile.owner;
    return std::nullopt;
}

}  // namespace

const ClientView* client_view_of(const ClientViews& views, std::uint64_t client) {
    const auto found = views.find(client);
    return found == views.end() ? nullptr : &found->second;
}

bool playing_view(const ClientView& view) {
    return view.pm_type <= 1 && (static_cast<std::uint32_t>(view.otherFlags) & PLAYER_VIEW_FLAG) != 0;
}

Cod4MenuPass pass_menu_commands_cod4(std::map<std::uint64_t, WeaponSwitchOrder>& pending_weapon_switch,
                                     std::uint64_t bot, std::span<const std::string> pending,
                                     std::span<const std::string> menu_names) {
    // Looked up once for the whole batch. When no menu has this exact name, class menu openings
    // are still swallowed below but no answer falls due.
    const bool class_menu = std::find(menu_names.begin(), menu_names.end(), CLASS_MENU) != menu_names.end();
    Cod4MenuPass pass;
    for (const std::string& command : pending) {
        if (const std::optional<std::uint32_t> weapon = weapon_order_number(command)) {
            // A later order in the same batch replaces an earlier one and starts again with the
            // full number of ticks.
            pending_weapon_switch[bot] = WeaponSwitchOrder{*weapon, WEAPON_SWITCH_TICKS};
            continue;
        }
        if (const std::optional<std::uint64_t> n = menu_open_number(command); n && *n < menu_names.size()) {
            const std::string& name = menu_names[static_cast<std::size_t>(*n)];
            if (class_menu_name(name)) {
                // The flag only accumulates, so several class menu openings in one batch lead to a
                // single class answer.
                pass.class_due = pass.class_due || class_menu;
                continue;
            }
            // The menu name goes in ahead of the opening it belongs to: "t 2" with menu 2 named
            // "team" becomes "v g_scriptMainMenu team", then "t 2".
            if (!name.empty()) pass.items.push_back("v g_scriptMainMenu " + name);
        }
        pass.items.push_back(command);
    }
    return pass;
}

void bot_adapter_cod4(std::map<std::uint64_t, WeaponSwitchOrder>& pending_weapon_switch,
                      std::map<std::uint64_t, std::uint32_t>& bot_classes, BotRecord* record,
                      std::uint64_t bot, const std::vector<std::string>* pending,
                      std::span<const std::string> menu_names, std::uint32_t server_id,
                      std::vector<BotCommand>& out) {
    if (pending == nullptr) return;
    // Runs before the record check because it also stores weapon orders, which are kept even for a
    // bot without a record.
    const Cod4MenuPass pass = pass_menu_commands_cod4(pending_weapon_switch, bot, *pending, menu_names);
    if (record == nullptr) return;
    const WeaponAllowed every_weapon = [](std::string_view) { return true; };
    for (std::string& answer : join_bot_menus(*record, server_id, pass.items, every_weapon))
        out.push_back(BotCommand{bot, std::move(answer)});
    if (!pass.class_due) return;
    // Needs no check for a missing name: `class_due` is set only when this same list contains it.
    const auto menu_index = static_cast<std::size_t>(
        std::find(menu_names.begin(), menu_names.end(), CLASS_MENU) - menu_names.begin());
    // With server id 7, the class menu at index 3 and class 1, the command is "mr 7 3
    // specops_mp,0". A bot without a class gets one stored here, when its first class answer is
    // due.
    out.push_back(BotCommand{
        bot, fmt::format("mr {} {} {}", server_id, menu_index, CLASS_RESPONSES[class_of(bot_classes, bot)])});
}

bool Cod4ProjectileRow::audible_in_flight() const {
    return (eflags & FLYING_EXPLOSIVE_FLAG) != 0 && state != 0;
}

bool explosive_audible(std::span<const Cod4NoiseWeapon> weapons, std::uint32_t weapon) {
    if (weapon >= weapons.size()) return false;
    const Cod4NoiseWeapon& entry = weapons[weapon];
    return entry.explosion_radius > 0 && entry.offhand_class != SMOKE_OFFHAND_CLASS;
}

std::vector<Cod4ProjectileRow> vanished_projectiles(std::span<const Cod4ProjectileRow> remembered,
                                                    std::span<const Cod4ProjectileRow> current) {
    std::vector<Cod4ProjectileRow> vanished;
    for (const Cod4ProjectileRow& row : remembered) {
        if (!listed_projectile(current, row.handle)) vanished.push_back(row);
    }
    return vanished;
}

Cod4AdapterGame adapter_game_cod4(game::script::Level& level) {
    Cod4AdapterGame game;
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*level.state);
    const std::size_t clients = cod4.client_records.size();
    game.dead.assign(clients, 0);
    game.player_states.assign(clients, {});
    game.damage_directions.assign(clients, std::nullopt);
    for (std::size_t client = 0; client < clients; ++client) {
        const game::host::ClientGameState* record =
            level.state->client_record(static_cast<std::uint32_t>(client));
        // The dead flag comes from the host's general client record, not from the CoD4 one; a
        // client without that record counts as not dead.
        game.dead[client] = record != nullptr && record->dead ? 1 : 0;
        // Stores a view of the slots, not a copy, so the result must not be used once the level's
        // client records change or go away. A client without a player keeps the empty span.
        if (const auto& player = cod4.client_records[client].player) game.player_states[client] = player->ps;
        // The damage list can be shorter than the client list; clients past its end keep no
        // direction.
        if (client < cod4.end_frame.damage.size()) {
            const game::cod4::DamageStateCod4& damage = cod4.end_frame.damage[client];
            if ((damage.last_direction_flag & 1) != 0) game.damage_directions[client] = damage.last_direction;
        }
    }
    for (const game::cod4::MissileRecordCod4& missile : cod4.missiles) {
        // Leaving a removed missile out makes it count as vanished against the previous tick's
        // rows, and that is how `blast_noises_cod4` links a blast to its projectile.
        if (missile.removed) continue;
        game.projectiles.push_back(Cod4ProjectileRow{projectile_source(missile), missile.entity,
                                                     missile.weapon, missile.origin, missile.flags,
                                                     missile.state});
    }
    for (const game::cod4::ExplosionEventCod4& blast : cod4.explosion_events)
        game.blasts.push_back(Cod4BlastRow{blast.entity, blast.weapon, blast.position});
    for (const game::cod4::WeaponRecordCod4& entry : cod4.weapon_cache.entries) {
        Cod4NoiseWeapon weapon;
        // An entry without parameters is still added, with a zero radius that makes it inaudible.
        // Skipping it would shift the later weapons away from their indexes.
        if (entry.params) {
            weapon.explosion_radius =
                entry.params->i32(brov::cod4::weapon_move_param_cod4("explosionRadius"));
            weapon.offhand_class = entry.params->i32(brov::cod4::weapon_move_param_cod4("offhandClass"));
        }
        game.weapons.push_back(weapon);
    }
    return game;
}

// A client past the list counts as not dead, so callers pair this with `playing_view` to decide
// who is live.
bool client_dead(const Cod4AdapterGame& game, std::uint64_t client) {
    return client < game.dead.size() && game.dead[static_cast<std::size_t>(client)] != 0;
}

std::vector<NoiseEvent> blast_noises_cod4(std::vector<EntityHandle>& seen_blast_ids,
                                          std::span<const Cod4ProjectileRow> remembered,
                                          std::span<const Cod4ProjectileRow> projectiles,
                                          std::span<const Cod4BlastRow> blasts,
                                          std::span<const Cod4NoiseWeapon> weapons) {
    // A handle stays while its blast or projectile is still listed, otherwise a blast that lasts
    // many ticks would sound again on each. Dropping the rest keeps the list from growing.
    std::erase_if(seen_blast_ids, [&](EntityHandle handle) {
        const bool blast_listed = std::any_of(
            blasts.begin(), blasts.end(), [&](const Cod4BlastRow& blast) { return blast.handle == handle; });
        return !blast_listed && !listed_projectile(projectiles, handle);
    });
    std::vector<Cod4ProjectileRow> vanished = vanished_projectiles(remembered, projectiles);
    std::vector<NoiseEvent> noises;
    for (const Cod4BlastRow& blast : blasts) {
        if (listed(seen_blast_ids, blast.handle) || !explosive_audible(weapons, blast.weapon)) continue;
        // Marked before a projectile is looked for, so a blast without a match is not tried again
        // on a later tick, when an unrelated projectile might have vanished.
        seen_blast_ids.push_back(blast.handle);
        auto nearest = vanished.end();
        float best = 0.0f;
        for (auto row = vanished.begin(); row != vanished.end(); ++row) {
            if (row->weapon != blast.weapon) continue;
            const float d = distance_squared(row->position, blast.position);
            // `best` means nothing until a first row is found, hence the check on `nearest`; the
            // strict comparison then keeps the earlier row on a tie.
            if (nearest == vanished.end() || d < best) {
                nearest = row;
                best = d;
            }
        }
        if (nearest == vanished.end()) continue;
        // Copied out first because `erase` invalidates the iterator.
        const std::optional<std::uint64_t> source = nearest->source;
        // Each vanished projectile explains at most one blast, so list order matters. With
        // projectiles gone from x = 0 and x = 100 and blasts at 10 and 20, the first blast takes
        // the one at 0 and the second is left with the one at 100.
        vanished.erase(nearest);
        if (source)
            noises.push_back(
                NoiseEvent{static_cast<std::int64_t>(*source), blast.position, EXPLOSION_RADIUS});
    }
    for (const Cod4ProjectileRow& row : projectiles) {
        if (!row.audible_in_flight() || listed(seen_blast_ids, row.handle) ||
            !explosive_audible(weapons, row.weapon))
            continue;
        // Marked even when the projectile has no source. The list is shared with blasts, so a
        // handle already recorded for a blast is not reported in flight as well.
        seen_blast_ids.push_back(row.handle);
        if (row.source)
            noises.push_back(
                NoiseEvent{static_cast<std::int64_t>(*row.source), row.position, EXPLOSION_RADIUS});
    }
    return noises;
}

std::vector<NoiseEvent> gather_noises_cod4(std::unordered_map<std::uint64_t, std::int32_t>& fire_event_seen,
                                           std::vector<EntityHandle>& seen_blast_ids,
                                           std::vector<Cod4ProjectileRow>& remembered_projectiles,
                                           const ClientViews& views, const Cod4AdapterGame& game) {
    std::vector<std::uint64_t> clients;
    clients.reserve(views.size());
    for (const auto& [client, view] : views) clients.push_back(client);
    // An unordered map has no fixed order; sorting makes the order of the noises repeatable.
    std::sort(clients.begin(), clients.end());
    std::vector<NoiseEvent> noises;
    for (const std::uint64_t client : clients) {
        const ClientView& view = views.at(client);
        if (!playing_view(view) || client_dead(game, client)) {
            // Forgetting the client makes its return a first look, so events from before a death
            // are not heard after the respawn.
            fire_event_seen.erase(client);
            continue;
        }
        if (!recent_id_matches(fire_event_seen, client, view.events.eventSequence, view.events.events,
                               WEAPON_FIRE_EVENTS))
            continue;
        // Only the vertical part is raised: an origin height of 100 with a view height of 60 puts
        // the noise at about 140.
        const math::Vec3 point{view.origin[0], view.origin[1],
                               view.origin[2] + view.viewHeightCurrent * NOISE_HEIGHT_SHARE};
        noises.push_back(NoiseEvent{static_cast<std::int64_t>(client), point, GUNFIRE_RADIUS});
    }
    // Must run before the remembered rows are replaced below, since it compares the previous
    // tick's projectiles with this tick's.
    for (NoiseEvent& noise : blast_noises_cod4(seen_blast_ids, remembered_projectiles, game.projectiles,
                                               game.blasts, game.weapons))
        noises.push_back(noise);
    remembered_projectiles.clear();
    for (const Cod4ProjectileRow& row : game.projectiles) {
        // A projectile whose state word has changed is dropped from memory, so its disappearance
        // is not matched to a later blast.
        if (row.state == 0) remembered_projectiles.push_back(row);
    }
    return noises;
}

std::size_t damage_event_slot_cod4() { return game::cod4::ps_slot_cod4("damageEvent"); }

AttackerNote note_attacker_cod4(std::map<std::uint64_t, AttackerTracker>& attacker_trackers,
                                const ClientViews& views, const Cod4AdapterGame& game,
                                std::optional<RememberedHit> hit, std::int32_t bot_clock, std::uint64_t bot) {
    AttackerNote none;
    none.victim = bot;
    if (bot >= game.player_states.size() || game.player_states[static_cast<std::size_t>(bot)].empty())
        return none;
    const std::span<const std::uint32_t> slots = game.player_states[static_cast<std::size_t>(bot)];
    const auto damage_event = static_cast<std::int32_t>(brov::at(slots, damage_event_slot_cod4()));
    const auto [entry, fresh] = attacker_trackers.try_emplace(bot);
    AttackerTracker& tracker = entry->second;
    // Taking the counter on the first look makes the comparison below equal, so damage from before
    // that look is not reported as a new hit.
    if (fresh) tracker.damage_event = damage_event;
    // Tests for a difference, not an increase, so a counter that wraps or restarts also counts as
    // new damage.
    if (damage_event != tracker.damage_event) {
        tracker.damage_event = damage_event;
        // Unsigned subtraction also rejects a hit dated after the clock. At clock 5000 a hit at
        // 4200 is 800 ms old and counts, while one at 5001 wraps to 4294967295 and does not.
        const bool attributed =
            hit && static_cast<std::uint32_t>(bot_clock) - static_cast<std::uint32_t>(hit->time) <
                       HIT_ATTRIBUTION_MS;
        // Means that the hit was attributed, not that a vector exists: the direction may be zero
        // while this is true. New damage without a recent hit clears it, which ends the report of
        // the earlier attacker.
        tracker.direction_known = attributed;
        tracker.direction = attributed && bot < game.damage_directions.size()
                                ? unit_direction(game.damage_directions[static_cast<std::size_t>(bot)])
                                : math::Vec3{};
        tracker.attacker = hit ? hit->attacker : 0;
        // Holds the time the change was noticed, not the time of the hit. A hit at 4200 noticed at
        // 5000 is reported until 6999.
        tracker.time = bot_clock;
    }
    if (!tracker.direction_known) return none;
    AttackerNote note;
    note.victim = bot;
    note.attacker = tracker.attacker;
    note.age = static_cast<std::uint32_t>(bot_clock) - static_cast<std::uint32_t>(tracker.time);
    note.direction = tracker.direction;
    const ClientView* attacker = client_view_of(views, tracker.attacker);
    // The other fields stay filled when this is false, so readers check it first. It is worked out
    // afresh on each call: an attacker who dies drops out at once and shows again if live within
    // the same period.
    note.present = note.age <= NOTE_LIFE_MS && attacker != nullptr && playing_view(*attacker) &&
                   !client_dead(game, tracker.attacker);
    return note;
}

}  // namespace brov::bots::cod4
