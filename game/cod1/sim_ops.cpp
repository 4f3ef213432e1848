/*
 * Carries queued changes between the game side and the player records. `take_in_client_ops` turns
 * combat damage and host client ops into one queue of sim ops, which is then drained for one
 * client by `run_client_ops` or for the whole slot table by `drain_sim_ops`. Both then copy
 * weapons, settings and death back from the client records, which have the last word over what an
 * op set. Damage is gathered in `player.damage` by the ops and turned into view kick and pain
 * later, by `damage_feedback`. The publish functions go the other way and write a player's results
 * out for the game side to read.
 */
#include "game/cod1/sim_ops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "base/kept_by_revision.h"
#include "game/builtins/attach.h"
#include "game/builtins/client.h"
#include "game/cod1/client_views.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/think.h"
#include "game/damage/combat_records.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/damage_triggers.h"
#include "game/temp_entity/temp_entity.h"
#include "math/math.h"
#include "math/x87.h"
#include "net/codec.h"

namespace brov::game::cod1 {

namespace {

// Moves the entries of `client` out of `from`, keeping both orders.
template <typename T, typename ClientOf>
std::vector<T> take_entries(std::vector<T>& from, std::uint64_t client, ClientOf client_of) {
    std::vector<T> taken;
    std::vector<T> kept;
    // The client is read before the entry is moved, and the entry goes to exactly one of the two
    // lists.
    for (T& entry : from) (client_of(entry) == client ? taken : kept).push_back(std::move(entry));
    from = std::move(kept);
    return taken;
}

}  // namespace

// Safe to repeat: both sources are emptied of what was taken, so a second call adds nothing twice.
// Callers that read `sim_ops` run this first, or they would miss ops still waiting on the game
// side.
void take_in_client_ops(LevelCod1& level) {
    // The player damage the combat builtins applied on the game side reaches
    // the player records as Damaged ops, ahead of the client ops.
    for (const game::damage::DamageRecord& r :
         std::exchange(game::damage::combat_state(*level.state).damage_records, {})) {
        SimOpDamaged op;
        op.damage = r.damage;
        op.direction = r.direction;
        op.knockback = r.knockback;
        op.kill = r.killed;
        op.animation_arg = r.yaw;
        op.point = r.point;
        // Damage from anything but a player leaves the attacker empty, so the last-attacker record
        // is later left alone.
        if (r.attacker_is_player) op.attacker = SimOpAttacker{r.attacker_client, 0};
        level.player_ops.sim_ops.push_back({r.victim, op});
    }
    std::vector<game::host::ClientOp>& from = level.state->clients.ops;
    // Comes after the damage loop, since damage may be waiting while no client op is.
    if (from.empty()) return;
    std::vector<game::host::ClientOp> kept;
    for (game::host::ClientOp& op : from) {
        switch (op.kind) {
            case game::host::ClientOp::EVENT:
                level.player_ops.sim_ops.push_back({op.client, SimOpEvent{op.event, op.parameter}});
                break;
            case game::host::ClientOp::SET_ORIGIN:
                level.player_ops.sim_ops.push_back({op.client, SimOpSetOrigin{op.vector}});
                break;
            case game::host::ClientOp::SET_ANGLES:
                level.player_ops.sim_ops.push_back({op.client, SimOpSetAngles{op.vector}});
                break;
            case game::host::ClientOp::MOUNT_TURRET:
                // For this kind, `event` carries the turret's entity, `parameter` the turret index
                // cut to a byte, and `vector` the view angles.
                level.player_ops.sim_ops.push_back(
                    {op.client, SimOpSetTurret{op.event, static_cast<std::uint8_t>(op.parameter), op.vector}});
                break;
            case game::host::ClientOp::WEAPONS_ENABLE:
            case game::host::ClientOp::VIEW_KICK:
                // The player move of these games acts on neither; kept, they
                // would pile up for the rest of the level.
                break;
            default:
                // Kinds not handled here stay queued, in their order.
                kept.push_back(std::move(op));
                break;
        }
    }
    from = std::move(kept);
}

// Removes this client's entries from both queues and leaves the others in order. The caller must
// apply what it gets, since the ops are no longer stored anywhere else.
ClientOpsCod1 take_client_ops(LevelCod1& level, std::uint64_t client) {
    take_in_client_ops(level);
    ClientOpsCod1 out;
    out.ammo_ops =
        take_entries(level.state->clients.ammo_changes, client, [](const AmmoOp& op) { return op.client; });
    out.sim_ops =
        take_entries(level.player_ops.sim_ops, client, [](const QueuedSimOpCod1& op) { return op.client; });
    return out;
}

// Not a pure query: it first moves waiting damage and client ops into `sim_ops`, though it applies
// and removes none of them.
bool has_client_ops(LevelCod1& level, std::uint64_t client) {
    take_in_client_ops(level);
    const std::vector<AmmoOp>& ammo = level.state->clients.ammo_changes;
    const std::vector<QueuedSimOpCod1>& sim = level.player_ops.sim_ops;
    return std::any_of(ammo.begin(), ammo.end(), [&](const AmmoOp& op) { return op.client == client; }) ||
           std::any_of(sim.begin(), sim.end(), [&](const QueuedSimOpCod1& op) { return op.client == client; });
}

// A missing cvar reads as 0. The fraction is cut, not rounded: "190.9" gives 190.
std::int32_t cvar_truncated_cod1(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    if (cvar == nullptr) return 0;
    return net::trunc_to_i32(static_cast<float>(parse_float_lenient(cvar->value)));
}

// A missing cvar keeps the default of `MovementCvarsCod1`, unlike the 0 that `cvar_truncated_cod1`
// gives.
MovementCvarsCod1 read_movement_cvars(const CvarStore& cvars) {
    MovementCvarsCod1 out;
    if (const Cvar* c = cvar_find(cvars, "bg_ladder_yawcap"))
        out.ladder_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_lmg_yawcap")) out.lmg_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_nofatigue")) out.no_fatigue = parse_int_lenient(c->value) != 0;
    return out;
}

