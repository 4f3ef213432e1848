/*
 * Moves dropped weapons through the world and lets players draw ammunition from them by touch. An
 * item has a trajectory (first_position, first_vector, type, start and duration) and a traced
 * place, second_position; the motion pass advances both by 50 ms, settles or removes the item and
 * writes its place to the script fields. The pickup pass serves one client: it tests for touch,
 * queues notifies and moves rounds into a decoded player state that is written back at the end.
 * Both passes work on the item list in HostState, and the pickup pass leaves emptied entities in a
 * frame list instead of freeing them itself.
 */
#include "game/cod4/dropped_weapons.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/pmove_wire.h"
#include "game/fields/write.h"
#include "game/script/context.h"
#include "game/cod4/view_geometry.h"
#include "game/entity/fields.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

// Matches no client slot, so an item with this dropper is open to everyone in the pickup pass.
constexpr std::uint32_t NOBODY_BARRED_COD4 = 64;
constexpr std::uint32_t NO_GROUND_COD4 = world::ENTITY_NUM_NONE;
constexpr std::uint32_t TR_STATIONARY_COD4 = 0;
constexpr std::uint32_t TR_LINEAR_STOP_COD4 = 3;
constexpr std::uint32_t TR_GRAVITY_COD4 = 5;
// An unsupported item of this type is not restarted under gravity, and its trajectory evaluates to
// its base position.
constexpr std::uint32_t TR_LEFT_ALONE_COD4 = 10;
constexpr std::uint32_t WEAPON_MOTION_MASK_COD4 = 0x491u;
constexpr std::uint32_t OUT_OF_WORLD_CONTENTS_COD4 = 0x80000000u;
constexpr std::int32_t EV_AMMO_PICKUP_COD4 = 9;
constexpr std::size_t HELD_WEAPON_LIMIT_COD4 = 128;
// Doubles as the mark for no known ammunition: an index equal to it fails every `<` test before
// ps.ammo is indexed.
constexpr std::size_t AMMO_INDEX_LIMIT_COD4 = 64;
constexpr double DEGREES_TO_RADIANS_COD4 = 0.017453292519943295;

// Milliseconds to seconds. The factor is the single-precision 0.001 widened to double, which is
// not exactly 0.001, so a plain double literal would shift results in the low digits.
double trajectory_seconds(std::int32_t from, std::int32_t time) {
    return static_cast<double>(time - from) * static_cast<double>(0.001f);
}

// One bit per weapon in 32-bit words: weapon 37 is bit 5 of word 1. An index of 128 or more counts
// as not held.
bool holds_weapon(const PlayerStateCod4& ps, std::size_t weapon) {
    if (weapon >= HELD_WEAPON_LIMIT_COD4) return false;
    return ((static_cast<std::uint32_t>(ps.weapons[weapon / 32]) >> (weapon % 32)) & 1u) != 0;
}

struct WeaponAmmoCod4 {
    std::size_t ammo_index = AMMO_INDEX_LIMIT_COD4;
    std::int32_t max_ammo = 0;
};

WeaponAmmoCod4 weapon_ammo(const HostState& cod4, std::size_t weapon) {
    WeaponAmmoCod4 out;
    if (weapon < cod4.weapon_cache.entries.size()) out.ammo_index = cod4.weapon_cache.entries[weapon].ammo_index;
    if (weapon < cod4.weapon_table.records.size()) {
        // Clamped before the cast, since an unsigned maximum above 0x7FFFFFFF would turn into a
        // negative cap.
        out.max_ammo = static_cast<std::int32_t>(std::min<std::uint32_t>(cod4.weapon_table.records[weapon].max_ammo,
                                                                         0x7FFFFFFFu));
    }
    return out;
}

// The held weapon (index 1 upwards) other than `weapon` whose ammunition is
// `ammo_index`.
bool holds_same_ammo(const HostState& cod4, const PlayerStateCod4& ps, std::size_t weapon, std::size_t ammo_index) {
    const std::size_t end = std::min(HELD_WEAPON_LIMIT_COD4, cod4.weapon_cache.entries.size());
    for (std::size_t other = 1; other < end; ++other) {
        if (other != weapon && holds_weapon(ps, other) && weapon_ammo(cod4, other).ammo_index == ammo_index) {
            return true;
        }
    }
    return false;
}

