/*
 * Ends a player's life on a script's request and copies a player's body into the body queue. Both
 * builtins first resolve the receiver to a client slot and hand back its error before anything
 * changes. The suicide path drops the grenade, picks a death animation, stores a damage effect
 * with that pose and marks the client dead, and only then queues the notify and the killed
 * callback. The clone path builds a fresh entity state from the body's present pose, gives it to
 * the body queue and then completes the stored record with a trajectory.
 */
#include "game/cod4/death_builtins.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/bodies/body_queue.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/kill_command.h"
#include "game/cod4/weapon_drop.h"
#include "game/corpse.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod4 {

namespace {

// Reaches only the damage argument of the killed callback; the damage effect pushed for the same
// suicide carries 0.
constexpr std::int32_t SUICIDE_DAMAGE = 100000;
constexpr std::int32_t SUICIDE_DAMAGE_FLAGS = 4;
constexpr std::int32_t BODY_ENTITY_TYPE = 2;
// Includes CLONE_TIMED_FLAG (0xa0000 is 0x80000 | 0x20000), so the timed bit starts out set and
// the queue's flag clear has something to remove.
constexpr std::uint32_t CLONE_FLAGS = 0xa0000;
constexpr std::uint32_t CLONE_TIMED_FLAG = 0x80000;
// Caps the x and y velocity from above only: 300, 100, 400 becomes 80, 80, 400, while -500 passes
// unchanged.
constexpr float CLONE_MAX_SPEED = 80.0f;
constexpr float CLONE_BOX_HALF = 15.0f;

// Both methods compare the 64-bit client number with the slot count before narrowing it, so a huge
// number cannot wrap round to a valid slot.
class CombatKillServicesCod4 final : public KillServicesCod4 {
  public:
    void drop_death_grenade(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t client,
                            gsc::Receiver self, std::string_view means) override {
        if (client >= entity::CLIENT_SLOT_COUNT) return;
        cod4::drop_death_grenade(state, ctx, static_cast<std::uint32_t>(client), self, means);
    }
    DeathAnimPick pick_death_anim_cod4(HostState& cod4, std::uint64_t client) override {
        if (client >= entity::CLIENT_SLOT_COUNT) return {};
        return pick_death_anim(cod4, static_cast<std::uint32_t>(client));
    }
};

}  // namespace

DeathAnimPick pick_death_anim(HostState& cod4, std::uint32_t client) {
    // Returns before the draw, so a client without candidates leaves the random ring where it was.
    // The bodies lookup below has no range check of its own and relies on bodies being at least as
    // long as death_anims.
    if (client >= cod4.motion.death_anims.size() || cod4.motion.death_anims[client].empty()) return {};
    const DeathAnimPick pick = pick_random_death_anim_cod4(cod4.random_ring, cod4.motion.death_anims[client]);
    ClientBodyCod4& body = cod4.motion.bodies[client];
    // A body not in use keeps its old pose, yet the draw is spent and the caller still gets the
    // pick.
    if (body.in_use) {
        body.death_legs_anim = pick.legs_anim;
        body.death_torso_anim = pick.torso_anim;
    }
    return pick;
}

KillServicesCod4& combat_kill_services_cod4() {
    static CombatKillServicesCod4 services;
    return services;
}

