/*
 * Builds the list of things a bullet can strike, runs a bullet through it and turns the resulting
 * effects into game events. Constructing a `BulletTargetsCod1` takes the players and missiles as
 * they stand at that moment; `fire_level_bullet_cod1` then puts the posed models in front of the
 * missiles, traces, and converts what came back through `sim_events_of_effects`. Models and
 * candidates share one index order, and the tracing relies on it to pair a candidate with its
 * shape. The second half answers the shared game code through one `LinkServicesCod1` instance,
 * which works from slots and a level lent to it and gives empty answers where a slot holds no
 * player.
 */
#include "game/cod1/bullet_targets.h"

#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "game/area/area_tree.h"
#include "game/combat/bullet_trace.h"
#include "game/combat/lochit_table.h"
#include "game/combat/missile.h"
#include "game/combat/model_shapes.h"
#include "game/entity/live_handle.h"
#include "game/host/game_host.h"
#include "game/cod1/pmove.h"
#include "game/teams.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "game/cod1/hit_pose_states.h"
#include "game/cod1/missile_records.h"
#include "game/cod1/think_weapons.h"

namespace brov::game::cod1 {

BulletTargetsCod1::BulletTargetsCod1(game::host::GameHost& host, ConstPlayerSlotsCod1 slots,
                                     std::int32_t time, std::int32_t protocol, LevelCod1* level)
    : poser_(time) {
    // The slot index doubles as the client key and the entity number, so empty slots are skipped
    // without closing the gap. Pairing the number with the table's current generation ties the
    // body to the present holder of that number.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i] || !slots[i]->player) continue;
        const PlayerCod1& p = *slots[i]->player;
        const auto number = static_cast<std::uint32_t>(i);
        bodies_.push_back(hit_body_cod1(p, {number, host.table().generation(number)}));
        // The body was already added above, so `bodies_` can hold players that `clients_` leaves
        // out. The two lists therefore can't be matched by position, only by entity number.
        if ((p.move.contents & CONTENTS_BODY_COD1) == 0) continue;
        game::cod1::CombatClient c;
        c.key = static_cast<std::int32_t>(i);
        c.entity_num = number;
        c.eye = eye_position_cod1(p);
        const math::Vec3& o = p.move.ps.origin;
        const math::Vec3 mins = player_mins_for_stance(p.move.ps);
        const math::Vec3 maxs = player_maxs_for_stance(p.move.ps);
        // The stance box is relative to the origin, so it is moved into world space here. With an
        // origin x of 100 and a mins x of -15, the low side would lie at 85.
        c.hit_rig_box = std::array<math::Vec3, 2>{math::Vec3{o[0] + mins[0], o[1] + mins[1], o[2] + mins[2]},
                                                   math::Vec3{o[0] + maxs[0], o[1] + maxs[1], o[2] + maxs[2]}};
        clients_.push_back(c);
    }
    // `models_` is still empty at this point, so the whole list counts as missiles until
    // `set_models` runs.
    entities_ = missile_bullet_targets(host);
    if (host.assets.source) {
        // Without the level's anims the rigs stand in their rest pose.
        if (level != nullptr) set_hit_pose_states_cod1(poser_, *level, slots);
        context_.rigs = &host.assets.hit_rigs;
        context_.source = host.assets.source.get();
        // The context keeps the address of this object's own `poser_`, so it is valid only while
        // this object lives and stays in place. A non-null poser is also what `pose()` tests to
        // tell whether rigs can be loaded.
        context_.poser = &poser_;
        context_.mode = protocol == 22 ? host::PoseMode::Quaternion : host::PoseMode::AxisDouble;
    }
}

