/*
 * Connects the CoD2 combat rules to one level's entities, script VM and per-client records, mostly
 * by converting arguments and results between the two sides. State that must last between calls
 * lives in Cod2LevelRules: body poses, stored pose inputs, view motion, missiles and weapon
 * records. Hit testing takes two steps: level_animate_hit_pose stores a client's input and may
 * advance its body pose, and pose_hit_boxes later builds boxes through a short-lived LevelHitPoser
 * that uses those same body poses. Damage is handed to scripts as events, while outcomes queued in
 * the level's combat state are collected by take_player_ops.
 */
#include "hosts/cod2/combat_level.h"

#include <algorithm>
#include <utility>

#include "fs/asset_source.h"
#include "game/builtins/cod2.h"
#include "game/cod2/anim_events.h"
#include "game/cod2/blast.h"
#include "game/cod2/bullet.h"
#include "game/cod2/hit_boxes.h"
#include "game/cod2/launch.h"
#include "game/cod2/view_motion.h"
#include "game/damage/combat_records.h"
#include "game/entity/table.h"
#include "game/fields/write.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/temp_entity/temp_entity.h"
#include "game/traces/entity_traces.h"

namespace brov::hosts::cod2 {

namespace {

// Turns a means-of-death name into its position in the table. The match is exact, and an unknown
// name gives 0, which is also the index of the first entry, so a caller cannot tell the two apart.
std::int32_t means_of_death_index(std::string_view name) {
    const auto& names = game::cod2::COD2_MEANS_OF_DEATH;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : static_cast<std::int32_t>(found - names.begin());
}

// Finds the slot by address, not by content: the record must be the very object held in
// rules.records. A copy with equal values gives nullopt.
std::optional<std::size_t> slot_of(const Cod2LevelRules& rules, const game::cod2::Cod2ClientRecord& record) {
    for (std::size_t slot = 0; slot < rules.records.size(); ++slot)
        if (rules.records[slot] && &*rules.records[slot] == &record) return slot;
    return std::nullopt;
}

// Creates the shared body poses on first use and returns the same object afterwards, so the code
// that animates a body and the code that reads it for hit boxes work on one set of poses.
game::cod2::Cod2BodyPoses& body_poses(Cod2LevelRules& rules) {
    if (!rules.combat.body_poses) rules.combat.body_poses = std::make_shared<game::cod2::Cod2BodyPoses>();
    return *rules.combat.body_poses;
}

// The rig key of a model: its name, then each attachment's model and tag
// and the no-collision bits, so that a changed attachment is a new rig.
std::string rig_key(const game::host::ClientModel& model) {
    std::string key = model.model;
    // For example, model "body" with attachment "head" on tag "neck" and bits 2 gives
    // "body+head@neck/2". The order of attachments is part of the key, and zero bits add no
    // suffix.
    for (const auto& [name, tag] : model.attachments) key += "+" + name + "@" + tag;
    if (model.attachment_no_collision != 0) key += "/" + std::to_string(model.attachment_no_collision);
    return key;
}

// Supplies models, rigs and bone boxes to the shared hit box code. The calls depend on each other:
// entity_model leaves its result in spec_, and build_hit_rig_cod2 builds from it. The poser keeps
// a reference to the rules, so it must not outlive them.
class LevelHitPoser final : public game::cod2::Cod2HitPoser {
public:
    LevelHitPoser(Cod2LevelRules& rules, std::int32_t level_time) : rules_(rules), level_time_(level_time) {}

    bool has_rig_source() const override { return rules_.host_state().files != nullptr; }

    // Returns the rig key for a client's current model and, as a side effect, records in spec_
    // what is needed to build that rig. When no model is found it returns early, and spec_ keeps
    // whatever an earlier call put there.
    std::optional<std::string> entity_model(std::uint64_t client) override {
        // The id is narrowed to 32 bits below. Without this check 4294967296 would wrap to 0 and
        // name client 0.
        if (client > 0xFFFFFFFFu) return std::nullopt;
        gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
        const std::optional<game::host::ClientModel> model =
            game::host::entity_model_name(*rules_.level.state, scratch.ctx, static_cast<std::uint32_t>(client));
        if (!model) return std::nullopt;
        std::string key = rig_key(*model);
        game::cod2::HitRigModelSpec spec;
        spec.body = model->model;
        // An empty tag is passed on as no tag at all, so the rig code can tell "no tag given" from
        // a tag name.
        for (const auto& [name, tag] : model->attachments)
            spec.attachments.push_back({name, tag.empty() ? std::nullopt : std::optional<std::string>(tag)});
        spec.ignore_collision = model->attachment_no_collision;
        spec_ = std::move(spec);
        return key;
    }

