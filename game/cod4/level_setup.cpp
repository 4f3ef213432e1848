/*
 * Turns the loaded zones into the tables a level reads, then adds the collision world, player
 * clips, file source and weapon table. Each `enter_zone_*` helper walks one zone and offers its
 * assets by folded name; the first offer stays, so the order in which zones are visited decides
 * which copy wins. `cod4_build_weapon_table` visits them mod first, then in load order for the
 * tables and in reverse for searches. Its steps depend on each other: model poses must be entered
 * before the player anims load, and the zones must be in the file source before weapon files are
 * read through it.
 */
#include "game/cod4/level_setup.h"

#include <bit>
#include <utility>

#include "base/log.h"
#include "cod4/skel.h"
#include "cod4/weapon_file.h"
#include "cod4/xanimcalc.h"
#include "game/cod4/weapon_table.h"

namespace brov::game::cod4 {

// A parent byte is a distance back from the bone itself, not an index. With 4 bones, 1 root and
// bytes {1, 2, 1}, bones 1, 2 and 3 get parents 0, 0 and 2. Entry i of `parents` belongs to bone i
// + root_count.
std::optional<ModelSkeletonCod4> build_model_skeleton_cod4(std::uint8_t bone_count, std::uint8_t root_count,
                                                           std::span<const std::uint8_t> parent_list,
                                                           std::span<const std::uint8_t> rotations,
                                                           std::span<const std::uint8_t> translations) {
    // Must precede the subtraction: with more roots than bones the difference is negative and
    // would become a huge size_t.
    if (root_count > bone_count) return std::nullopt;
    const std::size_t non_root = static_cast<std::size_t>(bone_count - root_count);
    // The parent list must fit exactly, while the other two may be longer and keep their spare
    // bytes. 3 bones with 1 root need 2 parent bytes, at least 16 rotation bytes and at least 24
    // translation bytes.
    if (parent_list.size() != non_root || rotations.size() < SKELETON_ROTATION_BYTES_COD4 * non_root ||
        translations.size() < SKELETON_TRANSLATION_BYTES_COD4 * non_root) {
        return std::nullopt;
    }
    ModelSkeletonCod4 skeleton;
    skeleton.root_count = root_count;
    skeleton.parents.reserve(non_root);
    for (std::size_t i = 0; i < non_root; ++i) {
        const std::size_t p = parent_list[i];
        const std::size_t self = i + root_count;
        // 0 would make a bone its own parent and more than `self` would point before bone 0. What
        // passes gives a parent below `self`, so parents come before their children. A model with
        // bones but no roots fails here, since its first bone has `self` 0.
        if (p == 0 || p > self) return std::nullopt;
        skeleton.parents.push_back(static_cast<std::int32_t>(self - p));
    }
    skeleton.rotations.assign(rotations.begin(), rotations.end());
    skeleton.translations.assign(translations.begin(), translations.end());
    return skeleton;
}

float anim_frame_duration_cod4(float frame_rate) { return frame_rate == 0.0f ? 0.0f : 1.0f / frame_rate; }

std::vector<BonePoseRecordCod4> model_bone_poses_cod4(const brov::cod4::assets::model::XModel& model,
                                                      const std::vector<brov::cod4::ModelBoneCod4>& pose) {
    // Stays empty when the model yields no bone hierarchy; the loop below then keeps the
    // transforms from `pose`.
    std::vector<brov::cod4::BoneTransformCod4> matrices;
    if (const std::optional<brov::cod4::ModelBonesCod4> bones = brov::cod4::model_bones_cod4(model))
        matrices = brov::cod4::entity_bone_matrices_cod4(*bones);
    std::vector<BonePoseRecordCod4> out;
    out.reserve(pose.size());
    for (std::size_t i = 0; i < pose.size(); ++i) {
        BonePoseRecordCod4 record{pose[i].name, pose[i].world_translation, pose[i].world_rotation};
        // Names and the record count come from `pose`; a matrix replaces only the transform of the
        // bone with the same index.
        if (i < matrices.size()) {
            record.translation = matrices[i].translation;
            record.rotation = brov::cod4::normalised_quat_cod4(matrices[i].rotation);
        }
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

namespace za = brov::cod4::assets;

constexpr std::uint8_t MOD_ZONE_PRIORITY = 16;
constexpr std::string_view LEVEL_SETUP_TARGET = "brov_server::game::cod4";
// Eight little-endian floats: rotation at byte 0, translation at 16, `rotation_scale` at 28.
constexpr std::size_t BASE_MATRIX_BYTES = 32;

// Puts the bytes together low first, whatever the host's byte order: 00 00 80 3F gives 0x3F800000,
// which is 1.0. The caller must keep offset + 4 within `bytes`.
float setup_f32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) word |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return std::bit_cast<float>(word);
}

// Whole entries only; a trailing part of one is not a matrix.
std::vector<brov::cod4::BoneTransformCod4> base_matrices_of(const za::model::XModel& model) {
    std::vector<brov::cod4::BoneTransformCod4> out(model.base_mats.size() / BASE_MATRIX_BYTES);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t at = BASE_MATRIX_BYTES * i;
        for (std::size_t c = 0; c < 4; ++c) out[i].rotation[c] = setup_f32_at(model.base_mats, at + 4 * c);
        for (std::size_t c = 0; c < 3; ++c) out[i].translation[c] = setup_f32_at(model.base_mats, at + 16 + 4 * c);
        out[i].rotation_scale = setup_f32_at(model.base_mats, at + 28);
    }
    return out;
}

