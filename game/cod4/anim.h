#pragma once
// The CoD4 player anim set: what player hit poses need of a level's zones,
// built once per level load and read-only afterwards (shared between the
// pose workers). It holds the multiplayer anim tree and the player anim
// script as found in the zones, every anim the tree's leaves name (and
// "bh_rotors") decoded and converted into the shared clip format, and the
// base skeletons and bone lists of the models the level setup names.
//
// Zone entries (raw files, anims, models) are found by name ignoring ASCII
// case, the first match in zone order and then entry order winning; names
// inside decoded data (tree leaves, bone names) are compared exactly.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cod4/model_bones.h"
#include "cod4/walk.h"
#include "cod4/xanimcalc.h"
#include "fs/asset_source.h"
#include "game/anim/dobj_anim.h"
#include "world/xanim.h"

namespace brov::game::cod4 {

inline constexpr std::string_view PLAYER_ANIMTREE_PATH_COD4 = "animtrees/multiplayer.atr";
inline constexpr std::string_view PLAYER_ANIM_SCRIPT_PATH_COD4 = "mp/playeranim.script";

// Model name → its bone list, as the level setup builds it.
using ModelBoneMapCod4 = std::map<std::string, std::vector<brov::cod4::ModelBoneCod4>>;

// An entry of a zone list found by name, with the zone that holds it.
template <typename T>
struct ZoneEntryCod4 {
    const brov::cod4::ZoneAssets* zone = nullptr;
    const T* entry = nullptr;
};

// The name a zone list entry goes by; none for a raw file without one.
inline std::optional<std::string_view> zone_entry_name_cod4(const brov::cod4::assets::misc::RawFile& file) {
    if (!file.name) return std::nullopt;
    return std::string_view(*file.name);
}
inline std::optional<std::string_view> zone_entry_name_cod4(const brov::cod4::assets::model::XAnim& anim) {
    return std::string_view(anim.name);
}
inline std::optional<std::string_view> zone_entry_name_cod4(const brov::cod4::assets::model::XModel& model) {
    return std::string_view(model.name);
}

// The first entry of `list` in `zones` (in order) whose name equals `name`
// ignoring ASCII case; none when no zone holds one.
template <typename T>
std::optional<ZoneEntryCod4<T>> find_zone_entry_cod4(std::span<const brov::cod4::ZoneAssets* const> zones,
                                                     std::vector<T> brov::cod4::KeptAssets::*list,
                                                     std::string_view name) {
    for (const brov::cod4::ZoneAssets* zone : zones) {
        for (const T& entry : zone->kept.*list) {
            const std::optional<std::string_view> entry_name = zone_entry_name_cod4(entry);
            if (entry_name && equal_folded(*entry_name, name)) return ZoneEntryCod4<T>{zone, &entry};
        }
    }
    return std::nullopt;
}

class PlayerAnimSetCod4 final : public fs::AssetSource {
  public:
    PlayerAnimSetCod4();

    // Exactly the anim tree and the player anim script, under the two paths.
    std::map<std::string, std::vector<std::uint8_t>> raw_files;
    // By the name the tree gives; `tracks` holds the same anims.
    std::map<std::string, std::shared_ptr<const world::XAnimV14>> clips;
    std::map<std::string, std::shared_ptr<const brov::cod4::XAnimTracksCod4>> tracks;
    // Model name → (bone name, base transform) per bone.
    std::map<std::string, std::vector<std::pair<std::string, brov::cod4::BoneTransformCod4>>> model_skeletons;
    // The level setup's bone lists under ASCII-lower-cased model names.
    ModelBoneMapCod4 models;

    GameKind game_kind() const override { return GameKind::Cod4; }
    // The raw file whose key equals `path` ignoring ASCII case; nothing else
    // is consulted.
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override;
    bool has_file(std::string_view path) const override;
    // Nothing: the set serves its two files by name only.
    std::vector<std::string> list_files(std::string_view dir, std::string_view extension) const override;
    std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const override;
    fs::AssetStore& asset_store() const override { return *store_; }
    // None: the tree's clips are handed over in `clips`, not read by name.
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override;
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override;

  private:
    std::unique_ptr<fs::AssetStore> store_;
};

// The entries of `models` under their ASCII-lower-cased names; of two that
// fold alike the later in the map's order stays.
ModelBoneMapCod4 lowercase_model_map(const ModelBoneMapCod4& models);

// The set from `zones` (searched in order) and the level setup's models.
// Fails with "no zone carries {path}" when the tree or the script is in no
// zone, and with the tree's own error when it does not parse. An anim whose
// decode fails is warned about ("cod4 anim {}: {:#}" under
// `brov_cod4::anim`) and left out; missing anims and models are left out
// silently.
Result<std::unique_ptr<PlayerAnimSetCod4>> load_anims_cod4(
    std::span<const brov::cod4::ZoneAssets* const> zones, const ModelBoneMapCod4& models);

// The tree evaluator's leaf step over the set: a leaf's anim is sampled from
// the set's tracks of the same name; a leaf whose anim the set lacks adds
// nothing. The set outlives the step.
anim::AnimLeafStep player_anim_leaf_cod4(const PlayerAnimSetCod4& set);

}  // namespace brov::game::cod4