void BulletTargetsCod1::set_models(const game::host::GameHost& host,
                                   std::vector<game::combat::BulletModelShape> models) {
    // The new list is built aside because `missiles()` finds its part by skipping `models_.size()`
    // entries of the old `entities_`. Both members must stay unchanged until the missiles are
    // copied. With 2 old models and 3 missiles, entries 2 to 4 are carried over; 4 new models then
    // give a list of 7 with the missiles at 4 to 6. Calling this again thus replaces the models
    // and keeps the missiles.
    std::vector<game::cod1::EntityCandidate> entities;
    entities.reserve(models.size() + missiles().size());
    for (const game::combat::BulletModelShape& m : models) {
        game::cod1::EntityCandidate c;
        c.entity_num = m.handle.number;
        // A vehicle's own posed record decides whether it takes damage, and one without that
        // record takes none. Other models are looked up in the damageable set by packed handle, so
        // a reused entity number doesn't match an older entry.
        if (host.vehicles.vehicles.count(m.handle) != 0) {
            c.takes_damage = m.posed && m.posed->takes_damage != 0;
        } else {
            c.takes_damage = host.combat.damageable.count(m.handle.packed()) != 0;
        }
        // The candidate's box is left unset, since a model is traced by its shape. Exactly one
        // candidate is added per model, including those that take no damage, to keep the indices
        // in step.
        entities.push_back(c);
    }
    const std::span<const game::cod1::EntityCandidate> missiles = this->missiles();
    entities.insert(entities.end(), missiles.begin(), missiles.end());
    models_ = std::move(models);
    entities_ = std::move(entities);
}

std::optional<game::cod1::EntitySurfaceHit> BulletTargetsCod1::trace_against_entity(
    const game::cod1::EntityCandidate& candidate, const math::Vec3& start, const math::Vec3& end,
    std::uint32_t mask, float best_fraction) {
    // A candidate of this list's models is traced on its shape.
    const game::cod1::EntityCandidate* first = entities_.data();
    // `std::less` gives a total order even for pointers into different arrays, where the built-in
    // `<` promises nothing. The candidate must be a reference into `entities_`, not a copy: its
    // address is its index. With 4 models, the entry at index 2 uses `models_[2]`, while the one
    // at index 5 is a missile and falls through to the box test.
    const std::less<const game::cod1::EntityCandidate*> before;
    if (!before(&candidate, first) && before(&candidate, first + models_.size())) {
        const std::optional<game::host::ShapeHit> hit = game::combat::trace_model_shape(
            models_[static_cast<std::size_t>(&candidate - first)], start, end, mask, best_fraction);
        if (!hit) return std::nullopt;
        return game::cod1::EntitySurfaceHit{hit->fraction, hit->normal, hit->surface_flags};
    }
    const std::optional<float> entry =
        game::cod1::segment_box_entry(start, end, candidate.absmin, candidate.absmax);
    // The comparison is strict, so a box entered at the same fraction as the best hit so far
    // doesn't replace it. `mask` plays no part for missile boxes.
    if (!entry || !(*entry < best_fraction)) return std::nullopt;
    math::Vec3 point{};
    // Entry point along the segment: from x 0 to x 100 with an entry of 0.25, it is x 25.
    for (int i = 0; i < 3; ++i) point[i] = start[i] + *entry * (end[i] - start[i]);
    return game::cod1::EntitySurfaceHit{
        *entry, game::cod1::nearest_box_face_normal(point, candidate.absmin, candidate.absmax), 0};
}

std::optional<game::cod1::BodyPartHit> BulletTargetsCod1::entity_field_value(
    const math::Vec3& start, const math::Vec3& end, std::span<const game::cod1::CandidateBody> candidates,
    const game::combat::LocationPriority& priority) {
    // Hands over all the bodies, solid or not; `candidates` carries the caller's choice. The pose
    // is null when there is no asset source.
    return game::cod1::posed_body_part_hit(start, end, candidates, bodies_, priority, pose());
}

std::vector<game::combat::BulletModelShape> update_model_colliders(LevelCod1& level) {
    if (!level.state) return {};
    // The scratch context must outlive the gathering call, which runs on it.
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return game::combat::gather_model_trace_shapes(*level.state, scratch.ctx);
}

