/*
 * Decides for one bot per call whether it walks to, fires or leaves a turret and which weapon on
 * the ground it fetches, and leaves the outcome as a use request and a scripted goal.
 * bot_turrets_and_pickups_cod2 takes the bot's memories out of the hook tables, runs the turret
 * part and then the pickup part, and stores the memories again. These carry claims from tick to
 * tick, and the other bots' claims keep two bots off one target. The tables hold a single use
 * request, overwritten by each call, so it has to be read before the next bot's turn.
 */
#include "bots/cod2/turrets_pickups.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "bots/aim.h"
#include "bots/pickup_offer.h"
#include "bots/queries.h"
#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "math/math.h"
#include "nav/probe.h"
#include "world/collision/query.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod2 {

namespace {

using game::cod2::Cod2ClientRecord;
using game::entity::EntityHandle;

constexpr float TP_RAD_TO_DEG = 57.29578f;
constexpr float TP_STAND_BACK = 40.0f;
constexpr float TP_ENEMY_CLEARANCE = 250.0f;
constexpr float TP_REACH = 320.0f;
constexpr float TP_AIM_TOLERANCE = 3.0f;
constexpr std::int32_t TP_CLAIM_LIFE_MS = 5000;
constexpr std::int32_t TP_IDLE_LEAVE_MS = 4000;
constexpr float TP_PICKUP_RANGE = 600.0f;
constexpr float TP_PICKUP_BOX_HEIGHT = 128.0f;
constexpr float TP_PICKUP_STEP = 64.0f;
constexpr float TP_PICKUP_TURN_DISTANCE = 120.0f;
// A choice not taken within 6000 ms is given up and then sits out for 20000 ms, counted from the
// moment of giving up, so the bot does not pick it again at once.
constexpr std::int32_t TP_CHOICE_LIFE_MS = 6000;
constexpr std::int32_t TP_TRIED_LIFE_MS = 20000;
constexpr float TP_PITCH_LIMIT = 80.0f;
constexpr std::int32_t TP_CLASS_PISTOL = 4;
// The box swept towards a pickup. Its bottom is 18 units above the bot's origin, so anything lower
// than that on the way does not block the sweep.
const math::Vec3 TP_BOX_MINS{-15.0f, -15.0f, 18.0f};
const math::Vec3 TP_BOX_MAXS{15.0f, 15.0f, 70.0f};

math::Vec3 tp_vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Null for a slot past the client table or an empty entry. The pointer goes into game.clients and
// lasts as long as that entry does.
const Cod2ClientRecord* tp_client(const Cod2UseGame& game, std::uint64_t slot) {
    if (slot >= game.clients.size() || !game.clients[slot]) return nullptr;
    return &*game.clients[slot];
}

// Linked players count as in play, which makes them turret targets; the pickup part rules them out
// with a check of its own.
bool tp_in_play(const Cod2ClientRecord& record) {
    return record.ps.pm_type == game::cod2::PM_NORMAL || record.ps.pm_type == game::cod2::PM_NORMAL_LINKED;
}

math::Vec3 tp_eye(const Cod2ClientRecord& record) {
    return {record.ps.origin[0], record.ps.origin[1], record.ps.origin[2] + record.ps.viewHeightCurrent};
}

// The held weapons are a bit set in 32-bit words: index 37 is bit 5 of word 1. The range check
// keeps the index within four words.
bool tp_holds(const Cod2ClientRecord& record, std::int32_t index) {
    if (index < 0 || index > 127) return false;
    const auto i = static_cast<std::size_t>(index);
    return ((record.weapons.weapons[i / 32] >> (i % 32)) & 1u) != 0;
}

// The first held weapon from 1 to 63 that a bot would pick up.
std::optional<std::uint8_t> tp_first_pickable_held(const Cod2UseGame& game, const Cod2ClientRecord& record) {
    if (game.weapons == nullptr) return std::nullopt;
    // Ammunition plays no part here, so an empty weapon is found too, unlike in
    // tp_holds_proper_weapon.
    for (std::int32_t w = 1; w <= 63; ++w) {
        if (tp_holds(record, w) && pickable_weapon_cod2(*game.weapons, w))
            return static_cast<std::uint8_t>(w);
    }
    return std::nullopt;
}

// The game offers `entity` to the client's use key.
bool tp_use_target_is(const Cod2ClientRecord& record, EntityHandle entity) {
    return record.use_candidate == 1 && record.use_candidate_target == entity;
}

math::Vec3 tp_stand_spot(const BotTurret& turret) { return turret_stand_spot(turret, TP_STAND_BACK); }

bool tp_arc_covers(const BotTurret& turret, const math::Vec3& point) {
    return turret_arc_covers(turret, point);
}

const BotTurret* tp_turret_by_handle(std::span<const BotTurret> turrets, EntityHandle handle) {
    return turret_by_handle(turrets, handle);
}

bool tp_contains(std::span<const EntityHandle> handles, EntityHandle h) {
    return std::find(handles.begin(), handles.end(), h) != handles.end();
}

// The scripted goal of the bot's view, set by this hook rather than a route.
void tp_set_goal(BotView& view, const math::Vec3& point) {
    view.goal.scripted_goal = point;
    view.goal.scripted_goal_from_route = false;
}

// Step 4 of the turret part: walk to the stand spot of `turret`, asking for
// use on alternate ticks while the game offers the turret.
void tp_go_to_turret(Cod2TurretMemory& memory, const BotTurret& turret, const Cod2ClientRecord& record,
                     BotView& view, Cod2UseRequest& request) {
    tp_set_goal(view, tp_stand_spot(turret));
    request.turret_press = false;
    if (tp_use_target_is(record, turret.entity)) {
        // The toggle turns the request into separate presses instead of a held key. Starting from
        // false, the offered ticks give press, release, press; a tick without the offer leaves the
        // toggle as it is.
        memory.use_toggle = !memory.use_toggle;
        request.turret_press = memory.use_toggle;
    }
    request.mode = COD2_TURRET_WALK;
}

// The turret part for a bot whose client record is `record`; the memory of
// the bot is `memory` (taken out of the state), absent when it has none.
void tp_turret_part(const BotHostState<Cod2BotHostState>& state, const Cod2UseGame& game, std::uint64_t slot,
                    BotView& view, std::span<const std::int32_t> teams, std::span<const BotTurret> turrets,
                    std::optional<Cod2TurretMemory>& memory, Cod2UseRequest& request) {
    // Set before the first return, so that each early exit leaves a request without turret work.
    request.mode = COD2_TURRET_NONE;
    const Cod2ClientRecord* record = tp_client(game, slot);
    if (record == nullptr) return;
    // Without turrets, or in a movement type from PM_NOCLIP upwards, the claim is dropped, which
    // frees the turret for other bots. A missing client record above leaves the claim alone.
    if (turrets.empty() || record->ps.pm_type >= game::cod2::PM_NOCLIP) {
        memory.reset();
        return;
    }
    const std::int32_t now = game.level_time;

    if ((record->ps.eFlags & game::cod2::EF_TURRET) != 0) {
        const auto on = std::find_if(turrets.begin(), turrets.end(),
                                     [slot](const BotTurret& t) { return t.user && *t.user == slot; });
        // The player state says the bot is on a turret but no listed one names it as user; the
        // memory stays as it was and the mode stays none.
        if (on == turrets.end()) return;
        const math::Vec3 eye = tp_eye(*record);
        std::optional<Cod2TurretTarget> target;
        // When shooting is off or there is no world to trace in, the target stays empty. The bot
        // then does not fire, and its idle time runs on.
        if (state.new_bot_shoot && game.world != nullptr) {
            target = turret_target_cod2(*on, eye, slot, game.clients, teams, state.game.hooks.gametype_is_dm,
                                        *game.world);
        }
        const ViewTurn turn =
            turn_view_toward({record->ps.viewangles[0], record->ps.viewangles[1]}, eye,
                             target ? std::optional(target->point) : std::nullopt, TP_AIM_TOLERANCE);
        // A bot can be on a turret it never claimed here, so the memory may have to be created.
        Cod2TurretMemory& m = memory ? *memory : memory.emplace();
        // Fresh means the first tick on this turret. It counts as activity, so the idle time
        // starts at mounting and not at the earlier claim.
        const bool fresh = !(m.claimed && m.turret == on->entity && m.mounted);
        m.claimed = true;
        m.turret = on->entity;
        if (target || fresh) m.last_activity = now;
        m.mounted = true;
        request.leave = false;
        // With the last target seen at 10000, leaving starts at 14000: the first such tick asks to
        // leave, the next does not, the one after does. A new target resets the time and the
        // toggle.
        if (level_time_since(now, m.last_activity) >= TP_IDLE_LEAVE_MS) {
            m.use_toggle = !m.use_toggle;
            request.leave = m.use_toggle;
        } else {
            m.use_toggle = false;
        }
        request.mode = COD2_TURRET_ON;
        request.turret_angles = turn.angles;
        request.turret_press = target && turn.aligned;
        return;
    }

    // A claim made earlier is followed without a fresh choice, so the walk goes on even when the
    // enemy is out of sight. It ends when the turret vanishes or gets a user, when the bot has
    // been mounted, or after more than 5000 ms. chosen_at is not renewed on the way, so a bot that
    // cannot arrive does not hold the turret forever.
    if (memory && memory->claimed) {
        const BotTurret* claimed = tp_turret_by_handle(turrets, memory->turret);
        if (claimed != nullptr && !claimed->user && !memory->mounted &&
            level_time_since(now, memory->chosen_at) <= TP_CLAIM_LIFE_MS) {
            tp_go_to_turret(*memory, *claimed, *record, view, request);
            return;
        }
    }
    const std::optional<EntityHandle> chosen =
        choose_turret_cod2(state.game.hooks, game, slot, view, turrets);
    if (!chosen) {
        memory.reset();
        return;
    }
    const BotTurret* turret = tp_turret_by_handle(turrets, *chosen);
    // The choice was made from this same list, so a failed lookup means a broken invariant and not
    // a game situation.
    if (turret == nullptr) internal_error("a chosen turret is in the bots' list");
    // Both times start now and both flags start false, so the first tick on which the game offers
    // the turret is a press.
    memory = Cod2TurretMemory{true, *chosen, now, now, false, false};
    tp_go_to_turret(*memory, *turret, *record, view, request);
}

// Whether the bot holds a weapon it would not trade for one on the ground:
// one it could pick up, with ammunition left (the view's usable weapons).
// An empty one is what it switches to, so that the pickup replaces it.
bool tp_holds_proper_weapon(const Cod2UseGame& game, const BotView& view) {
    // Without weapon records the answer is no, but the search then finds nothing either, since
    // nearby_entities_cod2 needs the same records.
    if (game.weapons == nullptr) return false;
    for (std::int32_t w = 1; w <= 63; ++w) {
        if (((view.self.usable_weapons >> w) & 1u) != 0 && pickable_weapon_cod2(*game.weapons, w))
            return true;
    }
    return false;
}

void tp_pickup_part(const BotHostState<Cod2BotHostState>& state, const Cod2UseGame& game, std::uint64_t slot,
                    BotView& view, Cod2PickupMemory& memory, Cod2UseRequest& request) {
    const std::int32_t now = game.level_time;
    // Runs before any return, so that old rows expire even on ticks when the bot may not look for
    // weapons.
    std::erase_if(memory.tried, [now](const Cod2TriedPickup& row) {
        return level_time_since(now, row.time) >= TP_TRIED_LIFE_MS;
    });
    request.kind = COD2_PICKUP_NONE;
    const Cod2ClientRecord* record = tp_client(game, slot);
    // The bot looks for a weapon while it is in play, unlinked, on the ground, sees no enemy and
    // has no proper weapon. Losing any of these drops the current choice, without marking the item
    // as tried.
    const bool may_look =
        record != nullptr && tp_in_play(*record) && !tp_holds_proper_weapon(game, view) && !view.sight.seen &&
        record->ps.groundEntityNum != static_cast<std::int32_t>(world::ENTITY_NUM_NONE) &&
        record->ps.pm_type != game::cod2::PM_NORMAL_LINKED && state.new_bot_shoot && game.world != nullptr;
    if (!may_look) {
        memory.chosen = false;
        return;
    }
    const math::Vec3 origin = tp_vec(record->ps.origin);
    const std::vector<Cod2PickupCandidate> candidates = nearby_entities_cod2(game, origin);
    // The candidates are gathered around the bot's present position, so an item also counts as
    // gone once the bot is too far from it.
    const auto still_there = [&](EntityHandle item) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [item](const Cod2PickupCandidate& c) { return c.item == item; });
    };
    if (memory.chosen) {
        const bool present = still_there(memory.item);
        if (!present || level_time_since(now, memory.chosen_at) > TP_CHOICE_LIFE_MS) {
            // An item that is still present after the time limit could not be taken, so it is
            // barred for a while. One that is gone needs no row. Either way the search below can
            // choose another item in this same tick.
            if (present) memory.tried.push_back({memory.item, now});
            memory.chosen = false;
        }
    }
    if (!memory.chosen) {
        const std::vector<EntityHandle> claimed = claimed_pickups_cod2(state.game.hooks.pickup_memory, slot);
        if (const std::optional<Cod2PickupCandidate> pick =
                choose_pickup_cod2(candidates, memory.tried, claimed, origin[2], *game.world, origin)) {
            memory.chosen = true;
            memory.item = pick->item;
            // The point is fixed at the choice; later ticks check that the item is present but do
            // not follow it if it moves.
            memory.point = pick->centre;
            memory.chosen_at = now;
        }
    }
    if (!memory.chosen) return;

    // The turret part has already run, so this goal replaces one it may have set for the same
    // tick.
    tp_set_goal(view, memory.point);
    const math::Vec3 eye = tp_eye(*record);
    // Measured on the horizontal plane, so an item at the bot's feet is near despite the height of
    // the eye. At exactly 120 units the bot still walks.
    if (hypot_rounded(memory.point[0] - eye[0], memory.point[1] - eye[1]) >= TP_PICKUP_TURN_DISTANCE) {
        request.kind = COD2_PICKUP_WALK;
    } else {
        request.kind = COD2_PICKUP_TURN;
        request.angles = aim_angles_to(eye, memory.point);
        // tp_holds_proper_weapon was false to get here, so a weapon found now is a pickable one
        // missing from the view's usable weapons. It is named in the request so that the pickup
        // replaces it.
        if (const std::optional<std::uint8_t> weapon = tp_first_pickable_held(game, *record)) {
            request.weapon_flag = true;
            request.weapon = *weapon;
        }
    }
    // Checked in the walk case as well as the turn case, since the game may offer the item before
    // the bot is within the turning distance.
    if (tp_use_target_is(*record, memory.item)) {
        memory.use_toggle = !memory.use_toggle;
        request.use = memory.use_toggle;
    }
}

}  // namespace

