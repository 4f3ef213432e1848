/*
 * Decides whether a bot lobs a grenade and with which angles. plan_grenade_lob_cod2 drives the
 * rest: it notes the bot's retreat stage, drops the lob of a bot out of play, and reuses a stored
 * lob as it is. Only without a stored lob does it go through the start conditions, the weapon
 * choice, the aim point and the trajectory search. The result leaves through the hook tables as a
 * stored lob and a look override, and the override is rebuilt on each call.
 */
#include "hosts/cod2/bots/lobs.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "hosts/cod2/rules_level.h"

namespace brov::hosts::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

// Both ends are included when these reach the weapon picker, so weapon index 0 is not tried.
constexpr std::uint32_t LOB_FIRST_WEAPON = 1;
constexpr std::uint32_t LOB_LAST_WEAPON = 63;
// The near limit counts as in range and the far one does not: 400 passes, 1500 fails.
constexpr float LOB_NEAREST_ENEMY = 400.0f;
constexpr float LOB_FARTHEST_ENEMY = 1500.0f;
constexpr float LOB_AIM_SHORT = 150.0f;
constexpr float LOB_AIM_LEAST = 250.0f;
// The square of 800, compared with a squared distance to spare the square root.
constexpr float LOB_OBJECTIVE_REACH_SQ = 640000.0f;

// Null for a slot past the end and for a slot without a record, so a caller must test the result
// or know that an earlier check covered the slot.
const Cod2ClientRecord* lob_client(const Cod2LobGame& game, std::uint64_t slot) {
    if (slot >= game.clients.size() || !game.clients[slot]) return nullptr;
    return &*game.clients[slot];
}

bool lob_in_game(const Cod2ClientRecord& record) {
    return record.ps.pm_type == game::cod2::PM_NORMAL || record.ps.pm_type == game::cod2::PM_NORMAL_LINKED;
}

math::Vec3 lob_vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// An index out of range counts as no ammunition. A negative index converts to a huge unsigned one
// and ends up there too.
std::int32_t lob_count_at(const std::array<std::int32_t, 128>& counts, std::uint64_t index) {
    return index < counts.size() ? counts[static_cast<std::size_t>(index)] : 0;
}

// One bit per weapon, 32 to a word: index 37 is bit 5 of word 1.
bool lob_holds(const game::cod2::Cod2WeaponState& held, std::uint32_t index) {
    if (index >= 128) return false;
    return ((held.weapons[index / 32] >> (index % 32)) & 1u) != 0;
}

constexpr std::string_view LOB_FRIENDLY_FIRE_CVARS[] = {"scr_friendlyfire"};

// The origin of a client in the game (normal or linked movement).
std::optional<math::Vec3> lob_live_origin(const Cod2LobGame& game, std::uint64_t slot) {
    const Cod2ClientRecord* client = lob_client(game, slot);
    if (client == nullptr || !lob_in_game(*client)) return std::nullopt;
    return lob_vec(client->ps.origin);
}

// Conditions for starting a new lob, not for keeping one. A true result also promises that the
// bot's and the enemy's records and the weapon table exist, which the planner relies on when it
// dereferences them.
bool lob_may_start(const BotHostStateCod2& state, const Cod2LobGame& game, std::uint64_t slot,
                   const bots::BotView& view, bool new_stage, std::uint8_t stage) {
    const Cod2ClientRecord* self = lob_client(game, slot);
    if (self == nullptr || game.weapons == nullptr || !view.sight.seen ||
        state.game.hooks.adapter.throw_marks.contains(slot)) {
        return false;
    }
    const bots::BotSelfView& me = view.self;
    if (!me.on_ground || me.flag_b10 || me.pm_normal_linked) return false;
    const Cod2ClientRecord* enemy = lob_client(game, view.sight.slot);
    if (enemy == nullptr) return false;
    const float range = bots::lob_distance(lob_vec(enemy->ps.origin), me.origin);
    // Written as a negated range test so that a NaN distance is refused as well.
    if (!(range >= LOB_NEAREST_ENEMY && range < LOB_FARTHEST_ENEMY)) return false;
    // Entering retreat stage 1 or 2 is enough by itself; otherwise the bot must be within 800
    // units of its objective.
    if (new_stage && (stage == 1 || stage == 2)) return true;
    const std::optional<LobObjective> objective = lob_objective_of(view);
    return objective && objective_within_800(*objective, me.origin);
}

}  // namespace

