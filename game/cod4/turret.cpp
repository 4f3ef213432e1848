/*
 * Runs the mounted guns of a CoD4 level. A step turns the gunner's view into the gun's aim, places
 * him at the gun, counts down the shot timer and fires; the dismount frees the gun and gives the
 * client his stance and position back. The gun's side lives in the host's turret map, the client's
 * side in his player state slots, and both are changed in place. Placing and dismounting also
 * store an entity state override for the end of the frame. The turret entity states are written
 * from the same records, so they show what the last step left.
 */
#include "game/cod4/turret.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/internal_error.h"
#include "base/text.h"
#include "cod4/skel.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/bullet_level.h"
#include "game/cod4/client_record.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/gunner_place.h"
#include "game/cod4/hit_boxes.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/level.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/turret_math.h"
#include "game/cod4/vehicle.h"
#include "game/cod4/vehicle_pass.h"
#include "game/cod4/weapon_fire.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/entity_numbers.h"
#include "world/xanim_load.h"

namespace brov::game::cod4 {

namespace {

constexpr std::array<std::string_view, 3> TURRET_POS_NAMES{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                           "lerp.pos.trBase[2]"};
constexpr std::array<std::string_view, 3> TURRET_APOS_NAMES{"lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                                                            "lerp.apos.trBase[2]"};
// The aim goes out in the order pitch, yaw, roll, relative to the gun's own angles.
constexpr std::array<std::string_view, 3> TURRET_AIM_NAMES{"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]",
                                                           "lerp.u.anonymous.data[2]"};

constexpr std::size_t VIEW_HEIGHT_TARGET = ps_slot_cod4("viewHeightTarget");
constexpr std::size_t LEGS_ANIM = ps_slot_cod4("legsAnim");
constexpr std::size_t VIEW_HEIGHT_CURRENT = ps_slot_cod4("viewHeightCurrent");

// Prone is 1 and crouched is 2, the values that `stance_restore` gives; both bits are cleared
// before a stance is set.
constexpr std::uint32_t PMF_STANCE_BITS = 0x3;
// While this bit is set in `pm_flags`, the attack button counts as not pressed.
constexpr std::uint32_t TURRET_PMF_FROZEN = 0x800;
constexpr std::uint32_t TURRET_EF_BITS = 0x300;
// The dismount flips this bit instead of setting it, so two dismounts in a row each change the
// flags.
constexpr std::uint32_t TURRET_EF_TELEPORT = 0x2;
constexpr std::uint32_t TURRET_BUTTON_ATTACK = 0x1;
constexpr std::uint32_t TG_NO_ENTITY = world::ENTITY_NUM_NONE;
// The time each mounted step takes off the shot timer.
constexpr std::int32_t TURRET_FRAME_MS = 50;
constexpr float AIM_DISTANCE = 8192.0f;
constexpr std::uint32_t GROUND_MASK = 0x810011;
// How far below the placed origin the search for ground goes.
constexpr float GROUND_DROP = 60.0f;

// Player state slots are raw 32-bit words, so a float is read by its bits and not by converting
// the number.
float slot_f32(const brov::cod4::PlayerStateSlots& ps, std::size_t slot) {
    return std::bit_cast<float>(ps[slot]);
}

// Timer sums are made in 64 bits and clamped here, so an extreme fire time stops at the limit
// instead of overflowing a signed integer.
std::int32_t saturated_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

math::Vec3 add_scaled(const math::Vec3& a, const math::Vec3& d, float k) {
    return {a[0] + d[0] * k, a[1] + d[1] * k, a[2] + d[2] * k};
}

// The stance bits, view height and event of a restored stance; none for a
// stance the dismount leaves alone.
struct StanceRestore {
    std::uint32_t bits = 0;
    std::int32_t view_height = 0;
    std::int32_t event = 0;
};
std::optional<StanceRestore> stance_restore(world::Stance stance) {
    switch (stance) {
        case world::Stance::Stand: return StanceRestore{0, 60, 6};
        case world::Stance::Crouch: return StanceRestore{2, 40, 7};
        case world::Stance::Prone: return StanceRestore{1, 11, 8};
        // No stance was stored, so the caller changes neither the flags nor the view height and
        // adds no event.
        case world::Stance::None: break;
    }
    return std::nullopt;
}

// The client's entity state from its player state, with a linear position;
// with `substitute`, the solid word that the state with those `pm_flags`
// would have.
brov::cod4::EntityStateCod4 turret_entity_state_cod4(std::uint32_t client, const brov::cod4::PlayerStateWireCod4& wire,
                                                     std::optional<std::uint32_t> substitute) {
    brov::cod4::EntityStateCod4 state = entity_state_from_ps_slots_cod4(static_cast<std::int32_t>(client), wire);
    (void)set_entity_word_cod4(state, "lerp.pos.trType", 1);
    if (substitute) {
        // The other flags go into a copy, so the real player state is untouched; of the second
        // entity state only the solid word is used, and the rest still follows the current flags.
        brov::cod4::PlayerStateSlots copy = wire.ps;
        copy[PS_SLOT_PM_FLAGS] = *substitute;
        const brov::cod4::EntityStateCod4 other =
            entity_state_from_ps_slots_cod4(static_cast<std::int32_t>(client), copy, wire);
        if (const std::optional<std::uint32_t> solid = entity_word_cod4(other, "solid")) {
            (void)set_entity_word_cod4(state, "solid", *solid);
        }
    }
    return state;
}

std::uint32_t word_or_zero(const brov::cod4::EntityStateCod4& state, std::string_view name) {
    return entity_word_cod4(state, name).value_or(0u);
}

// Starts from an all-zero state and carries over from `old` only the position and angle bases, the
// angle type and `index`; the rest comes from the gun's record and its event ring. Words not set
// here go out as zero. The result is built apart from `old`, so the caller may assign it over the
// entry that `old` refers to.
brov::cod4::EntityStateCod4 turret_state(const HostState& cod4, entity::EntityHandle handle,
                                         const TurretRecord& record, const brov::cod4::EntityStateCod4& old) {
    brov::cod4::EntityStateCod4 state{};
    state[brov::cod4::ENTITY_NUMBER_WORD] = handle.number;
    state[brov::cod4::ENTITY_TYPE_WORD] = TURRET_ETYPE_COD4;
    const auto put = [&state](std::string_view name, std::uint32_t value) {
        (void)set_entity_word_cod4(state, name, value);
    };
    const std::array<float, 3> aim{record.aim_pitch, record.aim_yaw, record.aim_roll};
    for (std::size_t i = 0; i < 3; ++i) {
        put(TURRET_POS_NAMES[i], turret_state_origin_component(old, i));
        put(TURRET_APOS_NAMES[i], turret_state_angle_component(old, i));
        put(TURRET_AIM_NAMES[i], std::bit_cast<std::uint32_t>(aim[i]));
    }
    put("lerp.apos.trType", word_or_zero(old, "lerp.apos.trType"));
    put("index", word_or_zero(old, "index"));
    put("weapon", turret_weapon_index_cod4(cod4, record.weapon_name));
    // The dismount leaves the last user's number in the record, so it may be sent only while the
    // gun is in use; otherwise the word stays zero.
    if (record.in_use != TurretUse::Free) put("otherEntityNum", static_cast<std::uint32_t>(record.user));
    // The toggle flag is level and holds its value between steps, while the fired flag lasts until
    // the next mounted step or the dismount clears it.
    put("lerp.eFlags", (record.toggle[1] != 0 ? TURRET_TOGGLE_EFLAG_COD4 : 0u) |
                           (record.firing ? TURRET_FIRED_EFLAG_COD4 : 0u));
    // A gun that has had no event has no ring, and its event words stay zero.
    if (const EntityEventRingCod4* ring = find_entity_event_ring_cod4(cod4, handle)) {
        EntityEventBlockCod4 block;
        // The head runs from 0 to 255, so the byte holds it whole.
        block.sequence = static_cast<std::uint8_t>(ring->head);
        for (std::size_t i = 0; i < 4; ++i) {
            block.events[i] = ring->events[i];
            block.parms[i] = ring->parms[i];
        }
        write_entity_events_cod4(block, state);
    }
    return state;
}

// The bone of the model named `name`, ignoring ASCII case.
std::optional<std::uint32_t> bone_index_folded(const std::vector<std::string>& names, std::string_view name) {
    // If two names differ only in case, the first one wins.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equal_folded(names[i], name)) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

// A bone index no model has: the pose then turns no bone by it.
constexpr std::uint32_t NO_BONE = std::numeric_limits<std::uint32_t>::max();

// The bone names and hierarchy the level keeps of a model; none when either
// is missing.
struct TurretModelBonesCod4 {
    // Both members refer into the level's model tables, so this value must not outlive the entries
    // it was made from.
    const std::vector<std::string>& names;
    const brov::cod4::ModelBonesCod4& bones;
};
std::optional<TurretModelBonesCod4> turret_model_bones(const HostState& cod4, std::string_view model) {
    const LevelModelsCod4& models = cod4.model_bodies.models;
    if (!models.bone_names || !models.skeleton_bones) return std::nullopt;
    const auto names = models.bone_names->find(model);
    const auto skeleton = models.skeleton_bones->find(model);
    // An entry may be there with a null pointer, which counts as missing too; past this check both
    // can be dereferenced.
    if (names == models.bone_names->end() || skeleton == models.skeleton_bones->end() || !names->second ||
        !skeleton->second) {
        return std::nullopt;
    }
    return TurretModelBonesCod4{*names->second, *skeleton->second};
}

// The world transforms of the gun's bones: bones `aim` and `aim_animated`
// turned by the aim angles (pitch, yaw, 0), bone `flash` by (roll, 0, 0),
// every other bone by its stored rotation, each moved from its parent by its
// stored translation. `NO_BONE` turns nothing.
std::vector<brov::cod4::BoneTransformCod4> posed_turret_bones(const brov::cod4::ModelBonesCod4& bones,
                                                          std::uint32_t aim, std::uint32_t aim_animated,
                                                          std::uint32_t flash, const math::Vec3& aim_angles,
                                                          float roll) {
    const std::vector<brov::cod4::BoneTransformCod4> base = brov::cod4::bone_matrices_from_quats(bones);
    const std::vector<BoneLocalCod4> locals =
        bone_locals_from_angles(base, 0,
                                {BoneAngles{aim, aim_angles}, BoneAngles{aim_animated, aim_angles},
                                 BoneAngles{flash, {roll, 0.0f, 0.0f}}});
    // Root bones keep parent -1 and a zero offset, since the stored list describes only the bones
    // after them.
    std::vector<std::int32_t> parents(base.size(), -1);
    std::vector<math::Vec3> offsets(base.size(), math::Vec3{0.0f, 0.0f, 0.0f});
    // Stored bone k is skeleton bone `root_bone_count + k`: with one root, stored bone 0 is bone
    // 1. The second bound keeps the writes inside the arrays, which are as long as the posed base.
    for (std::size_t k = 0; k < bones.bones.size() && bones.root_bone_count + k < base.size(); ++k) {
        // The parent is taken as stored, as an index over all the bones with the roots counted in.
        parents[bones.root_bone_count + k] = static_cast<std::int32_t>(bones.bones[k].parent);
        const std::array<float, 3>& t = bones.bones[k].translation;
        offsets[bones.root_bone_count + k] = {t[0], t[1], t[2]};
    }
    std::vector<brov::cod4::LocalPoseCod4> poses;
    poses.reserve(locals.size());
    for (const BoneLocalCod4& local : locals) {
        poses.push_back({local.rotation, {local.translation[0], local.translation[1], local.translation[2]}, false});
    }
    return brov::cod4::build_skeleton_pose_cod4(parents, poses, offsets);
}

// The world transform of the turret model's "tag_weapon" with the gun at
// its aim; none when the model lacks one of the four tags or its skeleton.
std::optional<brov::cod4::BoneTransformCod4> turret_weapon_tag(const HostState& cod4, const TurretRecord& gun) {
    const std::optional<TurretModelBonesCod4> model = turret_model_bones(cod4, gun.model_name);
    if (!model) return std::nullopt;
    const std::optional<std::uint32_t> aim = bone_index_folded(model->names, "tag_aim");
    const std::optional<std::uint32_t> aim_animated = bone_index_folded(model->names, "tag_aim_animated");
    const std::optional<std::uint32_t> flash = bone_index_folded(model->names, "tag_flash");
    const std::optional<std::uint32_t> weapon = bone_index_folded(model->names, "tag_weapon");
    // Here a missing tag is a failure, because the gunner's place hangs on the weapon tag;
    // `turret_model_tags_cod4` accepts models without the aim and flash tags.
    if (!aim || !aim_animated || !flash || !weapon) return std::nullopt;
    const std::vector<brov::cod4::BoneTransformCod4> world = posed_turret_bones(
        model->bones, *aim, *aim_animated, *flash, {gun.aim_pitch, gun.aim_yaw, 0.0f}, gun.aim_roll);
    // The names and the skeleton come from separate tables, so an index found among the names may
    // lie past the posed bones.
    if (*weapon >= world.size()) return std::nullopt;
    return world[*weapon];
}

// The gunner's turret anim layers for his legs anim; none without the
// level's player anims or a turret anim for them.
std::optional<std::vector<GunnerGroupCod4>> gunner_turret_layers(HostState& cod4, std::int32_t legs_anim) {
    const anim::PlayerAnimScript* anims = ensure_player_anims_cod4(cod4);
    const std::shared_ptr<const fs::AssetSource>& source = cod4.motion.player_anim_source;
    if (anims == nullptr || !source) return std::nullopt;
    HostState::GunnerAnimsCod4& cache = cod4.gunner_anims;
    // The cache belongs to one asset source. A new source gets a new cache, so anims loaded from
    // the earlier one are not used for it; with the same source the anims stay cached between
    // steps.
    if (!cache.cache || cache.source != source) {
        cache.source = source;
        cache.cache = std::make_shared<world::XAnimCache>();
    }
    return gunner_place_cod4(*anims, *cache.cache, *source, legs_anim);
}

}  // namespace

std::optional<TurretWeaponCod4> turret_weapon_cod4(host::GameHost& host, entity::EntityHandle turret) {
    const auto it = host.linking.turrets.find(turret);
    if (it == host.linking.turrets.end()) return std::nullopt;
    const HostState& cod4 = cod4_host_state(host);
    const std::uint32_t index = turret_weapon_index_cod4(cod4, it->second.weapon_name);
    // Weapon indices start at 1, so 0 means that the level has no weapon of this name.
    if (index == 0) return std::nullopt;
    const brov::cod4::WeaponMoveParamsCod4* params = fire_weapon_params_cod4(cod4, index);
    if (params == nullptr) return std::nullopt;
    return TurretWeaponCod4{index, params};
}

const Cod4WeaponDef* turret_weapon_entry_cod4(host::GameHost& host, entity::EntityHandle turret) {
    const auto it = host.linking.turrets.find(turret);
    if (it == host.linking.turrets.end()) return nullptr;
    const HostState& cod4 = cod4_host_state(host);
    // The definitions are keyed by folded name, so the gun's name must be folded the same way
    // before the lookup. The result is a borrowed pointer into the map, and null if there is no
    // entry.
    const auto def = cod4.weapon_defs.find(fold_name(it->second.weapon_name));
    return def != cod4.weapon_defs.end() ? def->second.get() : nullptr;
}

std::optional<std::vector<world::ModelBone>> turret_model_tags_cod4(const HostState& cod4,
                                                                    std::string_view model) {
    const std::optional<TurretModelBonesCod4> found = turret_model_bones(cod4, model);
    if (!found) return std::nullopt;
    const std::vector<std::string>& names = found->names;
    // All angles are zero, so these are the tags of a gun at rest. A tag the model lacks becomes
    // `NO_BONE` and the other bones are still posed.
    const std::vector<brov::cod4::BoneTransformCod4> world =
        posed_turret_bones(found->bones, bone_index_folded(names, "tag_aim").value_or(NO_BONE),
                       bone_index_folded(names, "tag_aim_animated").value_or(NO_BONE),
                       bone_index_folded(names, "tag_flash").value_or(NO_BONE), {}, 0.0f);
    const std::uint32_t roots = found->bones.root_bone_count;
    std::vector<world::ModelBone> tags;
    // Stops at the shorter of the two lists, so each tag has both a name and a transform.
    for (std::size_t i = 0; i < names.size() && i < world.size(); ++i) {
        world::ModelBone tag;
        tag.name = names[i];
        tag.world_translation = {world[i].translation[0], world[i].translation[1], world[i].translation[2]};
        tag.world_rotation = world[i].rotation;
        // Roots keep the default parent and local translation. With one root, tag 3 reads stored
        // bone 2.
        if (i >= roots && i - roots < found->bones.bones.size()) {
            const brov::cod4::ModelBonesCod4::Bone& stored = found->bones.bones[i - roots];
            tag.parent = static_cast<std::int32_t>(stored.parent);
            tag.local_translation = {stored.translation[0], stored.translation[1], stored.translation[2]};
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

TurretRecord LinkServicesCod4::build_turret_record(std::string_view weapon, const TurretInfo& info,
                                                   const TurretSpawnArgs& args, float rest_pitch) {
    // The gun aims within its definition's arcs, the map's own arcs first,
    // and places its gunner by the definition's yaw step; the definition's
    // sounds, heat and damage belong to the older games' turret code.
    const TurretRecord full = turret_record_of_definition(weapon, info, args, rest_pitch);
    TurretRecord record = bare_turret_record(weapon, rest_pitch);
    record.yaw_limits = full.yaw_limits;
    record.pitch_limits = full.pitch_limits;
    record.anim_hor_rotate_inc = full.anim_hor_rotate_inc;
    return record;
}

std::optional<TurretInfo> LinkServicesCod4::stored_turret_info(host::GameHost& host, std::string_view weapon) {
    const HostState& cod4 = cod4_host_state(host);
    const auto it = cod4.weapon_defs.find(fold_name(weapon));
    // A null definition counts as missing, so the dereference below has a target.
    if (it == cod4.weapon_defs.end() || !it->second) return std::nullopt;
    return it->second->turret;
}

std::optional<std::vector<world::ModelBone>> LinkServicesCod4::cod4_zone_model_tags(host::GameHost& host,
                                                                                    std::string_view model) {
    return turret_model_tags_cod4(cod4_host_state(host), model);
}

// Room is made before the new shot goes in, so the history ends within its limit and the oldest
// shots are the ones lost.
void record_turret_shot_cod4(std::deque<TurretShotCod4>& history, const TurretShotCod4& shot) {
    while (history.size() >= TURRET_SHOT_HISTORY_COD4) history.pop_front();
    history.push_back(shot);
}

// The head is both the sequence number of the next event and, modulo 4, its place, so a fifth
// event overwrites the first. Since 256 is a multiple of 4, the places go on in turn over the
// wrap: head 255 writes place 3 and head 0 then writes place 0. `overflow` counts the wraps.
void add_turret_entity_event_cod4(EntityEventRingCod4& ring, std::uint8_t event, std::uint8_t parm) {
    ring.events[ring.head % 4] = event;
    ring.parms[ring.head % 4] = parm;
    ring.head = (ring.head + 1) % 256;
    if (ring.head == 0) ++ring.overflow;
}

// Moves the first two points of the flash tag into the world, then goes from the first one along
// `direction` by the distance between them. With points 30 units apart the muzzle is 30 units from
// the first point, on the line of the given direction and not on the line through both points.
math::Vec3 turret_muzzle_point(const std::array<math::Vec3, 4>& flash_tag, const math::Vec3& turret_origin,
                               const math::Vec3& turret_angles, const math::Vec3& aim_angles,
                               const math::Vec3& direction) {
    const math::Axis aim = math::angles_to_axis(aim_angles[0], aim_angles[1], aim_angles[2]);
    const math::Axis body = math::angles_to_entity_axis(turret_angles[0], turret_angles[1], turret_angles[2]);
    // The aim turn must come before the body turn, because the aim angles are relative to the
    // gun's body; the turret's origin is added last.
    const auto to_world = [&](const math::Vec3& p) {
        // The aim axis is (forward, right, up); the frame's second row is left.
        math::Vec3 turned{};
        for (std::size_t i = 0; i < 3; ++i) turned[i] = p[0] * aim[0][i] - p[1] * aim[1][i] + p[2] * aim[2][i];
        math::Vec3 out = turret_origin;
        for (std::size_t i = 0; i < 3; ++i) out[i] += turned[0] * body[0][i] + turned[1] * body[1][i] + turned[2] * body[2][i];
        return out;
    };
    const math::Vec3 first = to_world(flash_tag[0]);
    const math::Vec3 second = to_world(flash_tag[1]);
    const math::Vec3 d{second[0] - first[0], second[1] - first[1], second[2] - first[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return add_scaled(first, direction, length);
}

namespace {

// Joins the mounted gun to the level's bullet code. The step takes the interface, so a caller can
// hand in other services and see the shot without tracing a bullet.
class LevelMountedTurretServicesCod4 final : public MountedTurretServicesCod4 {
  public:
    void fire_bullet(script::Level& level, std::uint32_t turret, std::uint32_t client,
                     const BulletWeaponCod4& weapon, const math::Vec3& start, const math::Vec3& end,
                     std::int32_t shot_time, const AntilagTableCod4& antilag) override {
        // The hit-box host is made for this one bullet and ends with the call, so nothing of it is
        // kept for the next shot.
        LevelHitBoxHostCod4 boxes(level, level_hit_posing_cod4(level));
        fire_level_bullet_cod4(level, running_level_steps_cod4(), boxes, {}, turret, client, weapon, start,
                               end, shot_time, antilag);
    }
};

}  // namespace

MountedTurretServicesCod4& default_mounted_turret_services_cod4() {
    // The object has no members, so one shared instance serves every caller; it is made on the
    // first call.
    static LevelMountedTurretServicesCod4 services;
    return services;
}

// The lowest entity number wins if several guns name the client, so the answer does not depend on
// the order of the map. Free guns are skipped because they keep the number of their last user.
std::optional<entity::EntityHandle> turret_of_client_cod4(const TurretMap& turrets, std::uint32_t client) {
    std::optional<entity::EntityHandle> best;
    for (const auto& [handle, record] : turrets) {
        if (record.in_use == TurretUse::Free || record.user != client) continue;
        if (!best || handle.number < best->number) best = handle;
    }
    return best;
}

// One step of a gun in use: check the gunner, place him, aim, then run the trigger. The aim is
// updated on steps without a shot too, while the returns after the timer skip only the firing.
void mounted_turret_step_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret,
                              MountedTurretServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = brov::at(cod4.client_records, client);
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const entity::SessionState session = host::read_client_session_state(state, scratch.ctx, client).state;
        const bool last_stand = record.player && static_cast<std::int32_t>(record.player->ps[PS_SLOT_PM_TYPE]) ==
                                                     PM_TYPE_LAST_STAND_COD4;
        // Any one of the three ends the use. The check comes before aim and trigger, so a gun
        // fires no shot in the step that frees it.
        if (session != entity::SessionState::Playing || record.turret != ClientTurretCod4::OnTurret ||
            last_stand) {
            dismount_turret_cod4(level, turret);
            return;
        }
    }
    if (!script::entity_origin_if_live(level, turret.number, turret.generation)) return;
    const auto [turret_origin, turret_angles] = script::read_origin_angles_for_turret(level.vm, state, turret);
    const std::optional<TurretWeaponCod4> weapon = turret_weapon_cod4(state, turret);
    // The result is ignored on purpose: a gunner who cannot be placed keeps his origin and can
    // still aim and fire.
    if (weapon) (void)place_turret_gunner_cod4(level, client, turret, turret_origin, turret_angles);

    // The record is looked up after the placing, so the reference taken below does not span the
    // calls that write the client's origin.
    const auto found = state.linking.turrets.find(turret);
    if (!record.player || found == state.linking.turrets.end()) return;
    TurretRecord& gun = found->second;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    // The view lock is 1 while mounted, 2 on a step that fires and 0 again after the dismount.
    ps[PS_SLOT_VIEWLOCKED] = 1;
    ps[PS_SLOT_VIEWLOCKED_ENTNUM] = turret.number;
    const math::Vec3 view{slot_f32(ps, PS_SLOTS_VIEWANGLES[0]), slot_f32(ps, PS_SLOTS_VIEWANGLES[1]),
                          slot_f32(ps, PS_SLOTS_VIEWANGLES[2])};
    // The view is held to the gun's arcs and made relative to its body. The clamped result drives
    // the model's bones and the muzzle point.
    const math::Vec3 aim = turret_aim_clamp_cod4(gun, view, turret_angles);
    gun.aim_pitch = aim[0];
    gun.aim_yaw = aim[1];
    gun.aim_roll = 0.0f;
    // A set first word is a pending request: it is used up here and flips the second word, which
    // `turret_state` sends as a flag. Without the reset the flag would flip on each step.
    if (gun.toggle[0] != 0) {
        gun.toggle[0] = 0;
        gun.toggle[1] ^= 1u;
    }
    // Cleared before the early returns, so the fired flag stands only for a step that shoots.
    gun.firing = false;
    // A client without a stored command counts as not pressing the button.
    const bool wanted = record.last_usercmd && (record.last_usercmd->buttons & TURRET_BUTTON_ATTACK) != 0 &&
                        (ps[PS_SLOT_PM_FLAGS] & TURRET_PMF_FROZEN) == 0;

    // The next shot waits until the timer reaches zero or less. A fire time of 100 goes to 50 and
    // 0, so the gun can fire on the second step after a shot; 120 goes to 70, 20 and -30, so on
    // the third. What falls below zero is dropped and not taken off the next wait.
    gun.shot_timer = saturated_i32(std::int64_t{gun.shot_timer} - TURRET_FRAME_MS);
    if (gun.shot_timer > 0) return;
    gun.shot_timer = 0;
    const bool held_before = record.turret_fire_button;
    // Stored before the returns below, so a released button is noted and the next press counts as
    // new. Steps that are still waiting for the timer do not get here and leave the stored state
    // as it was.
    record.turret_fire_button = wanted;
    if (!wanted || !weapon) return;
    const brov::cod4::WeaponMoveParamsCod4& params = *weapon->params;
    // With this fire type one press gives one shot, so a button still held from the last check
    // does nothing.
    if (params.i32(brov::cod4::weapon_move_param_cod4("fireType")) == 1 && held_before) return;

    const std::int32_t fire_time = params.i32(brov::cod4::weapon_move_param_cod4("fireTime"));
    gun.shot_timer = fire_time;
    // Three fire times, so a fire time of 100 gives 300; the product is made in 64 bits before it
    // is clamped.
    gun.fire_timer = saturated_i32(std::int64_t{3} * fire_time);
    gun.firing = true;
    ps[PS_SLOT_VIEWLOCKED] = 2;

    const std::int32_t now = state.level_clock.time;
    // Only this value sends a bullet. With any other the shot still counts: the timers, the firing
    // flag, the view lock and the fire event are set all the same.
    if (gun.flash_word == 1) {
        const Cod4WeaponDef* entry = turret_weapon_entry_cod4(state, turret);
        // A missing definition or a negative spread gives a shot without spread.
        const float spread_deg = std::max(entry != nullptr ? entry->player_spread : 0.0f, 0.0f);
        // The spread angle becomes a radius at the far end of the shot: one degree is about 143
        // units at 8192.
        const float spread =
            static_cast<float>(math::tan(static_cast<double>(spread_deg * 0.017453292f))) * AIM_DISTANCE;
        // The shot flies along the gunner's view, while the clamped aim only decides where the
        // muzzle is.
        const math::Axis axis = math::angles_deg_to_axis(view[0], view[1], view[2]);
        const math::Vec3 muzzle =
            turret_muzzle_point(gun.flash_tag, turret_origin, turret_angles, {gun.aim_pitch, gun.aim_yaw, 0.0f}, axis[0]);
        const std::array<float, 2> offset = random_spread_offset_cod4(now);
        const math::Vec3 aim_point = add_scaled(muzzle, axis[0], AIM_DISTANCE);
        // The spread moves the end point sideways and upward in the plane across the view;
        // `aim_point` stays the unspread end, and the history keeps both.
        const math::Vec3 end = add_scaled(add_scaled(aim_point, axis[1], offset[0] * spread), axis[2], offset[1] * spread);
        record_turret_shot_cod4(cod4.turret_shots, {client, now, muzzle, aim_point, end});
        const AntilagTableCod4 antilag = shot_antilag_cod4(level, now);
        services.fire_bullet(level, turret.number, client, bullet_weapon_cod4(weapon->index, params.name, params),
                             muzzle, end, now, antilag);
    }
    // The event carries the gunner's client number, cut to a byte, as its parameter.
    add_turret_entity_event_cod4(entity_event_ring_entry(cod4, turret), MOUNTED_TURRET_FIRE_EVENT_COD4,
                                 static_cast<std::uint8_t>(client));
}

// Puts the gunner where his turret anim and the posed weapon tag say he belongs, then lowers or
// lifts him to the ground. Each return of false comes before the first write to the client, so a
// failed placing leaves him as he was.
bool place_turret_gunner_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret,
                              const math::Vec3& turret_origin, const math::Vec3& turret_angles) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const auto found = state.linking.turrets.find(turret);
    if (found == state.linking.turrets.end() || client >= cod4.client_records.size()) return false;
    ClientRecordCod4& record = cod4.client_records[client];
    const TurretRecord& gun = found->second;
    if (!record.player || gun.flash_word == 0) return false;
    // The tag is posed in the model's own space; the turret's origin and axis are handed in
    // separately when the gunner's origin is worked out below.
    const std::optional<brov::cod4::BoneTransformCod4> tag = turret_weapon_tag(cod4, gun);
    if (!tag) return false;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    const std::optional<std::vector<GunnerGroupCod4>> layers =
        gunner_turret_layers(cod4, static_cast<std::int32_t>(ps[LEGS_ANIM]));
    if (!layers) return false;

    const std::array<math::Vec3, 3> axis = angles_to_axis_x87(turret_angles[0], turret_angles[1], turret_angles[2]);
    const math::Vec3 client_origin{slot_f32(ps, PS_SLOTS_ORIGIN[0]), slot_f32(ps, PS_SLOTS_ORIGIN[1]), slot_f32(ps, PS_SLOTS_ORIGIN[2])};
    std::optional<math::Vec3> placed =
        gunner_origin_x87(axis, turret_origin, *tag, client_origin, *layers, gun.anim_hor_rotate_inc);
    if (!placed) return false;
    math::Vec3 p = *placed;
    // Without a trace world the height from the anim stands.
    if (cod4.trace_world) {
        // The trace starts at eye height, so ground above the placed feet lifts him as well.
        // Placed at z 100 with a view height of 40, it runs from 140 to 40, and a hit at fraction
        // 0.5 sets z to 90. Only z is taken, and a fraction of 1 means no ground was met, so the
        // height stays.
        const math::Vec3 start{p[0], p[1], p[2] + slot_f32(ps, VIEW_HEIGHT_CURRENT)};
        const math::Vec3 end{p[0], p[1], p[2] - GROUND_DROP};
        const host::Cod4TraceResult ground = cod4.trace_world->walkable_trace(start, end, {}, {}, GROUND_MASK);
        if (ground.fraction < 1.0f) p[2] = lerp_vec3(start, end, ground.fraction)[2];
    }
    // The new origin must be in the slots before the override below is built, because that is made
    // from the player state.
    for (std::size_t i = 0; i < 3; ++i) ps[PS_SLOTS_ORIGIN[i]] = std::bit_cast<std::uint32_t>(p[i]);
    brov::at(cod4.end_frame.override_states, client) = turret_entity_state_cod4(client, *record.player, std::nullopt);
    brov::at(cod4.end_frame.state_override, client) = 1;
    // The script's origin is set to the same point, so scripts and the player state agree; a
    // client without a live entity has none to write.
    if (const std::optional<entity::EntityHandle> h = host::live_client_handle(state, client)) {
        script::write_origin_closure(level.vm, state, *h, p, state.level_clock.time);
    }
    return true;
}

// Frees the gun first, then the client. A gun that is already free returns early, so a second call
// neither restores the stance again nor moves the client. If the user's number is out of range or
// he has no player state, the gun is still freed and only the client's part is left out.
void dismount_turret_cod4(script::Level& level, entity::EntityHandle turret) {
    level::LevelState& state = *level.state;
    const auto found = state.linking.turrets.find(turret);
    if (found == state.linking.turrets.end()) return;
    TurretRecord& gun = found->second;
    const bool had_user = gun.in_use != TurretUse::Free;
    gun.in_use = TurretUse::Free;
    if (!had_user) return;
    gun.fire_timer = 0;
    gun.toggle = {};
    gun.firing = false;
    const math::Vec3 position = gun.user_position;
    // The stance is taken out of the record as it is read, so it cannot be restored a second time
    // after a later use.
    const world::Stance stance = std::exchange(gun.user_stance, world::Stance::None);
    gun.mount_latch = false;

    HostState& cod4 = cod4_host_state(state);
    if (gun.user >= cod4.client_records.size()) return;
    const auto client = static_cast<std::uint32_t>(gun.user);
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player) return;
    record.turret = ClientTurretCod4::None;
    record.turret_fire_button = false;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    // Kept from before the stance is restored: the override below takes its solid word from these
    // flags. A gunner who stood at the gun and goes back to prone is sent with the standing solid
    // word this once.
    const std::uint32_t pm_flags = ps[PS_SLOT_PM_FLAGS];
    if (const std::optional<StanceRestore> restore = stance_restore(stance)) {
        // Only the two stance bits change: 0x802 restored to prone becomes 0x801.
        ps[PS_SLOT_PM_FLAGS] = (ps[PS_SLOT_PM_FLAGS] & ~PMF_STANCE_BITS) | restore->bits;
        // Only the target height is set; the current view height is not touched here.
        ps[VIEW_HEIGHT_TARGET] = static_cast<std::uint32_t>(restore->view_height);
        append_ps_event_cod4(ps, restore->event, 0);
    }
    ps[PS_SLOT_E_FLAGS] ^= TURRET_EF_TELEPORT;
    // The client is handed a point one unit above the stored position, while the script's origin
    // at the end is the stored position itself.
    const math::Vec3 raised{position[0], position[1], position[2] + 1.0f};
    // His yaw is kept, while pitch and roll go back to level.
    set_client_view_angles_cod4(ps, raised, {0.0f, slot_f32(ps, PS_SLOTS_VIEWANGLES[1]), 0.0f},
                                record.last_usercmd ? &*record.last_usercmd : nullptr);
    // Built after the teleport bit is flipped but before the turret flags and the view lock are
    // cleared, so the order of these steps decides what the override is made from.
    brov::cod4::EntityStateCod4 override_state = turret_entity_state_cod4(client, *record.player, pm_flags);
    (void)set_entity_word_cod4(override_state, "otherEntityNum", 0);
    brov::at(cod4.end_frame.override_states, client) = override_state;
    brov::at(cod4.end_frame.state_override, client) = 1;
    ps[PS_SLOT_E_FLAGS] &= ~TURRET_EF_BITS;
    ps[PS_SLOT_VIEWLOCKED] = 0;
    // The slot gets the number for no entity, since 0 would be a valid entity number.
    ps[PS_SLOT_VIEWLOCKED_ENTNUM] = TG_NO_ENTITY;
    if (const std::optional<entity::EntityHandle> h = host::live_client_handle(state, client)) {
        script::write_origin_closure(level.vm, state, *h, position, state.level_clock.time);
    }
}

// The handles are copied out in the order of the map, so a caller can walk them while turrets are
// added or removed.
std::vector<entity::EntityHandle> turret_list_cod4(const TurretMap& turrets) {
    std::vector<entity::EntityHandle> list;
    list.reserve(turrets.size());
    for (const auto& [handle, record] : turrets) list.push_back(handle);
    return list;
}

// The word is the float's raw bits, and a field that cannot be read gives 0; `k` must be 0, 1 or
// 2.
std::uint32_t turret_state_origin_component(const brov::cod4::EntityStateCod4& state, std::size_t k) {
    return word_or_zero(state, brov::at(TURRET_POS_NAMES, k));
}

std::uint32_t turret_state_angle_component(const brov::cod4::EntityStateCod4& state, std::size_t k) {
    return word_or_zero(state, brov::at(TURRET_APOS_NAMES, k));
}

// The result is one above the place in the list: the first name gives 1, which leaves 0 for a name
// the level does not have. ASCII case is ignored.
std::uint32_t turret_weapon_index_cod4(const HostState& cod4, std::string_view name) {
    for (std::size_t i = 0; i < cod4.weapon_names.size(); ++i) {
        if (equal_folded(cod4.weapon_names[i], name)) return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

EntityEventRingCod4& entity_event_ring_entry(HostState& cod4, entity::EntityHandle entity) {
    const std::uint64_t key = entity.packed();
    // The key holds number and generation, so a reused number gets a fresh ring. The iterator is
    // used again after the erase below, so the map must be of a kind that keeps it valid while
    // other entries go.
    const auto inserted = cod4.entity_event_rings.try_emplace(key);
    if (inserted.second) {
        // An earlier entity of the number is gone; its ring goes with it, so
        // the map holds at most one ring per entity number.
        std::erase_if(cod4.entity_event_rings, [&](const auto& entry) {
            return entry.first != key && entity::EntityHandle::unpack(entry.first).number == entity.number;
        });
    }
    return inserted.first->second;
}

// Unlike `entity_event_ring_entry` this adds no ring, so writing entity states leaves the rings
// alone.
const EntityEventRingCod4* find_entity_event_ring_cod4(const HostState& cod4, entity::EntityHandle entity) {
    const auto found = cod4.entity_event_rings.find(entity.packed());
    return found == cod4.entity_event_rings.end() ? nullptr : &found->second;
}

void write_turret_entity_states_cod4(host::GameHost& host, brov::cod4::EntityMapCod4& states) {
    const std::vector<entity::EntityHandle> turrets = turret_list_cod4(host.linking.turrets);
    write_turret_entity_states_cod4(host, turrets, states);
}

// Rewrites the entries that are already in `states` and adds none.
void write_turret_entity_states_cod4(host::GameHost& host, std::span<const entity::EntityHandle> turrets,
                                     brov::cod4::EntityMapCod4& states) {
    const HostState& cod4 = cod4_host_state(host);
    for (const entity::EntityHandle handle : turrets) {
        const auto it = states.find(handle.number);
        // A turret without an entry is passed over before its record is looked up.
        if (it == states.end()) continue;
        const auto record = host.linking.turrets.find(handle);
        // A handle with an entry must still be in the turret map, so a list taken before a turret
        // was removed must not be used here.
        if (record == host.linking.turrets.end()) internal_error("no entry found for key");
        it->second = turret_state(cod4, handle, record->second, it->second);
    }
}

}  // namespace brov::game::cod4
