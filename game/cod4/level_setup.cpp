#include "game/cod4/level_setup.h"

#include <utility>

#include "cod4/weapon_file.h"
#include "game/cod4/weapon_table.h"

namespace brov::game::cod4 {

std::optional<ModelSkeletonCod4> build_model_skeleton_cod4(std::uint8_t bone_count, std::uint8_t root_count,
                                                           std::span<const std::uint8_t> parent_list,
                                                           std::span<const std::uint8_t> rotations,
                                                           std::span<const std::uint8_t> translations) {
    if (root_count > bone_count) return std::nullopt;
    const std::size_t non_root = static_cast<std::size_t>(bone_count - root_count);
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
        if (p == 0 || p > self) return std::nullopt;
        skeleton.parents.push_back(static_cast<std::int32_t>(self - p));
    }
    skeleton.rotations.assign(rotations.begin(), rotations.end());
    skeleton.translations.assign(translations.begin(), translations.end());
    return skeleton;
}

float anim_frame_duration_cod4(float frame_rate) { return frame_rate == 0.0f ? 0.0f : 1.0f / frame_rate; }

}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

namespace za = brov::cod4::assets;

constexpr std::uint8_t MOD_ZONE_PRIORITY = 16;

std::string setup_script_string(const brov::cod4::ZoneAssets& zone, std::size_t index) {
    if (index >= zone.script_strings.size() || !zone.script_strings[index]) return {};
    return *zone.script_strings[index];
}

void enter_zone_anims(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XAnim& anim : zone.kept.xanims) {
        (void)enter_level_asset_cod4(setup.anims, anim.name, [&] {
            auto record = std::make_shared<AnimRecordCod4>();
            for (const za::model::XAnimNotetrack& note : anim.notetracks) {
                record->notetracks.emplace_back(setup_script_string(zone, note.name), note.time);
            }
            record->frame_duration = anim_frame_duration_cod4(anim.frame_rate);
            return record;
        });
    }
}

void enter_zone_model_collision(LevelSetupCod4& setup, const brov::cod4::ZoneAssets& zone) {
    for (const za::model::XModel& model : zone.kept.xmodels) {
        if (model.coll_surfaces.empty() || static_cast<std::int8_t>(model.coll_lod) < 0) continue;
        (void)enter_level_asset_cod4(setup.model_collision, model.name, [&] {
            return std::make_shared<std::vector<za::model::XModelCollSurface>>(model.coll_surfaces);
        });
    }
}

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
    for (const brov::cod4::ZoneAssets* zone : table_order) {
        enter_zone_anims(setup, *zone);
        enter_zone_model_collision(setup, *zone);
    }
    for (const brov::cod4::ZoneAssets* zone : table_order) enter_zone_names(setup, *zone);

    // The mod zone serves first, whatever was added before it.
    for (const auto& zone : zones) setup.file_source->add_zone_last(zone);
    if (mod_zone) setup.file_source->add_zone(mod_zone, MOD_ZONE_PRIORITY);

    std::optional<std::vector<brov::cod4::NamedWeaponFileCod4>> files;
    if (install.mod_name) {
        files = brov::cod4::load_weapon_files_cod4(*setup.file_source, setup.file_source->files(),
                                                   zone_weapon_names_cod4(table_order));
    }
    setup.weapons = build_weapon_table_cod4(table_order, files ? &*files : nullptr);
    return setup;
}

}  // namespace brov::game::cod4
