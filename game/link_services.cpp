#include "game/link_services.h"

#include <string>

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

namespace {

// The services of a level whose game has installed none of its own yet.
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
};

}  // namespace

LinkServices& default_link_services() {
    static LevelLoadLinkServices services;
    return services;
}

}  // namespace brov::game
