/*
 * Runs mounted turrets: it tells whether a player can take one, seats him, works the gun each
 * frame and lets him go. cod2_turret_usable is the check before cod2_mount_turret, which does not
 * itself ask whether the gun is free. From then on cod2_turret_frame aims, places the gunner,
 * fires and plays the sounds, or releases the turret once its user no longer qualifies. The link
 * is held twice, in the TurretRecord (in_use, user) and in the player's record (turret_state, view
 * lock, turret flags), so a change to one side needs its match on the other.
 */
#include "game/cod2/turret.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/log.h"
#include "game/builtins/cod2.h"
#include "game/cod2/commands.h"
#include "game/cod2/frame.h"
#include "game/cod2/seams.h"
#include "game/cod2/use_key.h"
#include "game/cod2/view_axis.h"
#include "game/cod2/weapon_files.h"
#include "game/host/client_fields.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/teams.h"
#include "game/turret_ops.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/collision/query.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view TURRET_TARGET = "brov_server::game::cod2_turret";
// The step by which the turret timers count down. They keep real time as long as cod2_turret_frame
// runs once per 50 ms.
constexpr std::int32_t FRAME_MS = 50;

// The origin and angles of a live entity whose fields hold vectors.
std::optional<std::pair<math::Vec3, math::Vec3>> origin_angles(const Cod2GameView& game, entity::EntityHandle h) {
    level::LevelState& state = game.state();
    // The generation has to match too, so a handle to a removed entity does not read the fields of
    // a newer one with the same number.
    if (state.table().get(h.number, h.generation) == nullptr) return std::nullopt;
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    // Asked for every turret near every player each frame: the names' atoms
    // are kept rather than looked up by their text each time.
    thread_local host::FieldNameAtom origin_name("origin");
    thread_local host::FieldNameAtom angles_name("angles");
    const std::optional<gsc::Value> origin =
        state.read_field(scratch.ctx, h.number, h.generation, origin_name.get(scratch.ctx));
    const std::optional<gsc::Value> angles =
        state.read_field(scratch.ctx, h.number, h.generation, angles_name.get(scratch.ctx));
    if (!origin || !angles || origin->kind() != gsc::ValueKind::Vector || angles->kind() != gsc::ValueKind::Vector)
        return std::nullopt;
    return std::pair{origin->as_vector(), angles->as_vector()};
}

// Both angles are taken relative to the turret and brought into −180 to 180 before clamping. With
// a view yaw of −170 and a turret yaw of 170 the difference of −340 becomes 20; without that step
// it would be clamped to the wrong end of the arc.
void aim(TurretRecord& record, const math::Vec3& view, const math::Vec3& turret_angles) {
    record.aim_pitch = clamp_limit(norm180(view[0] - turret_angles[0]), record.pitch_limits);
    record.aim_yaw = clamp_limit(norm180(view[1] - turret_angles[1]), record.yaw_limits);
}

// Undoes a mount on both sides: first the turret's record and sound, then the player if he still
// exists. On a turret that is already free it stops early, so a player is not moved twice.
void release(const Cod2GameView& game, entity::EntityHandle turret, TurretRecord& record) {
    const bool was_in_use = record.in_use != game::TurretUse::Free;
    // Read before the fields are reset, since the rest still needs to know whose turret it was.
    const std::uint64_t user = record.user;
    record.in_use = game::TurretUse::Free;
    // 0 is also client 0's number, so user means something only while in_use is not Free.
    record.user = 0;
    if (!was_in_use) return;
    record.fire_timer = 0;
    record.toggle[0] = 0;
    const math::Vec3 exit = record.user_position;
    // Taken and cleared in one step, so a later user can't inherit the stance.
    const world::Stance stance = std::exchange(record.user_stance, world::Stance::None);
    if (entity::GameEntity* e = game.state().table().get(turret.number, turret.generation)) e->loop_sound = 0;
    Cod2ClientRecord* rec = game.record(user);
    // For an orphaned turret the player is gone; its own side has been cleaned up by now and there
    // is nobody to move.
    if (rec == nullptr) return;
    const std::array<float, 3> origin = release_turret_user(*rec, exit, stance);
    // release_turret_user changes the player's record; the entity that scripts read has to be
    // given the same origin.
    if (const auto h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(user))) {
        script::write_origin_closure(game.level.vm, game.state(), *h, origin, game.level_time);
    }
    log::debug(TURRET_TARGET, "client {} leaves turret {}", user, turret.number);
}

