/*
 * Closes a CoD1 or UO frame for the players: flame reports become damage events that are drained
 * one by one, and each player then gets his own pass. That pass fills the game-side record, runs
 * the look-at and cursor checks, rebuilds the pose, and lends the turret code a copy of the
 * player's fields, which it takes back before the entity state is published. A turret shot comes
 * last and goes through the shot services: bullet, missiles, event stamping, tracer, drain. Two
 * adapters, one for tracers and one for turret steps, let the general game code reach this level
 * and player. The passes share the slots and the level state, so their order decides what each
 * step sees.
 */
#include "game/cod1/end_frame_steps.h"

#include <fmt/format.h>

#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <string_view>
#include <utility>
#include <variant>

#include "base/text.h"
#include "game/builtins/client.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/combat.h"
#include "game/cod1/gunner_anims.h"
#include "game/cod1/hit_pose_states.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/pmove.h"
#include "game/cod1/pose_record.h"
#include "game/cod1/pose_record_drive.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/think.h"
#include "game/cod1/think_weapons.h"
#include "game/cod1/vehicle_steps.h"
#include "game/cod1/world.h"
#include "game/combat/lochit_table.h"
#include "game/game_draws.h"
#include "game/host/game_host.h"
#include "game/script/touch.h"
#include "game/script/use_key.h"
#include "game/temp_entity/temp_entity.h"
#include "game/turret.h"
#include "game/wire/wire_protocol.h"
#include "platform/tick_trace.h"
#include "world/turret_pose.h"

namespace brov::game::cod1 {
namespace {

// The same bit as the burn button below but in another byte: this one is tested against `buttons`,
// the burn bit against the usercmd's `wbuttons`. They are not interchangeable.
constexpr std::uint8_t ATTACK_BUTTON = 1;
constexpr std::uint8_t BURN_BUTTON = 1;
constexpr std::int32_t BURN_REPORT_MS = 3000;
// The factor on the weapon's damage when the burning slot is not the reporting slot itself.
constexpr std::int32_t BURN_TO_OTHERS = 4;

// Null covers three cases at once: an index past the list, an empty slot, and a slot that holds no
// player. A caller that gets a pointer may therefore read `player` without a further test.
const PlayerSlotCod1* player_slot_at(ConstPlayerSlotsCod1 slots, std::size_t i) {
    return i < slots.size() && slots[i] && slots[i]->player ? &*slots[i] : nullptr;
}

// The way from `from` to `to`, of unit length; zero when it has none.
math::Vec3 unit_way(const math::Vec3& from, const math::Vec3& to) {
    const math::Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The negated comparison also catches a NaN length, and the second test catches squares that
    // overflowed to infinity; both give the zero vector instead of spreading bad numbers into the
    // damage event. For a difference of (3, 4, 0) the length is 5 and the result is about (0.6,
    // 0.8, 0).
    if (!(length > 0.0f) || !std::isfinite(length)) return {};
    const float inverse = 1.0f / length;
    return {d[0] * inverse, d[1] * inverse, d[2] * inverse};
}

// A null result is normal, for instance when the level has no weapon table, and each caller
// handles it: no mount check, or a look-at byte of 0.
const game::weapon::WeaponDef* player_weapon_def(const PlayerCod1& player,
                                                 const game::weapon::WeaponTable* weapons) {
    if (weapons == nullptr) return nullptr;
    return weapon_def_at(*weapons, static_cast<std::uint32_t>(player.move.ps.weapon));
}

// A UO machine gun checks the mount spots of the frame's boxes; every other
// weapon skips the check.
game::script::MountInput mount_input(const PlayerCod1& player, const game::weapon::WeaponDef* def,
                                     std::span<const game::script::ContentBox> boxes) {
    game::script::MountInput mount;
    // The mount check is skipped for everything but a UO machine gun.
    mount.mount_state = game::script::MountState::Skipped;
    // All three must hold: the UO variant, a known definition and the class "lmg". On the early
    // return the other fields keep their defaults, so the boxes, which are gathered only when a UO
    // player is present, are not looked at for anybody else.
    if (player.move.ps.variant != VARIANT_UO_COD1 || def == nullptr || def->weaponClass != "lmg")
        return mount;
    // The boxes and the hint text are borrowed, not copied. The input must be used up while the
    // caller's box list and the weapon definition are still in place, as it is within the one
    // cursor hint call.
    mount.boxes = boxes;
    if (!def->useHintString.empty()) mount.weapon_hint = std::string_view(def->useHintString);
    mount.origin = player.move.ps.origin;
    mount.yaw = player.move.ps.viewangles[1];
    mount.mount_state =
        player.sight_aiming ? game::script::MountState::SightUp : game::script::MountState::Check;
    return mount;
}

void apply_cursor_hint(PlayerCod1& player, const game::script::CursorHint& hint) {
    // An unset hint means no change, not no hint: the player keeps the three values he had. To
    // clear a hint, the update has to come back set with the cleared values.
    if (hint.set == 0) return;
    player.cursor_hint = hint.cursor_hint;
    player.cursor_hint_value = hint.value;
    player.cursor_hint_string = hint.hint_string;
}

void rebuild_pose_record(PlayerCod1& player, const PlayerSlotCod1& slot, std::size_t k,
                         const LevelCod1& level, float swing_speed) {
    // The end frame's record reads the sight-aim state and the slot's flags.
    PoseInputCod1 input = pose_input_cod1(player, static_cast<std::int32_t>(k));
    // These three replace what the general input holds, so they have to follow `pose_input_cod1`
    // and come before the build.
    input.ads = player.sight_aiming;
    input.eflags = player_eflags_cod1(slot);
    input.swing_speed = swing_speed;
    // The record is made once and then rebuilt in place, so a player's first end frame creates it
    // and later ones write over the same object.
    if (!player.pose) player.pose.emplace();
    build_player_pose_record_in_place_cod1(*player.pose, player.think.pose_clocks, input, player.spawn_pose_pending,
                                           level.state->level_clock.time, level.player_anims.get());
}

// The level's content boxes over `out`. Both lists keep their room on the
// thread from frame to frame.
void content_boxes_into(LevelCod1& level, std::vector<game::script::ContentBox>& out) {
    thread_local std::vector<EntityBox> entity_boxes;
    collect_entity_boxes_into(level, entity_boxes);
    out.clear();
    for (const EntityBox& box : entity_boxes) out.push_back({box.absmin, box.absmax, box.contents});
}

// The tracer decision's view of a CoD1 level: the level's game random and
// forced tracer decisions, the players' weapons and entity events, the
// game's weapon names and definitions, and its temp entities.
class LevelTracerHost final : public game::TracerHost {
  public:
    LevelTracerHost(LevelCod1& level, PlayerSlotsCod1 slots)
        : level_(level), state_(*level.state), slots_(slots) {
        if (level.weapon_data) {
            // An empty definition still gets an entry, one that is not in use, so that position n
            // here stays position n of the weapon table. Skipping the gaps would shift each weapon
            // behind them.
            for (const std::optional<game::weapon::WeaponDef>& def : *level.weapon_data) {
                game::DrawWeaponEntry entry;
                if (def) {
                    entry.in_use = true;
                    entry.class_name = def->weaponClass;
                }
                weapons_.push_back(std::move(entry));
            }
        }
    }

