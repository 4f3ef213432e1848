#include "game/cod4/melee.h"

#include <array>
#include <bit>

#include "base/log.h"
#include "cod4/collision/collision_world.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/damage.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/view_geometry.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/temp_entity/temp_entity.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/game_random.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t MELEE_TURRET_EFLAGS = 0x300;
constexpr std::size_t MELEE_EFLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t MELEE_WEAPON = ps_slot_cod4("weapon");
constexpr std::int32_t MELEE_DAMAGE_SPREAD = 5;

math::Vec3 melee_word_vec(const std::array<std::uint32_t, 3>& words) {
    return {std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]), std::bit_cast<float>(words[2])};
}

// The brush-model stage: each placed inline model the clip map holds,
// traced in its own frame.
void melee_brush_models(script::Level& level, const math::Vec3& start, const math::Vec3& end, std::uint32_t mask,
                        MeleeHitCod4& best) {
    const HostState& cod4 = cod4_host_state(*level.state);
    if (!cod4.trace_world || cod4.brush_models.empty()) return;
    const brov::cod4::collision::CollisionWorldCod4& world = cod4.trace_world->world();
    const std::uint64_t models = cod4.trace_world->model_count();
    for (const BrushModelEntityState& b : cod4.brush_models) {
        if (b.model == 0 || b.model >= models) continue;
        const brov::cod4::collision::EntityPlacementCod4 placement{b.model, b.number, melee_word_vec(b.origin),
                                                                   melee_word_vec(b.angles)};
        const world::ClipTraceResult t =
            brov::cod4::collision::trace_placed_model_cod4(world, placement, start, end, {}, {}, mask);
        if (!(t.fraction < best.fraction)) continue;
        best.kind = MeleeHitKindCod4::Other;
        best.fraction = t.fraction;
        best.entity = b.number;
        best.hit_location = 0;
        best.surface_flags = t.surface_flags;
        best.start_solid = t.startsolid != 0;
        best.normal = t.normal;
    }
}


}  // namespace

std::vector<MeleeEntityBoundsCod4> LevelMeleeShapesCod4::entity_bounds(script::Level& level, std::uint32_t mask) {
    if (gathered_) return *gathered_;
    std::vector<MeleeEntityBoundsCod4>& out = gathered_.emplace();
    const TraceBodyCollisionFnCod4 collision = level_trace_body_collision_cod4(*level.state);
    if (!collision) return out;
    const auto add = [&](const host::TraceBody& body) {
        if (std::optional<EntityCollisionCod4> parts = collision(body)) {
            out.push_back(MeleeEntityBoundsCod4{body.number, std::move(*parts)});
        }
    };
    for (const host::TraceBody& body : collect_hit_bodies_cod4(level, mask)) add(body);
    for (const EntityBoundsRecord& record : collect_entity_bounds_cod4(*level.state, mask)) add(record.body);
    return out;
}

std::optional<MeleeHitCod4> LevelMeleeShapesCod4::other_shapes(script::Level&, const math::Vec3&, const math::Vec3&,
                                                               float, std::uint32_t) {
    return std::nullopt;
}

MeleeHitCod4 melee_cod4(script::Level& level, const math::Vec3& start, const math::Vec3& end, std::uint32_t pass,
                        std::uint32_t mask, WeaponFireServicesCod4& services, MeleeShapesCod4* given,
                        const AntilagTableCod4& antilag) {
    LevelMeleeShapesCod4 own;
    MeleeShapesCod4& shapes = given != nullptr ? *given : own;
    MeleeHitCod4 best;
    const PlayerShotHit players =
        services.trace_players(level, start, end, pass, world::FLAT_HIT_PRIORITIES, antilag, mask);
    best.fraction = players.fraction;
    best.surface_flags = players.surface_flags;
    best.start_solid = players.start_solid != 0;
    best.normal = players.normal;
    if (players.hit) {
        best.kind = MeleeHitKindCod4::Player;
        best.entity = players.client;
        best.hit_location = players.hit_location;
    } else if (players.fraction < 1.0f) {
        best.kind = MeleeHitKindCod4::Other;
        best.entity = ENTITY_WORLD_COD4;
    }
    for (const MeleeEntityBoundsCod4& bounds : shapes.entity_bounds(level, mask)) {
        if (bounds.entity == pass) continue;
        const std::optional<EntityHitCod4> hit = trace_entities_cod4(bounds.collision, start, end, best.fraction, mask);
        if (!hit || !(hit->fraction < best.fraction)) continue;
        best = MeleeHitCod4{MeleeHitKindCod4::Other, hit->fraction, bounds.entity, 0, hit->surface_flags, false,
                            hit->normal};
    }
    if (const std::optional<MeleeHitCod4> other = shapes.other_shapes(level, start, end, best.fraction, mask);
        other && other->kind != MeleeHitKindCod4::None && other->fraction < best.fraction) {
        best = *other;
    }
    melee_brush_models(level, start, end, mask, best);
    return best;
}