// Used both for weapons on the ground and for weapons in hand, so a change here also changes when
// a bot is content with what it holds.
bool pickable_weapon_cod2(const game::cod2::Cod2WeaponRecords& weapons, std::int64_t index) {
    const game::cod2::Cod2WeaponRecord* record = weapons.record(index);
    return record != nullptr && record->weaponType == game::cod2::WEAPON_TYPE_BULLET &&
           record->weaponClass != TP_CLASS_PISTOL && record->offhandClass == 0;
}

// Pitch is negative upwards: from the origin to (100, 0, 100) it is -45 with yaw 0. A point
// straight above would give -90 and is clamped to -80. Yaw comes straight from atan2f, so it lies
// between -180 and 180.
std::array<float, 2> aim_angles_to(const math::Vec3& from, const math::Vec3& to) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float dz = to[2] - from[2];
    const float pitch =
        std::clamp(math::atan2f(dz, hypot_rounded(dx, dy)) * -TP_RAD_TO_DEG, -TP_PITCH_LIMIT, TP_PITCH_LIMIT);
    return {pitch, math::atan2f(dy, dx) * TP_RAD_TO_DEG};
}

// The bot's own claim is left out, so that it does not bar itself from choosing the same turret
// again.
std::vector<EntityHandle> claimed_turrets_cod2(const std::map<std::uint64_t, Cod2TurretMemory>& memory,
                                               std::uint64_t slot) {
    std::vector<EntityHandle> out;
    for (const auto& [bot, m] : memory) {
        if (bot != slot && m.claimed) out.push_back(m.turret);
    }
    return out;
}

