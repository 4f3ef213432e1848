/*
 * Carries out one step of a moving pusher against the players and item entities near it.
 * push_entity_move turns the entity numbers it is given into candidates, takes them out of the
 * shared area index, then tries to place each one at its moved position, testing the world, linked
 * entities and players already settled. Positions overwritten on the way go into the caller's
 * restore list, so a player who cannot be placed or crushed makes the whole step roll back. Both
 * exits link every candidate again, because later area queries depend on those rows. The
 * LevelPushServicesCod1 methods supply the collision, area and entity access behind these
 * decisions.
 */
#include "game/cod1/pusher.h"

#include <algorithm>
#include <cmath>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/pmove.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/mover/binary_mover.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/collision/move_trace.h"
#include "world/collision/query.h"

namespace brov::game::cod1 {

namespace {

math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Strict overlap on every axis: boxes that only touch do not overlap.
bool overlap(const math::Vec3& amin, const math::Vec3& amax, const math::Vec3& bmin, const math::Vec3& bmax) {
    for (int i = 0; i < 3; ++i) {
        // One separated axis settles it. Spans 0..10 and 10..20 fail because 10 < 10 is false, so
        // a box resting exactly against another counts as free.
        if (!(amin[i] < bmax[i] && bmin[i] < amax[i])) return false;
    }
    return true;
}

// An airborne player yields ENTITY_NUM_NONE, so a ground number left over from an earlier landing
// cannot make the player look like a rider of the pusher.
std::uint32_t ground_of(const PlayerCod1& p) {
    return p.move.ps.on_ground ? static_cast<std::uint32_t>(p.move.ps.ground_entity_num)
                               : world::ENTITY_NUM_NONE;
}

// forced_dead overrides dead_flag in both directions; dead_flag counts only while forced_dead
// holds the NO_FORCED_DEAD sentinel.
bool player_dead(const PlayerCod1& p) {
    return p.forced_dead != NO_FORCED_DEAD ? p.forced_dead != 0 : p.dead_flag;
}

bool linked_to_entity(const PlayerCod1& p) { return p.entity_link && p.entity_link->linked; }

// Null covers both a number beyond the table and an entity that is currently unlinked. The pointer
// refers into the live link table, so use it before anything is linked or unlinked.
const game::area::AreaLink* area_row(const LevelCod1& level, std::uint32_t number) {
    const auto& links = level.state->geometry.area_tree.links;
    if (number >= links.size() || !links[number].linked()) return nullptr;
    return &links[number];
}

// The swept-box overlap every candidate not standing on the pusher needs
// before its touch test.
bool swept_box_meets(const LevelCod1& level, const PushMove& move, std::uint32_t number) {
    // Without a valid sweep nothing beside the pusher can qualify, which leaves only those
    // standing on it as candidates.
    if (!move.swept_valid) return false;
    const game::area::AreaLink* row = area_row(level, number);
    return row != nullptr && overlap(move.swept_mins, move.swept_maxs, row->absmin, row->absmax);
}

// One thing the pusher will try to move, captured before any movement starts. The player flag
// decides which of the remaining fields carry meaning.
struct Candidate {
    bool player = false;
    // Player: index in the live players; entity: its push data and handle.
    std::size_t index = 0;
    // Snapshot taken at collection time; its origin serves later as both the start of the move and
    // the position to restore. Left at defaults for a player, whose live state is read instead.
    PushEntityInfo info;
    game::entity::EntityHandle entity{};
};

// Decides whether a number takes part in this push. Riders, whose ground is the pusher, are
// accepted without a geometry test; others must meet the swept box and also pass the touch test.
// It reads area rows, so it has to run while the candidates are still linked.
std::optional<Candidate> push_candidate_of(PushServicesCod1& services, const PushMove& move,
                                           LivePlayers players, std::span<const SeatedPlayer> seated,
                                           std::uint32_t number) {
    LevelCod1& level = services.level();
    for (std::size_t i = 0; i < players.size(); ++i) {
        // Once a number matches a player, every path below returns, so a rejected player is never
        // reconsidered as a plain entity.
        if (players[i].first != number) continue;
        const PlayerCod1& p = *players[i].second;
        // Players who are not in play, are dead, have no body contents or are linked to another
        // entity are left alone by the push.
        if (p.session() != LifeState::Playing || player_dead(p) || (p.move.contents & world::CONTENTS_BODY) == 0 ||
            linked_to_entity(p)) {
            return std::nullopt;
        }
        if (ground_of(p) != move.pusher_number) {
            const auto [mins, maxs] = pushed_player_box(p);
            if (!swept_box_meets(level, move, number) ||
                !services.entity_touches_pusher(move, p.move.ps.origin, mins, maxs, PUSH_PLAYER_MASK,
                                                seated)) {
                return std::nullopt;
            }
        }
        return Candidate{true, i, {}, {}};
    }
    const std::optional<game::entity::EntityHandle> handle = pass_handle_at(level.state->table(), number);
    // The world entity has a number like any other but must never be moved, so it is refused along
    // with numbers that have no handle.
    if (!handle || number == world::ENTITY_NUM_WORLD) return std::nullopt;
    const std::optional<PushEntityInfo> info = services.entity_push_info(*handle);
    if (!info) return std::nullopt;
    if (info->ground_entity != move.pusher_number &&
        (!swept_box_meets(level, move, number) ||
         !services.entity_touches_pusher(move, info->origin, info->mins, info->maxs, info->mask, seated))) {
        return std::nullopt;
    }
    return Candidate{false, 0, *info, *handle};
}

// A spot is usable when the box is not in world solid there, no linked entity other than the
// pusher overlaps it, and the path from the recorded origin is open. The middle service returns
// true for an obstruction, hence the negation.
bool entity_push_spot_clear(PushServicesCod1& services, const PushMove& move, const Candidate& c,
                            const math::Vec3& spot) {
    return !services.box_solid_in_world(spot, c.info.mins, c.info.maxs, c.info.mask) &&
           !services.box_clear_of_world_and_entities(move, spot, c.info.mins, c.info.maxs, c.info.mask) &&
           services.walk_clear(move, c.info.origin, spot, c.info.mins, c.info.maxs, c.info.mask);
}

// Outcome for a pushed entity: carried to the target, left behind where it still fits, or fitting
// in neither place. None of these blocks the pusher.
enum class EntityPush : std::uint8_t { Moved, Stays, Stuck };

void apply_entity_push_result(PushServicesCod1& services, const PushMove& move, const Candidate& c,
                              EntityPush result, const math::Vec3& position) {
    switch (result) {
        case EntityPush::Moved:
            // A rider keeps the pusher as its ground after being carried. An entity shoved from
            // the side loses its old ground, since it may no longer be over it.
            if (c.info.ground_entity != move.pusher_number)
                services.set_ground_entity(c.entity, world::ENTITY_NUM_NONE);
            services.move_entity(c.entity, position);
            return;
        case EntityPush::Stays:
            // The pusher moved on without this entity, so whatever it stood on can no longer be
            // assumed to support it.
            services.set_ground_entity(c.entity, world::ENTITY_NUM_NONE);
            services.relink_entity(c.entity);
            return;
        case EntityPush::Stuck:
            services.relink_entity(c.entity);
            return;
    }
}

void restore_pushed_entity(PushServicesCod1& services, const PushRestore& r) {
    services.move_entity(r.entity, r.position);
}

// Builds the player obstacles for one player's placement. Candidates still waiting for their turn
// are skipped, because they may be about to move out of the way; those already handled count at
// their new positions. With candidates A then B, A ignores B, while B must avoid A.
std::vector<PushObstacle> collect_blocking_players(LivePlayers players, std::size_t self,
                                                   const std::vector<std::size_t>& pending) {
    std::vector<PushObstacle> out;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (i == self || std::find(pending.begin(), pending.end(), i) != pending.end()) continue;
        const PlayerCod1& p = *players[i].second;
        // A player with no contents cannot obstruct anyone.
        if (p.move.contents == 0) continue;
        const auto [mins, maxs] = pushed_player_box(p);
        out.push_back(
            {static_cast<std::uint32_t>(players[i].first), p.move.ps.origin, mins, maxs, p.move.contents});
    }
    return out;
}

// Player counterpart of entity_push_spot_clear: the first test also includes the other players'
// boxes, and slot keeps the player from colliding with itself.
bool player_spot_acceptable(PushServicesCod1& services, const PushMove& move, const PlayerCod1& p,
                            std::uint64_t slot, std::span<const PushObstacle> obstacles,
                            const math::Vec3& from, const math::Vec3& spot) {
    const auto [mins, maxs] = pushed_player_box(p);
    return !services.box_solid_among(spot, mins, maxs, PUSH_PLAYER_MASK, obstacles,
                                     static_cast<std::uint32_t>(slot)) &&
           !services.box_clear_of_world_and_entities(move, spot, mins, maxs, PUSH_PLAYER_MASK) &&
           services.walk_clear(move, from, spot, mins, maxs, PUSH_PLAYER_MASK);
}

// Restores a candidate's area row from its current position, whichever kind it is.
void relink_candidate(PushServicesCod1& services, LivePlayers players, const Candidate& c) {
    if (c.player) {
        relink_pushed_player(services.level(), *players[c.index].second, players[c.index].first);
    } else {
        services.relink_entity(c.entity);
    }
}

}  // namespace

