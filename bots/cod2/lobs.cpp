/*
 * Starts, continues or drops a bot's grenade lob in one planning step and publishes the outcome as
 * the tick's look override. The step notes the retreat stage, tests the cheap start conditions,
 * picks a weapon and an aim point, and only then runs the throw probe. A found throw is stored per
 * slot, so later ticks reuse its angles without probing again. The probe is shared code that reads
 * the CoD2 records through a small adapter class. The start test has to pass first, because the
 * planner then dereferences the weapon table and both client records unchecked.
 */
#include "bots/cod2/lobs.h"

#include <algorithm>
#include <string_view>
#include <variant>

namespace brov::bots::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;

constexpr std::uint32_t LOB_FIRST_WEAPON = 1;
constexpr std::uint32_t LOB_LAST_WEAPON = 63;
constexpr float LOB_NEAREST_ENEMY = 400.0f;
constexpr float LOB_FARTHEST_ENEMY = 1500.0f;
constexpr float LOB_AIM_SHORT = 150.0f;
constexpr float LOB_AIM_LEAST = 250.0f;
// The square of 800, so the reach test needs no square root.
constexpr float LOB_OBJECTIVE_REACH_SQ = 640000.0f;

// The bounds test comes before the slot is read. The pointer leads into the caller's client span,
// so it lasts no longer than that record.
const Cod2ClientRecord* lob_client(const Cod2LobGame& game, std::uint64_t slot) {
    if (slot >= game.clients.size() || !game.clients[slot]) return nullptr;
    return &*game.clients[slot];
}

// A linked client counts as in the game here, so a linked teammate can still block a throw, while
// a bot that is itself linked is refused later by the start test.
bool lob_in_game(const Cod2ClientRecord& record) {
    return record.ps.pm_type == game::cod2::PM_NORMAL || record.ps.pm_type == game::cod2::PM_NORMAL_LINKED;
}

math::Vec3 lob_vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// The index comes from a weapon record, so one past the table counts as 0 rather than being read.
std::int32_t lob_count_at(const std::array<std::int32_t, 128>& counts, std::uint64_t index) {
    return index < counts.size() ? counts[static_cast<std::size_t>(index)] : 0;
}

// Index 37, for example, is bit 5 of word 1. An index of 128 or more would read past the four
// words.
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

// The lob probe's reads of the CoD2 records: the thrower's player state,
// the grenade's weapon record and "scr_friendlyfire".
class Cod2LobReads final : public LobGame {
  public:
    explicit Cod2LobReads(const Cod2LobGame& game) : game_(game) {}
    std::optional<LobThrower> thrower(std::uint64_t slot) const override {
        const Cod2ClientRecord* self = lob_client(game_, slot);
        if (self == nullptr) return std::nullopt;
        return LobThrower{lob_vec(self->ps.origin), self->ps.viewHeightCurrent};
    }
    std::optional<LobGrenade> grenade(std::uint64_t, std::uint64_t weapon) const override {
        // The size is compared while the index is still unsigned, so a huge value is refused
        // before the cast could turn it negative.
        if (game_.weapons == nullptr || weapon >= game_.weapons->records.size()) return std::nullopt;
        const game::cod2::Cod2WeaponRecord* record = game_.weapons->record(static_cast<std::int64_t>(weapon));
        if (record == nullptr) return std::nullopt;
        return LobGrenade{record->projectileSpeed, record->projectileSpeedUp, record->fuseTime,
                          record->explosionRadius};
    }
    bool friendly_fire() const override { return lob_friendly_fire_on(game_.cvars, LOB_FRIENDLY_FIRE_CVARS); }
    std::optional<math::Vec3> live_origin(std::uint64_t slot) const override {
        return lob_live_origin(game_, slot);
    }
    const world::CollisionWorld* collision() const override { return game_.world; }

  private:
    // Held by reference: the adapter must not outlive the game view it was built from.
    const Cod2LobGame& game_;
};

// True also promises the planner that the weapon table and the client records of both bot and
// enemy exist. A test dropped here would need its own null check there.
bool lob_may_start(const BotHostState<Cod2BotHostState>& state, const Cod2LobGame& game, std::uint64_t slot,
                   const BotView& view, bool new_stage, std::uint8_t stage) {
    const Cod2ClientRecord* self = lob_client(game, slot);
    // The mark's presence alone blocks a start; its value is not looked at.
    if (self == nullptr || game.weapons == nullptr || !view.sight.seen ||
        state.game.hooks.adapter.throw_marks.contains(slot)) {
        return false;
    }
    const BotSelfView& me = view.self;
    if (!me.on_ground || me.flag_b10 || me.pm_normal_linked) return false;
    const Cod2ClientRecord* enemy = lob_client(game, view.sight.slot);
    if (enemy == nullptr) return false;
    const float range = lob_distance(lob_vec(enemy->ps.origin), me.origin);
    // Written as a negated range so that a NaN distance is refused too. 400 is accepted, 1500 is
    // not.
    if (!(range >= LOB_NEAREST_ENEMY && range < LOB_FARTHEST_ENEMY)) return false;
    // A bot that is not retreating also has a "new" stage of 0, and a priority retreat has stage
    // 4, so both fall through to the objective test.
    if (new_stage && (stage == 1 || stage == 2)) return true;
    const std::optional<LobObjective> objective = lob_objective_of(view);
    return objective && objective_within_800(*objective, me.origin);
}

}  // namespace

