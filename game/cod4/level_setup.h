#pragma once
// The CoD4 level setup: from the install and the loaded zones, the level's
// file source (every zone a source), its asset tables and its weapon table,
// kept until the next level load; and the pieces it is made of that stand
// on their own: how the asset tables take names from the zones, the two
// orders the zones are visited in, a model's skeleton from its parent list,
// and an animation's frame duration. Zone data is outside input: an
// inconsistent skeleton gives none, never an index outside the model's
// bones; a script-string index outside the zone's list names nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cod4/install.h"
#include "cod4/sources.h"
#include "cod4/walk.h"
#include "fs/file_set.h"
#include "game/cod4/host_state.h"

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

struct StringTableRecordCod4 {
    std::string name;
    // Row after row.
    std::vector<std::optional<std::string>> cells;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};

struct AnimRecordCod4 {
    // Names through the zone's script strings.
    std::vector<std::pair<std::string, float>> notetracks;
    float frame_duration = 0.0f;
};

// What a level keeps of its zones and install.
//
// Not here yet: the collision world (built from the map's zone and the
// zones in search order), the model poses, skeleton records and bone
// poses, the mantle data and the player animations for the hit poses, each
// with its own log lines; they join this record with the world and
// animation code that builds them.
struct LevelSetupCod4 {
    std::unique_ptr<brov::cod4::Cod4FileSource> file_source;
    LevelAssetTableCod4<StringTableRecordCod4> string_tables;
    Cod4WeaponDefs weapons;
    LevelAssetTableCod4<std::vector<std::string>> bone_names;
    LevelAssetTableCod4<AnimRecordCod4> anims;
    LevelAssetTableCod4<std::vector<brov::cod4::assets::model::XModelCollSurface>> model_collision;
    // No reader yet; kept 0.
    std::uint64_t reserved = 0;
    // The level load's mounted iwds, unchanged.
    std::unique_ptr<fs::FileSet> archives;
};

using ZoneListCod4 = std::vector<std::shared_ptr<const brov::cod4::ZoneAssets>>;

// Builds the level setup from `zones` (load order, the map's last) and the
// optional mod zone. Only the file source's error fails it. With a mod
// folder the weapon files of the search path join the weapon table.
Result<LevelSetupCod4> cod4_build_weapon_table(const brov::cod4::Cod4Install& install, const ZoneListCod4& zones,
                                               std::shared_ptr<const brov::cod4::ZoneAssets> mod_zone,
                                               std::unique_ptr<fs::FileSet> archives);

}  // namespace brov::game::cod4
