/*
 * Turns a tick's client records, missiles and server commands into what the bots hear, see,
 * remember of attackers and answer to menus. State shared between the steps lives in
 * `state.hooks`. `gather_noises_cod2` stores the tick's level time and remembers grenades, which
 * `bot_sight_cod2` later takes as smoke. `note_attacker_cod2` publishes a single note, so it has
 * to run for a bot before that bot's sight pass and before the next bot's note.
 * `end_bot_tick_cod2` comes last: it moves the time mark forward and clears what must not outlive
 * the tick.
 */
#include "bots/cod2/hooks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "bots/queries.h"
#include "bots/sight.h"
#include "cod2/weapon.h"
#include "game/cod2/view_motion.h"
#include "game/cod2/weapon_records.h"
#include "world/collision/move_trace.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

constexpr std::array<std::int32_t, 2> HOOK_NOISY_EVENTS{COD2_EV_FIRE_WEAPON, COD2_EV_FOOTSTEP_RUN_GLASS};
constexpr float HOOK_GUNFIRE_RADIUS = 2000.0f;
constexpr float HOOK_EXPLOSION_RADIUS = 1500.0f;
// Places a shot or step below the eyes: a view height of 60 puts the noise 40 above the origin.
constexpr float HOOK_NOISE_HEIGHT_SHARE = 0.6666667f;
// Two separate limits: a hit must be under 1000 ms old when it is first noticed, and the note made
// from it then stays valid up to and including an age of 1999 ms.
constexpr std::int32_t HOOK_ATTACK_FRESH_MS = 1000;
constexpr std::int32_t HOOK_NOTE_LIFE_MS = 1999;
constexpr float HOOK_NO_RECORD_SIGHT_CONE = 120.0f;
// Must match the text that `rewrite_menu_commands_cod2` writes ahead of a menu's open command; if
// one changes without the other, no weapon menu is found.
constexpr std::string_view HOOK_WEAPON_MENU_PREFIX = "v g_scriptMainMenu weapon_";
constexpr math::Vec3 HOOK_STAND_MINS{-15.0f, -15.0f, 0.0f};
constexpr math::Vec3 HOOK_STAND_MAXS{15.0f, 15.0f, 70.0f};
constexpr std::uint32_t HOOK_STAND_MASK = 0x2810011;

// Null for a slot past the end as well as for an empty entry, so callers need one check. The
// pointer leads into `game.clients` and is good only as long as that storage is.
const Cod2ClientRecord* hook_client_of(const Cod2HookGame& game, std::uint64_t slot) {
    if (slot >= game.clients.size() || !game.clients[slot]) return nullptr;
    return &*game.clients[slot];
}

bool hook_in_game(const Cod2ClientRecord& record) {
    return record.ps.pm_type == game::cod2::PM_NORMAL || record.ps.pm_type == game::cod2::PM_NORMAL_LINKED;
}

// A slot without a game client entry counts as not dead.
bool hook_marked_dead(const Cod2HookGame& game, std::uint64_t slot) {
    return slot < game.game_clients.size() && (game.game_clients[slot].flags & 1u) != 0;
}

const std::string* hook_configstring_at(std::span<const std::string> table, std::uint64_t index) {
    return index < table.size() ? &table[index] : nullptr;
}