// Grows the list on demand: client 5 on an empty list makes six entries. Growing may move them, so
// don't hold a returned reference across a call for another client.
PublishedPlayerCod1& published_player(LevelCod1& level, std::size_t client) {
    if (level.published.size() <= client) level.published.resize(client + 1);
    return level.published[client];
}

PlayerCvarsCod1 read_player_cvars_cod1(const CvarStore& cvars) {
    PlayerCvarsCod1 out;
    out.speed = cvar_truncated_cod1(cvars, "g_speed");
    out.gravity = cvar_truncated_cod1(cvars, "g_gravity");
    const Cvar* knockback = cvar_find(cvars, "g_knockback");
    // Kept as a float, while speed and gravity are cut to whole numbers.
    out.knockback = knockback ? static_cast<float>(parse_float_lenient(knockback->value)) : 0.0f;
    out.movement = read_movement_cvars(cvars);
    return out;
}

const PlayerCvarsCod1& kept_player_cvars_cod1(const CvarStore& cvars) {
    // Every player's settings are applied several times a frame from the
    // same store.
    return kept_by_revision(cvars, [](const CvarStore& c) { return read_player_cvars_cod1(c); });
}

// Copies cvars and the client record into the player. It must follow the ops in a drain, because
// it settles health and the dead flag from the record.
MovementCvarsCod1 apply_player_settings(PlayerCod1& player, LevelCod1& level, std::size_t client) {
    game::level::LevelState& state = *level.state;
    const PlayerCvarsCod1& cvars = kept_player_cvars_cod1(state.cvars());
    game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    PlayerSettingsCod1& settings = player.settings;
    // The client's own speed replaces `g_speed` when the rules allow it and a record exists.
    if (state.rules().client_speed_and_squad && record != nullptr) {
        settings.speed = record->max_speed;
    } else {
        settings.speed = cvars.speed;
    }
    settings.gravity = cvars.gravity;
    settings.knockback = cvars.knockback;
    const MovementCvarsCod1 movement = cvars.movement;
    settings.ladder_yaw_cap = movement.ladder_yaw_cap;
    settings.lmg_yaw_cap = movement.lmg_yaw_cap;
    settings.no_fatigue = movement.no_fatigue;
    PlayerMoveState& ps = player.move.ps;
    // The yaw caps are stored twice, in the settings and in the move state; keep both in step.
    ps.ladder_yaw_cap = movement.ladder_yaw_cap;
    ps.lmg_yaw_cap = movement.lmg_yaw_cap;
    // Outside play, health and the dead flag keep their last values.
    if (player.session() == LifeState::Playing) {
        settings.health = record ? record->health : 0;
        if (record != nullptr && record->dead) {
            // Runs on the change to dead alone. If `take_damage` has already marked the death, the
            // flag is set and `died_this_frame` is not raised again.
            if (!player.dead_flag) {
                player.dead_flag = true;
                player.move.contents = CONTENTS_CORPSE_COD1;
                player.died_this_frame = true;
            }
        } else {
            // A living or missing record clears the flag, even one an op has just set. The
            // contents are not restored here.
            player.dead_flag = false;
        }
    }
    return movement;
}

