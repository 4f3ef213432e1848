#pragma once
// The pieces of a CoD4 level setup that stand on their own: how the asset
// tables take names from the zones, the two orders the zones are visited
// in, a model's skeleton from its parent list, and an animation's frame
// duration. Zone data is outside input: an inconsistent skeleton gives
// none, never an index outside the model's bones.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace brov::game::cod4 {

// An asset table of the level: entries by ASCII-lower-cased name, shared.
template <typename T>
using LevelAssetTableCod4 = std::map<std::string, std::shared_ptr<const T>, std::less<>>;

// Enters `make()` under the lower-cased `name` unless that name begins with
// "," (an asset held elsewhere) or is already in the table, so the first
// zone met wins. True when entered; `make` runs only then.
template <typename T, typename Make>
bool enter_level_asset_cod4(LevelAssetTableCod4<T>& table, std::string_view name, Make&& make) {
    std::string key = fold_name(name);
    if (key.starts_with(',') || table.find(key) != table.end()) return false;
    table.emplace(std::move(key), std::shared_ptr<const T>(make()));
    return true;
}

// The zones as the tables visit them: the mod zone, then the loaded zones
// first to last.
template <typename Zone>
std::vector<const Zone*> table_order_cod4(std::span<const Zone> loaded, const Zone* mod_zone) {
    std::vector<const Zone*> order;
    if (mod_zone) order.push_back(mod_zone);
    for (const Zone& zone : loaded) order.push_back(&zone);
    return order;
}

// The zones as the world searches them: the mod zone, then the loaded
// zones last (the map's) to first.
template <typename Zone>
std::vector<const Zone*> search_order_cod4(std::span<const Zone> loaded, const Zone* mod_zone) {
    std::vector<const Zone*> order;
    if (mod_zone) order.push_back(mod_zone);
    for (auto zone = loaded.rbegin(); zone != loaded.rend(); ++zone) order.push_back(&*zone);
    return order;
}

// A model's skeleton: for each non-root bone its parent's index, and the
// rotation and translation data as the model holds them.
struct ModelSkeletonCod4 {
    std::vector<std::int32_t> parents;
    std::vector<std::uint8_t> rotations;
    std::vector<std::uint8_t> translations;
    std::uint8_t root_count = 0;
    friend bool operator==(const ModelSkeletonCod4&, const ModelSkeletonCod4&) = default;
};

inline constexpr std::size_t SKELETON_ROTATION_BYTES_COD4 = 8;
inline constexpr std::size_t SKELETON_TRANSLATION_BYTES_COD4 = 12;

// The skeleton of a model of `bone_count` bones, `root_count` of them roots:
// none unless roots <= bones, the parent list has one byte per non-root
// bone, and the rotations and translations cover every non-root bone; none
// too when a parent byte p of non-root bone i is 0 or above i + roots.
// Otherwise bone i's parent is i + roots - p.
std::optional<ModelSkeletonCod4> build_model_skeleton_cod4(std::uint8_t bone_count, std::uint8_t root_count,
                                                           std::span<const std::uint8_t> parent_list,
                                                           std::span<const std::uint8_t> rotations,
                                                           std::span<const std::uint8_t> translations);

// 1 / frame_rate; 0 for a frame rate of 0 rather than an infinity.
float anim_frame_duration_cod4(float frame_rate);

}  // namespace brov::game::cod4
