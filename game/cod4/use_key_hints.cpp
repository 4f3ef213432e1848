/*
 * Chooses, for one client, the thing his use key would act on and writes it to his player state as
 * a cursor hint. `update_use_hints_cod4` clears the hint, handles the states that need no search,
 * and otherwise walks the candidates of `gather_use_candidates_cod4` until one is accepted.
 * Gathering scores use entities, grenades, turrets and dropped weapons by distance and view
 * direction, lower being better, then sorts them and cuts out the unusable and hidden ones. The
 * entity word is both output and input: the last hinted grenade is held to a looser radius, so the
 * word must survive until the gathering has read it.
 */
#include "game/cod4/use_key_hints.h"

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/kept_by_revision.h"
#include "base/text.h"
#include "game/area/area_tree.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/inventory.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key.h"
#include "game/cod4/view_geometry.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "game/script/touch.h"
#include "game/script/use_key.h"
#include "game/stable_merge_sort.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

// Half sizes, measured from the eye on each axis. The height is the tightest: something 100 units
// straight below the eye falls outside, although it is within the 128-unit reach.
constexpr math::Vec3 GRENADE_BOX{192.0f, 192.0f, 96.0f};
// Added to a score to push a candidate behind the usable ones. A usable dropped weapon scores at
// most 128 + 256 = 384, so a penalised one sorts after it. The cuts in
// `filter_use_candidates_cod4` rely on this gap.
constexpr float HIDDEN_PENALTY = 10000.0f;
constexpr std::uint32_t UH_NO_ENTITY = world::ENTITY_NUM_NONE;
constexpr std::size_t THROWBACK_TIME = ps_slot_cod4("throwBackGrenadeTimeLeft");
constexpr std::size_t HINT = ps_slot_cod4("cursorHint");
constexpr std::size_t HINT_STRING = ps_slot_cod4("cursorHintString");
constexpr std::size_t HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");
constexpr std::size_t THROWBACK_OWNER = ps_slot_cod4("throwBackGrenadeOwner");
constexpr std::size_t WEAPON_STATE = ps_slot_cod4("weaponstate");
constexpr std::size_t PS_SLOT_WEAPON = ps_slot_cod4("weapon");
constexpr std::size_t PITCH = ps_slot_cod4("viewangles[0]");
constexpr std::size_t YAW = ps_slot_cod4("viewangles[1]");
constexpr std::uint32_t CANDIDATE_CONTENTS = 0x200000;
constexpr std::uint32_t USE_HINT_SIGHT_MASK = 0x11;
constexpr float USE_HINT_REACH = 128.0f;
constexpr std::uint32_t TURRET_EFLAGS = 0x300;
// Either of the two bits is enough to suppress the hint.
constexpr std::uint32_t NO_HINT_PM_FLAGS = 0x8004;
// Weapon hints are the weapon index plus this, so weapon 1 shows as 5. Use triggers write their
// own cursor hint without the offset.
constexpr std::uint32_t HINT_WEAPON_BASE = 4;
// Relative to the player's origin, which is at the bottom of the box: 30 units wide on x and y, 70
// high.
constexpr math::Vec3 TOUCH_MINS{-15.0f, -15.0f, 0.0f};
constexpr math::Vec3 TOUCH_MAXS{15.0f, 15.0f, 70.0f};

// Falls back both when the cvar does not exist and when its trimmed text does not parse as a
// number, so a mistyped radius acts like an unset one.
float cvar_float_strict_or(const CvarStore& cvars, std::string_view name, float fallback) {
    const Cvar* c = cvar_find(cvars, name);
    if (c == nullptr) return fallback;
    return parse_float_strict(trim_white_space(c->value)).value_or(fallback);
}

// A point exactly on the border counts as inside.
bool within_grenade_box(const math::Vec3& p, const math::Vec3& centre) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(p[i] - centre[i]) > GRENADE_BOX[i]) return false;
    }
    return true;
}

// Lowest score first. The sort is stable, so equal scores keep the order of gathering: use
// entities, then grenades, turrets and dropped weapons.
void sort_use_candidates(std::vector<UseCandidateCod4>& candidates) {
    stable_merge_sort(candidates,
                      [](const UseCandidateCod4& a, const UseCandidateCod4& b) { return compare_scores(a.score, b.score); });
}