// Adds the taken rounds up to the cap (the maximum, or the current count
// when higher); returns how many went in.
std::int32_t take_ammo(std::int32_t& count, std::int32_t clip, std::int32_t stock, std::int32_t max_ammo) {
    // Negative counts add nothing, and the sum is 64-bit so that two large counts cannot overflow.
    const std::int64_t taken = std::int64_t{std::max(0, clip)} + std::int64_t{std::max(0, stock)};
    // With 50 rounds, a maximum of 60 and 40 offered, the count becomes 60 and 10 is returned.
    // With 70 rounds and the same maximum the cap is 70, so nothing is gained but nothing is lost
    // either.
    const std::int64_t cap = std::max<std::int64_t>(max_ammo, count);
    const std::int64_t next = std::min<std::int64_t>(count + taken, cap);
    const auto gained = static_cast<std::int32_t>(next - count);
    count = static_cast<std::int32_t>(next);
    return gained;
}

gsc::Value entity_value_of(entity::EntityHandle h) { return gsc::Value::entity(h.ent_id()); }

math::Vec3 cross_f32(const math::Vec3& a, const math::Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

math::Vec3 evaluate_item_trajectory_cod4(const ItemRecordCod4& weapon, std::int32_t time) {
    const math::Vec3& base = weapon.first_position;
    const math::Vec3& delta = weapon.first_vector;
    if (weapon.trType == TR_LINEAR_STOP_COD4) {
        // The time is held between the start and the end, so the item waits at its base before the
        // start and stays at its target afterwards.
        const std::int32_t end = weapon.trTime + weapon.trDuration;
        const double t = std::max(0.0, trajectory_seconds(weapon.trTime, std::min(time, end)));
        math::Vec3 out;
        for (std::size_t i = 0; i < 3; ++i) out[i] = static_cast<float>(base[i] + t * delta[i]);
        return out;
    }
    if (weapon.trType == TR_GRAVITY_COD4) {
        const double t = trajectory_seconds(weapon.trTime, time);
        // Gravity of 800 units per second squared, halved to 400: from rest the item is 1 unit
        // lower after 50 ms. Unlike the linear case, the time has no bounds here.
        return {static_cast<float>(base[0] + t * delta[0]), static_cast<float>(base[1] + t * delta[1]),
                static_cast<float>(base[2] + delta[2] * t - 400.0 * t * t)};
    }
    return base;
}

// Two tests must both pass. The first compares boxes around the traced place, the second uses the
// trajectory position at level_time and is tighter sideways: an x gap of 37 passes the first
// (limit 38) and fails the second (limit 36). `h` matters only to the upper side of the first.
bool item_touch_test_cod4(const ItemRecordCod4& weapon, const math::Vec3& o, float h, std::int32_t level_time) {
    const math::Vec3& p = weapon.second_position;
    if (p[0] + 2.0f < o[0] - 36.0f || p[1] + 2.0f < o[1] - 36.0f || p[2] + 2.0f < o[2] - 21.0f ||
        o[0] + 36.0f < p[0] - 2.0f || o[1] + 36.0f < p[1] - 2.0f || o[2] + h + 21.0f < p[2] - 2.0f) {
        return false;
    }
    const math::Vec3 e = evaluate_item_trajectory_cod4(weapon, level_time);
    const double dx = static_cast<double>(o[0]) - e[0];
    const double dy = static_cast<double>(o[1]) - e[1];
    const double dz = static_cast<double>(o[2]) - e[2];
    // dz is player minus weapon, so the weapon may lie up to 88 above the player's origin or 18
    // below it.
    return std::fabs(dx) <= 36.0 && std::fabs(dy) <= 36.0 && dz >= -88.0 && dz <= 18.0;
}

// The generation is checked too, so an item does not live on through a new entity that took over
// its number.
void retain_live_items_cod4(std::vector<ItemRecordCod4>& items, const entity::EntityTable& table) {
    std::erase_if(items, [&](const ItemRecordCod4& r) { return !table.alive(r.entity.number, r.entity.generation); });
}

// Gives the pitch and yaw of `direction` plus a roll found from `point`. The point is first turned
// back by that yaw and then by that pitch, which leaves its sideways part in y1 and its upward
// part in z2.
math::Vec3 relative_pitch_to_point_cod4(const math::Vec3& direction, const math::Vec3& point) {
    const math::Vec3 angles = vector_to_angles_cod4(direction);
    const double yaw = -static_cast<double>(angles[1]) * DEGREES_TO_RADIANS_COD4;
    const double pitch = -static_cast<double>(angles[0]) * DEGREES_TO_RADIANS_COD4;
    const double x = point[0];
    const double y = point[1];
    const double z = point[2];
    const double x1 = x * math::cos(yaw) - y * math::sin(yaw);
    const double y1 = x * math::sin(yaw) + y * math::cos(yaw);
    const double x2 = x1 * math::cos(pitch) + z * math::sin(pitch);
    const double z2 = z * math::cos(pitch) - x1 * math::sin(pitch);
    double r = 0.0;
    if (x2 == 0.0 && y1 == 0.0) {
        r = z2 < 0.0 ? -90.0 : 90.0;
    } else {
        r = -math::atan2(z2, std::sqrt(x2 * x2 + y1 * y1)) * 180.0 / 3.141592653589793;
    }
    // -2^-150: below every negative single-precision value.
    const double below = -std::ldexp(1.0, -150);
    double third = -r;
    // The arctangent only covers -90 to 90, so a point on the negative y side needs half a turn
    // more. For a level direction along x, the point (0, 1, 1) gives 45 and (0, -1, 1) gives r =
    // -45 and so 135.
    if (y1 < below) third = r < 0.0 ? r + 180.0 : r - 180.0;
    return {angles[0], angles[1], static_cast<float>(third)};
}

// Works on copies and applies the results after the loop. Leaving early before that point changes
// neither the player record nor the items.
void pickup_dropped_weapons_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Both lists are indexed by the client number below, so a number past either one is treated as
    // a caller's error and not as an absent player.
    if (client >= cod4.client_records.size() || client >= state.clients.records.size()) {
        internal_error("a CoD4 slot number past the client records");
    }
    if (cod4.items.empty()) return;
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player) return;
    const std::optional<entity::EntityHandle> player = host::live_client_handle(state, client);
    if (!player) return;
    const brov::cod4::PlayerStateSlots& slots = record.player->ps;
    const std::uint32_t raw_pm_type = slots[ps_slot_cod4("pm_type")];
    if (raw_pm_type != 0 && raw_pm_type != 1 && raw_pm_type != 6) return;
    PlayerStateCod4 ps = read_ps_slots_cod4(*record.player);
    if (ps.pm_type > 1 || (slots[ps_slot_cod4("otherFlags")] & 0x4u) == 0) return;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const std::optional<std::string> session = host::client_field_text(state, scratch.ctx, client, "sessionstate");
        const entity::SessionState s =
            entity::read_session_state(session ? std::optional<std::string_view>(*session) : std::nullopt);
        // These players touch nothing at all, so not even the touch notifies are queued for them.
        if (s == entity::SessionState::Dead || s == entity::SessionState::Spectator ||
            s == entity::SessionState::Intermission) {
            return;
        }
    }
    // Bars only the taking: a player who fails this still sets off both touch notifies in the
    // loop.
    const bool may_take = state.clients.records[client].health > 0 && (ps.weapFlags & 0x80) == 0 &&
                          (ps.pm_flags & 0x100000) == 0;
    const float height = body_height_cod4(static_cast<std::uint32_t>(ps.pm_flags));
    const std::int32_t t = state.level_clock.time;

    std::vector<entity::EntityHandle> emptied;
    std::vector<std::pair<entity::EntityHandle, std::array<std::int32_t, 2>>> remainders;
    const std::vector<ItemRecordCod4> weapons = cod4.items;
    const std::size_t cache_size = cod4.weapon_cache.entries.size();
    for (const ItemRecordCod4& w : weapons) {
        if (!item_touch_test_cod4(w, ps.origin, height, t)) continue;
        state.script.pending_notifies.push_back(host::PendingNotify{"touch", w.entity, {entity_value_of(*player)}});
        state.script.pending_notifies.push_back(host::PendingNotify{"touch", *player, {entity_value_of(w.entity)}});
        // The dropper cannot take from its own weapon until the motion pass resets `dropper` once
        // dropper_bar_end is reached.
        if (!may_take || static_cast<std::int32_t>(w.dropper) == ps.clientNum || w.weapon >= cache_size) continue;

        const WeaponAmmoCod4 primary = weapon_ammo(cod4, w.weapon);
        const bool holds = holds_weapon(ps, w.weapon);
        // Ammunition goes only to a player who has this weapon or another one fed by the same
        // ammunition index.
        if (!holds && !holds_same_ammo(cod4, ps, w.weapon, primary.ammo_index)) continue;
        std::int32_t taken_primary = 0;
        if (primary.ammo_index < AMMO_INDEX_LIMIT_COD4) {
            // The rounds in the clip count only when the player holds this very weapon; otherwise
            // only the stock is offered and the clip stays with the item.
            taken_primary =
                take_ammo(ps.ammo[primary.ammo_index], holds ? w.clip : 0, w.stock, primary.max_ammo);
        }
        std::int32_t taken_alternate = 0;
        std::optional<std::size_t> alternate_index;
        if (w.alternate_weapon != 0 && w.alternate_weapon < cache_size) {
            const WeaponAmmoCod4 alternate = weapon_ammo(cod4, w.alternate_weapon);
            const bool usable = holds_weapon(ps, w.alternate_weapon) ||
                                holds_same_ammo(cod4, ps, w.alternate_weapon, alternate.ammo_index);
            if (usable && alternate.ammo_index < AMMO_INDEX_LIMIT_COD4) {
                alternate_index = alternate.ammo_index;
                taken_alternate = take_ammo(ps.ammo[alternate.ammo_index], holds ? w.alternate_clip : 0,
                                            w.alternate_stock, alternate.max_ammo);
            }
        }
        // A player already at the cap gains nothing, so the item stays as it is and no trigger
        // notify goes out.
        if (taken_primary == 0 && taken_alternate == 0) continue;

        ps.events.push(EV_AMMO_PICKUP_COD4, static_cast<std::int32_t>(w.weapon & 0xFFu));
        if (primary.ammo_index < AMMO_INDEX_LIMIT_COD4 && client < cod4.ammo_counts.size()) {
            // ammo_counts repeats the player's totals and has to follow each change to ps.ammo.
            cod4.ammo_counts[client][primary.ammo_index] = ps.ammo[primary.ammo_index];
        }
        if (alternate_index && client < cod4.ammo_counts.size()) {
            cod4.ammo_counts[client][*alternate_index] = ps.ammo[*alternate_index];
        }
        state.script.pending_notifies.push_back(
            host::PendingNotify{"trigger", w.entity, {entity_value_of(*player), gsc::Value()}});
        // A weapon the player already holds disappears whole, even if the cap left some rounds
        // over. Any other stays in the world with the rest: a stock of 30 with 10 taken keeps 20.
        if (holds) {
            emptied.push_back(w.entity);
        } else {
            remainders.push_back({w.entity, {w.stock - taken_primary, w.alternate_stock - taken_alternate}});
        }
    }
    if (emptied.empty() && remainders.empty()) return;

    // `ps` is a decoded copy; the new ammunition and the pickup events reach the player record
    // only through this write.
    write_ps_slots_cod4(ps, *record.player);
    for (const auto& [handle, left] : remainders) {
        for (ItemRecordCod4& r : cod4.items) {
            if (r.entity != handle) continue;
            r.stock = left[0];
            r.alternate_stock = left[1];
        }
    }
    std::erase_if(cod4.items, [&](const ItemRecordCod4& r) {
        return std::find(emptied.begin(), emptied.end(), r.entity) != emptied.end();
    });
    // The item records are gone already, but the entities are only listed for freeing, as the
    // notifies queued above still name them.
    for (const entity::EntityHandle h : emptied) cod4.frame.entities_to_free.push_back(h);
}