Cod2LobGame lob_game_cod2(const Cod2LevelRules& rules) {
    Cod2LobGame game;
    game.clients = rules.records;
    game.weapons = &rules.weapon_records;
    game.cvars = &rules.cvars;
    game.world = rules.world.collision.get();
    return game;
}

// The lowest held grenade index with ammunition wins. The cap at 128 also keeps the cast to eight
// bits lossless.
std::optional<std::uint8_t> pick_grenade_weapon_cod2(std::uint32_t first, std::uint32_t last,
                                                     const game::cod2::Cod2WeaponState& held,
                                                     const game::cod2::Cod2WeaponRecords& weapons) {
    for (std::uint32_t index = first; index <= last && index < 128; ++index) {
        if (!lob_holds(held, index)) continue;
        const game::cod2::Cod2WeaponRecord* record = weapons.record(index);
        if (record == nullptr || record->weaponType != game::cod2::WEAPON_TYPE_GRENADE) continue;
        // Reserve and clip are added in 64 bits, so two large counts cannot overflow; either alone
        // is enough.
        const std::int64_t ammo = std::int64_t{lob_count_at(held.ammo, record->ammo_index)} +
                                  lob_count_at(held.ammoClip, record->clip_index);
        if (ammo > 0) return static_cast<std::uint8_t>(index);
    }
    return std::nullopt;
}

// Picks a point on the line to the enemy, short of the enemy. At distance 1200 it lies a third of
// the way, 400 units out; at 600 a third would be 200, so the least of 250 applies; at 300 it
// stops 150 short, at 150.
math::Vec3 lob_aim_point(const math::Vec3& own, const math::Vec3& enemy) {
    const float d = bots::lob_distance(own, enemy);
    // Equal positions would make the share below divide by zero.
    if (!(d > 0.0f)) return own;
    const float along = std::max(0.0f, std::min(d - LOB_AIM_SHORT, std::max(d / 3.0f, LOB_AIM_LEAST)));
    const float share = along / d;
    return {own[0] + (enemy[0] - own[0]) * share, own[1] + (enemy[1] - own[1]) * share,
            own[2] + (enemy[2] - own[2]) * share};
}

std::optional<LobObjective> lob_objective_of(const bots::BotView& view) {
    const bots::ObjectiveActionInputs& inputs = view.objective_act;
    LobObjective objective;
    if (const auto* zones = std::get_if<bots::ZoneListRecordForm>(&inputs.record)) {
        for (const bots::ActionZone& zone : zones->zones) objective.points.push_back(zone.point);
        objective.index = zones->rank;
    } else if (const auto* list = std::get_if<bots::ListRecordForm>(&inputs.record)) {
        objective.points = list->points;
    } else if (std::holds_alternative<bots::CarrierRecordForm>(inputs.record)) {
        // Set even without a zone, so the distance check never falls back to the point list for
        // this form.
        objective.fixed = true;
        if (inputs.zone) objective.fixed_point = inputs.zone->point;
    } else if (std::holds_alternative<std::monostate>(inputs.record)) {
        return std::nullopt;
    }
    // A record form not named above also arrives here, with the objective left at its defaults.
    return objective;
}

// The first source that applies decides: the fixed point, then a ready yes or no, then the listed
// points. Without a point the answer is no.
bool objective_within_800(const LobObjective& objective, const math::Vec3& own) {
    std::optional<math::Vec3> point;
    if (objective.fixed) {
        point = objective.fixed_point;
    } else if (objective.decides_yes) {
        return true;
    } else if (objective.decides_no) {
        return false;
    } else if (!objective.points.empty()) {
        // The index wraps, so 5 among 3 points picks point 2. The emptiness test above keeps the
        // divisor from being zero.
        point = objective.points[static_cast<std::size_t>(objective.index % objective.points.size())];
    }
    if (!point) return false;
    const float dx = (*point)[0] - own[0];
    const float dy = (*point)[1] - own[1];
    const float dz = (*point)[2] - own[2];
    return dx * dx + dy * dy + dz * dz < LOB_OBJECTIVE_REACH_SQ;
}

