#include "game/link_services.h"

#include <string>

#include "game/host/game_host.h"
#include "game/teams.h"

namespace brov::game {

std::optional<TurretInfo> LinkServices::parse_turret_info(std::string_view text) {
    return game::parse_turret_info(text);
}

TurretRecord turret_record_of_definition(std::string_view weapon, const TurretInfo& info,
                                         const TurretSpawnArgs& args, float rest_pitch) {
    TurretRecord r;
    r.weapon_name = std::string(weapon);
    r.rest_pitch = rest_pitch;
    r.aim_pitch = rest_pitch;
    r.loop_fire_sound = info.loop_fire_sound;
    r.stop_fire_sound = info.stop_fire_sound;
    r.cooldown_rate = info.cooldown_rate;
    r.yaw_limits = {-args.right_arc.value_or(info.right_arc), args.left_arc.value_or(info.left_arc)};
    r.pitch_limits = {-args.top_arc.value_or(info.top_arc), args.bottom_arc.value_or(info.bottom_arc)};
    r.damage = args.damage.value_or(info.damage);
    r.fire_heat = info.fire_heat;
    r.fire_time = info.fire_time;
    r.anim_hor_rotate_inc = info.anim_hor_rotate_inc;
    r.rifle_bullet = info.rifle_bullet ? 1 : 0;
    r.use_hint = info.use_hint_string;
    return r;
}

TurretRecord bare_turret_record(std::string_view weapon, float rest_pitch) {
    TurretRecord r;
    r.weapon_name = std::string(weapon);
    r.rest_pitch = rest_pitch;
    r.aim_pitch = rest_pitch;
    return r;
}

void set_entity_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint32_t sound) {
    if (entity::GameEntity* e = host.table().get(entity.number, entity.generation)) e->loop_sound = sound;
}

void add_entity_event_of(host::GameHost& host, entity::EntityHandle entity, std::int32_t event,
                         std::int32_t parameter) {
    if (entity::GameEntity* e = host.table().get(entity.number, entity.generation)) {
        add_entity_event(*e, event, parameter);
    }
}

namespace {

// The services of a level whose game has installed none of its own yet: a
// level load before its game's services take over, or the CoD2 level's
// state outliving its rules.
class LevelLoadLinkServices final : public LinkServices {
  public:
    // No client is in the world before its game's services take over.
    std::optional<HitRigKey> client_hit_rig_key(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    std::optional<world::BonePose> pose_client_chain(host::GameHost&, std::uint32_t, const HitRig&,
                                                     std::span<const std::size_t>) override {
        return std::nullopt;
    }
    std::optional<math::Vec3> client_pose_angles(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    // Only the CoD1 family's `timescale` gives a frame of 0 ms, and its
    // levels run with their own services.
    bool frame_paused(host::GameHost&) override { return false; }
    // A level without its game's services has no zones to keep weapons in.
    std::optional<TurretInfo> stored_turret_info(host::GameHost&, std::string_view) override { return std::nullopt; }
    // The games' own turret records come with their services; a turret
    // spawned before them keeps only what every game's record holds.
    TurretRecord build_turret_record(std::string_view weapon, const TurretInfo&, const TurretSpawnArgs&,
                                     float rest_pitch) override {
        return bare_turret_record(weapon, rest_pitch);
    }
    void set_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint32_t sound) override {
        set_entity_loop_sound(host, entity, sound);
    }
    void add_entity_event(host::GameHost& host, entity::EntityHandle entity, std::int32_t event,
                          std::int32_t parameter) override {
        add_entity_event_of(host, entity, event, parameter);
    }
    // No client is in the world to be on a turret, so none is released.
    void release_turret_user(host::GameHost&, const TurretRecord&) override {}
    // The clip map comes with the CoD2 level's services.
    std::optional<float> cod2_clip_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    // Without its game's services a level has no bodies posed to meet.
    std::optional<EntityHit> bullet_trace_models_bodies(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&,
                                                        const math::Vec3&, const PassRecord&) override {
        return std::nullopt;
    }
};

}  // namespace

LinkServices& default_link_services() {
    static LevelLoadLinkServices services;
    return services;
}

}  // namespace brov::game
