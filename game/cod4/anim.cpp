/*
 * Gathers what CoD4 player animation needs from the loaded zones into one set: two raw files, the
 * clips and tracks of the tree's anims, and the bone skeletons of the models. The raw files come
 * first, because the tree text among them supplies the anim names to load. A missing raw file or a
 * tree that does not build fails the whole load, while an anim or model that cannot be found or
 * decoded is left out. The leaf step made at the end samples the loaded tracks by name, and the
 * set also serves its raw files through the file reading methods.
 */
#include "game/cod4/anim.h"

#include <string>

#include "base/log.h"
#include "base/text.h"
#include "game/anim/animtree.h"

namespace brov::game::cod4 {

namespace {

constexpr std::string_view ANIM_TARGET_COD4 = "brov_cod4::anim";

// The anim sampled for poses though the tree does not name it.
constexpr std::string_view ROTOR_ANIM_COD4 = "bh_rotors";

// Scans the whole map because paths match with case folded, which a keyed lookup would miss. The
// pointer leads into the map, so it holds only while that entry lives; null means no match.
const std::vector<std::uint8_t>* find_player_anim_raw_file(
    const std::map<std::string, std::vector<std::uint8_t>>& files, std::string_view path) {
    for (const auto& [name, bytes] : files)
        if (equal_folded(name, path)) return &bytes;
    return nullptr;
}

// The names of the tree's childless nodes in node order, then the rotors.
std::vector<std::string> player_anim_names_cod4(const anim::AnimTree& tree) {
    // The list may repeat a name, when two leaves play the same anim or the tree already has the
    // rotors; the loader skips a name it has loaded.
    std::vector<std::string> names;
    for (const anim::AnimTreeNode& node : tree.nodes)
        if (node.children.empty()) names.push_back(node.name);
    names.emplace_back(ROTOR_ANIM_COD4);
    return names;
}

// Fills clips and tracks together under one name, so an anim is in both or in neither.
void load_player_anim_cod4(std::span<const brov::cod4::ZoneAssets* const> zones, const std::string& name,
                           PlayerAnimSetCod4& set) {
    // Only a success is remembered: a name that failed to decode is tried, and warned about, again
    // if the list repeats it.
    if (set.clips.contains(name)) return;
    const auto found = find_zone_entry_cod4(zones, &brov::cod4::KeptAssets::xanims, name);
    if (!found) return;
    Result<brov::cod4::XAnimTracksCod4> tracks = brov::cod4::decode_xanim_keys(*found->zone, *found->entry);
    if (!tracks) {
        log::warn(ANIM_TARGET_COD4, "cod4 anim {}: {:#}", name, tracks.error());
        return;
    }
    // The clip has to be built before the tracks are moved into the set on the next statement; the
    // other way round it would read a moved-from value.
    set.clips[name] = std::make_shared<const world::XAnimV14>(
        brov::cod4::xanim_clip_from_tracks(found->zone->script_strings, *found->entry, *tracks));
    set.tracks[name] = std::make_shared<const brov::cod4::XAnimTracksCod4>(std::move(*tracks));
}

void load_model_skeleton_cod4(std::span<const brov::cod4::ZoneAssets* const> zones, const std::string& name,
                              PlayerAnimSetCod4& set) {
    const auto found = find_zone_entry_cod4(zones, &brov::cod4::KeptAssets::xmodels, name);
    if (!found) return;
    const std::optional<brov::cod4::ModelBonesCod4> bones = brov::cod4::model_bones_cod4(*found->entry);
    if (!bones) return;
    const std::vector<brov::cod4::BoneTransformCod4> transforms =
        brov::cod4::bone_matrices_from_quats(*bones);
    const auto& bone_names = found->entry->bone_names;
    std::vector<std::pair<std::string, brov::cod4::BoneTransformCod4>> skeleton;
    // Names and transforms are paired by index and cut to the shorter list, so 60 transforms with
    // 58 names give 58 bones and no read past either end.
    const std::size_t pairs = std::min(transforms.size(), bone_names.size());
    skeleton.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i)
        skeleton.emplace_back(brov::cod4::script_string_or_empty(found->zone->script_strings, bone_names[i]),
                              transforms[i]);
    // Keyed by the name as the caller spelled it, unlike the models map, whose keys are folded.
    set.model_skeletons[name] = std::move(skeleton);
}

}  // namespace