// An index past the list and an empty slot both give an empty string, so lists built from indices
// keep their length and positions.
std::string setup_script_string(const brov::cod4::ZoneAssets& zone, std::size_t index) {
    if (index >= zone.script_strings.size() || !zone.script_strings[index]) return {};
    return *zone.script_strings[index];
}

// Note names are turned into text here because their indices mean something only within this zone,
// while the level's table mixes anims from several.
void enter_zone_anims(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XAnim& anim : zone.kept.xanims) {
        (void)enter_level_asset_cod4(setup.anims, anim.name, [&] {
            auto record = std::make_shared<AnimRecordCod4>();
            for (const za::model::XAnimNotetrack& note : anim.notetracks) {
                record->notetracks.emplace_back(setup_script_string(zone, note.name), note.time);
            }
            if (anim.delta_part) record->root_motion = brov::cod4::build_root_motion_cod4(anim);
            record->frame_duration = anim_frame_duration_cod4(anim.frame_rate);
            return record;
        });
    }
}

// A model whose pose does not read gets neither pose nor skeleton record.
void enter_zone_model_poses(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XModel& model : zone.kept.xmodels) {
        if (model.bone_names.empty()) continue;
        Result<std::vector<brov::cod4::ModelBoneCod4>> pose = brov::cod4::model_bone_list_cod4(zone, model);
        // Nothing has been entered yet, so a later zone's model of the same name can still fill
        // the tables.
        if (!pose) continue;
        auto shared = std::make_shared<const std::vector<brov::cod4::ModelBoneCod4>>(std::move(*pose));
        // This table is the gate for the three below. When the name is taken the whole model is
        // skipped, so the skeleton, bone poses and hierarchy under one name come from the same
        // model.
        if (!enter_level_asset_cod4(setup.model_poses, model.name, [&] { return shared; })) continue;
        (void)enter_level_asset_cod4(setup.skeletons, model.name, [&] {
            auto record = std::make_shared<SkeletonRecordCod4>();
            for (const brov::cod4::ModelBoneCod4& bone : *shared) record->parents.push_back(bone.parent);
            record->base_matrices = base_matrices_of(model);
            record->skeleton = build_model_skeleton_cod4(model.num_bones, model.num_root_bones, model.parent_list,
                                                         model.bone_quats, model.bone_trans);
            record->radius = model.radius;
            return record;
        });
        (void)enter_level_asset_cod4(setup.bone_poses, model.name, [&] {
            return std::make_shared<std::vector<BonePoseRecordCod4>>(model_bone_poses_cod4(model, *shared));
        });
        // Tested outside the callback, so a model without a hierarchy leaves no entry instead of a
        // null one.
        if (std::optional<brov::cod4::ModelBonesCod4> bones = brov::cod4::model_bones_cod4(model)) {
            (void)enter_level_asset_cod4(setup.skeleton_bones, model.name, [&] {
                return std::make_shared<brov::cod4::ModelBonesCod4>(std::move(*bones));
            });
        }
    }
}

void enter_zone_model_collision(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XModel& model : zone.kept.xmodels) {
        (void)enter_level_asset_cod4(setup.model_bounds, model.name, [&] {
            return std::make_shared<ModelBoundsCod4>(ModelBoundsCod4{model.mins, model.maxs});
        });
        // This map is filled without `enter_level_asset_cod4`, so the same rules are applied by
        // hand: folded name, no leading comma, first entry kept.
        if (std::string key = fold_name(model.name); !key.starts_with(',')) {
            setup.model_radii.try_emplace(std::move(key), std::make_shared<const brov::cod4::Cod4ModelRecord>(
                                                              brov::cod4::Cod4ModelRecord{model.radius}));
        }
        // Read as signed, 0xFF is -1, so such a model stays out even if it has surfaces. Its
        // bounds are already entered by then, so bounds and surfaces under one name can come from
        // different zones.
        if (model.coll_surfaces.empty() || static_cast<std::int8_t>(model.coll_lod) < 0) continue;
        (void)enter_level_asset_cod4(setup.model_collision, model.name, [&] {
            return std::make_shared<std::vector<za::model::XModelCollSurface>>(model.coll_surfaces);
        });
    }
}