void melee_attack_cod4(script::Level& level, std::uint32_t client, std::int32_t shot_time,
                       WeaponFireServicesCod4& services, MeleeShapesCod4* given) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return;
    brov::cod4::PlayerStateSlots& ps = cod4.client_records[client].player->ps;
    if ((ps[MELEE_EFLAGS] & MELEE_TURRET_EFLAGS) != 0) return;
    const std::uint32_t weapon = ps[MELEE_WEAPON];
    const brov::cod4::WeaponMoveParamsCod4* params = fire_weapon_params_cod4(cod4, weapon);
    if (params == nullptr) return;

    const FireMuzzleCod4 view = fire_muzzle_cod4(level, client, ps);
    const AntilagTableCod4 antilag = shot_antilag_cod4(level, shot_time);
    const math::Vec3& o = view.origin;
    const math::Vec3& f = view.axis[0];
    const math::Vec3d centre{static_cast<double>(o[0]) + MELEE_RANGE_COD4 * static_cast<double>(f[0]),
                             static_cast<double>(o[1]) + MELEE_RANGE_COD4 * static_cast<double>(f[1]),
                             static_cast<double>(o[2]) + MELEE_RANGE_COD4 * static_cast<double>(f[2])};
    const std::array<math::Vec3, 5> p = offsets_to_world_points(MELEE_OFFSETS, centre, view.axis[1], view.axis[2]);
    struct Ray {
        math::Vec3 start;
        math::Vec3 end;
        bool sweep;
    };
    LevelMeleeShapesCod4 own;
    MeleeShapesCod4* shapes = given != nullptr ? given : &own;
    const std::array<Ray, 7> rays{Ray{o, p[0], false}, Ray{o, p[1], false}, Ray{o, p[2], false}, Ray{o, p[3], false},
                                  Ray{o, p[4], false}, Ray{p[1], p[2], true},  Ray{p[3], p[4], true}};
    std::optional<MeleeHitCod4> hit;
    const Ray* struck = nullptr;
    for (const Ray& ray : rays) {
        const MeleeHitCod4 best = melee_cod4(level, ray.start, ray.end, client, MELEE_MASK_COD4, services, shapes, antilag);
        if (best.fraction == 1.0f || (best.surface_flags & SURF_MELEE_MISS_COD4) != 0) continue;
        if (ray.sweep && best.start_solid) continue;
        hit = best;
        struck = &ray;
        break;
    }
    if (!hit) return;

    math::Vec3 point{};
    for (std::size_t i = 0; i < 3; ++i) {
        point[i] = static_cast<float>(static_cast<double>(struck->start[i]) +
                                      static_cast<double>(hit->fraction) *
                                          (static_cast<double>(struck->end[i]) - static_cast<double>(struck->start[i])));
    }
    const bool player = hit->kind == MeleeHitKindCod4::Player;
    if (player) append_ps_event_cod4(ps, EV_MELEE_HIT_CONFIRM_COD4, 0);

    temp_entity::TempEntityEvent impact;
    impact.event = player ? EV_MELEE_HIT_PLAYER_COD4 : EV_MELEE_HIT_OTHER_COD4;
    impact.otherEntityNum = static_cast<std::int32_t>(hit->entity);
    impact.weapon = static_cast<std::int32_t>(weapon);
    impact.eventParm = params->i32(brov::cod4::weapon_move_param_cod4("impactType")) & 0xFF;
    impact.origin = point;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        temp_entity::queue_temp_entity(state, scratch.ctx, impact);
    }

    const std::int32_t melee_damage = params->i32(brov::cod4::weapon_move_param_cod4("meleeDamage"));
    if (!player) {
        const std::optional<entity::EntityHandle> target = damageable_entity_cod4(*level.state, hit->entity);
        if (!target) return;
        EntityDamageArgsCod4 args;
        args.damage = melee_damage + static_cast<std::int32_t>(math::random_next_lagged(cod4.random_ring) %
                                                               MELEE_DAMAGE_SPREAD);
        args.texts = EntityDamageTexts{"MOD_MELEE", "", "", ""};
        args.direction = f;
        args.point = point;
        apply_damage_cod4(level, *target, client, args);
        return;
    }
    PlayerHitCod4 damage;
    damage.victim = hit->entity;
    damage.attacker = client;
    damage.weapon = weapon;
    damage.damage =
        melee_damage + static_cast<std::int32_t>(math::random_next_lagged(cod4.random_ring) % MELEE_DAMAGE_SPREAD);
    damage.means_of_death = "MOD_MELEE";
    damage.direction = f;
    damage.point = point;
    damage.hit_location = hit->hit_location;
    cod4.bullets.hit_log.append({client, hit->entity, hit->hit_location});
    cod4.callback_values.lag_ms = state.level_clock.time - shot_time;
    services.damage_player(level, damage);
    cod4.callback_values.lag_ms = 0;
}

}  // namespace brov::game::cod4