// Copies an item's place and angles into its entity's script fields. The results are discarded, so
// a field that cannot be set does not stop the pass.
void write_dropped_weapon_place_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const ItemRecordCod4& item) {
    const entity::EntityHandle h = item.entity;
    (void)fields::host_set_field_unchecked(host, ctx, h.number, h.generation, script::intern(ctx, "origin"),
                                           gsc::Value::vector(item.second_position));
    (void)fields::host_set_field_unchecked(host, ctx, h.number, h.generation, script::intern(ctx, "angles"),
                                           gsc::Value::vector(item.angles));
}

void run_dropped_weapon_motion_cod4(script::Level& level, const DroppedWeaponWorldCod4& world) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Taking the list out leaves cod4.items empty during the pass, so items added to it meanwhile
    // do not disturb the loop and are appended at the end.
    std::vector<ItemRecordCod4> items = std::exchange(cod4.items, {});
    retain_live_items_cod4(items, state.table());
    // An item's ground can be a client number; this tells whether a player now stands behind it.
    std::vector<bool> slot_in_use(cod4.client_records.size());
    for (std::size_t slot = 0; slot < slot_in_use.size(); ++slot) {
        slot_in_use[slot] = cod4.client_records[slot].player.has_value();
    }
    // The brush models where they stand now: a weapon falls onto a door
    // that has moved, not onto its rest place.
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4.brush_models);
    const host::Cod4TraceContext context{world.traces, {}, models};
    const math::Vec3 box_mins{-1.0f, -1.0f, -1.0f};
    const math::Vec3 box_maxs{1.0f, 1.0f, 1.0f};
    const std::int32_t t = state.level_clock.time;

    std::vector<entity::EntityHandle> removed;
    for (ItemRecordCod4& w : items) {
        const bool on_player = w.ground < slot_in_use.size() && slot_in_use[w.ground];
        const bool moves = w.ground == NO_GROUND_COD4 || on_player || w.trType != TR_STATIONARY_COD4;
        // An item in the air or lying on a player starts to fall from its present place at zero
        // speed. An item that hit something in the last pass without settling also arrives here,
        // because it still has the linear type and no ground.
        if ((w.ground == NO_GROUND_COD4 || on_player) && w.trType != TR_GRAVITY_COD4 &&
            w.trType != TR_LEFT_ALONE_COD4) {
            w.trType = TR_GRAVITY_COD4;
            w.trTime = t;
            w.first_position = w.second_position;
            w.first_vector = {};
        }
        if (moves) {
            const math::Vec3 from = w.second_position;
            math::Vec3 e = evaluate_item_trajectory_cod4(w, t + 50);
            double moved = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                const double d = static_cast<double>(e[i]) - from[i];
                moved += d * d;
            }
            // A squared step under 0.1, about 0.3 units, is too short to reach a floor, so the
            // target is lowered by 1 unit to let the trace find one.
            if (moved < static_cast<double>(0.1f)) e[2] -= 1.0f;
            host::Cod4TraceResult hit =
                host::cod4_trace(context, from, e, box_mins, box_maxs, NO_GROUND_COD4, WEAPON_MOTION_MASK_COD4);
            if (hit.fraction >= 1.0f) {
                w.second_position = e;
            } else {
                math::Vec3 end;
                for (std::size_t i = 0; i < 3; ++i) {
                    end[i] = static_cast<float>(from[i] + static_cast<double>(hit.fraction) * (e[i] - from[i]));
                }
                // Blocked at once by a steep face, the item slides. The target is shifted along
                // the normal until it lies 1 unit off the start: with normal (1, 0, 0) and a step
                // of (-4, 0, -1), `along` is -4 and the new step is (1, 0, -1).
                if (hit.fraction < 0.01f && !hit.start_solid && hit.normal[2] < 0.5f) {
                    const math::Vec3& n = hit.normal;
                    const float along = (e[0] - from[0]) * n[0] + (e[1] - from[1]) * n[1] + (e[2] - from[2]) * n[2];
                    math::Vec3 slid;
                    for (std::size_t i = 0; i < 3; ++i) slid[i] = e[i] + (1.0f - along) * n[i];
                    const math::Vec3 slide_from = end;
                    // Replaces the first hit, so the landing test below judges the surface met
                    // while sliding.
                    hit = host::cod4_trace(context, slide_from, slid, box_mins, box_maxs, NO_GROUND_COD4,
                                           WEAPON_MOTION_MASK_COD4);
                    for (std::size_t i = 0; i < 3; ++i) {
                        end[i] = static_cast<float>(slide_from[i] +
                                                    static_cast<double>(hit.fraction) * (slid[i] - slide_from[i]));
                    }
                }
                w.trType = TR_LINEAR_STOP_COD4;
                w.trTime = t;
                w.trDuration = 50;
                w.first_position = from;
                // A vector of 20 times the step over 50 ms covers the step exactly once (20 * 0.05
                // = 1), so the trajectory ends at the traced place.
                for (std::size_t i = 0; i < 3; ++i) w.first_vector[i] = 20.0f * (end[i] - from[i]);
                w.second_position = end;
                // Hardly any movement means the item has come to rest. A surface that does not
                // face upwards, or a place with the out-of-world contents bit, removes it instead.
                if (hit.fraction < 0.01f) {
                    if (hit.normal[2] <= 0.0f ||
                        (world.point_contents(w.second_position) & OUT_OF_WORLD_CONTENTS_COD4) != 0) {
                        removed.push_back(w.entity);
                    } else {
                        const math::Vec3& n = hit.normal;
                        const math::Vec3 f = cod4_entity_axis(w.angles)[0];
                        const math::Vec3 c = cross_f32(n, f);
                        // (n x f) x n is the forward axis with its part along the normal taken
                        // out, so the item keeps its heading but lies in the surface.
                        const math::Vec3 along_surface = cross_f32(c, n);
                        w.angles = relative_pitch_to_point_cod4(along_surface, c);
                        // On a flat floor the roll found above is 0, so a weapon ends at 90 and
                        // lies on its side.
                        if (w.weapon != 0) w.angles[2] += 90.0f;
                        w.trType = TR_STATIONARY_COD4;
                        w.trTime = 0;
                        w.trDuration = 0;
                        w.first_position = w.second_position;
                        w.first_vector = {};
                        // Settled items skip the trace in later passes, unless this entity is a
                        // client slot in use, in which case the item falls again.
                        w.ground = hit.entity;
                    }
                }
            }
        }
        if (w.dropper != NOBODY_BARRED_COD4 && t >= w.dropper_bar_end) w.dropper = NOBODY_BARRED_COD4;
    }
    std::erase_if(items, [&](const ItemRecordCod4& r) {
        return std::find(removed.begin(), removed.end(), r.entity) != removed.end();
    });
    // The scripts read a weapon where it now lies.
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (const ItemRecordCod4& w : items) write_dropped_weapon_place_cod4(state, scratch.ctx, w);
    }
    // Weapons the scripts placed meanwhile stay after the ones that moved.
    for (ItemRecordCod4& r : cod4.items) items.push_back(std::move(r));
    cod4.items = std::move(items);
    host::WorldRecordHooks hooks(state);
    // Freed last, when the list is back in the state without these items, so the hooks meet no
    // record of an entity on its way out.
    for (const entity::EntityHandle h : removed) entity::free_entity(state.table(), hooks, h.number, h.generation);
}

}  // namespace brov::game::cod4