// Where a candidate lies from the eye: its distance and its direction
// score, 0 straight ahead to 256 straight behind.
struct ReachFromEye {
    float distance = 0.0f;
    float direction = 0.0f;
};
// The cosine between view and target, from 1 to -1, is mapped to 0 to 256: straight ahead gives 0,
// a right angle 128, straight behind 256. Turning away by a right angle thus costs as much as 128
// units of distance. `forward` has to be of unit length for this range to hold.
ReachFromEye reach_from_eye(const math::Vec3& eye, const math::Vec3& forward, const math::Vec3& point) {
    const math::Vec3 d{point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A point exactly at the eye has no direction. The zero vector avoids a division by zero and
    // gives a dot of 0, so the direction score is 128.
    const math::Vec3 unit = length != 0.0f ? math::Vec3{d[0] / length, d[1] / length, d[2] / length} : math::Vec3{};
    const float dot = unit[0] * forward[0] + unit[1] * forward[1] + unit[2] * forward[2];
    return {length, (1.0f - (dot + 1.0f) * 0.5f) * 256.0f};
}

// The slots hold the angles as float bits in degrees. Zero angles give (1, 0, 0), yaw 90 gives
// about (0, 1, 0), and a positive pitch looks down, hence the negated sine. Roll does not change
// the forward vector and is not read.
math::Vec3 view_forward_of_slots(const brov::cod4::PlayerStateSlots& ps) {
    constexpr double TO_RADIANS = 3.14159265358979323846 / 180.0;
    const auto radians = [](std::uint32_t word) {
        return static_cast<float>(static_cast<double>(std::bit_cast<float>(word)) * TO_RADIANS);
    };
    float sp = 0.0f;
    float cp = 0.0f;
    float sy = 0.0f;
    float cy = 0.0f;
    math::sincosf(radians(ps[PITCH]), sp, cp);
    math::sincosf(radians(ps[YAW]), sy, cy);
    return {cy * cp, sy * cp, -sp};
}

bool inside_box(const math::Vec3& p, const math::Vec3& lo, const math::Vec3& hi) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (p[i] < lo[i] || p[i] > hi[i]) return false;
    }
    return true;
}

// The hint-string slot of `text`, -1 for none.
std::int32_t hint_string_index(level::LevelState& state, const std::optional<std::string>& text) {
    // No text and a text that was not found in the hint strings both give -1.
    if (!text) return -1;
    return script::find_hint_string(state.configstrings(), state.configstring_layout().hint_strings_first, *text)
        .value_or(-1);
}

// Whether a weapon's inventory type lets it share the two primary slots.
bool shares_primary_slots(std::span<const WeaponDefCod4> list, std::uint64_t w) {
    // Index 0 and indices past the list give false, so a weapon without a record is treated as not
    // sharing.
    return w != 0 && w < list.size() && list[w].inventory_type != 0 && list[w].inventory_type != 3;
}

// Whether the client's weapons leave room for the dropped weapon `w`.
bool room_for_weapon(const brov::cod4::PlayerStateSlots& ps, std::span<const WeaponDefCod4> list,
                        std::uint64_t w) {
    if (holds_weapon_cod4(ps, w)) return false;
    if (!shares_primary_slots(list, ps[PS_SLOT_WEAPON])) return true;
    if (shares_primary_slots(list, w)) return true;
    std::uint32_t primaries = 0;
    for (std::uint64_t x = 1; x < INVENTORY_SLOTS_COD4; ++x) {
        // A held index without a record counts as a primary, so a short weapon list makes the
        // answer stricter, not looser. The loop starts at 1 because 0 is no weapon.
        if (holds_weapon_cod4(ps, x) && (x >= list.size() || list[x].inventory_type == 0)) ++primaries;
    }
    return primaries <= 1;
}

}  // namespace

// Builds the radii from the cvars, each falling back separately to the default of
// `UseHintRadiiCod4`, so one bad value does not disturb the others.
UseHintRadiiCod4 use_hint_radii_cod4(const CvarStore& cvars) {
    const UseHintRadiiCod4 defaults;
    UseHintRadiiCod4 r;
    r.throwback_outer = cvar_float_strict_or(cvars, "player_throwbackOuterRadius", defaults.throwback_outer);
    r.throwback_inner = cvar_float_strict_or(cvars, "player_throwbackInnerRadius", defaults.throwback_inner);
    r.mg_use = cvar_float_strict_or(cvars, "player_MGUseRadius", defaults.mg_use);
    r.max_grenade_speed = cvar_float_strict_or(cvars, "bg_maxGrenadeIndicatorSpeed", defaults.max_grenade_speed);
    return r;
}