// N of "t N": the first word after "t ", digits with an optional leading
// "+", none on anything else or on more than 64 bits.
std::optional<std::uint64_t> hook_menu_open_number(std::string_view command) {
    if (!command.starts_with("t ")) return std::nullopt;
    // "t 12 x" gives 12 and "t +5" gives 5, while "t -1" and "t 1x" give none.
    const std::vector<std::string_view> words = split_white_space(command.substr(2));
    if (words.empty()) return std::nullopt;
    std::string_view digits = words[0];
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently into a small,
        // plausible number. With value 1844674407370955161, a digit of 5 still fits exactly and 6
        // is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

WeaponAllowed hook_allow_test(const Cod2HookGame& game) {
    const CvarStore* cvars = game.cvars;
    // Captures the cvar pointer and not `game`, so the returned test may outlive the game struct
    // but not the cvar store. Without a store, names are looked up in an empty one.
    return [cvars](std::string_view name) {
        static const CvarStore none;
        return allow_cvar_set(cvars != nullptr ? *cvars : none, name);
    };
}

// Step 2 of the menu answers: the first weapon menu met with a suffix the
// bot did not answer last is chosen once, avoiding the weapons other bots
// took this tick.
void hook_choose_weapon_menu(Cod2BotHostState& state, BotRecord& record, std::uint64_t slot,
                             std::span<const std::string> items, const WeaponAllowed& allowed,
                             const Cod2WeaponMenuChooser& choose) {
    // Settles on the first weapon menu in the list. If that one repeats the suffix answered last,
    // later weapon menus are not tried.
    const auto menu = std::find_if(items.begin(), items.end(), [](const std::string& item) {
        return item.size() >= HOOK_WEAPON_MENU_PREFIX.size() && item.starts_with(HOOK_WEAPON_MENU_PREFIX);
    });
    if (menu == items.end()) return;
    const std::string suffix = menu->substr(HOOK_WEAPON_MENU_PREFIX.size());
    if (record.last_weapon_menu == suffix || !choose) return;
    std::vector<std::string> taken;
    // The bot's own earlier choice is left out so that it does not bar itself from taking the same
    // weapon again.
    for (const auto& [other, weapon] : state.hooks.weapon_choices) {
        if (other != slot) taken.push_back(weapon);
    }
    const std::optional<std::string> weapon = choose(suffix, taken, allowed, record.rng);
    // Nothing has been recorded at this point, so a menu for which no weapon was found is tried
    // again when it next arrives.
    if (!weapon) return;
    record.last_weapon_menu = suffix;
    record.last_weapon_choice = *weapon;
    // Removing the old row first keeps one row per slot; otherwise a replaced choice would still
    // count as taken for the other bots.
    std::erase_if(state.hooks.weapon_choices, [slot](const auto& row) { return row.first == slot; });
    state.hooks.weapon_choices.emplace_back(slot, *weapon);
}

}  // namespace

std::vector<NoiseEvent> gather_noises_cod2(Cod2BotHostState& state, const Cod2HookGame* game) {
    std::vector<NoiseEvent> noises;
    if (game == nullptr) return noises;
    auto& hooks = state.hooks;
    // `end_bot_tick_cod2` turns this into the mark from which the next tick's missiles count as
    // new.
    hooks.level_time = game->level_time;
    for (std::uint64_t slot = 0; slot < game->clients.size(); ++slot) {
        const Cod2ClientRecord* record = hook_client_of(*game, slot);
        // Forgets the event position of a slot that is empty or out of play, so a later player in
        // that slot is not compared with the sequence of the previous one.
        if (record == nullptr || record->ps.pm_type >= game::cod2::PM_NOCLIP) {
            hooks.event_sequences.erase(slot);
            continue;
        }
        const brov::cod2::Cod2PlayerState& ps = record->ps;
        if (!recent_id_matches(hooks.event_sequences, slot, ps.eventSequence, ps.events, HOOK_NOISY_EVENTS))
            continue;
        NoiseEvent noise;
        noise.source = static_cast<std::int64_t>(slot);
        noise.point = {ps.origin[0], ps.origin[1],
                       ps.origin[2] + ps.viewHeightCurrent * HOOK_NOISE_HEIGHT_SHARE};
        noise.radius = HOOK_GUNFIRE_RADIUS;
        noises.push_back(noise);
    }
    for (const game::cod2::Cod2Missile& missile : game->missiles) {
        // Takes a missile once, in the first gather after it spawned: with a last gather at 5000,
        // one spawned at 5000 is skipped and one at 5050 is used. Without weapon records nothing
        // can be classified, so all are skipped.
        if (level_time_since(missile.spawn_time, hooks.last_noise_time) <= 0 || game->weapons == nullptr)
            continue;
        const std::int32_t index = missile.weapon;
        if (index >= game->weapons->count()) continue;
        const std::optional<game::cod2::Cod2WeaponEntry> weapon = game->weapons->weapon(index);
        if (!weapon || weapon->def == nullptr) continue;
        // A grenade makes no noise here; its position and spawn time are remembered instead. The
        // position is a copy from this moment and does not follow the grenade.
        if (brov::cod2::weapon_enum(*weapon->def, "weaponType") == game::cod2::WEAPON_TYPE_GRENADE) {
            hooks.live_grenades.push_back({missile.current_origin, missile.spawn_time});
        } else if (missile.state == game::cod2::Cod2MissileState::Flying &&
                   brov::cod2::weapon_int(*weapon->def, "explosionRadius").value_or(0) > 0) {
            // The source is the missile's own entity number, not the slot of whoever fired it.
            noises.push_back({static_cast<std::int64_t>(missile.entity.number), missile.current_origin,
                              HOOK_EXPLOSION_RADIUS});
        }
    }
    // Runs after the additions, so an entry drops out in the gather where its age reaches the
    // limit. This is what bounds the list, which outlives the tick.
    std::erase_if(hooks.live_grenades, [&](const Cod2LiveGrenade& grenade) {
        return level_time_since(game->level_time, grenade.time) >= COD2_GRENADE_MEMORY_MS;
    });
    return noises;
}