std::optional<entity::EntityHandle> turret_of_user(const TurretMap& turrets, std::uint64_t client) {
    std::optional<entity::EntityHandle> best;
    // The map has no order of its own: the lowest entity number is taken.
    for (const auto& [handle, record] : turrets) {
        // The in_use test is needed beside the user test: a free turret holds user 0 and would
        // otherwise be found for client 0.
        if (record.in_use == game::TurretUse::Free || record.user != client) continue;
        if (!best || handle.number < best->number) best = handle;
    }
    return best;
}

// Puts the gunner at the point worked out from the turret and sets his feet on the ground there.
// If no point can be found he stays where he is.
void place_gunner(const Cod2GameView& game, std::uint64_t client, Cod2ClientRecord& rec, const TurretRecord& record,
                  const math::Vec3& origin, const math::Vec3& angles) {
    const std::optional<GunnerPlacement> placed =
        seams_of_view(game).place_gunner(game, record, origin, angles);
    if (!placed) return;
    const math::Vec3& p = placed->point;
    float z = p[2];
    if (game.collision != nullptr) {
        // Searches from eye height above the point down to 60 below it. With the point at z 100
        // and a view height of 60 the line runs from 160 to 40, and ground hit at 72 becomes the
        // new height. Without a hit, or without collision data, the point's own z is kept.
        const world::TraceResult tr = world::trace_line_world(*game.collision, {p[0], p[1], p[2] + rec.ps.viewHeightCurrent},
                                                              {p[0], p[1], p[2] - 60.0f}, world::PLAYER_SOLID_MASK, 0);
        if (tr.fraction < 1.0f) z = tr.endpos[2];
    }
    rec.ps.origin = {p[0], p[1], z};
    if (const auto h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(client))) {
        // Only the yaw goes to the entity; its pitch and roll are set to 0.
        script::write_origin_angles_closure(game.level.vm, game.state(), *h, rec.ps.origin, {0.0f, placed->yaw, 0.0f});
    }
}

// Counts down to the next shot and fires when the time is up and the attack button is down. The
// timer is a whole number of frames in effect: a fire time of 100 gives a shot every second frame,
// and 75 does as well, since it runs 75, 25, −25 and the remainder is dropped.
void fire(const Cod2GameView& game, std::uint64_t client, Cod2ClientRecord& rec, entity::EntityHandle turret,
          TurretRecord& record, const Cod2TurretWeaponInfo& info, const math::Vec3& origin, const math::Vec3& angles) {
    // Cleared on each call, so it is true just for the frame in which a shot falls.
    record.firing = false;
    // A weapon file may give a negative fire time; the timer stays defined.
    record.shot_timer = saturate_i32(std::int64_t{record.shot_timer} - FRAME_MS);
    if (record.shot_timer >= 1) return;
    // Held at 0 while the button is up. No credit builds up in a pause, and the next press fires
    // at once.
    record.shot_timer = 0;
    if ((rec.last_cmd.buttons & 0x1) == 0) return;
    record.shot_timer = info.fire_time;
    // Three fire times, so the firing sound carries on over the gaps between shots. The product is
    // formed in 64 bits and then cut to the 32-bit range.
    record.fire_timer = saturate_i32(std::int64_t{3} * info.fire_time);
    // cod2_turret_frame sets this back to 1 before the next call, so 2 marks the frame of a shot.
    rec.ps.viewlocked = 2;
    record.firing = true;
    const math::Axis axis = view_axis_cod2(rec.ps.viewangles[0], rec.ps.viewangles[1], rec.ps.viewangles[2]);
    // Without tag positions there is no muzzle to shoot from. The timers, the firing flag and the
    // view lock have been set by then, but no bullet leaves.
    if (!record.tag_positions) return;
    TurretShot shot;
    shot.attacker = client;
    shot.shooter = turret.number;
    shot.weapon = game.weapon_files ? game.weapon_files->by_index(cod2_host_state(game.state()), info.weapon_index) : nullptr;
    shot.turret_weapon = info.weapon_index;
    // The gunner's weapon in hand, which his damage calls name; the player
    // state's weapon field is only filled in the snapshot copies.
    shot.weapon_index = static_cast<std::uint32_t>(rec.weapons.weapon & 0xFF);
    shot.axis = axis;
    shot.muzzle = seams_of_view(game).muzzle_point(game, record, origin, angles, axis);
    shot.spread = info.player_spread;
    shot.time = game.level_time;
    // Without weapon data neither the shot nor its event is sent. The entity is looked up after
    // the shot and the event is dropped if it no longer exists.
    if (shot.weapon != nullptr) {
        seams_of_view(game).fire_weapon(game, shot);
        if (entity::GameEntity* e = game.state().table().get(turret.number, turret.generation))
            add_entity_event(*e, EV_FIRE_WEAPON_MG42_GAME, static_cast<std::int32_t>(client));
    }
}