namespace {

// Every client's hints read the radii each frame from the same store.
UseHintRadiiCod4 kept_use_hint_radii(const CvarStore& cvars) {
    return kept_by_revision(cvars, [](const CvarStore& c) { return use_hint_radii_cod4(c); });
}

}  // namespace

// Picks the grenades that may be thrown back. The box is centred on the eye, but the inner radius
// is measured from the player's origin in x and y alone, so height counts just towards the box.
// The outer radius is left to the caller.
std::vector<ThrowbackGrenadeCod4> collect_throwback_grenades(std::span<const MissileRecordCod4> missiles,
                                                            const math::Vec3& eye, const math::Vec3& origin,
                                                            std::uint32_t hint_entity,
                                                            const UseHintRadiiCod4& radii) {
    std::vector<ThrowbackGrenadeCod4> out;
    // Both limits are compared as squares, which saves a square root for each missile.
    const float inner_sq = radii.throwback_inner * radii.throwback_inner;
    const float speed_sq = radii.max_grenade_speed * radii.max_grenade_speed;
    for (const MissileRecordCod4& m : missiles) {
        if (!m.grenade || m.state != 0 || !within_grenade_box(m.origin, eye)) continue;
        const float dx = m.origin[0] - origin[0];
        const float dy = m.origin[1] - origin[1];
        // The grenade hinted last time is excused from the inner radius, so its hint does not
        // flicker at that edge. With an inner radius of 90, a new grenade 120 away is skipped,
        // while the current target stays until the caller's outer radius drops it.
        if (m.entity.number != hint_entity && dx * dx + dy * dy > inner_sq) continue;
        const math::Vec3& v = m.velocity;
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > speed_sq) continue;
        out.push_back({m.entity, m.weapon, m.explosion_time, m.origin});
    }
    return out;
}

// Expects the caller to have added `HIDDEN_PENALTY` to exactly `unusable` candidates, because the
// cut goes by position: sort, then drop that many from the end. Scores 20, 276 and 10030 with one
// unusable leave 20 and 276. If the first is then out of sight it becomes 10020, sorts last and is
// cut, leaving 276.
void filter_use_candidates_cod4(std::vector<UseCandidateCod4>& candidates, std::size_t unusable,
                                const SightTraceCod4* sight, const math::Vec3& eye) {
    sort_use_candidates(candidates);
    // Cutting before the sight pass spares the unusable candidates a trace. It also keeps their
    // penalised scores from mixing with those of the hidden ones, which are counted separately.
    if (candidates.size() >= unusable) candidates.resize(candidates.size() - unusable);
    std::size_t hidden = 0;
    if (sight != nullptr) {
        for (UseCandidateCod4& c : candidates) {
            // A fraction below 1 means the trace stopped before it reached the point. Candidates
            // that need no sight are kept without a trace.
            if (!c.needs_sight || !((*sight)(eye, c.point) < 1.0f)) continue;
            c.score += HIDDEN_PENALTY;
            ++hidden;
        }
    }
    sort_use_candidates(candidates);
    if (candidates.size() >= hidden) candidates.resize(candidates.size() - hidden);
}

// Writes a result to the slots. A throwback also sets its time left. A result without a hint
// changes just the entity word, to "no entity": the hint word is not cleared here, so the caller
// has to have zeroed it, and the string word keeps its old value.
void write_use_hint_cod4(std::span<ClientRecordCod4> records, std::uint32_t client,
                         const UseHintResultCod4& result) {
    if (client >= records.size() || !records[client].player) return;
    brov::cod4::PlayerStateSlots& ps = records[client].player->ps;
    if (result.kind == UseHintKindCod4::Throwback) {
        ps[THROWBACK_TIME] = static_cast<std::uint32_t>(result.throwback_time_left);
    }
    if (result.kind != UseHintKindCod4::None && result.hint != 0) {
        ps[HINT_ENTITY] = result.entity.number;
        ps[HINT] = static_cast<std::uint32_t>(result.hint);
        ps[HINT_STRING] = static_cast<std::uint32_t>(result.hint_string);
        return;
    }
    ps[HINT_ENTITY] = UH_NO_ENTITY;
}