Cod2MenuRewrite rewrite_menu_commands_cod2(std::span<const std::string> commands,
                                           std::span<const std::string> configstrings,
                                           std::uint32_t server_id) {
    Cod2MenuRewrite out;
    // Past this many, 1246 + N lies beyond the table; compared before any
    // sum so that N near 2^64 cannot wrap into it.
    const std::uint64_t menus =
        configstrings.size() > COD2_MENU_CONFIGSTRING ? configstrings.size() - COD2_MENU_CONFIGSTRING : 0;
    for (const std::string& command : commands) {
        const std::optional<std::uint64_t> n = hook_menu_open_number(command);
        const std::string* name =
            n && *n < menus ? hook_configstring_at(configstrings, COD2_MENU_CONFIGSTRING + *n) : nullptr;
        // Passes on unchanged both commands that open no menu and opens whose menu has no name.
        if (name == nullptr || name->empty()) {
            out.items.push_back(command);
        } else if (name->size() >= 11 && name->starts_with("serverinfo_")) {
            out.closes.push_back(fmt::format("mr {} {} close", server_id, *n));
        } else {
            // The name goes in directly before its open command. For "t 3" and a menu called
            // "weapon_x" the items are "v g_scriptMainMenu weapon_x", then "t 3".
            out.items.push_back(fmt::format("v g_scriptMainMenu {}", *name));
            out.items.push_back(command);
        }
    }
    return out;
}

void answer_bot_menus_cod2(BotHostStateCod2& state, const Cod2HookGame* game, std::uint64_t slot,
                           std::uint32_t server_id, std::vector<BotCommand>& out,
                           const Cod2WeaponMenuChooser& choose) {
    if (game == nullptr) return;
    const auto pending = state.game.pending_server_commands.find(slot);
    const auto record = state.admin.records.find(slot);
    // A bot without a record cannot answer, as the last menu and choice are kept there. The
    // pending commands are only read; they stay until `end_bot_tick_cod2`, so a second call in the
    // same tick would answer them again.
    if (pending == state.game.pending_server_commands.end() || record == state.admin.records.end()) return;
    Cod2MenuRewrite rewrite = rewrite_menu_commands_cod2(pending->second, game->configstrings, server_id);
    for (std::string& close : rewrite.closes) out.push_back({slot, std::move(close)});
    const WeaponAllowed allowed = hook_allow_test(*game);
    // Comes before the joining so that `join_bot_menus` is given a record that already holds this
    // tick's weapon choice.
    hook_choose_weapon_menu(state.game, record->second, slot, rewrite.items, allowed, choose);
    for (std::string& text : join_bot_menus(record->second, server_id, rewrite.items, allowed)) {
        out.push_back({slot, std::move(text)});
    }
}