LevelShotCod1 fire_level_bullet_cod1(LevelCod1& level, BulletTargetsCod1& targets, std::int32_t shooter,
                                     const game::cod1::TraceIgnore& ignore, const math::Vec3& start,
                                     const math::Vec3& end, const game::cod1::ShotParams& shot,
                                     const game::cod1::BodyTraceOptions& options) {
    LevelShotCod1 out;
    if (!level.state) return out;
    // The models go in before `clients()` and `entities()` are read, because `set_models` replaces
    // the vector that `entities()` views. The same `targets` object is then passed as the tracer,
    // so that the candidates' addresses lie in its own list.
    targets.set_models(*level.state, update_model_colliders(level));
    game::cod1::ShotResult result = game::cod1::fire_bullet_cod1(
        shooter, ignore, start, end, shot, level.location_damage, targets.clients(),
        targets.entities(), nullptr, options, targets);
    for (const game::cod1::CombatEffect& effect : result.effects) {
        // Only damage to a client or an entity counts as a hit; a shot yielding nothing but event
        // or segment effects leaves this false.
        out.hit = out.hit || std::holds_alternative<game::cod1::ClientDamageEffect>(effect) ||
                  std::holds_alternative<game::cod1::EntityDamageEffect>(effect);
    }
    out.events = sim_events_of_effects(level, result.effects, static_cast<std::int64_t>(shooter));
    out.entities_hit = std::move(result.entities_reached);
    return out;
}

std::vector<game::cod1::EntityCandidate> missile_bullet_targets(const game::host::GameHost& host) {
    std::vector<game::cod1::EntityCandidate> out;
    for (const game::damage::MissileRecord& m : host.combat.missiles) {
        if (m.exploded != 0 || m.type == game::combat::MissileKind::WaitingShell) continue;
        // The generation check drops a record whose entity number has since been freed or given to
        // another entity.
        if (!host.table().alive(m.entity.number, m.entity.generation)) continue;
        game::cod1::EntityCandidate c;
        c.entity_num = m.entity.number;
        for (int i = 0; i < 3; ++i) {
            // A missile at (100, 200, 50) gets the box (94, 194, 50) to (106, 206, 56): it rises
            // from the position and isn't centred on it in height.
            c.absmin[i] = m.position[i] + game::combat::MISSILE_BOX_MINS[i];
            c.absmax[i] = m.position[i] + game::combat::MISSILE_BOX_MAXS[i];
        }
        out.push_back(c);
    }
    return out;
}

std::vector<game::entity::EntityHandle> reached_handles(const game::host::GameHost& host,
                                                        std::span<const std::uint32_t> numbers) {
    std::vector<game::entity::EntityHandle> out;
    for (const std::uint32_t n : numbers) {
        // Order and repeats of the input are kept; only the numbers without a live entity
        // disappear, so the result may be shorter than the input.
        if (const std::optional<game::entity::EntityHandle> h = game::entity::live_handle_at(host.table(), n)) {
            out.push_back(*h);
        }
    }
    return out;
}