// Returns the candidates best first, without changing the player state. The score is distance plus
// direction, less 512 for grenades, 256 for use entities and 128 for turrets. A use entity 100
// units straight ahead scores -156 and beats a weapon at 20. An unknown client or one without a
// player gets an empty list.
std::vector<UseCandidateCod4> gather_use_candidates_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    std::vector<UseCandidateCod4> out;
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return out;
    const brov::cod4::PlayerStateSlots& ps = cod4.client_records[client].player->ps;
    const std::int32_t now = state.level_clock.time;
    const math::Vec3 eye = player_eye_point_cod4(view_fields_from_slots_cod4(ps), now);
    const math::Vec3 forward = view_forward_of_slots(ps);
    const math::Vec3 origin = slot_vec3(ps, PS_SLOTS_ORIGIN);
    const UseHintRadiiCod4 radii = kept_use_hint_radii(state.cvars());

    // Turrets are kept apart so that they join the list after the grenades, with their sight point
    // adjusted first.
    std::vector<std::pair<entity::EntityHandle, UseCandidateCod4>> turrets;
    std::vector<std::uint32_t> found;
    const area::AreaTree& tree = state.geometry.area_tree;
    if (!tree.nodes.empty()) {
        area::area_entities_in_box(tree, 0, {eye[0] - GRENADE_BOX[0], eye[1] - GRENADE_BOX[1], eye[2] - GRENADE_BOX[2]},
                                   {eye[0] + GRENADE_BOX[0], eye[1] + GRENADE_BOX[1], eye[2] + GRENADE_BOX[2]},
                                   CANDIDATE_CONTENTS, found);
    }
    gsc::vm::ThrowawayCtx scratch(level.vm);
    for (const std::uint32_t number : found) {
        // Skips the player himself, and numbers that have no current link in the area tree, whose
        // box could not be used below.
        if (number == client || number >= tree.links.size() || !tree.links[number].linked()) continue;
        const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(number);
        if (!h || state.table().get(h->number, h->generation) == nullptr) continue;
        const area::AreaLink& link = tree.links[number];
        // Distance and direction go to the middle of the linked box, which need not be the
        // entity's origin.
        const math::Vec3 centre{(link.absmin[0] + link.absmax[0]) * 0.5f, (link.absmin[1] + link.absmax[1]) * 0.5f,
                                (link.absmin[2] + link.absmax[2]) * 0.5f};
        const ReachFromEye reach = reach_from_eye(eye, forward, centre);
        // A turret leaves this loop body even when it is too far away, so it is not considered
        // again as a use trigger.
        if (state.linking.turrets.contains(*h)) {
            if (reach.distance <= radii.mg_use) {
                UseCandidateCod4 c;
                c.needs_sight = true;
                c.point = centre;
                c.kind = UseCandidateKindCod4::Turret;
                c.entity = *h;
                c.score = reach.direction + reach.distance - 128.0f;
                turrets.emplace_back(*h, c);
            }
            continue;
        }
        const trigger::TriggerRecord* trigger = script::trigger_record(state, *h);
        if (trigger == nullptr || trigger->kind != trigger::TriggerKind::Use) continue;
        UseCandidateCod4 c;
        c.kind = UseCandidateKindCod4::UseEntity;
        c.team = trigger->team;
        // `item` holds the claiming client for a use entity. Since 0 is also a valid client,
        // `restriction` has to say whether the claim exists.
        c.restriction = trigger->claimed_by ? 1 : 0;
        c.item = trigger->claimed_by.value_or(0);
        c.entity = *h;
        const gsc::Value classname =
            state.get_field(scratch.ctx, h->number, h->generation, script::intern(scratch.ctx, "classname"));
        // This class goes by touch: the entity's origin must lie in the box around the player, and
        // neither view direction nor reach matters. Its fixed -256 equals the best score an
        // ordinary use entity can get, at distance 0 straight ahead.
        if (classname.kind() == gsc::ValueKind::String &&
            scratch.ctx.atoms().text(classname.as_atom()) == "trigger_use_touch") {
            const std::optional<math::Vec3> at = script::entity_origin_if_live(level, h->number, h->generation);
            if (!at || !inside_box(*at, {origin[0] + TOUCH_MINS[0], origin[1] + TOUCH_MINS[1], origin[2] + TOUCH_MINS[2]},
                                  {origin[0] + TOUCH_MAXS[0], origin[1] + TOUCH_MAXS[1], origin[2] + TOUCH_MAXS[2]})) {
                continue;
            }
            c.point = centre;
            c.score = -256.0f;
            out.push_back(c);
            continue;
        }
        if (reach.distance > USE_HINT_REACH) continue;
        c.needs_sight = true;
        c.point = centre;
        c.score = reach.direction + reach.distance - 256.0f;
        out.push_back(c);
    }

    for (const ThrowbackGrenadeCod4& g :
         collect_throwback_grenades(cod4.missiles, eye, origin, ps[HINT_ENTITY], radii)) {
        const ReachFromEye reach = reach_from_eye(eye, forward, g.position);
        if (reach.distance > radii.throwback_outer) continue;
        UseCandidateCod4 c;
        c.needs_sight = true;
        c.point = g.position;
        c.kind = UseCandidateKindCod4::Grenade;
        c.item = g.weapon;
        c.time = g.explosion_time;
        c.entity = g.entity;
        c.score = reach.direction + reach.distance - 512.0f;
        out.push_back(c);
    }

    // When bit 0 of the flash word is set, the sight line goes to the flash tag instead of the box
    // middle: the tag offset is turned by the gun's axes and added to its origin. The score stays
    // the one measured to the middle.
    for (auto& [handle, c] : turrets) {
        const TurretRecord& gun = state.linking.turrets.at(handle);
        if ((gun.flash_word & 1u) != 0) {
            const auto [at, angles] = script::read_origin_angles_for_turret(level.vm, state, handle);
            const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
            const math::Vec3& offset = gun.flash_tag[0];
            for (std::size_t i = 0; i < 3; ++i) {
                c.point[i] = at[i] + offset[0] * axis[0][i] + offset[1] * axis[1][i] + offset[2] * axis[2][i];
            }
        }
        out.push_back(c);
    }

    std::size_t unusable = 0;
    for (const ItemRecordCod4& item : cod4.items) {
        // Leaves out items whose `trType` is not 0, as well as those outside the box.
        if (item.trType != 0 || !within_grenade_box(item.first_position, eye)) continue;
        const ReachFromEye reach = reach_from_eye(eye, forward, item.first_position);
        if (reach.distance > USE_HINT_REACH) continue;
        UseCandidateCod4 c;
        c.needs_sight = true;
        c.point = item.first_position;
        c.kind = UseCandidateKindCod4::DroppedWeapon;
        c.item = item.weapon;
        c.entity = item.entity;
        c.score = reach.distance + reach.direction;
        // A weapon the client may not take stays in the list for now; the penalty and the count
        // must be changed together, because the filter cuts as many entries as were counted.
        if (!can_pick_up_weapon_cod4(state.rules().game, cod4, client, ps, item.entity, item.weapon)) {
            c.score += HIDDEN_PENALTY;
            ++unusable;
        }
        out.push_back(c);
    }

    SightTraceCod4 sight;
    // With no world to trace through, `sight` stays empty and the filter gets a null pointer, so
    // nothing is treated as hidden.
    if (cod4.trace_world) {
        sight = [world = cod4.trace_world](const math::Vec3& from, const math::Vec3& to) {
            return world->walkable_trace(from, to, {}, {}, USE_HINT_SIGHT_MASK).fraction;
        };
    }
    filter_use_candidates_cod4(out, unusable, sight ? &sight : nullptr, eye);
    return out;
}