std::uint8_t retreat_stage_cod2(const bots::BotRecord* record) {
    if (record == nullptr || !record->retreat_plan) return 0;
    switch (record->retreat_plan->mode) {
        case bots::RetreatMode::Fallback:
            return 1;
        case bots::RetreatMode::Priority:
            return 4;
    }
    // Reached by a plan whose mode has no case above.
    return 2;
}

// An empty plan stands for every refusal: a missing record, weapon table or world, an unknown
// weapon, or a teammate too near the aim point.
bots::LobPlan lob_probe_cod2(const Cod2LobGame& game, std::uint64_t slot, std::uint64_t weapon,
                             const math::Vec3& aim, std::span<const std::int32_t> teams) {
    const Cod2ClientRecord* self = lob_client(game, slot);
    if (self == nullptr || game.weapons == nullptr || game.world == nullptr) return {};
    const game::cod2::Cod2WeaponRecord* record = weapon < game.weapons->records.size()
                                                     ? game.weapons->record(static_cast<std::int64_t>(weapon))
                                                     : nullptr;
    if (record == nullptr) return {};
    const bots::LobGrenade grenade{record->projectileSpeed, record->projectileSpeedUp, record->fuseTime,
                                   record->explosionRadius};
    // Teammates matter only with friendly fire on, and the blast radius is the distance tested.
    // Players out of the game give no origin.
    if (bots::lob_friendly_fire_on(game.cvars, LOB_FRIENDLY_FIRE_CVARS) &&
        bots::teammate_near_point(slot, teams, aim, static_cast<float>(grenade.explosion_radius),
                                  [&game](std::uint64_t other) { return lob_live_origin(game, other); })) {
        return {};
    }
    const bots::LobThrow lob =
        bots::lob_throw_from_eye(lob_vec(self->ps.origin), self->ps.viewHeightCurrent, grenade);
    return bots::search_lob_cod2(*game.world, lob, aim);
}

void plan_grenade_lob_cod2(BotHostStateCod2& state, const Cod2LobGame& game, std::uint64_t slot,
                           bots::BotView& view, std::span<const std::int32_t> teams) {
    bots::cod2::Cod2HookTables& hooks = state.game.hooks;
    const auto record = state.admin.records.find(slot);
    const std::uint8_t stage =
        retreat_stage_cod2(record == state.admin.records.end() ? nullptr : &record->second);
    const auto stored = hooks.retreat_stages.find(slot);
    // Must be read before the next line overwrites it. Going from 0 to 1 is new, from 1 to 2 is
    // not, so a failed attempt cannot use the stage shortcut again on the next call.
    const bool new_stage = stored == hooks.retreat_stages.end() || stored->second == 0;
    hooks.retreat_stages[slot] = stage;
    // There is one override for all slots; clearing it first keeps an early return from leaving
    // another bot's lob in place.
    hooks.look_override.active = false;

    if (!view.self.alive_playing || view.self.dead) {
        hooks.lobs.erase(slot);
        return;
    }
    auto entry = hooks.lobs.find(slot);
    if (entry == hooks.lobs.end()) {
        if (!lob_may_start(state, game, slot, view, new_stage, stage)) return;
        const Cod2ClientRecord& self = *lob_client(game, slot);
        const std::optional<std::uint8_t> weapon =
            pick_grenade_weapon_cod2(LOB_FIRST_WEAPON, LOB_LAST_WEAPON, self.weapons, *game.weapons);
        if (!weapon) return;
        const Cod2ClientRecord& enemy = *lob_client(game, view.sight.slot);
        const math::Vec3 aim = lob_aim_point(view.self.origin, lob_vec(enemy.ps.origin));
        const bots::LobPlan plan = lob_probe_cod2(game, slot, *weapon, aim, teams);
        // Nothing is stored on failure, so a later call may search again.
        if (!plan.found) return;
        bots::cod2::Cod2LobEntry created;
        created.angles = {plan.pitch, plan.yaw};
        created.weapon = *weapon;
        entry = hooks.lobs.emplace(slot, created).first;
    }
    // Reached by a kept lob as well as a new one; a kept lob is not tested again for sight, range
    // or ammunition.
    view.has_grenade = false;
    hooks.look_override = bots::cod2::Cod2LookOverride{true, slot, entry->second};
}

}  // namespace brov::hosts::cod2