    math::GameRandom& random() override { return *state_.randoms.game; }
    // Forced decisions are used up in the order they were queued, one for each call. No value
    // means that nothing is forced, which differs from a forced 0, a decision against the tracer.
    std::optional<std::uint8_t> take_forced_tracer() override {
        std::deque<bool>& forced = state_.randoms.forced.tracers;
        if (forced.empty()) return std::nullopt;
        const bool tracer = forced.front();
        forced.pop_front();
        return tracer ? 1 : 0;
    }
    // No value means there is no such player. A player whose weapon number has no name gives an
    // empty string instead, so the two cases stay apart.
    std::optional<std::string> client_weapon_name(std::int32_t client) const override {
        const PlayerCod1* player = player_of(client);
        if (player == nullptr) return std::nullopt;
        const std::optional<std::string_view> name = game::wire::weapon_name_by_index(
            state_.weapon_list, static_cast<std::uint32_t>(player->move.ps.weapon));
        return std::string(name.value_or(""));
    }
    std::string_view weapon_name_list() const override { return state_.weapon_list.names; }
    std::span<const game::DrawWeaponEntry> weapon_table() const override { return weapons_; }
    const CvarStore& cvars() const override {
        // The interface hands out a reference, so a server without cvars needs an object that
        // outlives the call; the static empty store is that object.
        static const CvarStore none;
        return state_.server.cvars != nullptr ? *state_.server.cvars : none;
    }
    std::optional<game::EntityEventSlots> client_entity_events(std::int32_t client) override {
        PlayerCod1* player = player_of(client);
        if (player == nullptr) return std::nullopt;
        // The first member points into the player's own events, so a mark made through it changes
        // the player himself and no copy back is needed. The pointer is good only as long as the
        // player stays in his slot.
        return game::EntityEventSlots{&player->entity_events.events, player->entity_events.sequence};
    }
    void emit_temp_entity(std::int32_t event, std::int32_t parameter, const math::Vec3& end,
                          const math::Vec3& start) override {
        game::temp_entity::TempEntityEvent tracer;
        tracer.event = event;
        tracer.eventParm = parameter;
        tracer.weapon = parameter;
        // The tracer sits at its far end: the origin is where the shot ended and the vector is
        // where it started. Swapping the two would turn the tracer round. The parameter goes into
        // both the event parameter and the weapon field.
        tracer.origin = end;
        tracer.vector_present = true;
        tracer.vector = start;
        game::temp_entity::emit_temp_entity(level_.vm.atoms(), level_.vm.heap(), tracer, state_);
    }

