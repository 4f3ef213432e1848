/*
 * Steps missile entities for one entity pass and turns each result into what the pass and the
 * network need. A missile_step call looks up the entity's record in the level's combat state,
 * gathers the players on the first flight, hands everything to missile_think and reports the
 * missile as gone, exploded or still flying. The records stay in the level state, so a fuse set by
 * arm_fuse or a flag set by mark_hit_vehicle is there for later steps and later passes.
 * Temp-entity events wait on the level's missile list until emit_missile_events takes them. The
 * gathered players are a snapshot that is not refreshed, so each pass needs a new object.
 */
#include "game/cod1/missile_records.h"

#include "game/combat/missile.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/cod1/pmove.h"
#include "game/temp_entity/temp_entity.h"
#include "game/wire/wire_protocol.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/frame.h"
#include "game/cod1/hit_pose_states.h"
#include "game/cod1/player_slot.h"

namespace brov::game::cod1 {

namespace {

}  // namespace

// Works without a model key too: the body then has its owner, box, origin and yaw, while the model
// part keeps its defaults.
game::host::HitBody hit_body_cod1(const PlayerCod1& player, game::entity::EntityHandle owner) {
    game::host::HitBody body;
    body.owner = owner;
    if (player.model_key) {
        body.model.model = game::strip_xmodel_prefix(player.model_key->name);
        for (const AttachedModelCod1& a : player.model_key->attachments) {
            body.model.attachments.push_back({game::strip_xmodel_prefix(a.model), a.tag});
        }
        body.model.variant = player.model_key->flags;
    }
    body.origin = player.move.ps.origin;
    body.mins = player_mins_for_stance(player.move.ps);
    body.maxs = player_maxs_for_stance(player.move.ps);
    // Pitch and roll are dropped so that looking up or down does not tilt the body: view angles of
    // 30, 90, 0 become 0, 90, 0.
    body.angles = {0.0f, player.move.ps.viewangles[1], 0.0f};
    return body;
}

ExplosionRecordCod1 explosion_record_of(const game::cod1::MissileOutcome& outcome) {
    ExplosionRecordCod1 r;
    // Needs both an impact and hit kind 1. Number 3 then becomes a player hit and 80 an entity
    // hit, while numbers from ENTITY_NUM_WORLD up set neither. A fuse explosion sets neither,
    // whatever its hit number holds.
    if (outcome.is_impact && outcome.hit_kind == 1) {
        if (outcome.hit_number < game::entity::CLIENT_SLOT_COUNT) {
            r.hit_player = true;
            r.hit_player_slot = outcome.hit_number;
            r.player_damage = outcome.damage;
        } else if (outcome.hit_number < world::ENTITY_NUM_WORLD) {
            r.hit_entity = outcome.hit_number;
        }
    }
    // Ownerless stores a default AttackerRef, so the attacker is present but names nobody; None
    // leaves the optional empty. Readers have to tell the two apart.
    switch (outcome.attacker.kind) {
        case game::cod1::MissileAttacker::Kind::Entity:
            r.attacker = game::script::AttackerRef::entity_number(outcome.attacker.entity.number);
            break;
        case game::cod1::MissileAttacker::Kind::Ownerless:
            r.attacker = game::script::AttackerRef{};
            break;
        case game::cod1::MissileAttacker::Kind::None:
            break;
    }
    r.means_of_death =
        std::string(outcome.is_impact ? outcome.direct_means_of_death : outcome.splash_means_of_death);
    r.origin = outcome.explosion_point;
    r.hit_point = outcome.impact_point;
    r.direction = outcome.velocity;
    // Filled for every outcome, even when no entity was hit, whereas player_damage is set only on
    // a player hit. Both come from the same damage value.
    r.entity_damage = outcome.damage;
    r.weapon = outcome.weapon;
    return r;
}

MissileRecordsCod1::MissileRecordsCod1(LevelCod1& level, PlayerSlotsCod1 slots,
                                       std::int32_t now, std::int32_t protocol)
    : level_(level), slots_(slots), now_(now), protocol_(protocol), poser_(now) {}

bool MissileRecordsCod1::has_missile(game::entity::EntityHandle entity) {
    return game::combat::find_missile(level_.state->combat.missiles, entity) != nullptr;
}

void MissileRecordsCod1::arm_fuse(game::entity::EntityHandle entity, std::int32_t time) {
    for (game::damage::MissileRecord& m : level_.state->combat.missiles) {
        // A record that has gone off can still be in the list, so it is passed over and its time
        // stays unchanged. With no match the call does nothing.
        if (m.entity != entity || m.exploded != 0) continue;
        m.explode_time = time;
        return;
    }
}

// Gives nothing for a rocket, for a grenade that has already gone off, or for an entity with no
// record.
std::optional<LiveGrenadeCod1> MissileRecordsCod1::live_grenade(game::entity::EntityHandle entity) {
    for (const game::damage::MissileRecord& m : level_.state->combat.missiles) {
        if (m.entity != entity || m.type != game::combat::MissileKind::Grenade || m.exploded != 0) continue;
        return LiveGrenadeCod1{m.position, m.weapon};
    }
    return std::nullopt;
}

// Appends to clients_ and bodies_ without clearing them, so a second run would list every player
// twice; missile_step checks gathered_ to prevent that.
void MissileRecordsCod1::gather() {
    gathered_ = true;
    game::host::GameHost& host = *level_.state;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i] || !slots_[i]->player) continue;
        const PlayerCod1& p = *slots_[i]->player;
        const auto number = static_cast<std::uint32_t>(i);
        // The slot index doubles as the player's entity number, so empty slots are skipped without
        // renumbering the players after them.
        const game::entity::EntityHandle owner{number, host.table().generation(number)};
        // A player without the body contents bit still gets a client entry, marked skip, but no
        // hit body. Three players with one such among them give three clients and two bodies, so
        // the two lists must not be matched by index.
        const bool body = (p.move.contents & CONTENTS_BODY_COD1) != 0;
        if (body) bodies_.push_back(hit_body_cod1(p, owner));
        game::cod1::MissileClient c;
        c.entity_number = number;
        c.origin = p.move.ps.origin;
        c.maxs = player_maxs_for_stance(p.move.ps);
        c.skip = !body;
        c.small_box = p.move.ps.small_box;
        clients_.push_back(c);
    }
    if (host.assets.source) {
        set_hit_pose_states_cod1(poser_, level_, slots_);
        pose_.rigs = &host.assets.hit_rigs;
        pose_.source = host.assets.source.get();
        // This points into the object itself, so a copy made after gathering would still refer to
        // the first object's poser. Without an asset source the pointer is not set here, and
        // missile_step tests it to decide whether to pass a pose.
        pose_.poser = &poser_;
        pose_.mode = protocol_ == 22 ? host::PoseMode::Quaternion : host::PoseMode::AxisDouble;
    }
}