// Bone names need no readable pose, so a model may be listed here and be absent from
// `model_poses`.
void enter_zone_names(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XModel& model : zone.kept.xmodels) {
        if (model.bone_names.empty()) continue;
        (void)enter_level_asset_cod4(setup.bone_names, model.name, [&] {
            auto names = std::make_shared<std::vector<std::string>>();
            for (const std::uint16_t index : model.bone_names) names->push_back(setup_script_string(zone, index));
            return names;
        });
    }
    for (const za::misc::StringTable& table : zone.kept.string_tables) {
        if (!table.name) continue;
        (void)enter_level_asset_cod4(setup.string_tables, *table.name, [&] {
            return std::make_shared<StringTableRecordCod4>(StringTableRecordCod4{
                *table.name, table.cells, static_cast<std::int32_t>(table.columns),
                static_cast<std::int32_t>(table.rows)});
        });
    }
}

}  // namespace

// `zones` and `mod_zone` own what the raw pointers in both orders point to, and so keep them valid
// during the call.
Result<LevelSetupCod4> cod4_build_weapon_table(const brov::cod4::Cod4Install& install, const ZoneListCod4& zones,
                                               std::shared_ptr<const brov::cod4::ZoneAssets> mod_zone,
                                               std::unique_ptr<fs::FileSet> archives) {
    LevelSetupCod4 setup;
    setup.file_source = BROV_TRY(brov::cod4::build_file_source_cod4(install));
    setup.archives = std::move(archives);

    const std::vector<const brov::cod4::ZoneAssets*> table_order = [&] {
        std::vector<const brov::cod4::ZoneAssets*> order;
        if (mod_zone) order.push_back(mod_zone.get());
        for (const auto& zone : zones) order.push_back(zone.get());
        return order;
    }();
    // For zones A, B, C and a mod, the table order is mod, A, B, C and this one is mod, C, B, A.
    std::vector<const brov::cod4::ZoneAssets*> search_order;
    if (mod_zone) search_order.push_back(mod_zone.get());
    for (auto zone = zones.rbegin(); zone != zones.rend(); ++zone) search_order.push_back(zone->get());

    // `zones.back()` needs a non-empty list. With a mod zone alone no collision world is tried and
    // nothing is logged.
    if (!zones.empty()) {
        Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> world =
            brov::cod4::collision::build_collision_world_cod4(*zones.back(), search_order);
        if (world) {
            setup.collision_world = std::move(*world);
        } else {
            log::warn(LEVEL_SETUP_TARGET, "cod4: clip map: {:#}", world.error());
        }
    }
    for (const brov::cod4::ZoneAssets* zone : table_order) {
        enter_zone_anims(setup, *zone);
        enter_zone_model_poses(setup, *zone);
        enter_zone_model_collision(setup, *zone);
    }
    setup.mantle_anims = intern_mantle_data(search_order);
    // Has to follow the loop that fills `model_poses`; before it, the player anims would be given
    // no models.
    ModelBoneMapCod4 poses;
    for (const auto& [name, pose] : setup.model_poses) poses.emplace(name, *pose);
    Result<std::unique_ptr<PlayerAnimSetCod4>> player_anims = load_anims_cod4(search_order, poses);
    if (player_anims) {
        log::info(LEVEL_SETUP_TARGET, "cod4: {} player clips for the hit poses", (*player_anims)->clips.size());
        setup.player_anims = std::move(*player_anims);
    } else {
        log::warn(LEVEL_SETUP_TARGET, "cod4: player anims: {:#}, shots meet no body", player_anims.error());
    }
    for (const brov::cod4::ZoneAssets* zone : table_order) enter_zone_names(setup, *zone);

    // The mod zone serves first, whatever was added before it.
    for (const auto& zone : zones) setup.file_source->add_zone_last(zone);
    if (mod_zone) setup.file_source->add_zone(mod_zone, MOD_ZONE_PRIORITY);

    std::optional<std::vector<brov::cod4::NamedWeaponFileCod4>> files;
    // Depends on the mod folder's name, not on `mod_zone`. The zones must already be in the file
    // source, because the weapon files are read through it.
    if (install.mod_name) {
        files = brov::cod4::load_weapon_files_cod4(*setup.file_source, setup.file_source->files(),
                                                   zone_weapon_names_cod4(table_order));
    }
    setup.weapons = build_weapon_table_cod4(table_order, files ? &*files : nullptr);
    return setup;
}

}  // namespace brov::game::cod4