// Plays the firing loop while fire_timer runs and the stop sound when it ends. After a last shot
// with a fire time of 100 the timer starts at 300: the loop sounds for five frames, and the sixth,
// which begins at 50, plays the stop sound in its place.
void sounds(const Cod2GameView& game, entity::EntityHandle turret, TurretRecord& record) {
    entity::GameEntity* e = game.state().table().get(turret.number, turret.generation);
    if (e == nullptr) return;
    const auto [loop, stop] = turret_sound_indexes(record, game.state().own.configstring_cursors, game.state().configstrings());
    if (record.fire_timer < 1) {
        e->loop_sound = 0;
        return;
    }
    // The value before the countdown decides, so the stop event comes in the one frame that uses
    // up the timer. If there is no stop sound the loop runs on through that frame and is cleared
    // in the next.
    const std::int32_t before = record.fire_timer;
    record.fire_timer -= FRAME_MS;
    e->loop_sound = loop;
    if (before <= FRAME_MS && stop != 0) {
        e->loop_sound = 0;
        add_entity_event(*e, EV_SOUND_ALIAS_GAME, static_cast<std::int32_t>(stop));
    }
}

}  // namespace

// Brings an angle into −180 to 180, so 350 becomes −10; both ends stay as they are.
float norm180(float a) {
    // Subtracting 360 from an infinity leaves it infinite, and the loops below would not end.
    if (!std::isfinite(a)) return 0.0f;
    // A large angle would take very many steps, and from some size on a float no longer changes
    // when 360 is taken away. The remainder brings it into reach of the loops first.
    if (std::fabs(a) > 131072.0f) a = std::fmod(a, 360.0f);
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

// The same for angles counted from 0 upward: 360 becomes 0 and −10 becomes 350.
float wrap360(float a) {
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 131072.0f) a = std::fmod(a, 360.0f);
    while (a >= 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    return a;
}

// The lower limit is applied last, so it wins if the two limits are the wrong way round, a case
// std::clamp does not define.
float clamp_limit(float value, const AngleLimits& limits) { return std::max(limits.min, std::min(value, limits.max)); }

// Finds the text among the hint strings or writes it into the first empty place. The result counts
// from first and is not the configstring's own index: with "A" and "B" held, "B" gives 1 and "C"
// is written at first + 2 and gives 2. It is −1 when the places or the table run out. The text
// must not be empty, as that would match an unused place.
std::int32_t hint_string_index(engine::ConfigStrings& configstrings, std::uint64_t first, std::string_view text) {
    for (std::size_t slot = 0; slot < HINT_STRING_COUNT; ++slot) {
        const std::uint64_t index = first + slot;
        if (index >= configstrings.table.size()) return -1;
        const std::string& held = configstrings.table.at(index);
        if (held == text) return static_cast<std::int32_t>(slot);
        if (held.empty()) {
            engine::set_configstring_ref(configstrings, index, text);
            return static_cast<std::int32_t>(slot);
        }
    }
    return -1;
}

// Collects what a turret needs from its weapon file and keeps it by handle. The first call for a
// turret has side effects, since it registers the weapon and may write hint strings. A failure is
// not kept, so the next call tries again.
std::optional<Cod2TurretWeaponInfo> cod2_turret_weapon_info(const Cod2GameView& game, entity::EntityHandle turret) {
    if (game.turret_info != nullptr) {
        if (auto it = game.turret_info->find(turret); it != game.turret_info->end()) return it->second;
    }
    level::LevelState& state = game.state();
    const auto record = state.linking.turrets.find(turret);
    if (record == state.linking.turrets.end() || game.weapon_files == nullptr) return std::nullopt;
    const brov::cod2::Cod2WeaponDef* def = game.weapon_files->load(cod2_host_state(state).files, record->second.weapon_name);
    if (def == nullptr) return std::nullopt;
    const std::optional<std::uint32_t> index = builtins::cod2_register_weapon(state, record->second.weapon_name);
    if (!index) return std::nullopt;
    Cod2TurretWeaponInfo info;
    const std::uint64_t first = state.configstring_layout().hint_strings_first;
    const std::string use = weapon_file_string(*def, "useHintString");
    const std::string drop = weapon_file_string(*def, "dropHintString");
    // −1 stands for no hint and keeps an empty text away from hint_string_index.
    info.use_hint = use.empty() ? -1 : hint_string_index(state.configstrings(), first, use);
    info.drop_hint = drop.empty() ? -1 : hint_string_index(state.configstrings(), first, drop);
    info.fire_time = weapon_file_int(*def, "fireTime");
    const float spread = weapon_file_float(*def, "playerSpread");
    // Written so that a negative spread, and a NaN too, ends as 0.
    info.player_spread = spread > 0.0f ? spread : 0.0f;
    info.weapon_index = static_cast<std::uint8_t>(*index);
    info.stance = static_cast<world::Stance>(brov::cod2::weapon_enum(*def, "stance").value_or(0));
    if (game.turret_info != nullptr) game.turret_info->emplace(turret, info);
    return info;
}

// Tells whether the player stands behind the gun within its arc; the distance is not looked at.
// With a turret at the origin, yaw 90 and limits of −45 and 45, a player at (0, −40) looks along
// the centre of the arc, at angle 0, and can use it. One at (40, 0) is 90 degrees off and can't.
bool turret_in_reach(const TurretRecord& record, float turret_x, float turret_y, float turret_yaw, float player_x,
                     float player_y, std::int32_t grenade_time_left, bool on_ground) {
    if (grenade_time_left != 0 || !on_ground || record.in_use != game::TurretUse::Free) return false;
    // Points from the player to the turret, the way he would look over the gun.
    const float dx = turret_x - player_x;
    const float dy = turret_y - player_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // At the very same spot there is no direction to compare, and the division below would be by
    // zero.
    if (d == 0.0f) return true;
    // Half the width of the arc when the limits lie on either side of 0. Limits of −30 and 60 give
    // 45, and the centre is then the turret's yaw − 30 + 45, 15 degrees to the side of it.
    const float half = (std::fabs(record.yaw_limits.min) + std::fabs(record.yaw_limits.max)) * 0.5f;
    // Wraps the centre into one turn by counting in 65536ths of a circle and keeping the low 16
    // bits. −90 degrees is −16384 units, which masks to 49152, or 270 degrees, and comes back to
    // −90 below.
    const double units = static_cast<double>(turret_yaw + record.yaw_limits.min + half) * 182.04444885253906;
    // A float outside the range of the integer has no defined conversion, so the value is held
    // within ±9.0e18 first and a non-finite one counts as 0.
    const std::int64_t whole = std::isfinite(units) ? static_cast<std::int64_t>(std::clamp(units, -9.0e18, 9.0e18)) : 0;
    float centre = static_cast<float>(static_cast<std::uint64_t>(whole) & 0xffffu) * 0.005493164f;
    if (centre > 180.0f) centre -= 360.0f;
    centre *= 0.017453292f;
    const double c = centre;
    // The cosine of the angle between the two directions, which rounding can push slightly past 1.
    // The clamp after it keeps it where the arc cosine is defined.
    float k = static_cast<float>((dy * math::sin(c) + dx * math::cos(c)) / d);
    k = std::clamp(k, -1.0f, 1.0f);
    // The exact arc cosine is dear and asked for every turret near every
    // player each frame. The arc cosine falls at least as fast as its
    // argument rises, so k a millionth clear of the cosine of the half arc
    // puts the angle at least a millionth of a radian (0.00006 degrees) to
    // the same side of it, more than the float rounding of the angle below
    // 180 degrees (under 0.00001): the comparison's answer is known.
    if (half >= 0.0f && half <= 179.0f && k >= -1.0f && k <= 1.0f) {
        // For a half arc of 45 the edge is about 0.7071: k = 0.9 is inside and k = 0 is outside
        // without an arc cosine. Only a k within a millionth of the edge goes on to the exact
        // comparison.
        const double edge = math::cos(static_cast<double>(half) / 57.29578);
        if (static_cast<double>(k) >= edge + 1e-6) return true;
        if (static_cast<double>(k) <= edge - 1e-6) return false;
    }
    return half >= static_cast<float>(math::acos(k) * 57.29578);
}

bool cod2_turret_usable(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle turret) {
    const std::optional<std::pair<math::Vec3, math::Vec3>> placed = origin_angles(game, turret);
    const Cod2ClientRecord* rec = game.record(client);
    const auto record = game.state().linking.turrets.find(turret);
    if (!placed || rec == nullptr || record == game.state().linking.turrets.end() ||
        record->second.in_use != game::TurretUse::Free)
        return false;
    math::Vec3 player = rec->ps.origin;
    // A live entity's position in x and y goes before the player state's; the height has no part
    // in the test.
    if (const auto h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(client))) {
        const math::Vec3 at = script::read_entity_origin(game.level.vm, game.state(), *h);
        player[0] = at[0];
        player[1] = at[1];
    }
    return turret_in_reach(record->second, placed->first[0], placed->first[1], placed->second[1], player[0], player[1],
                           rec->weapons.grenadeTimeLeft, rec->ps.groundEntityNum != world::ENTITY_NUM_NONE);
}

