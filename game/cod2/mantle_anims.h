#pragma once
// The root motion of the CoD2 mantle animations: the root translation keys
// of each animation and the position they give at a fraction of its length.
// A level's list is read-only once built and shared by every move.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/asset_source.h"

#include "game/movement/mantle_table.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

struct Cod2MantleAnim {
    std::vector<std::uint16_t> key_frames;  // the frame of each root key
    std::vector<math::Vec3> positions;      // the root translation at each key
    std::uint32_t length = 0;               // whole ms
    std::uint16_t last_frame = 0;           // frame count - 1

    // Positions compare as floats, so a NaN position never matches.
    bool operator==(const Cod2MantleAnim&) const = default;
};

// The root position at `fraction` (0 to 1) of the animation: (0, 0, 0)
// without positions; the last position at fraction 1, without a second key
// or a second frame; the first for a negative or NaN fraction. Between keys
// the position is blended linearly; past the last pair, the last position.
math::Vec3 mantle_anim_offset_at_cod2(const Cod2MantleAnim& anim, float fraction);

// One animation from its file: the length from the header's timing, the
// root delta translation keys. The readers' errors come through unchanged.
Result<Cod2MantleAnim> mantle_anim_from_bytes_cod2(std::string_view name, std::span<const std::uint8_t> bytes);

// The ten animations by mantle index (the seven climb-ups from the highest,
// then the three climb-overs), seen by the move by animation number: number
// n is index n - 1, and number 0, the root, has no motion.
class Cod2MantleAnimList final : public movement::MantleAnimsCod2 {
public:
    std::vector<Cod2MantleAnim> anims;

    // 0 for a number outside the list.
    std::int32_t duration_ms(std::int32_t number) const override;
    // (0, 0, 0) for a number outside the list.
    math::Vec3 mantle_anim_offset_at_cod2(std::int32_t number, float fraction) const override;

    bool operator==(const Cod2MantleAnimList& other) const { return anims == other.anims; }
};

// The ten animations "xanim/mp_mantle_up_57" … "xanim/player_mantle_over_low"
// read through `source`, with their lengths and root delta keys. Any file
// missing or failing to read logs "no mantle: {}" once and gives none, so
// the level runs no mantle step. Equal lists loaded anywhere in the process
// come back as one shared list.
std::shared_ptr<const Cod2MantleAnimList> load_mantle_anims_cod2(const fs::AssetSource& source);

}  // namespace brov::game::cod2