  private:
    PlayerCod1* player_of(std::int32_t client) const {
        // The sign is tested before the cast, since a negative client number would turn into a
        // huge index.
        if (client < 0 || static_cast<std::size_t>(client) >= slots_.size()) return nullptr;
        PlayerSlotCod1* slot = slots_[static_cast<std::size_t>(client)];
        return slot && slot->player ? &*slot->player : nullptr;
    }

    // The level, its state and the slots are borrowed, so a host is built for one tracer decision
    // and dropped after it.
    LevelCod1& level_;
    game::level::LevelState& state_;
    PlayerSlotsCod1 slots_;
    std::vector<game::DrawWeaponEntry> weapons_;
};

}  // namespace

void refresh_hit_poses_cod1(LevelCod1& level, const PlayerCod1* player, std::size_t k) {
    // This bound has to come before `published_player`, which is asked only for slots that have a
    // game record. A null player is passed on, since publishing without a player is how the poses
    // are taken away.
    if (k >= level.state->clients.records.size()) return;
    publish_hit_poses_cod1(published_player(level, k), player, static_cast<std::uint32_t>(k));
}

bool plays_by_script_session(const PlayerCod1& player, entity::SessionState script_session) {
    if (player.session() != LifeState::Playing) return false;
    // The dead flag counts only when there is no script session. A dead player whose script
    // session says playing still plays, and one whose script session is any other state does not,
    // alive or dead.
    return script_session == entity::SessionState::Playing ||
           (script_session == entity::SessionState::None && !player.move.dead);
}

namespace {

// The record of `store_end_frame_record_cod1` from the player's view point
// and weapon definition, which the end frame also reads for the cursor hint.
void store_end_frame_record_with(game::host::ClientGameState& record, const PlayerCod1& player,
                                 const ClientViewPoint& view, const game::weapon::WeaponDef* def) {
    const PlayerMoveState& ps = player.move.ps;
    record.pm_type = static_cast<std::uint8_t>(player_pm_type_cod1(player));
    record.on_ground = ps.on_ground;
    record.stance = ps.stance;
    // A gunner or a passenger may still carry the prone stance, but the turret or the vehicle then
    // rules his body, so his prone values are stored as neutral ones. All three prone fields are
    // written on each call, so nothing is left over from an earlier prone frame.
    const bool prone =
        ps.stance == Stance::Prone && player.turret_index == NO_TURRET_INDEX && !player.vehicle_link;
    record.prone_direction = prone ? ps.prone_direction : 0.0f;
    record.prone_torso_pitch = prone ? ps.prone_torso_pitch : 0.0f;
    record.prone_variant = prone ? ps.variant : 255;
    record.lookat_weapon_byte = def != nullptr && def->sounds.rifleBullet ? 1 : 0;
    record.lookat_eye = view.eye;
    record.lookat_view_angles = view.angles;
}

}  // namespace

void store_end_frame_record_cod1(game::host::ClientGameState& record, const PlayerSlotCod1& slot,
                                 const game::weapon::WeaponTable* weapons) {
    // The slot must hold a player; this is not tested here. The per-player loop calls the inner
    // function directly because it has already worked out the view point and the definition.
    const PlayerCod1& player = *slot.player;
    store_end_frame_record_with(record, player, client_view_point(slot), player_weapon_def(player, weapons));
}

// The index comes from the wire list of protocol 22, not from the level's own weapon list, so it
// needs no level.
std::uint32_t flamethrower_index_uo() {
    return game::wire::weapon_index_by_name(game::wire::weapon_list_for(game::wire::cod1_wire_protocol(22)),
                                            "flamethrower_mp");
}

std::vector<game::script::PlayerDamageEvent> collect_flame_burns_cod1(ConstPlayerSlotsCod1 slots,
                                                                      std::int32_t level_time,
                                                                      std::int32_t damage) {
    std::vector<game::script::PlayerDamageEvent> out;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        // An occupied slot is enough here; a slot without a player still yields an event, with the
        // zero vector as its position. Whether the target is playing is decided later, when the
        // burns run.
        if (!slots[k]) continue;
        const PlayerSlotCod1& slot = *slots[k];
        const FollowRequestCod1& report = slot.follow_request;
        if (!report.set || (slot.last_usercmd.wbuttons & BURN_BUTTON) == 0) continue;
        // The report counts while it is younger than its 3000 ms, compared
        // as the game's wrapping clock compares.
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(report.time) -
                                      static_cast<std::uint32_t>(level_time - BURN_REPORT_MS)) <= 0) {
            // At a level time of 10000 the limit is 7000: a report from 7001 leaves 1 and burns,
            // one from 7000 leaves 0 and has run out. Taking the difference as unsigned and
            // reading its sign keeps the test right when the two times lie on either side of the
            // clock's wrap.
            continue;
        }
        // The sign test comes first for the sake of the cast. The reporting slot must be occupied,
        // but it needs no player.
        if (report.slot < 0 || static_cast<std::size_t>(report.slot) >= slots.size() || !slots[report.slot])
            continue;
        const auto attacker = static_cast<std::size_t>(report.slot);
        game::script::PlayerDamageEvent event;
        event.target = k;
        event.attacker = game::script::AttackerRef::entity_number(attacker);
        // With a weapon damage of 5, a player who burns himself takes 5 and a player burned by
        // another takes 20.
        event.damage = attacker == k ? damage : BURN_TO_OTHERS * damage;
        event.means_of_death = "MOD_FLAME";
        event.weapon = "flamethrower_mp";
        event.hit_location = "none";
        const PlayerSlotCod1* from = player_slot_at(slots, attacker);
        event.point = from != nullptr ? from->player->move.ps.origin : math::Vec3{};
        const math::Vec3 target = slot.player ? slot.player->move.ps.origin : math::Vec3{};
        // When somebody burns himself both points are the same, so the direction is zero and the
        // event names no side the damage came from.
        event.direction = unit_way(event.point, target);
        out.push_back(std::move(event));
    }
    return out;
}