PlayerAnimSetCod4::PlayerAnimSetCod4() : store_(std::make_unique<fs::AssetStore>()) {}

// Returns a copy of the bytes, so the caller's data does not depend on the set.
std::optional<std::vector<std::uint8_t>> PlayerAnimSetCod4::read_file(std::string_view path) const {
    if (const auto* bytes = find_player_anim_raw_file(raw_files, path)) return *bytes;
    return std::nullopt;
}

bool PlayerAnimSetCod4::has_file(std::string_view path) const {
    return find_player_anim_raw_file(raw_files, path) != nullptr;
}

// Listings are empty whatever is loaded, so a caller has to know a path and ask for it with
// read_file or has_file.
std::vector<std::string> PlayerAnimSetCod4::list_files(std::string_view, std::string_view) const {
    return {};
}

std::vector<std::string> PlayerAnimSetCod4::list_dir(std::string_view, std::string_view) const { return {}; }

// The clips and skeletons held by the set are not offered through these two lookups; they are
// reached through its own maps.
std::optional<fs::XAnimResult> PlayerAnimSetCod4::xanim_by_name(std::string_view) const { return std::nullopt; }
std::optional<fs::XModelResult> PlayerAnimSetCod4::xmodel_by_name(std::string_view) const { return std::nullopt; }

// Names that differ only in case fall together here, and the one visited last keeps its bones.
ModelBoneMapCod4 lowercase_model_map(const ModelBoneMapCod4& models) {
    ModelBoneMapCod4 out;
    for (const auto& [name, bones] : models) out.insert_or_assign(fold_name(name), bones);
    return out;
}

Result<std::unique_ptr<PlayerAnimSetCod4>> load_anims_cod4(
    std::span<const brov::cod4::ZoneAssets* const> zones, const ModelBoneMapCod4& models) {
    auto set = std::make_unique<PlayerAnimSetCod4>();
    for (const std::string_view path : {PLAYER_ANIMTREE_PATH_COD4, PLAYER_ANIM_SCRIPT_PATH_COD4}) {
        const auto found = find_zone_entry_cod4(zones, &brov::cod4::KeptAssets::raw_files, path);
        if (!found) return make_error("no zone carries {}", path);
        // Stored under the constant path and not the zone's own spelling, which lets the lookup of
        // the tree below find it by that same key.
        set->raw_files[std::string(path)] = found->entry->data;
    }
    const std::vector<std::uint8_t>& tree_bytes = set->raw_files[std::string(PLAYER_ANIMTREE_PATH_COD4)];
    const std::string tree_text =
        utf8_lossy(std::string_view(reinterpret_cast<const char*>(tree_bytes.data()), tree_bytes.size()));
    // Returns the build error to the caller, and the partly filled set is freed with it.
    const anim::AnimTree tree = BROV_TRY(anim::build_animtree(tree_text));
    for (const std::string& name : player_anim_names_cod4(tree)) load_player_anim_cod4(zones, name, *set);
    // Uses the caller's map with its original names; the folded copy is made only afterwards.
    for (const auto& [name, bones] : models) load_model_skeleton_cod4(zones, name, *set);
    set->models = lowercase_model_map(models);
    return set;
}

// The returned step keeps a reference to the set, so the set must outlive it.
anim::AnimLeafStep player_anim_leaf_cod4(const PlayerAnimSetCod4& set) {
    return [&set](const anim::AnimTreeEvalNode& leaf, float r, std::span<anim::AnimBoneAccum> out) {
        if (!leaf.anim) return;
        const auto found = set.tracks.find(leaf.anim->name);
        // A leaf whose anim was left out at load adds nothing to the bones, and the evaluation
        // goes on without it.
        if (found == set.tracks.end()) return;
        brov::cod4::sample_xanim_cod4(*found->second, leaf.bone_map, leaf.time, r, out);
    };
}

}  // namespace brov::game::cod4