std::optional<Cod2TurretTarget> turret_target_cod2(const BotTurret& turret, const math::Vec3& eye,
                                                   std::uint64_t bot,
                                                   std::span<const std::optional<Cod2ClientRecord>> clients,
                                                   std::span<const std::int32_t> teams, bool dm,
                                                   const world::CollisionWorld& world) {
    std::vector<TurretTarget> candidates;
    // Candidates are gathered in ascending slot order, and their order decides which visible one
    // is taken, not their distance. The aim point is a share of the view height above the origin.
    for (std::uint64_t c = 0; c < clients.size(); ++c) {
        if (c == bot || !clients[c] || !tp_in_play(*clients[c])) continue;
        if (!turret_target_hostile(bot, c, teams, dm)) continue;
        const brov::cod2::Cod2PlayerState& ps = clients[c]->ps;
        candidates.push_back(
            {c,
             {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent * TURRET_TARGET_HEIGHT_SHARE}});
    }
    return first_visible_turret_target(turret, eye, candidates, [&](const math::Vec3& point) {
        // A fraction of 1 means that the trace reached the point without hitting the world.
        return world::trace_point_world(world, eye, point).fraction >= 1.0f;
    });
}

std::optional<EntityHandle> choose_turret_cod2(const Cod2HookTables& hooks, const Cod2UseGame& game,
                                               std::uint64_t slot, const BotView& view,
                                               std::span<const BotTurret> turrets) {
    // A turret is chosen against an enemy in sight; without one there is no point to test the arcs
    // with.
    if (!view.sight.seen || game.world == nullptr) return std::nullopt;
    const std::vector<EntityHandle> claimed = claimed_turrets_cod2(hooks.turret_memory, slot);
    const math::Vec3& enemy = view.sight.point;
    const math::Vec3& bot = view.self.origin;
    std::optional<EntityHandle> best;
    float best_distance = 0.0f;
    for (const BotTurret& t : turrets) {
        if (t.user || tp_contains(claimed, t.entity) || !tp_arc_covers(t, enemy)) continue;
        // Written as a negated comparison, so a turret exactly 250 units from the enemy is
        // refused, and so is a distance that is not a number.
        if (!(distance_rounded(t.origin, enemy) > TP_ENEMY_CLEARANCE)) continue;
        // The stand spot is brought down to the floor first, because the reach test and the
        // distance need a place where the bot can stand. No floor rules the turret out.
        const std::optional<math::Vec3> floor =
            nav::trace_from_32_above(*game.world, tp_stand_spot(t), COD2_BOT_REACH_MASK);
        if (!floor || !trace_within_distance(*game.world, bot, *floor, TP_REACH, COD2_BOT_REACH_MASK))
            continue;
        const float distance = hypot_rounded((*floor)[0] - bot[0], (*floor)[1] - bot[1]);
        // Strictly nearer, so of two turrets at equal distance the one earlier in the list wins.
        if (!best || distance < best_distance) {
            best = t.entity;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<Cod2PickupCandidate> nearby_entities_cod2(const Cod2UseGame& game, const math::Vec3& point) {
    std::vector<Cod2PickupCandidate> out;
    if (game.level == nullptr || game.weapons == nullptr) return out;
    const game::level::LevelState& level = *game.level;
    const game::area::AreaTree& tree = level.geometry.area_tree;
    std::vector<std::uint32_t> found;
    game::area::area_entities_in_box(
        tree, 0, {point[0] - TP_PICKUP_RANGE, point[1] - TP_PICKUP_RANGE, point[2] - TP_PICKUP_BOX_HEIGHT},
        {point[0] + TP_PICKUP_RANGE, point[1] + TP_PICKUP_RANGE, point[2] + TP_PICKUP_BOX_HEIGHT},
        COD2_BOT_ITEM_CONTENTS, found);
    for (const std::uint32_t number : found) {
        const std::optional<EntityHandle> h = level.table().entity_handle_at(number);
        // The number indexes tree.links further down, so it is checked against that array here,
        // apart from the entity lookup.
        if (!h || number >= tree.links.size()) continue;
        const game::entity::GameEntity* e = level.table().get(h->number, h->generation);
        if (e == nullptr || !e->kind_state || e->kind_state->not_networked) continue;
        if (!pickable_weapon_cod2(*game.weapons, game::item_index_of(*e->kind_state))) continue;
        const game::area::AreaLink& link = tree.links[number];
        const math::Vec3 centre{(link.absmin[0] + link.absmax[0]) * 0.5f,
                                (link.absmin[1] + link.absmax[1]) * 0.5f,
                                (link.absmin[2] + link.absmax[2]) * 0.5f};
        // The box search also returns items in its corners. One offset by 500 on both axes is
        // inside the box but about 707 away, so it is dropped here.
        if (!(distance_rounded(centre, point) < TP_PICKUP_RANGE)) continue;
        out.push_back({*h, centre});
    }
    return out;
}

void deal_pickup_offers_cod2(const Cod2UseGame& game, std::span<BotViewRow> rows) {
    std::vector<math::Vec3> weapons;
    for (BotViewRow& row : rows) {
        // The vector is shared by the rows to save allocations and must be emptied for each one,
        // or a bot would be offered its predecessor's weapons. A bot that is not playing gets an
        // offer made from no weapons, which overwrites its old one.
        weapons.clear();
        if (row.view.self.alive_playing) {
            for (const Cod2PickupCandidate& item : nearby_entities_cod2(game, row.view.self.origin))
                weapons.push_back(item.centre);
        }
        row.view.pickup = offer_pickup_spot(row.view, {}, weapons);
    }
}

std::vector<EntityHandle> claimed_pickups_cod2(const std::map<std::uint64_t, Cod2PickupMemory>& memory,
                                               std::uint64_t slot) {
    std::vector<EntityHandle> out;
    for (const auto& [bot, m] : memory) {
        if (bot != slot && m.chosen) out.push_back(m.item);
    }
    return out;
}

// Takes the nearest candidate that is neither given up nor claimed by another bot, lies at about
// the bot's height and can be reached in a straight line.
std::optional<Cod2PickupCandidate> choose_pickup_cod2(std::span<const Cod2PickupCandidate> candidates,
                                                      std::span<const Cod2TriedPickup> tried,
                                                      std::span<const EntityHandle> claimed, float bot_height,
                                                      const world::CollisionWorld& world,
                                                      const math::Vec3& bot) {
    std::optional<Cod2PickupCandidate> best;
    float best_distance = 0.0f;
    for (const Cod2PickupCandidate& c : candidates) {
        const bool given_up = std::any_of(tried.begin(), tried.end(),
                                          [&](const Cod2TriedPickup& row) { return row.item == c.item; });
        if (given_up || tp_contains(claimed, c.item)) continue;
        // With the bot at height 100, a centre at 163 passes and one at 164 does not.
        if (!(std::fabs(c.centre[2] - bot_height) < TP_PICKUP_STEP)) continue;
        // The end is put at the bot's height, so that the sweep runs level and does not dip into
        // the floor under a low item.
        const math::Vec3 end{c.centre[0], c.centre[1], bot_height};
        if (world::trace_box(world, bot, end, TP_BOX_MINS, TP_BOX_MAXS, COD2_BOT_REACH_MASK).fraction < 1.0f)
            continue;
        const float distance = distance_rounded(c.centre, bot);
        if (!best || distance < best_distance) {
            best = c;
            best_distance = distance;
        }
    }
    return best;
}

void bot_turrets_and_pickups_cod2(BotHostState<Cod2BotHostState>& state, const Cod2UseGame& game,
                                  std::uint64_t slot, BotView& view, std::span<const std::int32_t> teams) {
    Cod2HookTables& hooks = state.game.hooks;
    // From here to the end the bot's state lives in locals: the turret list is empty and the bot's
    // rows are out of the tables. A return added in between would lose them all.
    const std::vector<BotTurret> turrets = std::exchange(hooks.turrets, {});
    std::optional<Cod2TurretMemory> turret_memory;
    if (auto found = hooks.turret_memory.find(slot); found != hooks.turret_memory.end()) {
        turret_memory = found->second;
        hooks.turret_memory.erase(found);
    }
    Cod2PickupMemory pickup_memory;
    if (auto found = hooks.pickup_memory.find(slot); found != hooks.pickup_memory.end()) {
        pickup_memory = std::move(found->second);
        hooks.pickup_memory.erase(found);
    }

    Cod2UseRequest request;
    tp_turret_part(state, game, slot, view, teams, turrets, turret_memory, request);
    tp_pickup_part(state, game, slot, view, pickup_memory, request);
    request.bot = slot;
    request.pickup_chosen = pickup_memory.chosen;

    hooks.turrets = turrets;
    // A missing turret memory is not stored, so a row in the table stands for a bot with turret
    // state. The pickup memory is stored even when nothing is chosen, because it also carries the
    // tried items and the toggle.
    if (turret_memory) hooks.turret_memory[slot] = *turret_memory;
    hooks.pickup_memory[slot] = std::move(pickup_memory);
    hooks.use_request = request;
}

// Gives the goal a bot was last heading for without deciding anew. A turret claim not yet mounted
// comes before a pickup; if its turret is no longer listed, the pickup is looked at instead.
std::optional<math::Vec3> remembered_use_goal_cod2(const Cod2HookTables& hooks, std::uint64_t slot) {
    if (const auto turret = hooks.turret_memory.find(slot);
        turret != hooks.turret_memory.end() && turret->second.claimed && !turret->second.mounted) {
        if (const BotTurret* row = tp_turret_by_handle(hooks.turrets, turret->second.turret))
            return tp_stand_spot(*row);
    }
    if (const auto pickup = hooks.pickup_memory.find(slot);
        pickup != hooks.pickup_memory.end() && pickup->second.chosen)
        return pickup->second.point;
    return std::nullopt;
}

bool bot_may_suicide_cod2(const Cod2HookTables& hooks, std::uint64_t slot) {
    const Cod2UseRequest& request = hooks.use_request;
    // The stored request belongs to the last bot handled. For any other bot it says nothing, so
    // the answer is yes. For its own bot, a chosen pickup forbids the suicide, as the bot is on
    // its way to a weapon.
    if (request.kind == COD2_NO_USE_REQUEST || request.bot != slot) return true;
    const auto memory = hooks.pickup_memory.find(slot);
    return memory == hooks.pickup_memory.end() || !memory->second.chosen;
}

}  // namespace brov::bots::cod2