// Bounds relative to the origin. The small box extends 8 units below the origin, while the normal
// one starts at the origin's height; the top follows the stance in both cases.
std::pair<math::Vec3, math::Vec3> pushed_player_box(const PlayerCod1& player) {
    const math::Vec3 mins =
        player.move.ps.small_box ? math::Vec3{-8.0f, -8.0f, -8.0f} : math::Vec3{-15.0f, -15.0f, 0.0f};
    return {mins, player_maxs_for_stance(player.move.ps)};
}

// Writes the player's area row from the current origin, so it must follow any change of position
// that later queries should see.
void relink_pushed_player(LevelCod1& level, const PlayerCod1& player, std::uint64_t slot) {
    math::Vec3 origin = player.move.ps.origin;
    // Linked players and those already placed are indexed at their exact origin. Otherwise the
    // fraction is dropped toward zero, so 100.7 becomes 100 and -100.7 becomes -100.
    if (!linked_to_entity(player) && !player.placed) {
        for (float& v : origin) v = std::trunc(v);
    }
    const auto [mins, maxs] = pushed_player_box(player);
    game::area::AreaLinkParams params;
    for (int k = 0; k < 3; ++k) {
        // The row is one unit larger than the body on each side: origin 100 with mins -15 gives
        // 84. box_clear_of_world_and_entities takes that unit off again, so the two must stay in
        // step.
        params.absmin[k] = origin[k] + mins[k] - 1.0f;
        params.absmax[k] = origin[k] + maxs[k] + 1.0f;
    }
    // The rectangle passed here is a fixed 128 by 128 units around the origin, independent of the
    // player's own bounds.
    params.explicit_box = true;
    params.box =
        game::area::AreaRect{origin[0] - 64.0f, origin[1] - 64.0f, origin[0] + 64.0f, origin[1] + 64.0f};
    params.contents = player.move.contents;
    game::area::area_link_entity(level.state->geometry.area_tree, static_cast<std::uint32_t>(slot), params);
}