void run_flame_burns_cod1(LevelCod1& level, FrameInputsCod1& inputs) {
    if (inputs.protocol != 22 || inputs.client_slots.empty() || !level.state) return;
    PlayerSlotsCod1 slots = inputs.client_slots;
    // Without weapon data or a definition the damage is 0. The burns are still collected and
    // drained, only with that amount.
    const game::weapon::WeaponDef* def =
        level.weapon_data ? weapon_def_at(*level.weapon_data, flamethrower_index_uo()) : nullptr;
    const std::int32_t damage = def != nullptr ? def->damage : 0;
    // The whole list is built before the first burn runs, so positions, buttons and reports are
    // those from before any burn of this frame took effect.
    for (game::script::PlayerDamageEvent& event :
         collect_flame_burns_cod1(slots, inputs.level_time, damage)) {
        // The target is copied out because the event is moved into the batch below, while its
        // number is needed again for the drain and the feedback.
        const std::uint64_t target = event.target;
        const game::host::ClientGameState* record =
            level.state->client_record(static_cast<std::uint32_t>(target));
        // Looked up anew for each event, because the drain of an earlier burn may have changed who
        // is playing.
        if (record == nullptr || !record->playing) continue;
        std::vector<SimEventCod1> batch;
        batch.emplace_back(std::move(event));
        drain_sim_ops(slots, slots.size(), level, std::move(batch), static_cast<std::int64_t>(target),
                      default_think_steps(), inputs.level_time);
        // The slot is tested again after the drain, and no player reference is held across it,
        // since applying the damage may change what the slot holds.
        if (target < slots.size() && slots[target] && slots[target]->player) {
            damage_feedback(*slots[target]->player, inputs.level_time);
        }
    }
}

namespace {

// The turret steps of one player's CoD1-family end frame: letting go puts
// him back where he mounted, the gunner stands and faces where the turret
// anims his anim names put him, and the gun points of 1.5 and UO come from
// the turret model's posed skeleton.
class TurretStepsCod1 final : public TurretSteps {
  public:
    TurretStepsCod1(LevelCod1& level, PlayerCod1& player) : level_(level), player_(player) {}