void note_attacker_cod2(Cod2BotHostState& state, const Cod2HookGame* game, std::uint64_t slot) {
    if (game == nullptr) return;
    auto& hooks = state.hooks;
    const Cod2ClientRecord* record = hook_client_of(*game, slot);
    // Publishes an empty note instead of returning at once, since the shared slot may still hold
    // the previous bot's note.
    if (record == nullptr) {
        hooks.attacker_note = Cod2AttackerNote{};
        return;
    }
    const std::int32_t counter = record->ps.damageEvent;
    const std::int32_t now = game->level_time;
    // On first sight the current counter becomes the baseline, so damage taken before the bot was
    // watched does not look like a new hit.
    auto [memory, inserted] = hooks.attacker_memory.try_emplace(slot);
    if (inserted) {
        memory->second.damage_count = counter;
        memory->second.note.valid = 0;
    }
    Cod2AttackerMemory& mem = memory->second;
    // Compares for change, not for growth, so a counter that wraps or restarts is noticed too. One
    // that restarts at 0 replaces the old note with an invalid one.
    if (counter != mem.damage_count) {
        mem.damage_count = counter;
        Cod2AttackerNote note;
        note.bot = slot;
        const std::optional<game::cod2::LastAttacker>& attacker = record->last_attacker;
        // At level time 10000 an attack at 9001 is fresh (999 ms) and one at 9000 is not.
        note.valid =
            attacker && counter != 0 && level_time_since(now, attacker->time) < HOOK_ATTACK_FRESH_MS ? 1 : 0;
        note.attacker = attacker ? attacker->client : 0;
        note.time = now;
        // World damage has no direction to react to, so vector and amount keep their defaults.
        if (!record->damage_from_world) {
            note.vector = {record->damage_dir[0], record->damage_dir[1]};
            note.amount = record->damage_dir[2];
        }
        mem.note = note;
    }
    Cod2AttackerNote published;
    published.bot = slot;
    published.attacker = mem.note.attacker;
    published.age = level_time_since(now, mem.note.time);
    published.vector = mem.note.vector;
    published.amount = mem.note.amount;
    const Cod2ClientRecord* attacker = hook_client_of(*game, mem.note.attacker);
    // Judged anew on each call and written to the copy, not to the memory: a hit noted at 10000 is
    // valid through 11999, but just while its attacker is connected and in play.
    published.valid = mem.note.valid == 1 && published.age <= HOOK_NOTE_LIFE_MS && attacker != nullptr &&
                              hook_in_game(*attacker)
                          ? 1
                          : 0;
    hooks.attacker_note = published;
}

Sighting bot_sight_cod2(const BotHostStateCod2& state, const Cod2HookGame* game, std::uint64_t slot,
                        std::span<const std::int32_t> teams) {
    if (game == nullptr || game->world == nullptr || !state.new_bot_shoot) return {};
    const Cod2ClientRecord* self = hook_client_of(*game, slot);
    if (self == nullptr || self->ps.pm_type >= game::cod2::PM_NOCLIP) return {};
    const auto record_of = state.admin.records.find(slot);
    const BotRecord* record = record_of == state.admin.records.end() ? nullptr : &record_of->second;
    const brov::cod2::Cod2PlayerState& ps = self->ps;

    SightInputs inputs;
    inputs.origin = ps.origin;
    inputs.eye = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    inputs.view_angles = ps.viewangles;
    inputs.view_cone = record != nullptr ? record->skill.view_cone : HOOK_NO_RECORD_SIGHT_CONE;
    if (record != nullptr && record->current_enemy) {
        inputs.track_current = true;
        inputs.current_enemy = *record->current_enemy;
    }
    const Cod2AttackerNote& note = state.game.hooks.attacker_note;
    // The note is shared by all bots, so the slot comparison keeps this bot from reacting to
    // someone else's attacker.
    if (note.valid != COD2_NO_ATTACKER_NOTE && note.bot == slot) {
        inputs.react_attacker = true;
        inputs.attacker = note.attacker;
    }

    std::vector<SightClient> clients;
    // The bot itself is in this list as well; the sight pass is told its slot.
    for (std::uint64_t c = 0; c < game->clients.size(); ++c) {
        const Cod2ClientRecord* other = hook_client_of(*game, c);
        if (other == nullptr) continue;
        clients.push_back({c, static_cast<std::uint32_t>(other->ps.pm_type), true, hook_marked_dead(*game, c),
                           other->ps.origin, other->ps.viewHeightCurrent, other->ps.velocity});
    }
    std::vector<SmokeCloud> smoke;
    smoke.reserve(state.game.hooks.live_grenades.size());
    for (const Cod2LiveGrenade& grenade : state.game.hooks.live_grenades) {
        smoke.push_back({grenade.position, grenade.time});
    }
    const std::int32_t team = slot < teams.size() ? teams[slot] : 0;
    // Relies on `gametype_is_dm` from `read_gametype_cod2`. The end of the tick resets it to
    // false, so the gametype has to be read again before any sight pass.
    return sight_pass_cod2(inputs, clients, slot, team, teams, state.game.hooks.gametype_is_dm, *game->world,
                           smoke, game->level_time);
}

