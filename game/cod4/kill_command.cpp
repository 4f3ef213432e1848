/*
 * Runs the "kill" command from its checks to the script callback in one call. The order of the
 * checks decides the answer: a missing or out-of-play client gets silence before cheats or health
 * can produce a reply. After that the state changes come first and the script last, so the
 * callback sees a player who is already dead. A single animation pick serves the body, the damage
 * effect and the callback.
 */
#include "game/cod4/kill_command.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "game/cod4/damage.h"
#include "game/cod4/level.h"
#include "game/entity/fields.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/script/damage.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t KILL_NO_KNOCKBACK_FLAG = 4;
// Only the callback gets this amount; the damage effect carries 0.
constexpr std::int32_t KILL_SUICIDE_DAMAGE = 100000;

bool kill_refused_by_session(entity::SessionState state) {
    return state == entity::SessionState::Dead || state == entity::SessionState::Spectator ||
           state == entity::SessionState::Intermission;
}

}  // namespace

// The draw modulo the list length is the index, so a draw of 7 with 3 choices takes index 1. An
// empty list would divide by zero. Each call advances `random` by one draw.
DeathAnimPick pick_random_death_anim_cod4(math::LaggedState& random, std::span<const DeathAnimChoiceCod4> choices) {
    const DeathAnimChoiceCod4& c = choices[math::random_next_lagged(random) % choices.size()];
    return DeathAnimPick{true, c.legs_anim, c.torso_anim, c.legs_timer, c.torso_timer,
                         static_cast<std::uint32_t>(c.result)};
}

std::optional<std::string> game_client_command_cod4(script::Level& level, std::size_t slot,
                                                    KillServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Both arrays are indexed by slot, so the slot must fit both before it is narrowed.
    if (slot >= state.clients.records.size() || slot >= cod4.client_records.size()) return std::nullopt;
    const auto client = static_cast<std::uint32_t>(slot);
    const std::optional<entity::EntityHandle> player = host::live_client_handle(state, client);
    if (!player) return std::nullopt;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        if (kill_refused_by_session(host::read_client_session_state(state, scratch.ctx, client).state)) return std::nullopt;
    }
    const Cvar* cheats = cvar_find(state.cvars(), "sv_cheats");
    // A value that is not a number counts as 0, so "abc" leaves cheats off.
    if (cheats == nullptr || parse_int_lenient(cheats->value) == 0) return std::string(CHEATS_NOT_ENABLED_REPLY_COD4);
    if (state.clients.records[client].health <= 0) return std::string(MUST_BE_ALIVE_REPLY_COD4);

    const gsc::Receiver self = gsc::Receiver::entity({player->number, player->generation});
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        services.drop_death_grenade(state, scratch.ctx, client, self, "MOD_SUICIDE");
    }
    script::mark_client_dead(state, client);
    state.clients.records[client].health = 0;

    DeathAnimPick anim;
    // A client with no animation list keeps the default pick, and no random number is drawn.
    if (client < cod4.motion.death_anims.size() && !cod4.motion.death_anims[client].empty()) {
        anim = pick_random_death_anim_cod4(cod4.random_ring, cod4.motion.death_anims[client]);
        ClientBodyCod4& body = cod4.motion.bodies[client];
        if (body.in_use) {
            body.death_legs_anim = anim.legs_anim;
            body.death_torso_anim = anim.torso_anim;
        }
    }
    DamageEffectCod4 event;
    event.victim = client;
    event.damage = 0;
    event.damage_flags = KILL_NO_KNOCKBACK_FLAG;
    event.killed = 1;
    event.death_anim = anim;
    cod4.damage_effects.push_back(event);
    // Has to follow the push, as it applies and empties the queued effects.
    player_damage_effects_cod4(level);

    const gsc::Value me = gsc::Value::entity(player->ent_id());
    state.script.pending_notifies.push_back(host::PendingNotify{"death", *player, {me}});
    // Must be set before the callback starts, which takes the duration from here.
    cod4.callback_values.death_anim_duration = anim.present ? static_cast<std::int32_t>(anim.duration) : 0;
    std::vector<gsc::Value> args;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const gsc::Value none = gsc::Value::string(scratch.ctx.intern_exact("none"));
        // The player is both inflictor and attacker. The direction is undefined, and "none" stands
        // for the weapon and the hit location.
        args = {me,   me, gsc::Value::integer(KILL_SUICIDE_DAMAGE), gsc::Value::string(scratch.ctx.intern_exact("MOD_SUICIDE")),
                none, gsc::Value(), none};
    }
    const Status started =
        script::start_callback_thread(level, script::CALLBACK_FILE, script::KILLED_CALLBACK, self, std::move(args));
    if (!started) log::error(LEVEL_TARGET_COD4, "gsc: {:#}", started.error());
    // Reached after a failed start too, so the duration never outlives this kill.
    cod4.callback_values.death_anim_duration = 0;
    return std::nullopt;
}

}  // namespace brov::game::cod4
