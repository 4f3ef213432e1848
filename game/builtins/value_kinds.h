#pragma once
// The small argument checks and reads that several builtin files share: the
// kind tests of a value, its number as the handlers truncate or widen it, an
// entity value's handle and a string value's text, the player test of a
// handle, the zero vector and the 16-bit clamp of an ammunition count.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "game/builtins/client.h"
#include "game/entity/table.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::builtins {

inline bool is_text(const gsc::Value& v) {
    return v.kind() == gsc::ValueKind::String || v.kind() == gsc::ValueKind::Localized;
}
inline bool is_number(const gsc::Value& v) {
    return v.kind() == gsc::ValueKind::Int || v.kind() == gsc::ValueKind::Float;
}
inline bool is_entity(const gsc::Value& v) { return v.kind() == gsc::ValueKind::Entity; }
inline bool is_vector(const gsc::Value& v) { return v.kind() == gsc::ValueKind::Vector; }

// An Int, or a Float truncated toward zero (NaN 0, saturated).
inline std::int32_t whole(const gsc::Value& v) {
    return v.is_int() ? v.as_int() : saturating_i32(static_cast<double>(v.as_float()));
}
// An Int converted to f32, or a Float as it is.
inline float number_f32(const gsc::Value& v) {
    return v.is_int() ? static_cast<float>(v.as_int()) : v.as_float();
}

inline std::string text_of(gsc::vm::ScriptCtx& ctx, const gsc::Value& v) {
    return std::string(ctx.atoms().text(v.as_atom()));
}

inline entity::EntityHandle handle_of(const gsc::Value& v) { return entity::EntityHandle::of(v.as_entity()); }

// A live entity in a client slot that carries a client.
inline bool is_player_handle(const entity::EntityTable& table, entity::EntityHandle h) {
    if (h.number >= entity::CLIENT_SLOT_COUNT) return false;
    const entity::GameEntity* record = table.get(h.number, h.generation);
    return record != nullptr && record->is_client();
}

inline bool is_zero(const math::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

inline std::int16_t clamp_i16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace brov::game::builtins
