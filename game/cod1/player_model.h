#pragma once
// The model a CoD1/UO player wears: its name, what is attached to it and
// where, and the flags, as one comparable key that the hit poses made from
// the player share; and the player's configuration of it, which says when
// the key must be made again. Plain records; main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brov::game::cod1 {

// A model attached to the player, on a tag or on none.
struct AttachedModelCod1 {
    std::string model;
    std::optional<std::string> tag;
    friend bool operator==(const AttachedModelCod1&, const AttachedModelCod1&) = default;
};

// The model the player wears, shared with the hit poses built from it. A
// model request carries the same three parts.
struct PlayerModelKeyCod1 {
    std::string name;
    std::vector<AttachedModelCod1> attachments;
    std::uint8_t flags = 0;
    friend bool operator==(const PlayerModelKeyCod1&, const PlayerModelKeyCod1&) = default;
};

// The player's model configuration: what it wears, the weapon and the
// animation word its shared key was last made for, and whether the key must
// be made again.
struct PlayerModelConfigCod1 {
    PlayerModelKeyCod1 model;
    std::shared_ptr<const PlayerModelKeyCod1> key;
    std::uint8_t weapon = 0;
    std::int32_t anim_word = 0;
    bool dirty = false;
};

}  // namespace brov::game::cod1