std::optional<PushEntityInfo> LevelPushServicesCod1::entity_push_info(game::entity::EntityHandle entity) {
    game::level::LevelState& state = *level().state;
    const game::entity::GameEntity* e = state.table().get(entity.number, entity.generation);
    // Only item-like entities are pushed: clients move as players, and
    // brush, model and vehicle entities are movers or static.
    if (e == nullptr || e->is_client() || !e->kind_state) return std::nullopt;
    PushEntityInfo info;
    const bool weapon =
        game::item_kind(state.weapon_list, game::item_index_of(*e->kind_state)) == game::ItemKind::Weapon;
    const game::ItemBounds bounds = game::item_bounds(weapon);
    info.mins = bounds.mins;
    info.maxs = bounds.maxs;
    info.origin = game::script::read_origin_angles_for_turret(level().vm, state, entity).first;
    // An entity without contents would collide with nothing, so the default mask stands in.
    info.mask = e->contents != 0 ? e->contents : PUSH_DEFAULT_MASK;
    info.ground_entity = e->ground_entity;
    return info;
}

bool LevelPushServicesCod1::entity_touches_pusher(const PushMove& move, const math::Vec3& origin,
                                             const math::Vec3& mins, const math::Vec3& maxs,
                                             std::uint32_t mask, std::span<const SeatedPlayer> /*seated*/) {
    // A hit in the world-only trace at this position rejects the candidate before the area index
    // is consulted.
    if (collision_world() != nullptr && world::trace_world_only_result(*collision_world(), origin, mins, maxs, mask)) return false;
    std::vector<std::uint32_t> near;
    const math::Vec3 lo{origin[0] + mins[0] - 1.0f, origin[1] + mins[1] - 1.0f, origin[2] + mins[2] - 1.0f};
    const math::Vec3 hi{origin[0] + maxs[0] + 1.0f, origin[1] + maxs[1] + 1.0f, origin[2] + maxs[2] + 1.0f};
    // The query accepts every contents bit, so the pusher is found whatever its own contents are.
    // It works from linked rows, which means the pusher has to be linked when this runs.
    game::area::area_entities_in_box(level().state->geometry.area_tree, 0, lo, hi, 0xFFFFFFFFu, near);
    return std::find(near.begin(), near.end(), move.pusher_number) != near.end();
}