namespace {

// The jeep's vehicle type and the seat whose rider shows his weapon.
constexpr std::uint8_t VEHICLE_JEEP = 1;
constexpr std::int32_t JEEP_GUNNER_SEAT = 3;
// A mask of three bits; any one of them hides the weapon.
constexpr std::uint32_t EF_HIDES_WEAPON = 0x20c000;

PlayerModelKeyCod1 model_request(const game::host::ClientModelUpdate& update) {
    PlayerModelKeyCod1 request;
    request.name = update.model;
    for (const auto& [model, tag] : update.attachments) {
        // An empty tag is stored as no tag, so two requests without a tag compare equal.
        request.attachments.push_back({model, tag.empty() ? std::nullopt : std::optional<std::string>(tag)});
    }
    return request;
}

}  // namespace

// Returns the same shared key as long as nothing relevant changed. A new weapon or a dirty mark
// makes a new key object even when the model in it is equal, so a changed pointer does not mean a
// changed model.
std::shared_ptr<const PlayerModelKeyCod1> update_model_config(PlayerModelConfigCod1& config,
                                                              const PlayerModelKeyCod1& request,
                                                              std::uint8_t weapon, std::int32_t anim_word) {
    const bool changed = !(request == config.model);
    if (changed) config.model = request;
    if (changed || weapon != config.weapon || config.dirty) {
        config.key = std::make_shared<const PlayerModelKeyCod1>(config.model);
        config.weapon = weapon;
        config.dirty = false;
    }
    // Checked after the rebuild, so a new animation word marks the key for the next call, not for
    // this one.
    if (anim_word != config.anim_word) {
        config.anim_word = anim_word;
        // Bit 0x200 is the lowest bit of the torso number, as the word is torso * 512 + legs.
        // Torso 1 with legs 0 gives 0x200 and stays clean; torso 1 with legs 5 gives 517 and marks
        // the key dirty.
        config.dirty = (anim_word & ~0x200) != 0;
    }
    return config.key;
}

// Gives the weapon to show on the model, with 0 for a hidden one. The jeep's gunner is the
// exception to the hiding flags.
std::uint8_t model_weapon_cod1(const PlayerCod1& player) {
    if ((player_eflags_cod1(player) & EF_HIDES_WEAPON) == 0) return player.move.ps.weapon;
    const bool jeep_gunner = player.vehicle_link && player.vehicle_link->vehicle_type == VEHICLE_JEEP &&
                             player.vehicle_link->seat == JEEP_GUNNER_SEAT;
    return jeep_gunner ? player.move.ps.weapon : std::uint8_t{0};
}

// Pulls queued model updates and weapons from the game side and pushes the origin back to the
// client's entity. Call it after the ops, so that an origin they set is the one written.
void sync_player_from_game(PlayerCod1& player, LevelCod1& level, std::size_t client) {
    game::level::LevelState& state = *level.state;
    PlayerMoveState& ps = player.move.ps;
    // Model updates are rare; with none queued, taking this client's would
    // take nothing and leave the queue empty.
    if (!state.clients.model_updates.empty()) {
        for (const game::host::ClientModelUpdate& update :
             game::builtins::take_client_model_updates(state, static_cast<std::uint32_t>(client))) {
            // Torso 3 with legs 20 gives 1556. The weapon passed with it is the one held before
            // this sync, as the record's weapon is copied further down.
            const std::int32_t anim_word = player.torso_anim.number * 512 + player.legs_anim.number;
            player.model_key = update_model_config(player.model_config, model_request(update),
                                                   model_weapon_cod1(player), anim_word);
        }
    }
    if (const game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client))) {
        ps.weapons = record->weapons;
        ps.weapon = record->weapon;
        ps.weaponslots = record->weapon_slots;
    } else {
        // Without a client record the player holds nothing; old weapons must not linger.
        ps.weapons = 0;
        ps.weapon = 0;
        ps.weaponslots = {};
    }
    // The context is only handed on by the write, and making one changes
    // nothing, so it is made before the write looks for the client entity.
    game::script::ThrowawayCtx scratch(level.vm);
    game::host::set_live_client_origin(state, scratch.ctx, static_cast<std::uint32_t>(client), ps.origin);
}