    // The pose is kept whole for the anim step that follows it in the same
    // frame.
    std::optional<GunnerPose> gunner_pose(game::level::LevelState& state, std::uint64_t,
                                          const game::TurretRecord& record, const math::Vec3& turret_origin,
                                          const math::Vec3& turret_angles, const TurretUser& user) override {
        // Cleared first, so that each early return below leaves no pose behind. Otherwise the anim
        // step could apply a pose from an earlier call.
        pose_.reset();
        if (!level_.player_anims) return std::nullopt;
        const HitPoseAnimsCod1 anims = hit_pose_anims_cod1(level_);
        const std::uint32_t anim = posed_anim();
        const PoseRecordCod1* pose_record = player_.pose ? &*player_.pose : nullptr;
        // The weight is read from the legs clock at the level's present time, so the gunner's
        // position follows the blend into the turret anim.
        const float weight =
            anim_weight_at(pose_legs_clock(player_.think.pose_clocks, pose_record), anim, state.level_clock.time);
        pose_ = turret_gunner_pose_cod1(*level_.player_anims, anims.xanims, record, turret_origin,
                                        turret_angles, anim, weight, user.origin);
        if (!pose_) return std::nullopt;
        // Only the position and the orientation go back to the turret code. The rate and the loop
        // sync stay in `pose_`, where the anim step reads them.
        return GunnerPose{pose_->position, pose_->orientation};
    }

    // Without a pose the gunner records and their pose copies go.
    void apply_gunner_anims(game::level::LevelState& state, std::uint64_t,
                            const std::optional<GunnerPose>& pose) override {
        // Both are needed: `pose` says that the turret code accepted the pose, and `pose_` holds
        // the full one that the records are made from.
        if (!pose || !pose_) {
            player_.gunner_record.reset();
            player_.previous_gunner_record.reset();
            player_.pose_anim_slots = {};
            return;
        }
        take_gunner_pose(player_.gunner_anims, player_.gunner_record, player_.previous_gunner_record, *pose_);
        // The gunner's torso target is the clocks' own, not the record's.
        own_pose_clocks(player_.think.pose_clocks, player_.pose ? &*player_.pose : nullptr);
        // Comes after the clocks have been made the player's own, so that the target is set on the
        // clocks that stay with him. Number and toggle are the ones the weight was asked for.
        set_anim_clock_target(player_.think.pose_clocks.torso, posed_anim(), pose_->rate, pose_->loopsync,
                              state.level_clock.time);
    }

    // The player's own record takes the leave; the lent fields then follow
    // it, so that the relink and the copy back see him at his spot.
    std::optional<std::vector<game::temp_entity::TempEntityEvent>> turret_release(game::level::LevelState&,
                                                                                  std::uint64_t client,
                                                                                  TurretUser& user) override {
        std::optional<std::vector<game::temp_entity::TempEntityEvent>> events =
            detach_turret_user(level_, player_, client);
        // Lent again only when the player really left. The lent copy is written back after the
        // turret use, and an old copy would put him back at the gun.
        if (events) user = turret_user_of(player_);
        return events;
    }

    void emit_temp_entity(script::Level& level, const game::temp_entity::TempEntityEvent& event) override {
        game::temp_entity::emit_temp_entity(level.vm.atoms(), level.vm.heap(), event, *level.state);
    }

    // The player's own view limit: the prone limits of a prone player on
    // foot, which a player whose turret mode is set passes.
    math::Vec3 limit_view_angles(const ClientMoveCod1&, const math::Vec3& angles) override {
        return prone_view_angles(player_, angles);
    }

    // Both the muzzle tag, turned by the gun's aim and the turret's angles:
    // the shot leaves where the client draws the muzzle.
    std::optional<std::pair<math::Vec3, math::Vec3>> gun_points(const game::TurretRecord& record,
                                                                const math::Vec3& origin,
                                                                const math::Vec3& angles) override {
        if (!record.skeleton) return std::nullopt;
        // The gun's own turn is given as pitch, then yaw, with a third angle of zero, on top of
        // the turret's angles.
        const std::array<world::TagTransform, 2> tags = world::pose_turret_gun(
            *record.skeleton, origin, angles, {record.aim_pitch, record.aim_yaw, 0.0f});
        return std::pair{tags[0].origin, tags[0].origin};
    }

  private:
    // A turret anim plays on both parts, and the combat state puts it on
    // the legs alone: the legs anim names the gunner's turret anim.
    std::uint32_t posed_anim() const {
        // Number and toggle bit are joined into one value, the form the clocks compare. The weight
        // lookup and the torso target both go through here and so agree on the anim.
        return static_cast<std::uint32_t>(player_.legs_anim.number) |
               (player_.legs_anim.toggle != 0 ? game::anim::ANIM_TOGGLE_BIT : 0u);
    }