std::optional<std::uint8_t> pick_grenade_weapon_cod2(std::uint32_t first, std::uint32_t last,
                                                     const game::cod2::Cod2WeaponState& held,
                                                     const game::cod2::Cod2WeaponRecords& weapons) {
    // The 128 limit ends the loop even when `last` is the largest 32-bit value, and keeps the
    // index small enough for the one-byte result.
    for (std::uint32_t index = first; index <= last && index < 128; ++index) {
        if (!lob_holds(held, index)) continue;
        const game::cod2::Cod2WeaponRecord* record = weapons.record(index);
        if (record == nullptr || record->weaponType != game::cod2::WEAPON_TYPE_GRENADE) continue;
        // Added in 64 bits, so two large counts cannot overflow. The counts are found through the
        // record's own indexes, not the weapon index.
        const std::int64_t ammo = std::int64_t{lob_count_at(held.ammo, record->ammo_index)} +
                                  lob_count_at(held.ammoClip, record->clip_index);
        if (ammo > 0) return static_cast<std::uint8_t>(index);
    }
    return std::nullopt;
}

math::Vec3 lob_aim_point(const math::Vec3& own, const math::Vec3& enemy) {
    const float d = lob_distance(own, enemy);
    // Guards the division below and catches a NaN distance as well.
    if (!(d > 0.0f)) return own;
    // At 900 units the third wins (300), and at 200 the cap of d − 150 gives 50. At 120 the cap is
    // negative and becomes 0. From 400 units up the cap never lowers the result.
    const float along = std::max(0.0f, std::min(d - LOB_AIM_SHORT, std::max(d / 3.0f, LOB_AIM_LEAST)));
    const float share = along / d;
    return {own[0] + (enemy[0] - own[0]) * share, own[1] + (enemy[1] - own[1]) * share,
            own[2] + (enemy[2] - own[2]) * share};
}

std::optional<LobObjective> lob_objective_of(const BotView& view) {
    const ObjectiveActionInputs& inputs = view.objective_act;
    LobObjective objective;
    if (const auto* zones = std::get_if<ZoneListRecordForm>(&inputs.record)) {
        for (const ActionZone& zone : zones->zones) objective.points.push_back(zone.point);
        // The rank may exceed the list, since the reader takes it modulo the length.
        objective.index = zones->rank;
    } else if (const auto* list = std::get_if<ListRecordForm>(&inputs.record)) {
        objective.points = list->points;
    } else if (std::holds_alternative<CarrierRecordForm>(inputs.record)) {
        // Set even without a zone, so the reader stops at an unset point instead of going on to
        // the flags and the list.
        objective.fixed = true;
        if (inputs.zone) objective.fixed_point = inputs.zone->point;
    } else if (std::holds_alternative<std::monostate>(inputs.record)) {
        return std::nullopt;
    }
    return objective;
}

bool objective_within_800(const LobObjective& objective, const math::Vec3& own) {
    std::optional<math::Vec3> point;
    if (objective.fixed) {
        point = objective.fixed_point;
    } else if (objective.decides_yes) {
        return true;
    } else if (objective.decides_no) {
        return false;
    } else if (!objective.points.empty()) {
        point = objective.points[static_cast<std::size_t>(objective.index % objective.points.size())];
    }
    if (!point) return false;
    const float dx = (*point)[0] - own[0];
    const float dy = (*point)[1] - own[1];
    const float dz = (*point)[2] - own[2];
    return dx * dx + dy * dy + dz * dz < LOB_OBJECTIVE_REACH_SQ;
}

std::uint8_t retreat_stage_cod2(const BotRecord* record) {
    if (record == nullptr || !record->retreat_plan) return 0;
    switch (record->retreat_plan->mode) {
        case RetreatMode::Fallback:
            return 1;
        case RetreatMode::Priority:
            return 4;
    }
    // Reached by every mode without a case above, including raw values that no enumerator names.
    return 2;
}

LobPlan lob_probe_cod2(const Cod2LobGame& game, std::uint64_t slot, std::uint64_t weapon,
                       const math::Vec3& aim, std::span<const std::int32_t> teams) {
    return lob_probe(Cod2LobReads(game), slot, weapon, aim, teams);
}

void plan_grenade_lob_cod2(BotHostState<Cod2BotHostState>& state, const Cod2LobGame& game, std::uint64_t slot,
                           BotView& view, std::span<const std::int32_t> teams) {
    cod2::Cod2HookTables& hooks = state.game.hooks;
    const auto record = state.admin.records.find(slot);
    const std::uint8_t stage =
        retreat_stage_cod2(record == state.admin.records.end() ? nullptr : &record->second);
    const auto stored = hooks.retreat_stages.find(slot);
    // Must be read before the line below overwrites it. Stages 0, 1, 1 over three ticks are new
    // only at the first 1, and a change from 2 to 1 is not new.
    const bool new_stage = stored == hooks.retreat_stages.end() || stored->second == 0;
    // Stored ahead of every return, so a retreat whose first tick starts no lob has used up its
    // trigger.
    hooks.retreat_stages[slot] = stage;
    // One override serves all bots; clearing it first means each early return leaves it inactive.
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
        const LobPlan plan = lob_probe_cod2(game, slot, *weapon, aim, teams);
        // Nothing is stored on failure, so a later tick may probe again if the start test still
        // passes.
        if (!plan.found) return;
        cod2::Cod2LobEntry created;
        created.angles = {plan.pitch, plan.yaw};
        created.weapon = *weapon;
        entry = hooks.lobs.emplace(slot, created).first;
    }
    view.has_grenade = false;
    hooks.look_override = cod2::Cod2LookOverride{true, slot, entry->second};
}

}  // namespace brov::bots::cod2
