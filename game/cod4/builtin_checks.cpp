/*
 * Checks and conversions shared by the CoD4 script builtins. A receiver goes through the entity
 * check first and then the player check, and an error from the first is handed on unchanged, so a
 * non-entity never reaches the client lookup. Arguments are tested by tag before they are read,
 * and failures travel back as VmResult errors, while the two integer conversions cannot fail and
 * saturate instead.
 */
#include "game/cod4/builtin_checks.h"

#include <fmt/format.h>

#include <cmath>

#include "game/builtins/value_kinds.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

gsc::VmResult<entity::EntityHandle> cod4_entity_receiver(gsc::Receiver self) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    return entity::EntityHandle::of(self.entity_id());
}

bool is_live_player(host::GameHost& host, entity::EntityHandle handle) {
    return builtins::is_player_handle(host.table(), handle);
}

gsc::VmResult<entity::EntityHandle> cod4_player_receiver(host::GameHost& host, gsc::Receiver self) {
    gsc::VmResult<entity::EntityHandle> e = cod4_entity_receiver(self);
    if (!e) return e;
    if (!is_live_player(host, *e)) return gsc::VmError::bad_type("that entity is not a player");
    return e;
}

gsc::VmResult<float> cod4_number_arg(const gsc::Value& v, std::string_view text) {
    if (v.is_int()) return static_cast<float>(v.as_int());
    if (v.kind() == gsc::ValueKind::Float) return v.as_float();
    return gsc::VmError::bad_type(text);
}

std::int32_t cod4_int_from_number(float x) {
    if (std::isnan(x)) return 0;
    // 2147483520 is the largest 32-bit float below 2^31, so a number above it would overflow the
    // cast, which is undefined behaviour. The lower bound is itself a float and casts exactly.
    if (x > 2147483520.0f) return 2147483647;
    if (x < -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// 2.5 becomes 3 and -2.5 becomes -3. NaN and infinities come through std::round unchanged and are
// settled by the conversion.
std::int32_t cod4_rounded_int_from_number(float x) { return cod4_int_from_number(std::round(x)); }

gsc::VmResult<std::uint32_t> cod4_team_arg(gsc::vm::ScriptCtx& ctx, const gsc::Value& v) {
    if (v.kind() != gsc::ValueKind::String) return gsc::VmError::bad_type("takes a team");
    const std::string_view text = ctx.atoms().text(v.as_atom());
    if (text == "axis") return 1u;
    if (text == "allies") return 2u;
    if (text == "none") return 0u;
    return gsc::VmError::custom(fmt::format("Illegal team string '{}'. Must be allies, axis, or none.", text));
}

}  // namespace brov::game::cod4
