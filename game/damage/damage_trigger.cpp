/*
 * Turns the text keys of a damage trigger into its numeric settings and refills such an entity's
 * health through the host. Bad text never stops a spawn, because the number readers fall back to a
 * default.
 */
#include "game/damage/damage_trigger.h"

#include <charconv>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "game/host/game_host.h"

namespace brov::game::damage {

namespace {

constexpr std::string_view TARGET = "brov_server::game::damage_trigger";

// An optional sign, then digits only, within the 32-bit range.
std::int32_t strict_i32(const std::string* text) {
    if (!text || text->empty()) return 0;
    std::string_view s = *text;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return 0;
    }
    // Held in 64 bits and checked after every digit, so a long run of digits is refused before it
    // can overflow.
    std::int64_t magnitude = 0;
    for (const char c : s) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return 0;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The loop lets 2147483648 through because its negative is a valid result; without a minus
    // sign it is refused here.
    if (value > 2147483647LL) return 0;
    return static_cast<std::int32_t>(value);
}

float float_or(const std::string* text, float fallback) {
    if (!text) return fallback;
    return parse_float_strict(*text).value_or(fallback);
}

}  // namespace

trigger::DamageTriggerData spawn_trigger_damage(const world::SpawnArgs& args, bool honour_teamname) {
    trigger::DamageTriggerData d;
    d.wait = float_or(world::spawn_arg_exact(args, "wait"), 0.5f);
    d.random = float_or(world::spawn_arg_exact(args, "random"), 0.0f);
    // Only a wait of zero or more is compared. A wait of 2 with a random of 3 gives 2 - 100 = -98.
    if (d.wait >= 0.0f && d.random >= d.wait) {
        d.random = d.wait - 100.0f;
        log::info(TARGET, "trigger_damage has random >= wait");
    }
    if (honour_teamname) {
        if (const std::string* team = world::spawn_arg(args, "teamname")) {
            const std::string lower = fold_name(*team);
            // Any other team name counts as no team.
            d.team = lower == "allies" ? 2 : lower == "axis" ? 1 : 0;
        }
    }
    d.accumulate = strict_i32(world::spawn_arg_exact(args, "accumulate"));
    d.threshold = strict_i32(world::spawn_arg_exact(args, "threshold"));
    d.spawnflags = strict_i32(world::spawn_arg(args, "spawnflags"));
    return d;
}

// The write can fail, for which the log names the entity's number; the caller gets no sign of it.
void reset_damage_trigger_health(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) {
    const Outcome<void, gsc::VmError> written =
        host.set_field(ctx, handle.number, handle.generation, ctx.intern_exact("health"), gsc::Value::integer(32000));
    if (!written) log::warn(TARGET, "trigger_damage {}: {}", handle.number, written.error().text());
}

}  // namespace brov::game::damage
