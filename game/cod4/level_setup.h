#pragma once
// The CoD4 level setup: from the install and the loaded zones, the level's
// file source (every zone a source), collision world, asset tables, mantle
// data, player anims and weapon table, kept until the next level load; and
// the pieces it is made of that stand on their own: how the asset tables
// take names from the zones, the two orders the zones are visited in, a
// model's skeleton from its parent list, its rest pose, and an animation's
// frame duration. Zone data is outside input: an
// inconsistent skeleton gives none, never an index outside the model's
// bones; a script-string index outside the zone's list names nothing.

#include <array>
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
#include "cod4/collision/collision_world.h"
#include "cod4/install.h"
#include "cod4/model_bones.h"
#include "cod4/rootmotion.h"
#include "cod4/sources.h"
#include "cod4/walk.h"
#include "fs/file_set.h"
#include "game/cod4/anim.h"
#include "game/cod4/host_state.h"
#include "game/cod4/mantle_anims.h"
#include "game/cod4/model_body_records.h"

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
    // Present when the anim has a delta part.
    std::optional<brov::cod4::RootMotionCod4> root_motion;
    float frame_duration = 0.0f;
};

// A model's skeleton record: the parent of every bone of its pose (-1 for a
// root), its base matrices (whole 32-byte entries: rotation, translation and
// one more float), its skeleton when consistent, and the model's radius.
struct SkeletonRecordCod4 {
    std::vector<std::int32_t> parents;
    std::vector<brov::cod4::BoneTransformCod4> base_matrices;
    std::optional<ModelSkeletonCod4> skeleton;
    float radius = 0.0f;
};

// A model's rest pose: one record per bone, from the bone matrices of its
// stored rotations and offsets where the model has a consistent skeleton,
// else from `pose` (its world rotation and translation).
std::vector<BonePoseRecordCod4> model_bone_poses_cod4(const brov::cod4::assets::model::XModel& model,
                                                      const std::vector<brov::cod4::ModelBoneCod4>& pose);

// What a level keeps of its zones and install.
struct LevelSetupCod4 {
    std::unique_ptr<brov::cod4::Cod4FileSource> file_source;
    // None when no zone was loaded or the map's clip map did not build.
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision_world;
    LevelAssetTableCod4<StringTableRecordCod4> string_tables;
    Cod4WeaponDefs weapons;
    LevelAssetTableCod4<std::vector<std::string>> bone_names;
    // The bone lists of the models whose pose reads, and what comes of them.
    LevelAssetTableCod4<std::vector<brov::cod4::ModelBoneCod4>> model_poses;
    LevelAssetTableCod4<SkeletonRecordCod4> skeletons;
    // The bone hierarchies of the same models, as the posed turrets read them.
    LevelAssetTableCod4<brov::cod4::ModelBonesCod4> skeleton_bones;
    LevelAssetTableCod4<std::vector<BonePoseRecordCod4>> bone_poses;
    LevelAssetTableCod4<AnimRecordCod4> anims;
    LevelAssetTableCod4<std::vector<brov::cod4::assets::model::XModelCollSurface>> model_collision;
    // Every model's stored bounds.
    LevelAssetTableCod4<ModelBoundsCod4> model_bounds;
    // Every model's bounding radius, the first zone's where two name one.
    brov::cod4::Cod4ModelMap model_radii;
    // None when the player anims did not load: shots then meet no body.
    std::shared_ptr<const PlayerAnimSetCod4> player_anims;
    // None when a mantle anim is missing: nobody mantles.
    std::shared_ptr<const MantleAnimListCod4> mantle_anims;
    // No reader yet; kept 0.
    std::uint64_t reserved = 0;
    // The level load's mounted iwds, unchanged.
    std::unique_ptr<fs::FileSet> archives;
};

using ZoneListCod4 = std::vector<std::shared_ptr<const brov::cod4::ZoneAssets>>;

// Builds the level setup from `zones` (load order, the map's last) and the
// optional mod zone. Only the file source's error fails it: a clip map that
// does not build is warned about ("cod4: clip map: {:#}") and so are player
// anims that do not load ("cod4: player anims: {:#}, shots meet no body"),
// both under `brov_server::game::cod4`, and the level goes on without them.
// With a mod folder the weapon files of the search path join the weapon
// table.
Result<LevelSetupCod4> cod4_build_weapon_table(const brov::cod4::Cod4Install& install, const ZoneListCod4& zones,
                                               std::shared_ptr<const brov::cod4::ZoneAssets> mod_zone,
                                               std::unique_ptr<fs::FileSet> archives);

}  // namespace brov::game::cod4