std::vector<SimEventCod1> sim_events_of_effects(LevelCod1& level,
                                                std::span<const game::cod1::CombatEffect> effects,
                                                std::int64_t shooter) {
    // `level.state` is dereferenced without a test, so the caller must have checked it, as
    // `fire_level_bullet_cod1` does. Effects of a kind not handled below yield no event.
    game::host::GameHost& host = *level.state;
    std::vector<SimEventCod1> out;
    out.reserve(effects.size());
    for (const game::cod1::CombatEffect& effect : effects) {
        if (const auto* e = std::get_if<game::cod1::EventEffect>(&effect)) {
            game::temp_entity::TempEntityEvent t;
            t.event = e->event;
            t.eventParm = e->parameter;
            t.origin = e->origin;
            t.surfType = static_cast<std::int32_t>(e->surface_type);
            t.otherEntityNum = static_cast<std::int32_t>(e->entity_num);
            t.attackerEntityNum = static_cast<std::int32_t>(shooter);
            t.weapon = e->weapon;
            out.emplace_back(t);
        } else if (const auto* c = std::get_if<game::cod1::ClientDamageEffect>(&effect)) {
            game::script::PlayerDamageEvent event;
            event.target = static_cast<std::uint64_t>(c->target);
            event.attacker = game::script::AttackerRef::entity_number(static_cast<std::uint64_t>(c->attacker));
            event.damage = c->damage;
            // The event gets strings of its own, so it can outlast the effects it was made from.
            event.means_of_death = std::string(c->means_of_death);
            event.weapon = c->weapon;
            event.hit_location = std::string(c->location);
            event.point = c->point;
            event.direction = c->direction;
            out.emplace_back(std::move(event));
        } else if (const auto* d = std::get_if<game::cod1::EntityDamageEffect>(&effect)) {
            game::script::EntityDamageEvent event;
            // The effect carries only a number; the generation is added now, so the event names
            // the entity that holds the number at conversion time.
            event.target = {d->target, host.table().generation(d->target)};
            event.attacker = game::script::AttackerRef::entity_number(static_cast<std::uint64_t>(d->attacker));
            event.details.means_of_death = std::string(d->means_of_death);
            event.details.damage = d->damage;
            event.details.point = d->point;
            event.details.direction = d->direction;
            event.details.damage_flags = d->damage_flags;
            out.emplace_back(std::move(event));
        } else if (const auto* line = std::get_if<game::cod1::TraceLineEffect>(&effect)) {
            DamageTriggerEventCod1 trigger;
            trigger.attacker = shooter;
            trigger.start = line->start;
            trigger.end = line->end;
            trigger.damage = line->damage;
            // The means of death is stored as its position as looked up through the level state,
            // not as text like in the damage events above.
            trigger.means_of_death = game::script::means_of_death_position(*level.state, line->means_of_death);
            out.emplace_back(trigger);
        }
    }
    return out;
}

LinkServicesCod1& link_services_cod1() {
    // Built at the first call and shared by every caller after that, so anything lent to it is
    // visible everywhere until it is taken back.
    static LinkServicesCod1 services;
    return services;
}

void LinkServicesCod1::release_turret_user(game::host::GameHost& host, const game::TurretRecord& record) {
    const auto number = static_cast<std::uint32_t>(record.user);
    const math::Vec3 raised{record.user_position[0], record.user_position[1], record.user_position[2] + 1.0f};
    game::area::AreaTree& tree = host.geometry.area_tree;
    game::host::ClientGameState* game_record = host.client_record(number);
    // Only a user who is linked now is linked again. The bounds test comes first, and it also
    // stops a negative `user`, which the cast turns into a huge number.
    if (number < tree.links.size() && tree.links[number].linked()) {
        const float height = game_record != nullptr ? game_record->player_height : 70.0f;
        game::area::AreaLinkParams params;
        params.absmin = {raised[0] - 16.0f, raised[1] - 16.0f, raised[2]};
        // With a mounting spot of (10, 10, 40) and a height of 70, the raised z is 41 and the
        // bounds run from (-6, -6, 41) to (26, 26, 113).
        params.absmax = {raised[0] + 16.0f, raised[1] + 16.0f, raised[2] + 2.0f + height};
        // The contents are copied from the present link before it is removed below, so the new
        // link keeps them.
        params.contents = tree.links[number].contents;
        if (game_record == nullptr || !game_record->ping_flag) {
            params.explicit_box = true;
            // This placement box is flat, holding low x and y, then high x and y. For the spot
            // above it spans -54 to 74 on both axes.
            params.box = {raised[0] - 64.0f, raised[1] - 64.0f, raised[0] + 64.0f, raised[1] + 64.0f};
        }
        game::area::area_unlink_entity(tree, number);
        game::area::area_link_entity(tree, number, params);
        if (game_record != nullptr) game_record->last_linked_origin = raised;
    }
    // Without a lent level the relinking above still stands, but no leave operation is queued.
    if (level == nullptr) return;
    TurretOp leave;
    leave.kind = TurretOp::Kind::TurretLeave;
    leave.client = number;
    leave.stance = record.user_stance;
    // The queued spot is the mounting position itself, without the raise of 1 used for the link.
    leave.spot = record.user_position;
    level->turret_ops.push_back(leave);
}