    LevelCod1& level_;
    PlayerCod1& player_;
    std::optional<game::anim::TurretGunnerPose> pose_;
};

}  // namespace

// The steps keep references to the level and the player, so the returned object must not outlive
// either.
std::unique_ptr<TurretSteps> turret_steps_cod1(LevelCod1& level, PlayerCod1& player) {
    return std::make_unique<TurretStepsCod1>(level, player);
}

TurretUser turret_user_of(PlayerCod1& player) {
    TurretUser user;
    user.turret_slot = player.turret_index;
    user.view_angles = player.move.ps.viewangles;
    user.origin = player.move.ps.origin;
    user.viewlocked = player.view_locked ? 1 : 0;
    user.gunfx = player.gun_effect;
    user.viewlocked_ent = player.view_lock_entity;
    user.spectator_state = player.session();
    user.no_body = player.move.contents == 0;
    user.small_box = player.move.ps.small_box;
    // The one field that is not a copy: changes made through `move` reach the player at once,
    // while changes to the copied fields are lost unless they are taken back.
    user.move = &player.move;
    return user;
}

// Writes back just the origin, the view angles, the two view lock fields and the gun effect. The
// turret index, the session, the body flag and the box flag are lent for reading, so a change to
// them in `user` has no effect on the player.
void take_back_turret_user(PlayerCod1& player, const TurretUser& user) {
    player.move.ps.origin = user.origin;
    player.move.ps.viewangles = user.view_angles;
    player.view_locked = user.viewlocked != 0;
    player.gun_effect = user.gunfx;
    player.view_lock_entity = user.viewlocked_ent;
}

TurretBulletResultCod1 FrameTurretShotsCod1::fire_bullet(LevelCod1& level, FrameInputsCod1& inputs,
                                                           const TurretBulletCod1& bullet) {
    TurretBulletResultCod1 out;
    if (!level.state || inputs.client_slots.empty()) return out;
    game::level::LevelState& state = *level.state;
    BulletTargetsCod1 targets(state, inputs.client_slots, inputs.level_time, inputs.protocol);
    game::cod1::ShotParams shot;
    shot.rifle = bullet.rifle;
    shot.damage = bullet.damage;
    // A weapon name the level does not know gives number 0; the name itself still travels with the
    // shot.
    shot.weapon_number =
        static_cast<std::int32_t>(game::builtins::weapon_index_by_name(state, bullet.weapon).value_or(0));
    shot.weapon_name = bullet.weapon;
    game::cod1::BodyTraceOptions options;
    options.trace_world = inputs.collision_world;
    options.collision_world = inputs.collision_world;
    options.single_precision = inputs.protocol == 22;
    const auto shooter = static_cast<std::int32_t>(bullet.client);
    // The shooter is passed over by the trace, since the bullet starts at the gun he stands behind
    // and could otherwise strike him.
    game::cod1::TraceIgnore ignore;
    ignore.client = shooter;
    LevelShotCod1 fired =
        fire_level_bullet_cod1(level, targets, shooter, ignore, bullet.start, bullet.end, shot, options);
    out.events = std::move(fired.events);
    out.entities_hit = std::move(fired.entities_hit);
    return out;
}

void FrameTurretShotsCod1::tracer_chance(LevelCod1& level, FrameInputsCod1& inputs, std::uint64_t client,
                                           const math::Vec3& start, std::span<const math::Vec3> hits) {
    // The client number is narrowed to 32 signed bits below, so larger numbers are turned away
    // first.
    if (!level.state || inputs.client_slots.empty() || client > static_cast<std::uint64_t>(INT32_MAX)) return;
    LevelTracerHost host(level, inputs.client_slots);
    // The `game::` is needed: inside this class the bare name finds this method, not the free
    // function.
    game::tracer_chance(host, static_cast<std::int32_t>(client), start, hits);
}

void FrameTurretShotsCod1::drain(LevelCod1& level, FrameInputsCod1& inputs,
                                   std::vector<SimEventCod1> events, std::size_t lower_bound) {
    if (inputs.client_slots.empty()) return;
    drain_sim_ops(inputs.client_slots, inputs.client_slots.size(), level, std::move(events),
                  static_cast<std::int64_t>(lower_bound), default_think_steps(), inputs.level_time);
}

TurretShotServicesCod1& default_turret_shot_services() {
    // One instance serves all callers. The class has no data of its own, so nothing carries over
    // from shot to shot.
    static FrameTurretShotsCod1 services;
    return services;
}