// Seats the player: marks both records, remembers how he stood and limits his view to the turret's
// arc. If the turret's entity, its record or the player is missing, nothing is changed.
void cod2_mount_turret(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle turret) {
    const std::optional<std::pair<math::Vec3, math::Vec3>> placed = origin_angles(game, turret);
    Cod2ClientRecord* rec = game.record(client);
    const auto found = game.state().linking.turrets.find(turret);
    if (!placed || rec == nullptr || found == game.state().linking.turrets.end()) return;
    // A turret without weapon data can still be mounted here with default values; the next frame
    // releases it if there is still none.
    const Cod2TurretWeaponInfo info = cod2_turret_weapon_info(game, turret).value_or(Cod2TurretWeaponInfo{});
    TurretRecord& record = found->second;
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    rec->turret_state = TurretSeat::Mounted;
    ps.viewlocked = 1;
    ps.viewlocked_entNum = static_cast<std::int32_t>(turret.number);
    record.in_use = game::TurretUse::InUse;
    record.user = client;
    // A signal for the next cod2_turret_frame, which clears it and flips toggle[1] once.
    record.toggle[0] = 1;
    // Where he stood before mounting. place_gunner overwrites his origin, so release needs this to
    // let him out again.
    record.user_position = ps.origin;
    // The flag 0x1 is asked first, so a player with both flags set counts as prone.
    record.user_stance = (ps.pm_flags & 0x1) != 0   ? world::Stance::Prone
                         : (ps.pm_flags & 0x2) != 0 ? world::Stance::Crouch
                                                    : world::Stance::Stand;
    // The old bits go first so that two stances can't mix. cod2_turret_frame passes over a player
    // with no bit of EF_TURRET set.
    ps.eFlags &= ~EF_TURRET;
    if (info.stance == world::Stance::Stand) {
        ps.eFlags |= EF_TURRET;
    } else if (info.stance == world::Stance::Crouch) {
        ps.eFlags |= EF_TURRET_CROUCH;
    } else {
        ps.eFlags |= EF_TURRET_STAND;
    }
    const math::Vec3& angles = placed->second;
    aim(record, ps.viewangles, angles);
    record.frame_flag = false;
    // The view is limited by a centre and a half width. For the yaw, limits of −30 and 60 on a
    // turret at 90 give a half width of 45 and a centre of 90 + 60 − 45 = 105, which allows 60 to
    // 150.
    ps.viewAngleClampRange[0] = norm180(record.pitch_limits.max - record.pitch_limits.min) * 0.5f;
    ps.viewAngleClampBase[0] = wrap360(angles[0] + record.pitch_limits.max - ps.viewAngleClampRange[0]);
    ps.viewAngleClampRange[1] = norm180(record.yaw_limits.max - record.yaw_limits.min) * 0.5f;
    ps.viewAngleClampBase[1] = wrap360(angles[1] + record.yaw_limits.max - ps.viewAngleClampRange[1]);
    log::debug(TURRET_TARGET, "client {} mounts turret {}", client, turret.number);
}