namespace {

using AmmoArray = std::array<std::int32_t, 64>;

// Kinds 0 to 2 on a pair of arrays.
void apply_ammo_counts(AmmoArray& clip, AmmoArray& stock, const AmmoOp& op) {
    switch (op.kind) {
        case AmmoOp::SET_CLIP:
            // An index of 64 or more is dropped, here and for the stock.
            if (op.index < clip.size()) clip[op.index] = op.value;
            break;
        case AmmoOp::SET_STOCK:
            if (op.index < stock.size()) stock[op.index] = op.value;
            break;
        case AmmoOp::CLEAR_ALL:
            clip = {};
            stock = {};
            break;
        default:
            break;
    }
}

void apply_ammo_op(PlayerMoveState& ps, const AmmoOp& op) {
    if (op.kind != AmmoOp::SET_WEAPON) {
        apply_ammo_counts(ps.ammoclip, ps.ammo, op);
        return;
    }
    // State and timer are reset with the weapon, so nothing timed for the old one runs on under
    // the new one.
    ps.weapon = op.weapon;
    ps.weaponstate = 0;
    ps.weapon_time = 0;
}

}  // namespace

void drain_ammo_ops_cod1(LevelCod1& level, PlayerSlotsCod1 slots) {
    // The whole queue is taken, so ops for an empty slot or one past the table are dropped, not
    // kept for a later player.
    const std::vector<AmmoOp> ops = std::exchange(level.state->clients.ammo_changes, {});
    for (const AmmoOp& op : ops) {
        // Kinds are ordered, with `SET_WEAPON` the last one handled; a higher kind ends the drain.
        if (op.kind > AmmoOp::SET_WEAPON) break;
        if (op.client >= slots.size() || !slots[op.client] || !slots[op.client]->player) continue;
        apply_ammo_op(slots[op.client]->player->move.ps, op);
    }
}

void drain_level_sim_ops_cod1(LevelCod1& level, PlayerSlotsCod1 slots,
                              ThinkStepsCod1& steps, std::int32_t time) {
    take_in_client_ops(level);
    // Swapped into a local, so an op queued while the steps run waits for the next drain and
    // cannot disturb this loop.
    const std::vector<QueuedSimOpCod1> ops = std::exchange(level.player_ops.sim_ops, {});
    for (const QueuedSimOpCod1& op : ops) {
        if (op.client >= slots.size() || !slots[op.client] || !slots[op.client]->player) continue;
        PlayerSlotCod1& slot = *slots[op.client];
        steps.apply_sim_op(*slot.player, level, op.client, op.op, time, slot.command_time[1]);
    }
}

// The single-client drain. Ammo goes first, then sim ops, then the sync and the settings, so the
// record's weapons, health and death override what the ops left.
void run_client_ops(LevelCod1& level, PlayerCod1& player, std::size_t client, ThinkStepsCod1& steps,
                    std::int32_t time, std::int32_t command_time) {
    const ClientOpsCod1 ops = take_client_ops(level, client);
    for (const AmmoOp& op : ops.ammo_ops) {
        if (op.kind > AmmoOp::SET_WEAPON) break;
        apply_ammo_op(player.move.ps, op);
    }
    for (const QueuedSimOpCod1& op : ops.sim_ops)
        steps.apply_sim_op(player, level, client, op.op, time, command_time);
    sync_player_from_game(player, level, client);
    apply_player_settings(player, level, client);
}

// Needs a slot with a player; it returns early when there is no client record. Writes to the
// record and the published entry, never to the player.
void publish_player(LevelCod1& level, const PlayerSlotCod1& slot, std::size_t client) {
    game::level::LevelState& state = *level.state;
    game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    if (record == nullptr) return;
    const PlayerCod1& player = *slot.player;
    PublishedPlayerCod1& out = published_player(level, client);
    record->grenade_timer = player.move.ps.grenade_time_left;
    // The frame of death is tested first, so it gives 30 even if the player already counts as
    // dead; later dead frames give 70.
    record->player_height = player.died_this_frame ? 30.0f
                            : player.move.dead     ? 70.0f
                                                   : player_box_height_cod1(player.move.ps);
    record->ammo_in_clip = player.move.ps.ammoclip;
    record->ammo = player.move.ps.ammo;
    // Ops still queued are applied to the record's copy and stay queued for the player. With 10
    // rounds in a clip and a waiting `SET_CLIP` of 30, the record shows 30 while the move state
    // still holds 10. Weapon switches are left out, as they are no counts.
    for (const AmmoOp& op : level.state->clients.ammo_changes) {
        if (op.client == client && op.kind <= AmmoOp::CLEAR_ALL)
            apply_ammo_counts(record->ammo_in_clip, record->ammo, op);
    }
    write_hit_pose_b_cod1(out, player, static_cast<std::uint32_t>(client));
}

void publish_entity_state_cod1(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                               std::uint32_t client, std::int32_t time, PublishedPlayerCod1& published) {
    // `entity_words` belongs to the published entry and is handed back in on each call, so the
    // words can be kept between calls.
    const game::wire::NetfieldValues& words =
        kept_player_entity_words_cod1(slot, protocol, client, time, published.entity_words);
    if (!published.entity_state) published.entity_state.emplace();
    published.entity_state->number = client;
    published.entity_state->values = words;
}