float bullet_range_cod1(std::int32_t protocol) { return protocol == 22 ? 10000.0f : 8192.0f; }

std::vector<math::Vec3> turret_shot_events_cod1(std::vector<SimEventCod1>& events, std::int32_t turret,
                                                const std::optional<game::entity::EntityHandle>& handle,
                                                bool uo) {
    for (SimEventCod1& e : events) {
        if (auto* temp = std::get_if<game::temp_entity::TempEntityEvent>(&e)) {
            temp->attackerEntityNum = turret;
        } else if (auto* player = std::get_if<game::script::PlayerDamageEvent>(&e)) {
            // Without a handle the inflictor stays as the bullet code set it. The turret number
            // still goes on the temp entities above.
            if (handle) player->inflictor = *handle;
        } else if (auto* entity = std::get_if<game::script::EntityDamageEvent>(&e)) {
            if (handle) entity->details.inflictor = *handle;
        }
    }
    std::vector<math::Vec3> hits;
    // The other protocols keep their temp entities in the list and give no hit points.
    if (!uo) return hits;
    std::erase_if(events, [](const SimEventCod1& e) {
        return std::holds_alternative<game::temp_entity::TempEntityEvent>(e);
    });
    // Damage to entities adds no point, so a UO shot that strikes only entities counts as one
    // without hits in the tracer decision.
    for (const SimEventCod1& e : events) {
        if (const auto* player = std::get_if<game::script::PlayerDamageEvent>(&e))
            hits.push_back(player->point);
    }
    return hits;
}

void run_turret_shot_cod1(LevelCod1& level, FrameInputsCod1& inputs, std::size_t k, const TurretFire& shot,
                          TurretShotServicesCod1& services) {
    if (!level.state) return;
    game::level::LevelState& state = *level.state;
    const bool uo = inputs.protocol == 22;
    // Queued before the bullet flies, so it stands whatever the bullet strikes.
    level.radius_events.push_back(
        RadiusEventCod1{static_cast<std::uint32_t>(shot.client), shot.muzzle, 2000.0f});
    TurretBulletCod1 bullet;
    bullet.client = shot.client;
    bullet.turret = shot.turret;
    const game::TurretRecord* record = nullptr;
    if (shot.turret >= 0) {
        if (const std::optional<game::entity::EntityHandle> handle =
                state.table().entity_handle_at(static_cast<std::uint32_t>(shot.turret))) {
            const auto it = state.linking.turrets.find(*handle);
            if (it != state.linking.turrets.end()) {
                record = &it->second;
                // Only UO passes the handle on. Under the other protocols it stays empty, and the
                // stamping below then leaves the inflictors alone.
                if (uo) bullet.turret_handle = *handle;
            }
        }
    }
    // The bullet is the turret's, so it carries the turret's weapon; the
    // gunner's own weapon names it only when the turret keeps no record.
    if (record != nullptr) {
        bullet.weapon = record->weapon_name;
    } else if (!inputs.client_slots.empty()) {
        if (const PlayerSlotCod1* source =
                player_slot_at(inputs.client_slots, static_cast<std::size_t>(shot.client))) {
            bullet.weapon =
                game::builtins::item_name_by_index(state, source->player->move.ps.weapon).value_or("");
        }
    }
    bullet.start = shot.muzzle;
    bullet.damage = shot.damage;
    bullet.rifle = shot.bullet_kind == TurretBulletKindCod1::Rifle;
    const double range = bullet_range_cod1(inputs.protocol);
    for (std::size_t c = 0; c < 3; ++c) {
        // Worked out in double and rounded to float once at the end. A muzzle at 100 with a
        // direction of 0.5 ends at 100 + 0.5 * 8192 = 4196, or at 5100 in UO.
        bullet.end[c] = static_cast<float>(static_cast<double>(shot.muzzle[c]) +
                                           static_cast<double>(shot.direction[c]) * range);
    }
    TurretBulletResultCod1 result = services.fire_bullet(level, inputs, bullet);
    light_missiles_hit(state.combat.missiles, result.entities_hit, inputs.level_time);
    // The events have to be stamped, and the hit points copied out, before the drain below takes
    // the events by move. The tracer decision uses those points and so sits between the two.
    const std::vector<math::Vec3> hits =
        turret_shot_events_cod1(result.events, shot.turret, bullet.turret_handle, uo);
    if (uo) services.tracer_chance(level, inputs, shot.client, shot.muzzle, hits);
    services.drain(level, inputs, std::move(result.events), k);
}