std::optional<PlayerView> bot_view_source_cod2(const Cod2HookGame* game, std::uint64_t slot) {
    if (game == nullptr) return std::nullopt;
    const Cod2ClientRecord* record = hook_client_of(*game, slot);
    if (record == nullptr) return std::nullopt;
    const brov::cod2::Cod2PlayerState& ps = record->ps;
    PlayerView view;
    view.origin = ps.origin;
    view.velocity = ps.velocity;
    // Both conditions are needed: the movement type tells whether the client is in play, and the
    // separate flag can mark it dead regardless of that.
    view.alive = hook_in_game(*record) && !hook_marked_dead(*game, slot);
    view.on_ground = ps.groundEntityNum != static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
    view.move_flag = (ps.pm_flags & 0x20) != 0;
    // The ladder bit of CoD2's pm_flags, the same the movement flag is.
    view.on_ladder = (ps.pm_flags & 0x20) != 0;
    return view;
}

Cod2AdapterClient adapter_client_cod2(const Cod2ClientRecord& record,
                                      const game::cod2::Cod2WeaponRecords* weapons) {
    const brov::cod2::Cod2PlayerState& ps = record.ps;
    Cod2AdapterClient client;
    client.weapon = record.weapons.weapon;
    client.weapon_state = record.weapons.weaponstate;
    client.mantle_flags = ps.mantleState.flags;
    client.pm_flags = ps.pm_flags;
    client.ground_entity = ps.groundEntityNum;
    client.move_type = ps.pm_type;
    client.origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
    client.ads_frac = record.weapons.fWeaponPosFrac;
    client.breath_time = ps.holdBreathTimer;
    client.event_sequence = ps.eventSequence;
    client.events = ps.events;
    client.delta_angles = ps.delta_angles;
    // Without weapon records the answer is false, and the null check has to come first because the
    // records are passed by reference.
    client.weapon_holds_breath =
        weapons != nullptr && game::cod2::weapon_holds_breath_cod2(*weapons, record.weapons.weapon);
    return client;
}

// Tells whether a standing player fits at `origin`, which is at the feet: for z 100 the box
// reaches from 100 to 170. Start and end are the same point, so the trace is a pure overlap test
// and `startsolid` is the whole answer. No world counts as clear.
bool stand_clear_cod2(const world::CollisionWorld* world, const math::Vec3& origin) {
    if (world == nullptr) return true;
    world::TraceContext context;
    context.world = world;
    const world::TraceResult standing = world::trace_box_with_entities(
        context, origin, origin, HOOK_STAND_MINS, HOOK_STAND_MAXS, HOOK_STAND_MASK);
    return standing.startsolid == 0;
}

void end_bot_tick_cod2(Cod2BotHostState& state) {
    auto& hooks = state.hooks;
    // Has to come before `level_time` is zeroed below; in the other order the mark would be 0 and
    // old missiles would count as new in the next gather.
    hooks.last_noise_time = hooks.level_time;
    state.pending_server_commands.clear();
    hooks.weapon_choices.clear();
    hooks.turrets.clear();
    hooks.look_override.active = false;
    // Grenades, event sequences and the attacker memory are left alone on purpose, since they
    // compare one tick with the next; this published note is rebuilt for each bot.
    hooks.attacker_note = Cod2AttackerNote{};
    hooks.use_request = Cod2UseRequest{};
    hooks.level_time = 0;
    hooks.gametype_is_dm = false;
}

}  // namespace brov::bots::cod2