namespace {

constexpr std::int32_t EV_PAIN = 187;
constexpr std::int32_t EV_DEATH = 189;
constexpr std::int32_t PAIN_INTERVAL_MS = 700;
// The movement flag a knockback sets while its timer runs.
constexpr std::uint32_t PMF_KNOCKBACK = 2;
// 65536 / 360, slightly above the exact quotient: 90 degrees give 16384.0004, which truncates to
// 16384 and not to 16383.
constexpr double SHORT_UNITS_PER_DEGREE_D = 182.04444885253906;

bool is_zero(const math::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// The length summed in double, the reciprocal taken in single precision;
// the zero vector stays as it is.
math::Vec3 normalized(const math::Vec3& v, float& length) {
    const double sum = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                       static_cast<double>(v[2]) * v[2];
    length = static_cast<float>(std::sqrt(sum));
    if (length == 0.0f) return v;
    const float inv = 1.0f / length;
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// A saturating truncation toward zero of a double, NaN giving 0.
std::int64_t trunc_saturating(double d) {
    if (std::isnan(d)) return 0;
    // The limits are tested before the cast, because casting a double that does not fit is
    // undefined.
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(d);
}

// Sets the same three fields as the death branch of `apply_player_settings`; a change to one
// belongs in both.
void become_dead(PlayerCod1& player) {
    player.dead_flag = true;
    player.move.contents = CONTENTS_CORPSE_COD1;
    player.died_this_frame = true;
}

// Clients send absolute angles and the view is command plus delta, so a view is set by choosing
// the delta that makes the last command point there.
void set_view_angles(PlayerCod1& player, math::Vec3 angles) {
    PlayerMoveState& ps = player.move.ps;
    const bool linked = (player.entity_link && player.entity_link->linked) || player.move.entity_linked;
    // The prone limits are skipped on a turret or while linked, where the view is not bound to the
    // prone body.
    if (ps.stance == Stance::Prone && !player.turret_in_use && !linked) {
        const game::host::ViewClamp clamp{ps.prone_direction, ps.prone_torso_pitch, ps.variant};
        angles = game::builtins::clamp_view_angles(clamp, angles);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // The wrap to 16 bits handles negative angles. For -90 degrees the units are 49152; with a
        // last command angle of 1000 the delta becomes 48152.
        const std::int64_t units = trunc_saturating(static_cast<double>(angles[i]) * SHORT_UNITS_PER_DEGREE_D) & 0xFFFF;
        ps.delta_angles[i] = static_cast<std::int32_t>((units - player.move.last_usercmd_angles[i]) & 0xFFFF);
    }
    ps.viewangles = angles;
    ps.yaw_radians = angles[1] * RADIANS_PER_DEGREE;
    ps.pitch_radians_neg = angles[0] * -RADIANS_PER_DEGREE;
}

// An angle in degrees as the byte the damage angles travel in.
std::int32_t angle_byte(double degrees) {
    return static_cast<std::int32_t>(trunc_saturating(degrees / 360.0 * 256.0));
}

}  // namespace

void set_player_view_angles(PlayerCod1& player, const math::Vec3& angles) { set_view_angles(player, angles); }

// Applies knockback, adds the hit to `player.damage` and, for a kill, starts the death. Health is
// not lowered here; it comes from the client record. The op must hold `SimOpDamaged`, anything
// else is an internal error.
void take_damage(PlayerCod1& player, const SimOpCod1& op, std::int32_t time) {
    const SimOpDamaged* damaged = std::get_if<SimOpDamaged>(&op);
    if (damaged == nullptr) internal_error("entered unreachable code: take_damage is the Damaged arm of the sim-op drain");
    PlayerMoveState& ps = player.move.ps;
    const math::Vec3& dir = damaged->direction;
    if (damaged->knockback) {
        // Lower stances are pushed less: 100 damage gives 30 standing and 15 crouched. The cap of
        // 60 is reached at 200 standing, and a hit that truncates to 0 does not push.
        const float factor = ps.stance == Stance::Prone ? 0.02f : ps.stance == Stance::Crouch ? 0.15f : 0.3f;
        std::int32_t k = net::trunc_to_i32(static_cast<float>(damaged->damage) * factor);
        if (k > 0) {
            k = std::min(k, 60);
            if (!is_zero(dir)) {
                // With a k of 30 and a knockback setting of 1000, the speed added along the
                // direction is 120.
                const float t = static_cast<float>(k) * player.settings.knockback / 250.0f;
                // Variant 0 adds x in double and rounds once, while the other branch works in
                // float. Merging them could change the last bit of the velocity.
                if (ps.variant == 0) {
                    ps.velocity[0] = static_cast<float>(static_cast<double>(ps.velocity[0]) +
                                                        static_cast<double>(dir[0]) * static_cast<double>(t));
                } else {
                    ps.velocity[0] += dir[0] * t;
                }
                ps.velocity[1] += dir[1] * t;
                ps.velocity[2] += dir[2] * t;
            }
            // A running timer is neither restarted nor extended, though the velocity above still
            // adds up. A k of 10 gives the minimum of 50, a k of 60 gives 120.
            if (ps.pm_time == 0) {
                ps.pm_time = std::max(2 * k, 50);
                player.movement_flag_bits |= PMF_KNOCKBACK;
            }
        }
    }
    DamageStateCod1& d = player.damage;
    // Amounts add up until `damage_feedback` clears them, but the direction is that of the latest
    // hit.
    d.taken += damaged->damage;
    d.has_direction = !is_zero(dir);
    d.direction = dir;
    if (!damaged->kill) return;
    // Skipped when the settings marked the death earlier; the event and animation below still run
    // then. Pitch and roll are levelled while yaw is kept.
    if (!player.dead_flag) {
        become_dead(player);
        player.placed = false;
        ps.viewangles[0] = 0.0f;
        ps.viewangles[2] = 0.0f;
    }
    ps.grenade_time_left = 0;
    ps.events.push(EV_DEATH, 0);
    d.death_time = time;
    // The death anim has started: the animation leaves the player alone
    // until the respawn.
    player.think.anim.death_started = true;
    player.legs_anim.toggle ^= 1u;
    player.legs_anim.timer_running = false;
    player.legs_anim.timer_end = 0;
}

// Applies one op to one player; the variant's type picks the branch. Ops that set a place or view
// write the move state at once, while damage ops fill `player.damage` for the later feedback.
void apply_sim_op(PlayerCod1& player, LevelCod1& level, std::size_t client, const SimOpCod1& op, std::int32_t time,
                  std::int32_t /*command_time*/) {
    PlayerMoveState& ps = player.move.ps;
    if (const auto* damaged = std::get_if<SimOpDamaged>(&op)) {
        // Self-inflicted, harmless and attackerless hits keep the earlier last attacker.
        if (damaged->attacker && damaged->attacker->client != client && damaged->damage > 0) {
            player.damage.attacker =
                LastAttackerCod1{damaged->attacker->client, time, damaged->attacker->details, damaged->point};
        }
        take_damage(player, op, time);
    } else if (const auto* event = std::get_if<SimOpEvent>(&op)) {
        ps.events.push(event->event, event->parameter);
    } else if (const auto* origin = std::get_if<SimOpSetOrigin>(&op)) {
        ps.origin = origin->origin;
        player.teleport_toggle ^= 1u;
        player.placed = true;
        game::level::LevelState& state = *level.state;
        // The game-side entity is moved too, so scripts don't read the old place. A client without
        // a live entity has just its player record changed.
        if (const std::optional<game::entity::EntityHandle> h =
                game::host::live_client_handle(state, static_cast<std::uint32_t>(client))) {
            game::script::ThrowawayCtx scratch(level.vm);
            game::host::set_client_origin(state, scratch.ctx, *h, ps.origin);
        }
    } else if (const auto* angles = std::get_if<SimOpSetAngles>(&op)) {
        set_view_angles(player, angles->angles);
    } else if (const auto* turret = std::get_if<SimOpSetTurret>(&op)) {
        player.turret_entity = turret->entity;
        player.turret_index = turret->turret;
        player.view_lock_entity = turret->entity;
        // `NO_TURRET_INDEX` dismounts. This must be set before the angles, because
        // `set_view_angles` skips the prone clamp for a player on a turret.
        player.turret_in_use = turret->turret != NO_TURRET_INDEX;
        if (ps.variant != VARIANT_UO_COD1) player.turret_flag_2 = player.turret_in_use;
        set_view_angles(player, turret->angles);
    } else if (std::holds_alternative<SimOpSetMovementByte>(op)) {
        // No movement byte of the record is set this way yet.
    } else if (const auto* percent = std::get_if<SimOpDamagePercent>(&op)) {
        // Replaces the gathered damage rather than adding to it, rounded to the nearest point: 50
        // percent of 75 is (3750 + 50) / 100 = 38.
        player.damage.taken = (player.settings.max_health * percent->percent + 50) / 100;
        float length = 0.0f;
        const math::Vec3 away{ps.origin[0] - percent->point[0], ps.origin[1] - percent->point[1],
                              ps.origin[2] - percent->point[2]};
        player.damage.direction = normalized(away, length);
        // A point exactly at the player's origin gives length 0 and so no direction.
        player.damage.has_direction = length > 0.0f;
    } else if (const auto* add = std::get_if<SimOpAddDamage>(&op)) {
        player.damage.taken += add->amount;
        player.damage.has_direction = add->has_direction;
        player.damage.direction = add->direction;
    }
}

// Turns the damage gathered since the last call into view blend, kick, damage angles and a pain
// event, then clears it. Calling it without new damage still refreshes the dead state, speed,
// gravity and blend fraction.
void damage_feedback(PlayerCod1& player, std::int32_t time) {
    PlayerMoveState& ps = player.move.ps;
    // A forced value of 1 means dead and 0 alive, whatever `dead_flag` says; above 1 the flag
    // decides.
    player.move.dead = player.forced_dead <= 1 ? player.forced_dead == 1 : player.dead_flag;
    player.move.entity_linked = false;
    if (player.session() == LifeState::Playing) {
        ps.speed = static_cast<float>(player.settings.speed);
        ps.gravity = static_cast<float>(player.settings.gravity);
    }
    DamageStateCod1& d = player.damage;
    // Taken before this call's damage is added, so a hit shows in the fraction from the next call
    // on.
    d.blend_fraction = static_cast<float>(d.blend) / 255.0f;
    const std::int32_t max_health = player.settings.max_health;
    // Also keeps the divisions by `max_health` below from a zero divisor. Damage taken is not
    // cleared on this path.
    if (max_health <= 0 || d.taken <= 0 || player.move.dead) return;

    // Damage as a percentage of full health: 30 of 100 gives 30. On a blend of 0 that makes a kick
    // of 6, while a blend of 20 is raised to the minimum of 5.
    const std::int32_t count = std::min(d.taken * 100 / max_health, 127);
    d.blend = std::min(d.blend + count, 255);
    const float kick = std::clamp(static_cast<float>(d.blend) * 0.2f, 5.0f, 90.0f);
    if (d.has_direction) {
        const math::Vec3& v = d.direction;
        float yaw = 0.0f;
        float pitch = 0.0f;
        // A purely vertical direction has no yaw, so pitch is set directly. Upward is 270, in line
        // with the negated pitch plus 360 in the other branch.
        if (v[0] == 0.0f && v[1] == 0.0f) {
            pitch = v[2] > 0.0f ? 270.0f : 90.0f;
        } else {
            const auto horizontal = static_cast<float>(
                std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1]));
            const double pi = 3.14159265358979323846;
            yaw = static_cast<float>(math::atan2(v[1], v[0]) * 180.0 / pi);
            pitch = static_cast<float>(-math::atan2(v[2], horizontal) * 180.0 / pi);
            // Negative angles go up by a full turn so they fit the byte: a direction of (0, -1, 0)
            // has yaw -90, becomes 270 and is sent as 192.
            if (yaw < 0.0f) yaw += 360.0f;
            if (pitch < 0.0f) pitch += 360.0f;
        }
        player.damage_yaw = angle_byte(yaw);
        player.damage_pitch = angle_byte(pitch);
        const math::Axis axis = math::angles_to_entity_axis(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
        const auto dot = [&](const math::Vec3& a) { return a[0] * v[0] + a[1] * v[1] + a[2] * v[2]; };
        // The kick is split by how the direction lies to the view: along the first axis it is all
        // pitch, along the second all roll.
        d.pitch_kick = dot(axis[0]) * kick;
        d.roll_kick = -dot(axis[1]) * kick;
    } else {
        // Both at 255 stand for damage without a direction; the kick is then pure pitch.
        player.damage_yaw = 255;
        player.damage_pitch = 255;
        d.pitch_kick = -kick;
        d.roll_kick = 0.0f;
    }
    d.feedback_time = time - 20;
    // Limits the pain event, not the kick: after pain at time 1000 the next can come at 1701.
    if (time > d.next_pain_time) {
        d.pain = true;
        // Copied before the push, so it holds the events without this pain.
        d.last_events = ps.events;
        const float share = static_cast<float>(player.settings.health) * 100.0f / static_cast<float>(max_health);
        ps.events.push(EV_PAIN, std::clamp(net::trunc_to_i32(share), 0, 100));
        d.next_pain_time = time + PAIN_INTERVAL_MS;
    }
    ++player.damage_event;
    player.damage_count = count;
    // Cleared so that the same damage is not fed back twice.
    d.taken = 0;
}

void discard_model_requests(LevelCod1& level) { level.state->clients.model_updates.clear(); }

// Without an attacker the world entity stands in for it; if that is missing too, no trigger is
// notified.
void run_damage_triggers(gsc::vm::ScriptCtx& ctx, std::optional<game::entity::EntityHandle> attacker,
                         LevelCod1& level, const DamageTriggerEventCod1& event) {
    game::level::LevelState& state = *level.state;
    if (!attacker) attacker = state.table().entity_handle_at(world::ENTITY_NUM_WORLD);
    if (!attacker) return;
    game::script::notify_damage_trigger(state, ctx, *attacker, event.start, event.end, event.damage,
                                        event.means_of_death, false);
}

// Runs a batch of events through the scripts, then brings the results back to the players. The
// batch is taken by value and used up. An empty batch returns at once and leaves the queues as
// they are.
void drain_sim_ops(PlayerSlotsCod1 slots, std::size_t slot_count, LevelCod1& level,
                   std::vector<SimEventCod1> batch, std::int64_t lower_bound, ThinkStepsCod1& steps,
                   std::int32_t time) {
    if (batch.empty()) return;
    std::vector<std::uint64_t> damaged;
    for (const SimEventCod1& e : batch) {
        if (const auto* hit = std::get_if<game::script::PlayerDamageEvent>(&e)) {
            // Noted before the loop below moves the events out. A `lower_bound` of -1 lets client
            // 0 in, 0 leaves it out.
            if (static_cast<std::int64_t>(hit->target) > lower_bound) damaged.push_back(hit->target);
        }
    }
    game::level::LevelState& state = *level.state;
    sync_game_client_records(slots, slot_count, state);

    // Events run in batch order, and their callbacks may queue ammo, damage and other ops that are
    // drained further down.
    for (SimEventCod1& e : batch) {
        if (auto* temp = std::get_if<game::temp_entity::TempEntityEvent>(&e)) {
            game::temp_entity::emit_temp_entity(level.vm.atoms(), level.vm.heap(), *temp, state);
        } else if (auto* hit = std::get_if<game::script::PlayerDamageEvent>(&e)) {
            game::script::player_damage_callback_from_event(level, {std::move(*hit)});
        } else if (auto* entity_hit = std::get_if<game::script::EntityDamageEvent>(&e)) {
            game::script::dispatch_entity_damage(level, *entity_hit);
        } else if (auto* trigger = std::get_if<DamageTriggerEventCod1>(&e)) {
            std::optional<game::entity::EntityHandle> attacker;
            // A negative number means no attacker, which `run_damage_triggers` replaces with the
            // world.
            if (trigger->attacker >= 0) {
                attacker = game::script::resolve_entity_ref(
                    level, game::script::AttackerRef::entity_number(static_cast<std::uint64_t>(trigger->attacker)));
            }
            game::script::ThrowawayCtx scratch(level.vm);
            run_damage_triggers(scratch.ctx, attacker, level, *trigger);
        }
    }
    batch.clear();

    const std::size_t n = std::min(slots.size(), slot_count);
    const auto player_at = [&](std::size_t i) -> PlayerCod1* {
        // Null for an index past the slots, an empty slot or a slot without a player, so the loops
        // below need one test.
        return i < n && slots[i] && slots[i]->player ? &*slots[i]->player : nullptr;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (PlayerCod1* p = player_at(i)) sync_player_from_game(*p, level, i);
    }
    // The syncs above took the updates of clients with a player; the rest have none to go to.
    discard_model_requests(level);
    drain_ammo_ops_cod1(level, slots.first(n));
    // This is where damage dealt by the callbacks reaches `player.damage`, so it must precede the
    // feedback.
    drain_level_sim_ops_cod1(level, slots.first(n), steps, time);
    for (std::size_t i = 0; i < n; ++i) {
        if (PlayerCod1* p = player_at(i)) apply_player_settings(*p, level, i);
    }
    // Runs after the ops and settings, because it needs the damage taken and the current health. A
    // player hit twice is listed twice; once the first pass has cleared the damage, the second
    // adds no further kick.
    for (const std::uint64_t target : damaged) {
        if (target >= slot_count) internal_error("damage feedback for a client past the slots");
        if (PlayerCod1* p = player_at(static_cast<std::size_t>(target))) damage_feedback(*p, time);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (state.client_record(static_cast<std::uint32_t>(i)) == nullptr) continue;
        // A slot may have a record but no player; its pose is then published with a null player.
        publish_hit_poses_cod1(published_player(level, i), player_at(i), static_cast<std::uint32_t>(i));
    }
}

}  // namespace brov::game::cod1