// Returns true when something is in the way, either world solid or a linked entity; false means
// the box is free. Callers negate the result.
bool LevelPushServicesCod1::box_clear_of_world_and_entities(const PushMove& move, const math::Vec3& point,
                                                       const math::Vec3& mins, const math::Vec3& maxs,
                                                       std::uint32_t mask) {
    if (collision_world() != nullptr && world::box_in_solid(*collision_world(), point, mins, maxs, mask)) return true;
    const math::Vec3 lo = plus(point, mins);
    const math::Vec3 hi = plus(point, maxs);
    std::vector<std::uint32_t> near;
    game::area::area_entities_in_box(level().state->geometry.area_tree, 0, lo, hi, mask, near);
    for (std::uint32_t n : near) {
        // The pusher is expected to be next to or under what it moves, so it never counts as an
        // obstruction here.
        if (n == move.pusher_number) continue;
        const game::area::AreaLink* row = area_row(level(), n);
        if (row == nullptr) continue;
        // The rows hold boxes grown by one unit; the entity itself is the
        // box inside.
        const math::Vec3 emin{row->absmin[0] + 1.0f, row->absmin[1] + 1.0f, row->absmin[2] + 1.0f};
        const math::Vec3 emax{row->absmax[0] - 1.0f, row->absmax[1] - 1.0f, row->absmax[2] - 1.0f};
        if (overlap(lo, hi, emin, emax)) return true;
    }
    return false;
}

bool LevelPushServicesCod1::box_solid_among(const math::Vec3& point, const math::Vec3& mins,
                                       const math::Vec3& maxs, std::uint32_t mask,
                                       std::span<const PushObstacle> obstacles, std::uint32_t self) {
    // With a collision world, one trace covers world and players together. Start and end are the
    // same point, so only the solid flags matter and not the fraction. Without a world, the loop
    // further down compares player boxes alone.
    if (collision_world() != nullptr) {
        std::vector<world::EntityBox> boxes;
        for (const PushObstacle& o : obstacles) {
            boxes.push_back({o.client, o.client, plus(o.origin, o.mins), plus(o.origin, o.maxs), o.contents});
        }
        world::TraceContext context;
        context.world = collision_world();
        context.boxes = boxes;
        context.pass_entity = static_cast<std::int32_t>(self);
        const world::TraceResult r = world::trace_box_with_entities(context, point, point, mins, maxs, mask);
        return r.startsolid != 0 || r.allsolid != 0;
    }
    const math::Vec3 lo = plus(point, mins);
    const math::Vec3 hi = plus(point, maxs);
    for (const PushObstacle& o : obstacles) {
        // Self and players whose contents share no bit with the mask do not obstruct.
        if (o.client == self || (o.contents & mask) == 0) continue;
        if (overlap(lo, hi, plus(o.origin, o.mins), plus(o.origin, o.maxs))) return true;
    }
    return false;
}

bool LevelPushServicesCod1::box_solid_in_world(const math::Vec3& point, const math::Vec3& mins,
                                          const math::Vec3& maxs, std::uint32_t mask) {
    if (collision_world() == nullptr) return false;
    const world::TraceResult r = world::trace_box_world(*collision_world(), point, point, mins, maxs, mask);
    return r.startsolid != 0 || r.allsolid != 0;
}