void update_use_hints_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return;
    ClientRecordCod4& record = cod4.client_records[client];
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    // Cleared before the first possible exit below, so the returns that write nothing leave the
    // player without a hint. The entity word is deliberately left for the gathering to read.
    ps[HINT] = 0;
    // While a throwback owner is recorded the time is kept; without one it is zeroed and set again
    // below if a grenade is chosen.
    if (ps[THROWBACK_OWNER] == UH_NO_ENTITY) ps[THROWBACK_TIME] = 0;
    if (client >= state.clients.records.size() || state.clients.records[client].health < 1) return;

    // Both the client record and an eFlags turret bit are needed. A gunner gets the drop hint of
    // his turret's weapon and no search is made, even when the turret, its weapon or the hint text
    // is missing.
    if (record.turret != ClientTurretCod4::None && (ps[PS_SLOT_E_FLAGS] & TURRET_EFLAGS) != 0) {
        const std::optional<entity::EntityHandle> turret = turret_of_client_cod4(state.linking.turrets, client);
        if (!turret) return;
        const std::optional<TurretWeaponCod4> weapon = turret_weapon_cod4(state, *turret);
        const Cod4WeaponDef* entry = turret_weapon_entry_cod4(state, *turret);
        if (!weapon || entry == nullptr || !entry->drop_hint) return;
        ps[HINT_ENTITY] = UH_NO_ENTITY;
        ps[HINT] = weapon->index + HINT_WEAPON_BASE;
        ps[HINT_STRING] = static_cast<std::uint32_t>(hint_string_index(state, entry->drop_hint));
        return;
    }
    const std::uint32_t weapon_state = ps[WEAPON_STATE];
    if ((ps[PS_SLOT_PM_FLAGS] & NO_HINT_PM_FLAGS) != 0 || (weapon_state >= 15 && weapon_state <= 19)) return;
    // An empty result sets the entity word to "no entity", which the plain returns around it do
    // not do. A grenade hinted before thus loses its excuse from the inner radius.
    if (static_cast<std::int32_t>(ps[PS_SLOT_PM_TYPE]) == PM_TYPE_LAST_STAND_COD4) {
        write_use_hint_cod4(cod4.client_records, client, UseHintResultCod4{});
        return;
    }
    if (client < cod4.end_frame.facts.size() && cod4.end_frame.facts[client].frozen_controls) return;

    const std::span<const WeaponDefCod4> list = cod4.weapon_table.records;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    // The first candidate that passes its checks is written and ends the search. A `continue`
    // inside the switch moves on to the next candidate. If none passes, the hint stays 0 and the
    // entity word keeps its old value.
    for (const UseCandidateCod4& c : gather_use_candidates_cod4(level, client)) {
        UseHintResultCod4 result;
        result.kind = UseHintKindCod4::Hint;
        result.entity = c.entity;
        switch (c.kind) {
            case UseCandidateKindCod4::DroppedWeapon:
                if (!room_for_weapon(ps, list, c.item)) continue;
                result.hint = static_cast<std::int32_t>(c.item + HINT_WEAPON_BASE);
                break;
            case UseCandidateKindCod4::Grenade:
                result.kind = UseHintKindCod4::Throwback;
                // Just the low seven bits of the missile's weapon number are used: 0x85 gives 5,
                // and the hint is 9.
                result.hint = static_cast<std::int32_t>((c.item & 0x7fu) + HINT_WEAPON_BASE);
                // With the level at 10000 and the explosion at 11500 this is 1500 ms.
                result.throwback_time_left = c.time - state.level_clock.time;
                break;
            case UseCandidateKindCod4::Turret: {
                // Checked here and not while gathering, so an unusable turret can still stand in
                // the list and is passed over for the next candidate.
                if (!can_use_turret_cod4(level, client, c.entity)) continue;
                const std::optional<TurretWeaponCod4> weapon = turret_weapon_cod4(state, c.entity);
                if (!weapon) continue;
                const Cod4WeaponDef* entry = turret_weapon_entry_cod4(state, c.entity);
                result.hint = static_cast<std::int32_t>(weapon->index + HINT_WEAPON_BASE);
                result.hint_string = entry != nullptr ? hint_string_index(state, entry->use_hint) : -1;
                break;
            }
            case UseCandidateKindCod4::UseEntity: {
                // Team 0 admits everyone; otherwise the client's session team has to match. A
                // claimed entity is then open to the claiming client alone.
                if (c.team != 0 && host::read_client_session_team(state, scratch.ctx, client) != c.team) continue;
                if (c.restriction == 1 && c.item != client) continue;
                const trigger::TriggerRecord* trigger = script::trigger_record(state, c.entity);
                // An entity without a cursor hint is still the choice: the result keeps hint 0,
                // the entity word becomes "no entity", and worse candidates are not tried. A
                // weapon lying behind such a trigger therefore shows no hint.
                if (trigger != nullptr && trigger->cursor_hint != 0) {
                    result.hint = static_cast<std::int32_t>(trigger->cursor_hint);
                    result.hint_string = trigger->hint_string;
                }
                break;
            }
        }
        write_use_hint_cod4(cod4.client_records, client, result);
        return;
    }
}

}  // namespace brov::game::cod4