void run_player_end_frames_cod1(LevelCod1& level, FrameInputsCod1& inputs,
                                std::span<const entity::SessionState> script_sessions,
                                TurretShotServicesCod1& shots) {
    if (inputs.client_slots.empty() || !level.state) return;
    PlayerSlotsCod1 slots = inputs.client_slots;
    game::level::LevelState& state = *level.state;
    const game::wire::WireProtocol& protocol =
        game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(inputs.protocol));
    // Kept on the thread; the end frames of one frame never nest. Only a UO
    // player's mount check reads them, and no step of the loop changes a
    // player's protocol variant, so without a UO player they are not made.
    thread_local std::vector<game::script::ContentBox> boxes;
    // The list survives on the thread from the last frame, so it is emptied even when no UO player
    // fills it again. It is filled once before the loop, and what the loop changes later does not
    // show in it.
    boxes.clear();
    for (const PlayerSlotCod1* slot : slots) {
        if (slot != nullptr && slot->player && slot->player->move.ps.variant == VARIANT_UO_COD1) {
            content_boxes_into(level, boxes);
            break;
        }
    }
    const Cvar* swing =
        state.server.cvars != nullptr ? cvar_find(*state.server.cvars, "bg_swingSpeed") : nullptr;
    // Read once, so that all players of the frame swing at the same speed. Without the cvar the
    // speed is 0.
    const float swing_speed = swing != nullptr ? static_cast<float>(parse_float_lenient(swing->value)) : 0.0f;
    const std::size_t count = slots.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Tested on each pass and not once up front, because an earlier player's shot is drained
        // inside this loop and may change the later slots.
        if (!slots[k] || !slots[k]->player) continue;
        PlayerSlotCod1& slot = *slots[k];
        PlayerCod1& player = *slot.player;
        const auto client = static_cast<std::uint32_t>(k);
        game::host::ClientGameState* record = state.client_record(client);
        // The game-side record's buttons come first; the last usercmd serves only a slot without a
        // record.
        const std::uint8_t buttons = record != nullptr ? record->buttons : slot.last_usercmd.buttons;
        if (platform::tick_trace_on())
            platform::tick_trace_write(fmt::format("ClientEndFrame aim slot {}", k));
        const game::weapon::WeaponDef* def = player_weapon_def(player, level.weapon_data.get());
        // The look-at check reads the record and queues its notifies, so
        // the player's view stands as it was for the cursor hint.
        const ClientViewPoint view = client_view_point(slot);
        if (record != nullptr) store_end_frame_record_with(*record, player, view, def);
        game::script::lookat_trigger_check(level, k, inputs.level_time);
        apply_cursor_hint(player, game::script::update_cursor_hint_cod1(level, k, view.eye, view.angles,
                                                                        mount_input(player, def, boxes)));
        rebuild_pose_record(player, slot, k, level, swing_speed);
        // Follows the rebuild, so that the hit poses are made from this frame's pose record and
        // not the last one's.
        refresh_hit_poses_cod1(level, &player, k);
        apply_turret_leaves(level, player, k);
        // Lent after the pending leaves are applied, so the copy shows the player as they left
        // him. No step between here and the take-back should set a lent field on the player alone,
        // since the copy would write over it.
        TurretUser user = turret_user_of(player);
        TurretStepsCod1 turret_steps(level, player);
        const TurretFire shot =
            turret_use_update(level, k, user, (buttons & ATTACK_BUTTON) != 0, turret_steps);
        take_back_turret_user(player, user);
        // The turret use may have moved and turned the gunner, so his hit poses are made a second
        // time. This has to follow the take-back, which brings the new origin and angles to the
        // player.
        if (player.turret_index != NO_TURRET_INDEX) refresh_hit_poses_cod1(level, &player, k);
        const entity::SessionState code =
            k < script_sessions.size() ? script_sessions[k] : entity::SessionState::None;
        if (k < state.clients.records.size()) {
            PublishedPlayerCod1& published = published_player(level, k);
            if (plays_by_script_session(player, code)) {
                publish_entity_state_cod1(slot, protocol, client, slot.command_time[0], published);
            } else {
                // A player who does not play must not keep last frame's state, so the old one is
                // removed, not left standing.
                published.entity_state.reset();
            }
        }
        // Last, because its drain can change players, this one included. His published state is
        // from before his own shot, while the slots after him run their end frames with its
        // effects in place. `player` and `slot` are not used again after it.
        if (shot.bullet_kind != NO_SHOT) run_turret_shot_cod1(level, inputs, k, shot, shots);
    }
}

}  // namespace brov::game::cod1