void LinkServicesCod1::set_loop_sound(game::host::GameHost& host, game::entity::EntityHandle entity,
                                      std::uint32_t sound) {
    game::set_entity_loop_sound(host, entity, sound);
}

void LinkServicesCod1::add_entity_event(game::host::GameHost& host, game::entity::EntityHandle entity,
                                        std::int32_t event, std::int32_t parameter) {
    game::add_entity_event_of(host, entity, event, parameter);
}

namespace {

const PlayerCod1* slot_player(ConstPlayerSlotsCod1 slots, std::uint32_t client) {
    // The range test must precede the indexing. The pointer returned leads into the slot, so it is
    // good only as long as the slot keeps its player.
    if (client >= slots.size() || !slots[client] || !slots[client]->player) return nullptr;
    return &*slots[client]->player;
}

}  // namespace

std::optional<game::HitRigKey> LinkServicesCod1::client_hit_rig_key(game::host::GameHost& host,
                                                                     std::uint32_t client) {
    const PlayerCod1* p = slot_player(slots, client);
    // The key is tested before a body is built, so a player without one gives no rig key.
    if (p == nullptr || !p->model_key) return std::nullopt;
    return hit_body_cod1(*p, {client, host.table().generation(client)}).model;
}

std::optional<world::BonePose> LinkServicesCod1::pose_client_chain(game::host::GameHost& host, std::uint32_t client,
                                                                   const game::HitRig& rig,
                                                                   std::span<const std::size_t> chain) {
    const PlayerCod1* p = slot_player(slots, client);
    if (p == nullptr) return std::nullopt;
    // Each call makes its own poser at the level time and gives it at most this one client's
    // state, so nothing carries over between calls.
    game::cod1::HitRigPoser poser(host.level_clock.time);
    if (level != nullptr) poser.set_state(client, hit_pose_state_cod1(*p, hit_pose_anims_cod1(*level)));
    return poser.pose_hit_body(rig, hit_body_cod1(*p, {client, host.table().generation(client)}), chain,
                               std::nullopt);
}

std::optional<math::Vec3> LinkServicesCod1::client_pose_angles(game::host::GameHost&, std::uint32_t client) {
    const PlayerCod1* p = slot_player(slots, client);
    if (p == nullptr) return std::nullopt;
    // The pitch and roll are dropped: view angles of (10, 90, 0) give (0, 90, 0), so looking up or
    // down doesn't tilt the body.
    return math::Vec3{0.0f, p->move.ps.viewangles[1], 0.0f};
}

void LinkServicesCod1::with_bullet_scene(game::host::GameHost& host,
                                         const std::function<void(const game::combat::BulletTraceScene&)>& trace) {
    std::vector<game::host::HitBody> bodies;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i] || !slots[i]->player) continue;
        const PlayerCod1& p = *slots[i]->player;
        // Unlike in the `BulletTargetsCod1` constructor, the test comes before the body is added,
        // so the scene holds solid players only.
        if ((p.move.contents & CONTENTS_BODY_COD1) == 0) continue;
        const auto number = static_cast<std::uint32_t>(i);
        bodies.push_back(hit_body_cod1(p, {number, host.table().generation(number)}));
    }
    game::cod1::HitRigPoser poser(host.level_clock.time);
    game::host::PoseContext pose;
    if (host.assets.source) {
        pose.rigs = &host.assets.hit_rigs;
        pose.source = host.assets.source.get();
        pose.poser = &poser;
        pose.mode = protocol == 22 ? host::PoseMode::Quaternion : host::PoseMode::AxisDouble;
    }
    game::combat::BulletTraceScene scene;
    scene.table = &host.table();
    scene.bodies = bodies;
    scene.pose = pose.poser != nullptr ? &pose : nullptr;
    // The scene refers to the poser and pose context on this stack frame, so the callback must
    // finish with it before returning and must not keep it. It is called even when there are no
    // bodies or no pose.
    trace(scene);
}

}  // namespace brov::game::cod1