    // The key argument is ignored and the rig comes from spec_, so entity_model must have run last
    // for the same client. A load error is passed back to the caller; on success the rig is moved
    // into shared, read-only ownership.
    Result<std::shared_ptr<const game::cod2::Cod2HitRig>> build_hit_rig_cod2(std::string_view) override {
        const fs::FileSetSource source(rules_.host_state().files);
        // The models object belongs to the shared body poses, so it outlasts this poser and is the
        // same one for each rig built on this level.
        Result<game::cod2::Cod2HitRig> rig =
            game::cod2::cod2_player_hit_pose(source, body_poses(rules_).models, spec_, true);
        if (!rig) return std::move(rig).error();
        return std::shared_ptr<const game::cod2::Cod2HitRig>(
            std::make_shared<game::cod2::Cod2HitRig>(std::move(*rig)));
    }

    bool has_hit_pose_anims() const override { return rules_.host_state().hit_pose_set->hit_anims.has_value(); }

    // Poses the client's entry in the level's shared body poses and leaves the passed pose state
    // untouched. cod2_hit_bone_boxes reads that entry, so a change to where the pose is stored
    // must be made in both.
    void pose_for_anim_flags(game::cod2::Cod2HitPoseState&, const game::cod2::HitPoseInput& input,
                             std::int32_t) override {
        game::cod2::pose_body_for_input(body_poses(rules_), input.client, input);
    }