// Lists turrets whose user has left, without changing the map it walks through. The handles are
// sorted by number, so the releases do not depend on the map's order.
std::vector<entity::EntityHandle> orphaned_turrets(const TurretMap& turrets,
                                                   const std::vector<std::optional<Cod2ClientRecord>>& records) {
    std::vector<entity::EntityHandle> out;
    for (const auto& [handle, record] : turrets) {
        if (record.in_use == game::TurretUse::Free) continue;
        // The range is checked before the slot is read, since the user's number may lie past the
        // end of the records.
        if (record.user >= records.size() || !records[record.user]) out.push_back(handle);
    }
    std::sort(out.begin(), out.end(), [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    return out;
}

// If the entity is gone but the record is still there, the state is returned with origin and
// angles at their defaults.
std::optional<TurretBotState> turret_state_for_bot(const Cod2GameView& game, entity::EntityHandle turret) {
    const auto found = game.state().linking.turrets.find(turret);
    if (found == game.state().linking.turrets.end()) return std::nullopt;
    TurretBotState out;
    out.in_use = found->second.in_use;
    out.user = found->second.user;
    out.turret = turret;
    out.yaw = found->second.yaw_limits;
    out.pitch = found->second.pitch_limits;
    if (const auto placed = origin_angles(game, turret)) {
        out.origin = placed->first;
        out.angles = placed->second;
    }
    return out;
}

void cod2_turret_frame(const Cod2GameView& game) { cod2_turret_frame(game, Cod2FrameTeams{}); }

void cod2_turret_frame(const Cod2GameView& game, const Cod2FrameTeams& teams) {
    level::LevelState& state = game.state();
    // Orphans are released before the players are gone through, so the use hints below already see
    // those turrets as free.
    for (const entity::EntityHandle& h : orphaned_turrets(state.linking.turrets, game.records)) {
        if (auto it = state.linking.turrets.find(h); it != state.linking.turrets.end())
            release(game, h, it->second);
    }
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    // Which weapons are grenades is the same for every player's use hint:
    // the list is made once a frame, its room kept on the thread.
    thread_local UseHintGrenades grenades;
    // Marks the list as out of date without giving up its storage; it has to happen before the
    // first hint of the frame.
    grenades.made = false;
    for (std::uint64_t slot = 0; slot < game.records.size(); ++slot) {
        if (game.record(slot) == nullptr) continue;
        cod2_update_use_hint(game, slot, teams, &grenades);
        // Fetched again after the hint update rather than kept from before it.
        Cod2ClientRecord* rec = game.record(slot);
        if (rec == nullptr) continue;
        if ((rec->ps.pm_flags & PMF_IN_PLAY) == 0 || (rec->ps.eFlags & EF_TURRET) == 0) continue;
        const std::optional<entity::EntityHandle> turret = turret_of_user(state.linking.turrets, slot);
        if (!turret) continue;
        TurretRecord& record = state.linking.turrets.at(*turret);
        const std::optional<std::string> session =
            host::client_field_text(state, scratch.ctx, static_cast<std::uint32_t>(slot), "sessionstate");
        const std::optional<std::pair<math::Vec3, math::Vec3>> placed = origin_angles(game, *turret);
        // Read by value out of the optional: g++ -O2 cannot see through the
        // optional's storage into the inlined shot and warns it uninitialised.
        Cod2TurretWeaponInfo info{};
        bool has_info = false;
        if (placed) {
            if (const std::optional<Cod2TurretWeaponInfo> found = cod2_turret_weapon_info(game, *turret)) {
                info = *found;
                has_info = true;
            }
        }
        // One unmet condition is enough to let the gunner go: he is no longer seated, his session
        // is not "playing", the turret's entity can't be read or its weapon is unknown. The record
        // is reset by release, so the rest of the frame is skipped for him.
        if (rec->turret_state != TurretSeat::Mounted || session != std::optional<std::string>("playing") || !placed || !has_info) {
            release(game, *turret, record);
            continue;
        }
        const auto& [origin, angles] = *placed;
        // Set ahead of fire, which raises it to 2 on a shot.
        rec->ps.viewlocked = 1;
        rec->ps.viewlocked_entNum = static_cast<std::int32_t>(turret->number);
        aim(record, rec->ps.viewangles, angles);
        record.frame_flag = false;
        if (record.toggle[0] != 0) {
            record.toggle[0] = 0;
            record.toggle[1] ^= 1;
        }
        if (record.tag_positions) place_gunner(game, slot, *rec, record, origin, angles);
        // Has to come before sounds: a shot fills fire_timer, and sounds starts the loop and
        // counts the timer down within the same frame.
        fire(game, slot, *rec, *turret, record, info, origin, angles);
        sounds(game, *turret, record);
    }
}

}  // namespace brov::game::cod2