gsc::VmResult<gsc::Value> builtin_suicide_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               gsc::Receiver self, std::span<const gsc::Value>) {
    gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const std::uint32_t client = player->number;
    // Stands before every side effect: a second suicide drops no grenade, draws no animation and
    // queues nothing.
    if (host.clients.records.at(client).dead) return gsc::Value();

    drop_death_grenade(host, ctx, client, self, "MOD_SUICIDE");
    HostState& cod4 = cod4_host_state(host);
    const DeathAnimPick anim = pick_death_anim(cod4, client);
    DamageEffectCod4 effect;
    effect.attacker_reference = attacker_reference_cod4(true, client);
    effect.death_anim = anim;
    effect.victim = client;
    effect.damage = 0;
    effect.damage_flags = SUICIDE_DAMAGE_FLAGS;
    effect.killed = 1;
    cod4.damage_effects.push_back(effect);

    // Done before anything is queued, so scripts that run later find the client dead.
    script::mark_client_dead(host, client);
    host.clients.records[client].health = 0;

    // The generation is compared as well as the number, so a slot freed or reused since the
    // receiver was resolved gets no notify and no callback.
    if (host.table().alive(player->number, player->generation)) {
        const gsc::Value me = gsc::Value::entity(player->ent_id());
        ctx.queue_notify(self, script::intern(ctx, "death"), {me});
        // Read by extra_callback_args below, which appends both values: with a 700 animation the
        // seven arguments become nine, ending in 0 and 700.
        cod4.callback_values = {0, anim.present ? static_cast<std::int32_t>(anim.duration) : 0};
        const gsc::Value none = gsc::Value::string(ctx.intern_exact("none"));
        std::vector<gsc::Value> args{me,
                                     me,
                                     gsc::Value::integer(SUICIDE_DAMAGE),
                                     gsc::Value::string(ctx.intern_exact("MOD_SUICIDE")),
                                     none,
                                     gsc::Value(),
                                     none};
        args = host.extra_callback_args(script::KILLED_CALLBACK, std::move(args));
        const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, script::KILLED_CALLBACK);
        ctx.queue_script_call_then_host_op(callback.file, callback.name, self, std::move(args), client);
        // The argument list holds its own values by now; clearing keeps this duration out of a
        // later callback.
        cod4.callback_values = {};
    }
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_cloneplayer_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                   gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const std::uint32_t client = player->number;
    std::int32_t duration = 0;
    if (!args.empty()) {
        // An integer is taken as it is and a float loses its fraction, so 2.7 becomes 2.
        if (args[0].is_int()) {
            duration = args[0].as_int();
        } else if (args[0].kind() == gsc::ValueKind::Float) {
            duration = cod4_int_from_number(args[0].as_float());
        }
    }
    HostState& cod4 = cod4_host_state(host);
    if (client >= cod4.motion.bodies.size() || !cod4.motion.bodies[client].in_use) return gsc::Value();
    const ClientBodyCod4& body = cod4.motion.bodies[client];

    // The CoD4 body queue keeps its states in the layout its corpse pass
    // reads them with.
    const wire::WireProtocol& protocol = wire::cod2_wire_protocol();
    wire::NetfieldValues state = wire::new_entity_values(protocol);
    wire::set_state_i32(state, protocol.entity, "eType", BODY_ENTITY_TYPE);
    wire::set_state_i32(state, protocol.entity, "clientNum", static_cast<std::int32_t>(client));
    wire::set_state_field(state, protocol.entity, "eFlags", body.entity_flags | CLONE_FLAGS);
    wire::set_state_field(state, protocol.entity, "legsAnim", body.legs_anim);
    wire::set_state_field(state, protocol.entity, "torsoAnim", body.torso_anim);
    wire::set_state_f32(state, protocol.entity, "apos.trBase[1]", body.yaw);
    // A negative duration clears the flag at once rather than never.
    const std::uint32_t number = bodies::clone_body_state(
        host.body_queue, std::move(state), host.level_clock.time, host.geometry.collision_world, protocol,
        bodies::FlagClearOption{CLONE_TIMED_FLAG, static_cast<std::uint32_t>(std::max(duration, 0))});
    // The lower bound is tested first because the subtraction is unsigned and would wrap for a
    // smaller number.
    if (number >= bodies::FIRST_BODY_NUMBER && number - bodies::FIRST_BODY_NUMBER < bodies::BODY_SLOTS) {
        const std::size_t slot = number - bodies::FIRST_BODY_NUMBER;
        if (std::optional<bodies::BodyRecord>& stored = host.body_queue.records[slot]) {
            // The state was moved into the queue, so the trajectory has to be written to the
            // stored record and its corpse entry, not to the local state.
            set_corpse_trajectory_fields({*stored, cod4.corpses[slot]}, body.origin, body.velocity,
                                         host.level_clock.time, CLONE_MAX_SPEED, CORPSE_FALL_TRAJECTORY,
                                         {CLONE_BOX_HALF, CLONE_BOX_HALF, body.height}, protocol.entity);
        }
    }
    const entity::EntityHandle made = host.table().reset_entity_slot(ctx, number);
    // Overwrites on purpose: when a body number is used again, the legs of the earlier body must
    // not survive under it.
    cod4.body_legs_anims.insert_or_assign(number, body.legs_anim);
    return gsc::Value::entity(made.ent_id());
}

}  // namespace brov::game::cod4