// Rejects a spot that is free in itself but lies behind something. The trace must start outside
// solid and cover the full distance, so stopping at fraction 0.99 fails. With no collision world
// every path counts as open.
bool LevelPushServicesCod1::walk_clear(const PushMove& move, const math::Vec3& from, const math::Vec3& to,
                                  const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    if (collision_world() == nullptr) return true;
    const world::TraceResult r = world::forward_walk_trace(*collision_world(), from, to, mins, maxs, mask, move.pass);
    return r.startsolid == 0 && r.fraction == 1.0f;
}

bool LevelPushServicesCod1::mover_crushes(game::entity::EntityHandle pusher) {
    const game::mover::MoverRecord* r = game::mover::mover_state_for_entity(level().state->movers, pusher);
    // A pusher without a mover record does not crush, so a player it cannot place blocks it.
    return r != nullptr && game::mover::mover_crushes(*r);
}

void LevelPushServicesCod1::move_entity(game::entity::EntityHandle entity, const math::Vec3& position) {
    game::level::LevelState& state = *level().state;
    game::entity::GameEntity* e = state.table().get(entity.number, entity.generation);
    if (e == nullptr) return;
    // The trajectory base is updated together with the origin; otherwise a position evaluated from
    // the trajectory would still start from the old place. A handle that no longer resolves is
    // ignored.
    if (e->kind_state && e->kind_state->pos) e->kind_state->pos->trBase = position;
    game::script::write_origin_closure(level().vm, state, entity, position, state.level_clock.time);
}

void LevelPushServicesCod1::set_ground_entity(game::entity::EntityHandle entity, std::uint32_t ground) {
    game::entity::GameEntity* e = level().state->table().get(entity.number, entity.generation);
    if (e != nullptr) e->ground_entity = ground;
}

void LevelPushServicesCod1::relink_entity(game::entity::EntityHandle entity) {
    // Relinking needs a script context, and none is passed in here, so a temporary one is made for
    // this call.
    gsc::vm::ThrowawayCtx scratch(level().vm);
    game::area::relink_entity(*level().state, scratch.ctx, entity.number, entity.generation);
}

void LevelPushServicesCod1::unlink(std::uint32_t number) {
    game::area::area_unlink_entity(level().state->geometry.area_tree, number);
}

