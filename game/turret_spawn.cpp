/*
 * Turns a placed entity into a turret in one pass that ends in the host's turret map.
 * spawn_turret_entity drives it: weapon registration and fire sounds, then the model's tags, from
 * which the rest pitch is traced, then the definition, and last the record, the entity's box and
 * its health. The tags are loaded once and serve both the pitch search and the record. Missing
 * files, models and definitions are no error and end in a fallback value or a plain entity.
 */
#include "game/turret_spawn.h"

#include <array>
#include <fmt/format.h>

#include "base/log.h"
#include "engine/configstrings.h"
#include "game/area/relink.h"
#include "game/builtins/cod2.h"
#include "game/host/game_host.h"
#include "game/host/level_source.h"
#include "game/host_hooks/cod4_link_hooks.h"
#include "game/link.h"
#include "game/level/level_records.h"
#include "game/link_tag.h"
#include "game/turret_ops.h"
#include "game/weapon/weapon_file.h"
#include "math/x87.h"
#include "world/collision/query.h"
#include "world/xmodel_load.h"

namespace brov::game {

namespace {

using entity::EntityHandle;

constexpr std::string_view TURRET_SPAWN_TARGET = "brov_server::game::spawn";
constexpr std::int32_t RELEASE_DELAY_MS = 100;
constexpr float OPEN_SPACE_PITCH = -90.0f;
// Thirty steps of 3 degrees make 90, so the last pitch tried equals OPEN_SPACE_PITCH. Change the
// three values together, or the fallback no longer matches the end of the search.
constexpr int PITCH_STEPS = 30;
constexpr float PITCH_STEP = 3.0f;
constexpr std::int32_t DEFAULT_HEALTH = 100;

constexpr std::array<std::string_view, 2> COD1_FIRE_SOUND_KEYS{"loopFireSound", "stopFireSound"};
constexpr std::array<std::string_view, 4> LATER_FIRE_SOUND_KEYS{"loopFireSound", "loopFireSoundPlayer", "stopFireSound",
                                                                "stopFireSoundPlayer"};

std::span<const std::string_view> fire_sound_keys(const host::GameHost& host) {
    if (host.rules().turret_player_fire_sounds) return LATER_FIRE_SOUND_KEYS;
    return COD1_FIRE_SOUND_KEYS;
}

void register_fire_sounds(host::GameHost& host, const weapon::KeyValueFile& pairs) {
    for (const std::string& alias : values_of_keys(fire_sound_keys(host), pairs)) {
        const gsc::VmResult<std::uint64_t> index = engine::configstring_index_for(
            host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::SoundAlias, alias);
        if (!index)
            log::warn(TURRET_SPAWN_TARGET, "gsc: sound alias {} not indexed: {}", alias,
                      index.error().text());
    }
}

// With duplicate names the first part wins. The pointer reaches into tags and is good only while
// that vector lives unchanged.
const world::ModelBone* first_tag(const TurretModelTags& tags, std::string_view name) {
    for (const world::ModelBone& b : tags) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

// `local` expressed through `axis` and added to `origin`.
math::Vec3 through_axis(const math::Vec3& origin, const math::Axis& axis, const math::Vec3& local) {
    math::Vec3 out{};
    for (std::size_t j = 0; j < 3; ++j) {
        // With an unturned axis, origin (0, 0, 200) and local (-40, 0, 0) give (-40, 0, 200).
        // Regrouping the float additions can change the last bits of the result.
        out[j] = origin[j] + ((local[0] * axis[0][j] + local[1] * axis[1][j]) + local[2] * axis[2][j]);
    }
    return out;
}

std::optional<math::Vec3> turret_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle e,
                                              std::string_view field) {
    const std::optional<gsc::Value> v = host.read_field(ctx, e.number, e.generation, ctx.intern_exact(field));
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

}  // namespace

std::optional<std::string> entity_xmodel_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    const std::optional<gsc::Value> v = host.read_field(ctx, entity.number, entity.generation, ctx.intern_exact("model"));
    if (!v || v->kind() != gsc::ValueKind::String) return std::nullopt;
    std::string text = ctx.atoms().text(v->as_atom());
    // Has to run before the prefix loop, which knows only the forward slash: xmodel\xmodel\m
    // becomes xmodel/xmodel/m and then m. Letter case is kept; callers that need a folded name
    // fold it themselves.
    std::replace(text.begin(), text.end(), '\\', '/');
    constexpr std::string_view PREFIX = "xmodel/";
    std::string_view rest = text;
    while (rest.starts_with(PREFIX)) rest.remove_prefix(PREFIX.size());
    // Can be empty, as for a field of just xmodel/, so callers test for that as well as for none.
    return std::string(rest);
}

std::optional<TurretModelTags> load_turret_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    const std::optional<std::string> name = entity_xmodel_name(host, ctx, entity);
    if (!name || name->empty()) return std::nullopt;
    // With this rule the zones are the only place searched: a model they lack is not looked for in
    // the asset source.
    if (host.rules().model_tags_from_zones) {
        std::optional<TurretModelTags> tags =
            host::cod4_link_hooks(host).cod4_zone_model_tags(host, fold_name(*name));
        if (!tags) log::warn(TURRET_SPAWN_TARGET, "turret model {}: not in the zones", *name);
        return tags;
    }
    std::optional<fs::FileSetSource> level_files;
    const fs::AssetSource* source = host::level_asset_source(host, level_files);
    if (source == nullptr) return std::nullopt;
    Result<std::vector<world::ModelBone>> bones = world::load_xmodel_bones(*source, *name);
    if (!bones) {
        log::warn(TURRET_SPAWN_TARGET, "turret model {}: {}", *name, bones.error().joined());
        return std::nullopt;
    }
    return std::move(bones).value();
}

