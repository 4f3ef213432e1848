/*
 * Launches the weapon a CoD2 player drops. The launch finds the CoD2 state in the host, draws one
 * random share, turns it and the yaw into a velocity through the drop cvars, picks a start point
 * from the player's hit-test record or origin field, and hands both to spawn_dropped_weapon. The
 * draw comes before the check that the dropper is live, so a refused drop can still move the
 * shared generator on.
 */
#include "game/cod2/drop_item.h"

#include <string_view>
#include <variant>

#include "base/log.h"
#include "base/text.h"
#include "game/cod2/draws.h"
#include "game/cod2/host_state.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/item_drop.h"
#include "game/mover/mover_hooks.h"
#include "math/x87.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view DROP_ITEM_TARGET = "brov_server::game::cod2_items";

// A missing or empty cvar gives the fallback, but text with no number in it reads as 0, so "abc"
// stops that part of the throw.
float drop_speed(host::GameHost& host, std::string_view name, float fallback) {
    const Cvar* cvar = cvar_find(host.cvars(), name);
    if (cvar == nullptr || cvar->value.empty()) return fallback;
    return static_cast<float>(parse_float_lenient(cvar->value));
}

}  // namespace

// With the defaults and c = 0.5 the upward speed is 10 + 0 + 5 x 0.5 = 12.5. The upward sum is
// made in double and rounded to float once, at the end; regrouping it can change the last bit.
math::Vec3 cod2_dropped_item_velocity(host::GameHost& host, float yaw, double c) {
    const float forward = drop_speed(host, "g_dropForwardSpeed", 10.0f);
    const float up = drop_speed(host, "g_dropUpSpeedBase", 10.0f);
    const float random = drop_speed(host, "g_dropUpSpeedRand", 5.0f);
    const math::Vec3 f = math::angles_to_axis(0.0f, yaw, 0.0f)[0];
    const float fz = f[2] * forward;
    return {f[0] * forward, f[1] * forward,
            static_cast<float>(static_cast<double>(up) +
                               (static_cast<double>(fz) + static_cast<double>(random) * c))};
}

gsc::VmResult<entity::EntityHandle> cod2_launch_dropped_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             std::uint32_t dropper, std::uint32_t weapon, float yaw) {
    // Covers both another game's host and an empty pointer, before anything is drawn or
    // dereferenced.
    auto* held = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
    if (held == nullptr || !*held) return gsc::VmError::custom("dropitem: not on this game's host");
    cod2::Cod2HostState& state = **held;
    // Only a client slot has an entry; anything else is no player.
    if (dropper >= state.client_entries.size()) return gsc::VmError::bad_type("no such player");
    const cod2::Cod2ClientEntry::HitTest record = state.client_entries[dropper].hit_test;

    const std::uint32_t d = next_game_random(*state.random);
    // Maps the 31-bit step to [-1, 1): a step of 2^30 gives 0. A preset replaces the value but not
    // the step, so the generator's place does not depend on presets.
    double c = static_cast<double>(d) * (1.0 / 2147483648.0) * 2.0 - 1.0;
    if (!state.preset_values.empty()) {
        c = state.preset_values.front();
        state.preset_values.pop_front();
    }
    const math::Vec3 velocity = cod2_dropped_item_velocity(host, yaw, c);

    // A slot inside the range may still have no live entity. By now the draw and any preset are
    // spent.
    const std::optional<entity::EntityHandle> entity = host.table().entity_handle_at(dropper);
    if (!entity) return gsc::VmError::bad_type("no such player");
    // The last resort, used when the record is not valid and the origin field is no vector.
    math::Vec3 start{0.0f, 0.0f, 35.0f};
    if (record.valid) {
        // Half the box height is added to the origin: for z 30 and a box from 0 to 70 the weapon
        // starts at 65. A lower box, as with maxs 50, starts it at 55.
        const double half = (static_cast<double>(record.maxs[2]) - static_cast<double>(record.mins[2])) * 0.5;
        start = {record.origin[0], record.origin[1], static_cast<float>(static_cast<double>(record.origin[2]) + half)};
    } else {
        const std::optional<gsc::Value> origin = fields::read_script_field(
            host, ctx, entity->number, entity->generation, ctx.atoms().intern_atom("origin"));
        if (origin && origin->kind() == gsc::ValueKind::Vector) {
            const math::Vec3 o = origin->as_vector();
            start = {o[0], o[1], static_cast<float>(static_cast<double>(o[2]) + 35.0)};
        }
    }
    log::debug(DROP_ITEM_TARGET, "drop of weapon {} from {} launched", weapon, dropper);
    return spawn_dropped_weapon(host, ctx, weapon, start, velocity, static_cast<std::uint8_t>(dropper & 0xFFu));
}

}  // namespace brov::game::cod2

namespace brov::game::mover {

// The cod2:: qualifier is needed: the bare name would find this member first and call itself.
gsc::VmResult<entity::EntityHandle> MoverHostHooks::cod2_launch_dropped_item(host::GameHost& host,
                                                                             gsc::vm::ScriptCtx& ctx,
                                                                             std::uint32_t dropper,
                                                                             std::uint32_t weapon, float yaw) {
    return cod2::cod2_launch_dropped_item(host, ctx, dropper, weapon, yaw);
}

}  // namespace brov::game::mover