// Moves everything the pusher affects, in the order of move.entities, or nothing if a player
// blocks it. On success the new restore records stay in the caller's list and crushed names the
// slots that could not be placed; on a block the result carries the blocking slot.
PushResult push_entity_move(PushServicesCod1& services, const PushMove& move, LivePlayers players,
                            std::vector<PushRestore>& restores) {
    const std::int32_t yaw_delta = pusher_yaw_delta(move.motion);
    std::vector<SeatedPlayer> seated;
    for (const auto& [slot, p] : players) {
        if (p->vehicle_link)
            seated.push_back({slot, static_cast<std::uint32_t>(p->vehicle_link->vehicle_id)});
    }
    std::vector<Candidate> candidates;
    // Collection finishes before the first unlink. An unlinked number has no area row, so
    // unlinking as we go would make the swept-box test fail for it.
    for (std::uint32_t number : move.entities) {
        if (auto c = push_candidate_of(services, move, players, seated, number)) candidates.push_back(*c);
    }
    // With all candidates out of the index, they do not obstruct one another through their old
    // rows while being placed.
    for (const Candidate& c : candidates) {
        services.unlink(c.player ? static_cast<std::uint32_t>(players[c.index].first) : c.entity.number);
    }
    std::vector<std::size_t> pending;
    for (const Candidate& c : candidates) {
        if (c.player) pending.push_back(c.index);
    }

    PushResult result;
    // The list may already hold records from before this call; the rollback must stop at this mark
    // and leave those alone.
    const std::size_t first_restore = restores.size();
    std::optional<std::uint64_t> blocker;
    for (const Candidate& c : candidates) {
        if (!c.player) {
            const math::Vec3 to = rotate_pushed_point(move.motion, c.info.origin, services.mode());
            if (entity_push_spot_clear(services, move, c, to)) {
                PushRestore r;
                r.kind = PushRestore::Kind::Entity;
                r.position = c.info.origin;
                r.entity = c.entity;
                restores.push_back(r);
                apply_entity_push_result(services, move, c, EntityPush::Moved, to);
            } else if (entity_push_spot_clear(services, move, c, c.info.origin)) {
                apply_entity_push_result(services, move, c, EntityPush::Stays, c.info.origin);
            } else {
                apply_entity_push_result(services, move, c, EntityPush::Stuck, c.info.origin);
            }
            continue;
        }
        // Leaves the pending list before its own turn, so from here on later players treat this
        // one as an obstacle, whether it moves, stays or is crushed.
        std::erase(pending, c.index);
        const std::uint64_t slot = players[c.index].first;
        PlayerCod1& p = *players[c.index].second;
        const std::vector<PushObstacle> obstacles = collect_blocking_players(players, c.index, pending);
        const math::Vec3 from = p.move.ps.origin;
        const math::Vec3 to = rotate_pushed_point(move.motion, from, services.mode());
        std::optional<math::Vec3> spot;
        if (player_spot_acceptable(services, move, p, slot, obstacles, from, to)) {
            spot = to;
        } else {
            // The exact target failed, so nearby spots are tried in the order given, spaced by the
            // player's half width. The first acceptable one wins, and the path is still checked
            // from the original position.
            for (const math::Vec3& s : push_search_spots(to, pushed_player_box(p).second[0])) {
                if (player_spot_acceptable(services, move, p, slot, obstacles, from, s)) {
                    spot = s;
                    break;
                }
            }
        }
        // Last choice before crushing or blocking: the player fits where they stand, so the pusher
        // passes without them and they lose their footing.
        if (!spot && player_spot_acceptable(services, move, p, slot, obstacles, from, from)) {
            p.move.ps.on_ground = false;
            relink_pushed_player(services.level(), p, slot);
            continue;
        }
        if (spot) {
            // A player standing on the pusher stays grounded on it; one pushed from elsewhere
            // leaves their old ground.
            if (ground_of(p) != move.pusher_number) p.move.ps.on_ground = false;
            PushRestore r;
            r.kind = PushRestore::Kind::Player;
            r.position = from;
            // Holds the full view offset from before the push, not the amount of turn, so the
            // rollback can assign it back directly.
            r.yaw_delta = static_cast<std::uint32_t>(p.move.ps.delta_angles[1]);
            r.slot = slot;
            restores.push_back(r);
            p.move.ps.origin = *spot;
            // Marks the origin as exact, so the relink below does not truncate it.
            p.placed = true;
            // Turns the view with the pusher and keeps the angle within 16 bits: 65000 + 1000 =
            // 66000 wraps to 464, and -100 wraps to 65436.
            p.move.ps.delta_angles[1] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p.move.ps.delta_angles[1] + yaw_delta) & 0xFFFFu);
            relink_pushed_player(services.level(), p, slot);
            continue;
        }
        // A crushing mover carries on and just reports the slot; the player's position is left
        // unchanged. Any other pusher stops here, and the remaining candidates are not tried.
        if (services.mover_crushes(move.pusher)) {
            result.crushed.push_back(slot);
            continue;
        }
        blocker = slot;
        break;
    }

    if (blocker) {
        // Undoes this call's records from newest to oldest, so the earliest saved position is the
        // last one written. With three records and a mark of 1, it visits indexes 2 and 1 and
        // leaves 0.
        for (std::size_t i = restores.size(); i-- > first_restore;) {
            const PushRestore& r = restores[i];
            if (r.kind == PushRestore::Kind::Entity) {
                restore_pushed_entity(services, r);
                continue;
            }
            for (const auto& [slot, p] : players) {
                if (slot != r.slot) continue;
                p->move.ps.origin = r.position;
                p->move.ps.delta_angles[1] = static_cast<std::int32_t>(r.yaw_delta);
                // Makes the relink use the restored origin as it is, fraction included.
                p->placed = true;
                relink_pushed_player(services.level(), *p, slot);
            }
        }
        // Every candidate goes back into the area index, the restored ones
        // where they were put back and the rest where they stand.
        for (const Candidate& c : candidates) relink_candidate(services, players, c);
        result.blocked = true;
        result.blocker = *blocker;
        // The step did not take place, so players noted as crushed before the block was found must
        // not be reported.
        result.crushed.clear();
        return result;
    }
    // Crushed players have not been linked since the unlink above, so this pass is what returns
    // them to the index; for the others it refreshes the row.
    for (const Candidate& c : candidates) relink_candidate(services, players, c);
    return result;
}

}  // namespace brov::game::cod1