    std::optional<std::vector<brov::cod2::DObjPose>> cod2_hit_bone_boxes(game::cod2::Cod2HitPoseState&,
                                                                         const game::cod2::Cod2HitRig& rig,
                                                                         const game::cod2::HitPoseInput& input,
                                                                         bool all_bones) override {
        game::cod2::Cod2BodyPoses& bodies = body_poses(rules_);
        const auto& handle = rules_.host_state().hit_pose_set->hit_anims;
        // Without loaded animations, or for a client beyond the pose list, there is nothing to
        // compute, and nullopt is returned before the list is indexed.
        if (!handle || input.client >= bodies.poses.size()) return std::nullopt;
        game::cod2::HitPoseAnims anims;
        anims.script = handle->script;
        anims.xanims = handle->cache;
        anims.source = std::make_shared<const fs::FileSetSource>(rules_.host_state().files);
        // The flag is inverted on the way: this interface asks for all bones, while the called
        // function's last argument is true when not all bones are wanted.
        return game::cod2::cod2_hit_bone_boxes(bodies.poses[input.client], rig, anims, level_time_, !all_bones);
    }

private:
    Cod2LevelRules& rules_;
    std::int32_t level_time_;
    game::cod2::HitRigModelSpec spec_;
};

}  // namespace

// Runs the per-client animation step that later hit box posing builds on. A client outside either
// per-client list is ignored. The input is stored even when no animations are loaded; the body
// itself advances only with a loaded script and a set stored flag.
void level_animate_hit_pose(Cod2LevelRules& rules, std::size_t client, std::int32_t level_time,
                            std::int32_t frame_msec) {
    game::cod2::Cod2HostState& state = rules.host_state();
    if (client >= state.hit_poses.size() || client >= rules.combat.stored_inputs.size()) return;
    // Set before the animation checks, so the client is marked posable even if the function
    // returns early below.
    state.hit_poses[client].posable = true;
    const auto& handle = state.hit_pose_set->hit_anims;
    game::cod2::StoredHitPoseInput& stored = rules.combat.stored_inputs[client];
    // An empty or out-of-range record slot becomes a null pointer here, and the store step still
    // runs with it.
    const game::cod2::Cod2ClientRecord* record =
        client < rules.records.size() && rules.records[client] ? &*rules.records[client] : nullptr;
    game::cod2::store_hit_pose_input(stored, record, static_cast<std::uint32_t>(client),
                                     handle.has_value());
    if (!handle || !handle->script || !stored.flag) return;
    game::cod2::animate_body_pose(body_poses(rules), *handle->script, client, stored.input, level_time, frame_msec);
}

// Returns nullopt for a client without a pose slot or when posing fails. The poser is rebuilt for
// each call, while the rigs and the client's pose state are held by the rules and the host state,
// so they carry over to the next call.
std::optional<std::shared_ptr<const game::cod2::PosedHitBoxes>> Cod2LevelCombatHost::pose_hit_boxes(
    std::uint64_t client, const game::cod2::HitPoseInput& input, bool all_bones) {
    game::cod2::Cod2HostState& state = rules_.host_state();
    if (client >= state.hit_poses.size()) return std::nullopt;
    LevelHitPoser poser(rules_, level_time_);
    std::optional<game::cod2::PosedBody> body =
        game::cod2::pose_hit_boxes(rules_.combat.hit_rigs, poser, state.hit_poses[static_cast<std::size_t>(client)],
                                   client, input, all_bones, frame_counter(), frame_msec());
    if (!body) return std::nullopt;
    return body->boxes;
}

// Advances the view motion of the slot that owns this record. If the record is not one of the
// level's own, or has no view motion entry, nothing is advanced and its current weapon angles are
// returned.
std::array<float, 2> level_update_view_motion(Cod2LevelRules& rules, game::cod2::Cod2ClientRecord& record,
                                              std::int32_t level_time, std::int32_t msec) {
    const std::optional<std::size_t> slot = slot_of(rules, record);
    if (!slot || *slot >= rules.combat.view_motion.size()) return record.weapon_angles;
    return game::cod2::update_view_motion(rules.combat.view_motion[*slot], record.ps,
                                          game::cod2::view_motion_client(record), rules.weapon_records, level_time,
                                          msec);
}

// Unlike level_update_view_motion, this trusts the caller's client number, so client and record
// must belong to the same slot. It uses the host state's random generator, which it shares with
// other users of that state.
void level_add_recoil_kick(Cod2LevelRules& rules, std::size_t client, game::cod2::Cod2ClientRecord& record) {
    if (client >= rules.combat.view_motion.size()) return;
    game::cod2::add_recoil_kick(rules.combat.view_motion[client], game::cod2::view_motion_client(record), record.ps,
                                rules.weapon_records, *rules.host_state().random);
}

Cod2LevelCombatHost::Cod2LevelCombatHost(Cod2LevelRules& rules, std::int32_t level_time)
    : rules_(rules), level_time_(level_time), archive_(rules.archive, rules.level.state->clients.archive_states) {
    // Weapon records are synced before any member runs, because members such as play_death_anim
    // look weapons up in rules_.weapon_records.
    game::cod2::cod2_sync_weapon_records(*rules.level.state, rules.weapon_records);
}

// Returning an optional keeps a cvar that does not exist apart from one whose value is an empty
// string.
std::optional<std::string> Cod2LevelCombatHost::cvar(std::string_view name) const {
    const Cvar* found = cvar_find(rules_.cvars, name);
    if (found == nullptr) return std::nullopt;
    return found->value;
}

// The pointer refers to the record inside the rules, so writes through it change the level's
// state. It stays valid only while that slot keeps its record and the list is not resized.
game::cod2::Cod2ClientRecord* Cod2LevelCombatHost::client_record(std::uint64_t client) {
    if (client >= rules_.records.size() || !rules_.records[client]) return nullptr;
    return &*rules_.records[client];
}

std::optional<game::cod2::Cod2ClientGame> Cod2LevelCombatHost::client_game(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return std::nullopt;
    const game::host::ClientGameState* game = rules_.level.state->client_record(static_cast<std::uint32_t>(client));
    if (game == nullptr) return std::nullopt;
    return game::cod2::Cod2ClientGame{game->can_be_damaged, game->max_health};
}

std::optional<game::entity::EntityHandle> Cod2LevelCombatHost::live_client_handle(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return std::nullopt;
    return game::host::live_client_handle(*rules_.level.state, static_cast<std::uint32_t>(client));
}

// A client without a live entity yields the zero vector, which looks the same as an entity
// standing at the world origin. Callers that need the difference must ask live_client_handle
// first.
math::Vec3 Cod2LevelCombatHost::entity_origin_or_zero(std::uint64_t client) {
    const auto handle = live_client_handle(client);
    if (!handle) return {0, 0, 0};
    return game::script::read_entity_origin(rules_.level.vm, *rules_.level.state, *handle);
}

// Moves a client through the script origin write, stamped with this host's level time. Nothing
// happens if the client has no live entity.
void Cod2LevelCombatHost::set_entity_origin(std::uint64_t client, const math::Vec3& origin) {
    if (const auto handle = live_client_handle(client))
        game::script::write_origin_closure(rules_.level.vm, *rules_.level.state, *handle, origin, level_time_);
}

std::uint8_t Cod2LevelCombatHost::session_team(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return 0;
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    return game::host::read_client_session_team(*rules_.level.state, scratch.ctx, static_cast<std::uint32_t>(client));
}

// Traces a line against entities, optionally skipping one of them. ENTITY_NUM_NONE stands for
// "skip nobody". The hit is returned with its generation as well as its number, so a reused entity
// number is not mistaken for the entity that was hit.
std::optional<game::cod2::Cod2EntityHit> Cod2LevelCombatHost::trace_line_to_entity(
    const math::Vec3& start, const math::Vec3& end, std::optional<game::entity::EntityHandle> pass) {
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    game::PassRecord record;
    record.pass_entity = pass ? pass->number : world::ENTITY_NUM_NONE;
    const std::optional<game::EntityHit> hit =
        game::host::trace_line_to_entity(*rules_.level.state, scratch.ctx, start, end, record);
    if (!hit) return std::nullopt;
    game::cod2::Cod2EntityHit out;
    out.entity = {hit->number, hit->generation};
    out.fraction = hit->fraction;
    out.normal = hit->normal;
    return out;
}

void Cod2LevelCombatHost::set_callback_values(std::int32_t lag, std::int32_t death_duration) {
    rules_.host_state().callback_values = {lag, death_duration};
}

// Plays the chosen death animation on the client's player state. It needs both the loaded
// animation types and a client record, and otherwise does nothing.
void Cod2LevelCombatHost::play_death_anim(std::uint64_t client, std::uint32_t index) {
    const game::cod2::Cod2HitPoseSet* poses = rules_.host_state().hit_pose_set.get();
    game::cod2::Cod2ClientRecord* record = client_record(client);
    if (poses == nullptr || !poses->anim_types || record == nullptr) return;
    const game::cod2::Cod2WeaponRecord* weapon = rules_.weapon_records.record(record->weapons.weapon);
    // A client whose weapon has no record still gets an animation: type and class both fall back
    // to 0.
    const game::cod2::Cod2AnimConditions conditions{&poses->anim_types->script, poses->anim_types->anim_types,
                                                    weapon ? weapon->playerAnimType : 0,
                                                    weapon ? weapon->weaponClass : 0};
    (void)game::cod2::play_death_anim_variant_cod2(record->ps, (record->last_cmd.buttons & 0x1u) != 0, conditions,
                                                   index);
}

// Turns a damage record into a script event and runs the player damage callback. An attacker is
// passed as an entity number, whereas an inflictor must be resolved to a handle. If that lookup
// fails, the event goes out without an inflictor and is not dropped.
void Cod2LevelCombatHost::player_damage_callback(const game::cod2::Cod2DamageRecord& record) {
    game::script::PlayerDamageEvent event;
    event.target = record.target;
    if (record.attacker) event.attacker = game::script::AttackerRef::entity_number(*record.attacker);
    if (record.inflictor) {
        // A missile's blast names the missile's entity, beyond the clients.
        const std::optional<game::entity::EntityHandle> handle =
            *record.inflictor < game::entity::CLIENT_SLOT_COUNT
                ? live_client_handle(*record.inflictor)
                : rules_.level.state->table().entity_handle_at(static_cast<std::uint32_t>(*record.inflictor));
        if (handle) event.inflictor = *handle;
    }
    event.damage = record.damage;
    event.damage_flags = record.damage_flags;
    event.means_of_death = record.means_of_death;
    event.weapon = record.weapon;
    event.hit_location = record.hit_location;
    event.point = record.point;
    // The event needs a concrete direction, so a missing one is sent as the zero vector.
    event.direction = record.direction.value_or(math::Vec3{0, 0, 0});
    game::script::player_damage_callback_from_event(rules_.level, {std::move(event)});
}

void Cod2LevelCombatHost::player_damage_callback_for_entity(std::uint64_t client, std::int32_t damage) {
    if (client > 0xFFFFFFFFu) return;
    game::script::player_damage_callback_for_entity(rules_.level, static_cast<std::uint32_t>(client), damage);
}

// Drains the queued player damage and returns it in queue order. Since the queue is emptied, each
// record is delivered once, and a second call with nothing new queued returns an empty list.
std::vector<game::cod2::Cod2DamageOutcome> Cod2LevelCombatHost::take_player_ops() {
    std::vector<game::damage::DamageRecord>& queued = game::damage::combat_state(*rules_.level.state).damage_records;
    std::vector<game::cod2::Cod2DamageOutcome> out;
    out.reserve(queued.size());
    for (const game::damage::DamageRecord& r : queued) {
        game::cod2::Cod2DamageOutcome op;
        op.target = r.victim;
        // A hit by player 3 becomes kind 1 with attacker 3. Any other source becomes kind 0 with
        // ENTITY_NUM_NONE, so attacker should be read as a client only when kind is 1.
        op.kind = r.attacker_is_player ? 1 : 0;
        op.attacker = r.attacker_is_player ? r.attacker_client : world::ENTITY_NUM_NONE;
        op.damage = r.damage;
        op.point = r.point;
        op.direction = r.direction;
        op.death_yaw = r.yaw;
        op.knockback = r.knockback ? 1 : 0;
        op.killed = r.killed ? 1 : 0;
        out.push_back(op);
    }
    queued.clear();
    return out;
}

bool Cod2LevelCombatHost::entity_takes_damage(const game::entity::EntityHandle& entity) {
    return game::cod2::entity_takes_damage_cod2(*rules_.level.state, entity);
}

// The counterpart of player_damage_callback for other entities. Here the inflictor and direction
// are copied as they come, with no lookup and no zero default.
void Cod2LevelCombatHost::dispatch_entity_damage(const game::cod2::Cod2EntityDamage& damage) {
    game::script::EntityDamageEvent event;
    event.target = damage.target;
    if (damage.attacker) event.attacker = game::script::AttackerRef::entity_number(*damage.attacker);
    event.details.means_of_death = damage.means_of_death;
    event.details.inflictor = damage.inflictor;
    event.details.damage = damage.damage;
    event.details.damage_flags = damage.damage_flags;
    event.details.point = damage.point;
    event.details.direction = damage.direction;
    game::script::dispatch_entity_damage(rules_.level, event);
}

void Cod2LevelCombatHost::run_damage_triggers(std::optional<std::uint64_t> attacker, std::string_view means_of_death,
                                              const math::Vec3& start, const math::Vec3& end, std::int32_t damage) {
    game::level::LevelState& state = *rules_.level.state;
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    std::optional<game::entity::EntityHandle> who;
    if (attacker) who = live_client_handle(*attacker);
    // Damage triggers always get an entity as the cause. With no attacker, or one without a live
    // entity, the handle from spawn_worldspawn takes that role.
    const game::entity::EntityHandle by = who ? *who : state.table().spawn_worldspawn(scratch.ctx);
    game::script::notify_damage_trigger(state, scratch.ctx, by, start, end, damage,
                                        means_of_death_index(means_of_death), false);
}

void Cod2LevelCombatHost::emit_temp_entity(const game::cod2::Cod2TempEntity& e) {
    game::temp_entity::TempEntityEvent event;
    event.event = e.event;
    event.eventParm = e.parameter;
    event.origin = e.origin;
    event.otherEntityNum = e.other_entity;
    event.weapon = e.weapon;
    event.surfType = e.surface_type;
    event.attackerEntityNum = e.attacker;
    // The extra byte counts as present only when it is not zero: 5 is sent as present with value
    // 5, while 0 is sent as absent.
    event.extra_present = e.second_byte != 0 ? 1 : 0;
    event.extra_a = e.second_byte;
    game::temp_entity::emit_temp_entity(rules_.level.vm.atoms(), rules_.level.vm.heap(), event, *rules_.level.state);
}

// Forwards to the free function, passing this host for its world access. The weapon index is cut
// to 8 bits, so it must lie in 0 to 255; 256 would arrive as 0. The namespace qualifier is
// required, since the bare name would find this member.
void Cod2LevelCombatHost::cod2_throw_grenade(std::uint64_t client, std::int32_t weapon, const math::Axis& axis,
                                             const math::Vec3& eye) {
    game::cod2::cod2_throw_grenade(*this, client, static_cast<std::uint8_t>(weapon), axis, eye);
}

void Cod2LevelCombatHost::cod2_fire_projectile(std::uint64_t client, std::int32_t speed, std::int32_t destabilize,
                                               std::int32_t weapon, const math::Axis& axis, const math::Vec3& eye,
                                               float spread) {
    game::cod2::cod2_fire_projectile(*this, client, speed, destabilize, static_cast<std::uint8_t>(weapon), axis, eye,
                                     spread);
}

std::optional<std::size_t> Cod2LevelCombatHost::cod2_launch_grenade(std::uint64_t client, std::int32_t weapon,
                                                                   const math::Vec3& origin,
                                                                   const math::Vec3& velocity, std::int32_t fuse) {
    return game::cod2::cod2_launch_grenade(*this, client, static_cast<std::uint8_t>(weapon), origin, velocity, fuse);
}

// The missile is named by its position in the list, so an index is good only until an earlier
// entry is removed. Positions past the end are ignored.
void Cod2LevelCombatHost::set_missile_fuse_time(std::size_t missile, std::int32_t time) {
    std::vector<game::cod2::Cod2Missile>& list = rules_.combat.missiles;
    if (missile < list.size()) list[missile].fuse_time = time;
}

// Spawns an entity and gives it the classname "grenade" through the script field writer, so that
// it is set like any other script field. Returns nullopt if the table cannot provide an entity.
std::optional<game::entity::EntityHandle> Cod2LevelCombatHost::spawn_grenade_entity() {
    game::level::LevelState& state = *rules_.level.state;
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    const Result<game::entity::EntityHandle> spawned = state.table().spawn_entity(scratch.ctx);
    if (!spawned) return std::nullopt;
    const game::entity::EntityHandle h = *spawned;
    (void)game::fields::write_script_field(state, scratch.ctx, h.number, h.generation,
                                           scratch.ctx.intern_exact("classname"),
                                           gsc::Value::string(scratch.ctx.intern_exact("grenade")));
    return h;
}

// Both number and generation are passed, which identifies this exact entity and not a later one
// using the same number. The hooks give the freeing code access to this level's state.
void Cod2LevelCombatHost::free_missile_entity(const game::entity::EntityHandle& entity) {
    game::level::LevelState& state = *rules_.level.state;
    game::host::WorldRecordHooks hooks(state);
    game::entity::free_entity(state.table(), hooks, entity.number, entity.generation);
}

bool Cod2LevelCombatHost::players_ignore_radius_damage() {
    return game::damage::combat_state(*rules_.level.state).ignore_radius_damage;
}

void Cod2LevelCombatHost::blast_entities(const game::cod2::EntityBlast& blast) {
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    // The caller's blast is const, so a copy carries the changed flag. Blasts sent through this
    // host always have notify_host set, whatever the caller put there.
    game::cod2::EntityBlast in_frame = blast;
    in_frame.notify_host = true;
    game::cod2::radius_damage_entities(*rules_.level.state, scratch.ctx, rules_.world.collision.get(), in_frame);
}

// Performs the same write as set_entity_origin but takes the handle directly, because an item is
// not a client and has no client number to look up.
void Cod2LevelCombatHost::write_item_origin(const game::entity::EntityHandle& item, const math::Vec3& origin) {
    game::script::write_origin_closure(rules_.level.vm, *rules_.level.state, item, origin, level_time_);
}

}  // namespace brov::hosts::cod2
