/*
 * Runs the mounted guns: it puts a player on a turret, cools the gun and brings its aim back to
 * rest, reads the tags of its model, and drops the record when the turret goes. The state is the
 * `TurretRecord` kept under the entity's handle in `host.linking.turrets`, and the functions that
 * take a handle return early when there is no record for it. A use changes the record at once but
 * leaves the mounting to the client frame, through a queued operation. The timers and the return
 * to rest run only while nobody uses the turret.
 */
#include "game/turret_ops.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "math/x87_angle_steps.h"

namespace brov::game {

namespace {

using entity::EntityHandle;

constexpr float AIM_STEP = 10.0f;
constexpr std::int32_t FRAME_MS = 50;
constexpr std::int32_t EVENT_OVERHEATING = 4304;
constexpr std::int32_t EVENT_STOP_FIRE = 172;

// Wrapping first makes the step go the shorter way round: a difference of 340 degrees becomes -20,
// and the step is then -10.
float step_toward(float delta) { return std::clamp(wrap_turret_angle(delta), -AIM_STEP, AIM_STEP); }

// Gives the place within the alias range counted from 1, so the first slot gives 1 and 0 means no
// such sound. The table's size bounds the search as well, in case the table ends before the range
// does.
std::uint32_t sound_index(const std::optional<std::string>& name, const engine::ConfigStringAllocator& alloc,
                          const engine::ConfigStrings& cs) {
    if (!name || alloc.layout == nullptr) return 0;
    // Byte for byte: a sound whose name differs only in case is another
    // sound to the client.
    const auto range = alloc.layout->range(engine::ConfigStringKind::SoundAlias);
    for (std::uint64_t i = range.first; i <= range.last && i < cs.table.size(); ++i) {
        if (cs.table[i] == *name) return static_cast<std::uint32_t>(i - range.first + 1);
    }
    return 0;
}

const world::ModelBone* first_part(std::span<const world::ModelBone> parts, std::string_view name) {
    for (const world::ModelBone& b : parts) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

}  // namespace

float wrap_turret_angle(float degrees) {
    // An infinity would keep the loops below running for ever, as taking 360 from it changes
    // nothing.
    if (!std::isfinite(degrees)) return 0.0f;
    float a = degrees;
    // Far larger floats lie more than 360 apart, so the subtraction could stall as well. `fmod`
    // brings the value near first, and the loops then finish within -180 to 180, both ends
    // included.
    if (std::fabs(a) > 131072.0f) a = std::fmod(a, 360.0f);
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

float hold_to_limits(float v, const AngleLimits& limits) {
    // Arcs come from turret files and maps, so they may cross or hold a NaN;
    // taking the bounds one after the other keeps every case defined.
    if (v < limits.min) v = limits.min;
    // The maximum has the last word: with a minimum of 10 and a maximum of -10, a 0 becomes 10 and
    // then -10. A NaN limit fails its comparison and so does not hold the value.
    if (v > limits.max) v = limits.max;
    return v;
}

// Stores the aim relative to the turret and returns it in world angles with roll 0. With the
// turret at yaw 90 and the view at -170, the difference -260 wraps to 100; a yaw limit of 45 holds
// it there, and the returned yaw is 135.
math::Vec3 attach_turret_user(TurretRecord& record, std::uint32_t client, const math::Vec3& user_origin,
                              std::uint8_t client_flag, float view_pitch, float view_yaw,
                              const math::Vec3& turret_angles) {
    record.in_use = game::TurretUse::InUse;
    record.user = client;
    record.user_position = user_origin;
    record.user_flag = client_flag;
    record.aim_pitch = hold_to_limits(wrap_turret_angle(view_pitch - turret_angles[0]), record.pitch_limits);
    record.aim_yaw = hold_to_limits(wrap_turret_angle(view_yaw - turret_angles[1]), record.yaw_limits);
    return {turret_angles[0] + record.aim_pitch, turret_angles[1] + record.aim_yaw, 0.0f};
}

// False means only that the entity is no turret. A dead user or one outside the client slots gives
// true and leaves the record untouched, so the result does not say that somebody mounted.
bool turret_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle turret, EntityHandle user) {
    const auto it = host.linking.turrets.find(turret);
    if (it == host.linking.turrets.end()) return false;
    if (!host.table().alive(user.number, user.generation)) return true;
    // Only a client slot has a view to aim with; the low byte of any other
    // number would name another player's.
    if (user.number >= 64) return true;
    const std::uint32_t client = user.number;
    const math::Vec3 origin = entity_vector_field(host, ctx, user, "origin");
    const math::Vec3 view = host.clients.view_angles->view_angles(client);
    // The game record's flag byte (the one that lists a client last in
    // `status`); a slot without a record has none set.
    const host::ClientGameState* record = host.client_record(client);
    const std::uint8_t flag = record != nullptr && record->ping_flag ? 1 : 0;
    const math::Vec3 turret_angles = entity_vector_field(host, ctx, turret, "angles");
    // Changes the record and gives the angles held to the limits. The same angles go into the
    // user's field and into the queued operation, so both agree.
    const math::Vec3 angles = attach_turret_user(it->second, client, origin, flag, view[0], view[1], turret_angles);
    host.set_field_unchecked(ctx, user.number, user.generation, ctx.intern_exact("angles"), gsc::Value::vector(angles));
    // The host's list of client operations: the client frame mounts him.
    host::ClientOp op;
    op.client = client;
    op.kind = host::ClientOp::MOUNT_TURRET;
    op.event = static_cast<std::int32_t>(turret.number);
    op.parameter = it->second.use_byte;
    op.vector = angles;
    host.clients.ops.push_back(op);
    return true;
}

// The goal is the aim plus what was left over. It moves toward the rest pitch by at most 10
// degrees, the aim follows by at most 10, and the gap is kept for the next call. With rest 0, aim
// 30 and remainder -15, the goal goes from 15 to 5, the aim to 20, and -15 remains.
void relax_turret_aim(TurretRecord& r) {
    float target = r.aim_pitch + r.pitch_remainder;
    target += step_toward(r.rest_pitch - target);
    r.aim_yaw += step_toward(0.0f - r.aim_yaw);
    r.aim_pitch += step_toward(target - r.aim_pitch);
    r.pitch_remainder = target - r.aim_pitch;
}

void relax_turret_aim_x87(TurretRecord& r) {
    // The step works on the four angles as they lie in the record: the goal,
    // the pitch, the yaw and the pitch still to come.
    std::array<float, 4> aim{r.rest_pitch, r.aim_pitch, r.aim_yaw, r.pitch_remainder};
    // The order of the four values is part of the call. The goal is not copied back, so the rest
    // pitch stays as it was.
    math::vector_op_x87_a(aim);
    r.aim_pitch = aim[1];
    r.aim_yaw = aim[2];
    r.pitch_remainder = aim[3];
}

std::pair<std::uint32_t, std::uint32_t> turret_sound_indexes(const TurretRecord& record,
                                                             const engine::ConfigStringAllocator& alloc,
                                                             const engine::ConfigStrings& cs) {
    return {sound_index(record.loop_fire_sound, alloc, cs), sound_index(record.stop_fire_sound, alloc, cs)};
}

// Heat is handled first and also while the turret is in use; what follows is for idle turrets.
// `link_services` must be set, as it is dereferenced without a test.
void update_turret_overheating(host::GameHost& host, gsc::vm::ScriptCtx&, EntityHandle entity) {
    const auto it = host.linking.turrets.find(entity);
    if (it == host.linking.turrets.end()) return;
    TurretRecord& r = it->second;
    LinkServices& services = *host.link_services;
    if (host.rules().turret_overheats) {
        if (r.heat >= 1.0f) {
            r.overheating = true;
            r.overheat_latch = true;
            r.heat -= r.cooldown_rate;
            host.script.pending_notifies.push_back(host::PendingNotify{"overheating", entity, {}});
            services.add_entity_event(host, entity, EVENT_OVERHEATING, 0);
        } else {
            // The mark goes on at 1 and off only at 0.5, so a gun that has cooled to 0.8 is still
            // overheating. The test uses the heat from before this call's cooling.
            if (r.heat <= 0.5f && r.overheating) r.overheating = false;
            // The last step may take the heat below zero: 0.1 less a rate of 0.3 leaves -0.2, and
            // the next call sets it to 0.
            r.heat = r.heat > 0.0f ? r.heat - r.cooldown_rate : 0.0f;
        }
    }
    if (r.in_use != game::TurretUse::Free) return;
    // While the release is pending, neither the firing sound nor the aim is touched. The call that
    // ends the wait returns too, so the rest resumes with the next one.
    if (r.release_state) {
        if (host.level_clock.time >= r.release_time) r.release_state = false;
        return;
    }
    const auto [loop, stop] = turret_sound_indexes(r, host.own.configstring_cursors, host.configstrings());
    // The cases below judge the time from before the deduction. At 100 the loop goes on and 50 is
    // left; at 50 the stop sound is due, or one more turn of the loop if the weapon names no stop
    // sound. A paused frame ends the loop at once.
    const std::int32_t t = r.fire_timer;
    if (t > 0) r.fire_timer = t - FRAME_MS;
    std::uint32_t loop_sound = 0;
    bool event = false;
    if (t <= 0) {
    } else if (services.frame_paused(host)) {
        event = r.stop_fire_sound.has_value();
    } else if (t > FRAME_MS) {
        loop_sound = loop;
    } else if (r.stop_fire_sound) {
        event = true;
    } else {
        loop_sound = loop;
    }
    r.frame_flag = false;
    if (host.rules().turret_relax_x87) {
        relax_turret_aim_x87(r);
    } else {
        relax_turret_aim(r);
    }
    // Checked only here, so the timer and the aim of a record still move on when its entity is
    // gone, but no sound or event is sent for it.
    if (!host.table().alive(entity.number, entity.generation)) return;
    services.set_loop_sound(host, entity, loop_sound);
    if (event) services.add_entity_event(host, entity, EVENT_STOP_FIRE, static_cast<std::int32_t>(stop));
}

// Gives all five offsets or none. `set_turret_model_tags` picks the aim and the flash by their
// place in this order.
std::optional<TurretTagPositions> turret_tag_positions(std::span<const world::ModelBone> parts) {
    static constexpr std::array<std::string_view, 5> NAMES{"tag_aim", "tag_player", "tag_flash", "tag_aim_animated",
                                                          "tag_weapon"};
    TurretTagPositions out{};
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        const world::ModelBone* b = first_part(parts, NAMES[i]);
        if (b == nullptr) return std::nullopt;
        out[i] = b->world_translation;
    }
    return out;
}

std::shared_ptr<const TurretSkeleton> resolve_turret_tags(std::string_view skeleton_name,
                                                          std::span<const world::ModelBone> parts) {
    const world::SkeletonPart part{skeleton_name, parts, std::nullopt};
    TurretSkeleton out{world::build_skeleton(std::span<const world::SkeletonPart>(&part, 1))};
    const auto bone = [&](std::string_view name) { return world::bone_index_by_name(out.skeleton, name); };
    const std::optional<std::size_t> aim = bone("tag_aim");
    const std::optional<std::size_t> aim_animated = bone("tag_aim_animated");
    const std::optional<std::size_t> flash = bone("tag_flash");
    const std::optional<std::size_t> player = bone("tag_player");
    // "tag_weapon" is not needed here, so a model without it can have a skeleton and still no tag
    // positions.
    if (!aim || !aim_animated || !flash || !player) return nullptr;
    out.tag_aim = *aim;
    out.tag_aim_animated = *aim_animated;
    out.tag_flash = *flash;
    out.tag_player = *player;
    return std::make_shared<const TurretSkeleton>(std::move(out));
}

void set_turret_model_tags(TurretRecord& record, const std::optional<std::vector<world::ModelBone>>& parts) {
    // Everything taken from the former model is cleared first, so a model without parts or tags
    // leaves no old points behind.
    record.tag_positions.reset();
    record.skeleton.reset();
    record.tags_found = false;
    record.tag_points = {};
    record.flash_word = 0;
    record.flash_tag = {};
    if (!parts) return;
    // This search ignores case, unlike the lookup of the five positions, and stands apart from it:
    // the flash point can be known when the other tags are not.
    const auto flash_tag = std::find_if(parts->begin(), parts->end(), [](const world::ModelBone& b) {
        return equal_folded(b.name, "tag_flash");
    });
    if (flash_tag != parts->end()) {
        // A shot starts at the first point moved along the view by its
        // distance to the second. The model gives the flash point alone, so
        // the second repeats it: the shot starts at the flash point itself,
        // which is also where the cursor hint looks from.
        record.flash_tag[0] = flash_tag->world_translation;
        record.flash_tag[1] = flash_tag->world_translation;
        record.flash_word = 1;
    }
    record.tag_positions = turret_tag_positions(*parts);
    record.skeleton = resolve_turret_tags("turret", *parts);
    if (!record.tag_positions) return;
    const math::Vec3& aim = (*record.tag_positions)[0];
    const math::Vec3& flash = (*record.tag_positions)[2];
    record.tags_found = true;
    // Both pivots and the first point are the aim tag; only the second point is the flash.
    record.tag_points = {aim, aim, flash, aim};
}

void remove_turret_record(host::GameHost& host, EntityHandle handle) {
    const auto it = host.linking.turrets.find(handle);
    if (it == host.linking.turrets.end()) return;
    // Moved out before the erase, which destroys the stored one. When the release is called below,
    // the map no longer lists the turret.
    const TurretRecord record = std::move(it->second);
    host.linking.turrets.erase(it);
    if (record.in_use == game::TurretUse::Free || !host.rules().turret_removal_raises_user || record.user >= 64) return;
    const std::uint32_t user = static_cast<std::uint32_t>(record.user);
    entity::GameEntity* player = host.table().entity_at_number(user);
    // The slot may be empty or hold something other than a client by now; then nobody is put back.
    if (player == nullptr || !player->is_client()) return;
    // The user returns to where the use began, one unit higher: a height of 24 becomes 25.
    const math::Vec3 raised{record.user_position[0], record.user_position[1], record.user_position[2] + 1.0f};
    at(player->cells, entity::CELL_ORIGIN) = gsc::Value::vector(raised);
    host.link_services->release_turret_user(host, record);
}

}  // namespace brov::game