float turret_rest_pitch(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                        const std::optional<TurretModelTags>& tags) {
    if (host.geometry.collision_world == nullptr || !tags) return OPEN_SPACE_PITCH;
    const std::optional<math::Vec3> origin = turret_vector_field(host, ctx, entity, "origin");
    const std::optional<math::Vec3> angles = turret_vector_field(host, ctx, entity, "angles");
    const world::ModelBone* aim = first_tag(*tags, "tag_aim");
    const world::ModelBone* butt = first_tag(*tags, "tag_butt");
    if (!origin || !angles || aim == nullptr || butt == nullptr) return OPEN_SPACE_PITCH;
    const math::Axis axis = math::angles_to_entity_axis((*angles)[0], (*angles)[1], (*angles)[2]);
    const math::Vec3& a = aim->world_translation;
    const math::Vec3 start = through_axis(*origin, axis, a);
    const math::Vec3 arm = math::sub(butt->world_translation, a);
    // Starts level and tips the butt 3 degrees lower each step, at most 31 traces. An arm of (-40,
    // 0, 0) begins straight behind the aim tag and at -90 hangs about 40 units below it. The first
    // hit wins, so the order of the steps decides the result: the flattest pitch at which the gun
    // touches something.
    for (int k = 0; k <= PITCH_STEPS; ++k) {
        const float pitch = -PITCH_STEP * static_cast<float>(k);
        const math::Axis down = math::angles_to_entity_axis(pitch, 0.0f, 0.0f);
        // The arm first turns about tag_aim in the model's frame, and only then do the entity's
        // angles and origin place it in the world. In the other order a turret with a yaw would
        // tip about the wrong axis.
        const math::Vec3 turned = through_axis(a, down, arm);
        const math::Vec3 end = through_axis(*origin, axis, turned);
        // A fraction below 1 means the line was stopped before its end. On the first step the
        // pitch is -0.0f, which compares equal to 0.
        if (world::trace_point_world(*host.geometry.collision_world, start, end).fraction < 1.0f) return pitch;
    }
    return OPEN_SPACE_PITCH;
}