MissileStepOutcome MissileRecordsCod1::missile_step(game::entity::EntityHandle entity) {
    game::level::LevelState& state = *level_.state;
    MissileStepOutcome out;
    // Checked before gathering, so a pass that steps no missiles never pays for collecting the
    // players.
    if (game::combat::find_missile(state.combat.missiles, entity) == nullptr) return out;
    if (!gathered_) gather();
    game::combat::BounceDraws draws{*state.randoms.game, std::nullopt};
    // Gathered for each missile: the entities before it in the pass may have
    // moved or freed a model.
    const std::vector<game::combat::BulletModelShape> models = update_model_colliders(level_);
    game::cod1::MissileFlightInputs inputs;
    inputs.models = models;
    inputs.world = state.geometry.collision_world;
    inputs.clients = clients_;
    inputs.bodies = bodies_;
    inputs.pose = pose_.poser != nullptr ? &pose_ : nullptr;
    inputs.draws = &draws;
    const game::cod1::ThinkResult r =
        game::cod1::missile_think(state.combat.missiles, state.combat.missile_list, entity, inputs, now_);
    switch (r.kind) {
        case game::cod1::ThinkResult::Kind::NotMissile:
            return out;
        case game::cod1::ThinkResult::Kind::Removed:
            out.kind = MissileStepOutcome::Kind::Gone;
            return out;
        case game::cod1::ThinkResult::Kind::Keep:
            break;
        case game::cod1::ThinkResult::Kind::Outcome: {
            out.kind = MissileStepOutcome::Kind::Impact;
            const game::combat::MissileRecord* m = game::combat::find_missile(state.combat.missiles, entity);
            // Looked up again because the think was handed the whole list and may have changed it;
            // if the record is gone, the impact point serves as the position.
            out.position = m != nullptr ? m->position : r.outcome->impact_point;
            out.explosion = explosion_record_of(*r.outcome);
            // Unlike the explosion record's hit_entity, this handle covers client slots as well: a
            // hit on number 3 is a player hit there and still gives a handle to entity 3 here.
            if (r.outcome->is_impact && r.outcome->hit_kind == 1 &&
                r.outcome->hit_number < world::ENTITY_NUM_WORLD) {
                const std::uint32_t n = r.outcome->hit_number;
                out.entity_hit = game::entity::EntityHandle{n, state.table().generation(n)};
            }
            return out;
        }
    }
    const game::combat::MissileRecord* m = game::combat::find_missile(state.combat.missiles, entity);
    if (m == nullptr) return out;
    out.kind = MissileStepOutcome::Kind::Flying;
    out.position = m->position;
    // A grenade whose fuse is held is linked as a small solid box; the pass
    // leaves that link alone.
    out.keep_link = game::combat::hold_active(*m);
    return out;
}

void MissileRecordsCod1::emit_missile_events() {
    game::level::LevelState& state = *level_.state;
    std::vector<game::temp_entity::TempEntityEvent> events;
    // Swapping empties the pending list before the first event is sent, so an event queued during
    // the loop waits for the next call and cannot disturb the iteration.
    events.swap(state.combat.missile_list.pending_events);
    for (const game::temp_entity::TempEntityEvent& e : events) {
        game::temp_entity::emit_temp_entity(level_.vm.atoms(), level_.vm.heap(), e, state);
    }
}

void MissileRecordsCod1::mark_hit_vehicle(game::entity::EntityHandle entity) {
    if (game::combat::MissileRecord* m = game::combat::find_missile(level_.state->combat.missiles, entity)) {
        m->pass_flags |= MISSILE_HIT_VEHICLE;
    }
}

std::vector<game::wire::EntityStateRecord> missile_states_cod1(const LevelCod1& level, std::int32_t protocol) {
    if (!level.state) return {};
    return game::combat::collect_missile_states(
        level.state->combat.missiles, game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(protocol)));
}

}  // namespace brov::game::cod1
