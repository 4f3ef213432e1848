#pragma once
// The record a trigger entity keeps in its game host's trigger map: the
// volume it occupies, its kind and the data of that kind. The spawn code and
// the trigger builtins make and change these; the touch pass reads them.

#include <cstdint>
#include <map>
#include <optional>

#include "math/vec3.h"

namespace brov::game::trigger {

enum class TriggerKind : std::uint8_t {
    Multiple = 0,
    Once = 1,
    Use = 2,
    LookAt = 3,
    Hurt = 4,
    Damage = 5,
    Mount = 6,
    DoorOrPlatform = 7,
};

// The trigger's volume relative to the entity's origin; `brush_model` is 1
// when the bounds come from the inline brush model `model`.
struct TriggerShape {
    std::uint32_t brush_model = 0;
    std::uint32_t model = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Whether a damage trigger takes the touch of a grenade; a trigger left at
// `Refused` is refused by the grenade-touch builtins and by the damage walks.
enum class GrenadeTouch : std::uint8_t { Off = 0, On = 1, Refused = 2 };

// What a damage trigger's spawn keys set; team 0 none, 1 axis, 2 allies.
struct DamageTriggerData {
    float wait = 0.0f;
    float random = 0.0f;
    std::int32_t accumulate = 0;
    std::int32_t threshold = 0;
    std::int32_t spawnflags = 0;
    std::uint32_t team = 0;
    GrenadeTouch grenade_touch_damage = GrenadeTouch::Off;
    friend bool operator==(const DamageTriggerData&, const DamageTriggerData&) = default;
};

struct TriggerRecord {
    TriggerShape shape;
    std::optional<float> radius;
    std::optional<std::uint16_t> claimed_by;
    std::optional<DamageTriggerData> damage;
    TriggerKind kind = TriggerKind::Multiple;
    // Mount triggers: spawnflags bit 0; otherwise clear.
    bool kind_flag = false;
    // Milliseconds; once triggers -1000.
    std::int32_t wait = 0;
    std::int32_t next_hurt_time = 0;
    float life = 0.0f;
    std::int32_t hurt_spawnflags = 0;
    // 1-based in the sound-alias range; 0 none.
    std::uint32_t sound_index = 0;
    std::uint32_t cursor_hint = 0;
    std::int32_t hint_string = -1;
    // Once and multiple triggers: fired; hurt triggers: switched off.
    bool fired_or_off = false;
    std::uint8_t team = 0;
    // Door and platform triggers: the number of the mover that owns them.
    std::uint32_t mover_number = 0;
};

// Keyed by the packed entity handle.
using TriggerMap = std::map<std::uint64_t, TriggerRecord>;

}  // namespace brov::game::trigger
