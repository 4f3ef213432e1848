#pragma once
// What the links, tags, turrets and entity traces ask of subsystems that
// own the data: the client animation and pose code, the CoD4 model and zone
// tables, the weapon registries, the turret definition reader, the entity
// event ring and the common bullet trace. Each game answers every hook in
// its own implementation (a level that has not installed its game's yet
// has `default_link_services`); an answer of none is taken as a missing
// tag, a model without tags or a trace that hits nothing. The turret
// definition reader and the CoD4 weapon registration have one body for
// every game, defined where their parsers live.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "game/entity/table.h"
#include "game/hitrig.h"
#include "game/turret.h"
#include "game/turret_info.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/skeleton.h"
#include "world/xmodel.h"

namespace brov::game {

namespace host {
class GameHost;
}

// A pose in a model's frame as a rotation and a translation.
struct TagPose {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 translation{};
};

// The map's overrides of a turret weapon's arcs and damage.
struct TurretSpawnArgs {
    std::optional<float> left_arc;
    std::optional<float> right_arc;
    std::optional<float> top_arc;
    std::optional<float> bottom_arc;
    std::optional<std::int32_t> damage;
};

// A hit of the model-and-body part of the common bullet trace, or of the
// line step of `trace_line_to_entity`.
struct EntityHit {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    float fraction = 1.0f;
    math::Vec3 normal{};
    float dist = 0.0f;
    friend bool operator==(const EntityHit&, const EntityHit&) = default;
};

// What a trace ignores: the pass entity, and with `flag` set also the
// entities whose owner is `owner`.
struct PassRecord {
    bool flag = false;
    std::uint32_t owner = 0;
    std::uint32_t pass_entity = 0;
};

// One part of a CoD4 trace body: a model of the CoD4 model table (its
// lower-cased name), the tag it hangs from (none for the entity's own model)
// and, for the entity's own model, the entity whose pose state it takes.
struct TraceBodyPart {
    std::string model;
    std::optional<std::string> tag;
    std::optional<entity::EntityHandle> pose_of;
    float scale = 1.0f;
    friend bool operator==(const TraceBodyPart&, const TraceBodyPart&) = default;
};

// A turret record of the definition: its fire sounds, cooldown, damage,
// heat, fire time, bullet kind and use hint, and the aim limits relative to
// the turret's angles (yaw from the right arc to the left one, pitch from
// the top arc down to the bottom one), the map's overrides replacing the
// definition's arcs and damage; the aim starts at the rest pitch.
TurretRecord turret_record_of_definition(std::string_view weapon, const TurretInfo& info,
                                         const TurretSpawnArgs& args, float rest_pitch);

class LinkServices {
public:
    virtual ~LinkServices() = default;

    // The hit rig key of a client's current animation state; none when the
    // client has no player animation data.
    virtual std::optional<HitRigKey> client_hit_rig_key(host::GameHost&, std::uint32_t) = 0;
    // The rig's local records (one per bone) with the chain (from a bone to
    // its root) posed in the client's current animation; none when the
    // client cannot be posed.
    virtual std::optional<world::BonePose> pose_client_chain(host::GameHost&, std::uint32_t, const HitRig&,
                                                             std::span<const std::size_t>) = 0;
    // The client's pose angles (pitch, yaw, roll in degrees); none without a
    // pose record.
    virtual std::optional<math::Vec3> client_pose_angles(host::GameHost&, std::uint32_t) = 0;

    // A weapon file's text as a turret definition; none when it is not one.
    // Every game reads it alike (`game::parse_turret_info`); virtual so that
    // a test can hand the spawn a definition without a weapon file.
    virtual std::optional<TurretInfo> parse_turret_info(std::string_view text);
    // The turret definition of a weapon the game keeps outside its weapon
    // files (CoD4's zones), asked for when no weapon file is to be had;
    // none when the game keeps weapons in files only or the weapon is no
    // turret. Each game states its answer.
    virtual std::optional<TurretInfo> stored_turret_info(host::GameHost& host, std::string_view weapon) = 0;
    // A new record of the definition with the overrides and the rest pitch.
    virtual TurretRecord build_turret_record(std::string_view weapon, const TurretInfo& info,
                                             const TurretSpawnArgs& args, float rest_pitch) = 0;
    // Whether this frame lasts 0 milliseconds.
    virtual bool frame_paused(host::GameHost& host) = 0;
    // The entity's network state: its loop sound, and an event with its
    // parameter added to its event ring; nothing for an entity that is gone.
    virtual void set_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint32_t sound) = 0;
    virtual void add_entity_event(host::GameHost& host, entity::EntityHandle entity, std::int32_t event,
                                  std::int32_t parameter) = 0;

    // The rest of a freed turret's user release (his area link, his game
    // record and the turret-exit event), after his origin was put back;
    // asked on the profiles whose turret removal raises the user.
    virtual void release_turret_user(host::GameHost& host, const TurretRecord& record) = 0;

    // The fraction of a zero box from `start` to `end` through the CoD2 clip
    // map under `mask`; none without a clip map. Asked by CoD2's traces only.
    virtual std::optional<float> cod2_clip_trace(const math::Vec3& start, const math::Vec3& end,
                                                 std::uint32_t mask) = 0;

    // The model-and-body part of the common bullet trace after its world
    // part from `start` to `end`; none when it meets nothing.
    virtual std::optional<EntityHit> bullet_trace_models_bodies(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                const math::Vec3& start, const math::Vec3& end,
                                                                const PassRecord& pass) = 0;
};

// The record of a definition the game keeps none of: the weapon's name and
// the aim at the rest pitch.
TurretRecord bare_turret_record(std::string_view weapon, float rest_pitch);

// The answers every game gives to the network-state hooks: the entity's own
// loop sound field and event ring (`add_entity_event`); nothing for an
// entity that is gone.
void set_entity_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint32_t sound);
void add_entity_event_of(host::GameHost& host, entity::EntityHandle entity, std::int32_t event,
                         std::int32_t parameter);

// The services of a level whose game has installed none of its own yet.
LinkServices& default_link_services();

}  // namespace brov::game