Status spawn_turret_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                           std::string_view weapon, const TurretSpawnArgs& args) {
    LinkServices& services = *host.link_services;
    // Register can end the spawn here, before any sound, record or box is set. The result of
    // LookUp is discarded, so a failed look-up does not stop the turret.
    switch (host.rules().turret_weapon) {
        case TurretWeaponRegistration::None: break;
        case TurretWeaponRegistration::LookUp: (void)builtins::cod2_register_weapon(host, weapon); break;
        case TurretWeaponRegistration::Register: BROV_TRY(host::cod4_link_hooks(host).cod4_register_weapon(host, weapon)); break;
    }
    std::optional<fs::FileSetSource> level_files;
    const fs::AssetSource* source = host::level_asset_source(host, level_files);
    // The sounds get their indexes before the definition and the turret limit are checked, so an
    // entity that stays plain may still have taken places in the sound alias range.
    if (source != nullptr) {
        if (Result<weapon::KeyValueFile> pairs = weapon::read_weapon_file(*source, weapon))
            register_fire_sounds(host, *pairs);
    }
    const std::optional<TurretModelTags> tags = load_turret_model(host, ctx, entity);
    const float rest_pitch = turret_rest_pitch(host, ctx, entity, tags);
    const std::optional<std::vector<std::uint8_t>> file =
        source != nullptr ? source->read_file(fmt::format("weapons/mp/{}", weapon)) : std::nullopt;
    // A loose or archived file wins; a stock CoD4 install has none and keeps
    // the turret's definition with its weapon in the zones.
    const std::optional<TurretInfo> info = file ? services.parse_turret_info(std::string(file->begin(), file->end()))
                                                : services.stored_turret_info(host, weapon);
    // Also taken when a weapon file exists but yields no definition, because the stored one is
    // asked for only without a file.
    if (!info) return ok();
    // Counted before the insert: at 31 records this turret becomes the thirty-second, at 32 it is
    // refused. An entity without a definition has already left, so it never causes the message.
    if (host.linking.turrets.size() >= MAX_TURRETS) {
        log::error(TURRET_SPAWN_TARGET, "G_SpawnTurret: max number of turrets ({}) exceeded", MAX_TURRETS);
        return ok();
    }
    TurretRecord record = services.build_turret_record(weapon, *info, args, rest_pitch);
    if (host.rules().turret_limits_from_definition) {
        // The CoD2 turret step reads its own definition; the record keeps the
        // aim limits and the sounds it plays while and after the gun fires.
        const TurretRecord full = turret_record_of_definition(weapon, *info, args, rest_pitch);
        record.yaw_limits = full.yaw_limits;
        record.pitch_limits = full.pitch_limits;
        record.loop_fire_sound = full.loop_fire_sound;
        record.stop_fire_sound = full.stop_fire_sound;
    }
    record.release_state = true;
    record.release_time = host.level_clock.time + RELEASE_DELAY_MS;
    set_turret_model_tags(record, tags);
    record.model_name = fold_name(entity_xmodel_name(host, ctx, entity).value_or(std::string()));
    // Replaces the record if the entity already has one. The local record is moved from here, so
    // changes to it belong above this line.
    host.linking.turrets.insert_or_assign(entity, std::move(record));
    if (entity::GameEntity* e = host.table().entity_by_handle(entity.number, entity.generation)) {
        e->contents = TURRET_CONTENTS;
        e->mins = {-32.0f, -32.0f, 0.0f};
        e->maxs = {32.0f, 32.0f, 56.0f};
        e->shape = entity::EntityShape::TurretBox;
        // Comes after the writes above so that linking finds the new contents, box and shape.
        area::relink_entity(host, ctx, entity.number, entity.generation);
    }
    const gsc::Atom health = ctx.intern_exact("health");
    const std::optional<gsc::Value> h = host.read_field(ctx, entity.number, entity.generation, health);
    // Missing, undefined and integer 0 count as unset. Other values are kept: 50 stays 50, and
    // even a float 0 is left alone.
    const bool unset = !h || h->kind() == gsc::ValueKind::Undefined ||
                       (h->kind() == gsc::ValueKind::Int && h->as_int() == 0);
    if (unset) {
        const Outcome<void, gsc::VmError> written =
            host.set_field(ctx, entity.number, entity.generation, health, gsc::Value::integer(DEFAULT_HEALTH));
        if (!written) return Error(std::string(written.error().text()));
    }
    return ok();
}

}  // namespace brov::game
