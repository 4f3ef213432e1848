// Reads arbitrary text as a map's entity string and runs every key reader on
// what it yields, the level world's spawn, hazard and rubble readers among
// them, the navigation's script brush models, the vector reader on the raw
// text; then the CoD2 level's spawn origins, intermission view and test
// start point, and the CoD4 navigation job's spawn origins and objective
// trigger boxes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod4/nav_inputs.h"
#include "game/cod4/nav_inputs.h"
#include "game/level/level_world.h"
#include "hosts/cod2/cycle/level_data.h"
#include "world/entity_text.h"
#include "world/props.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_entity_text {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)brov::world::parse_vec3(text);
    const std::vector<brov::world::InlineModelBoxes> models = {{{-1, -1, -1}, {1, 1, 1}}, {{0, 0, 0}, {8, 8, 8}}};
    std::uint32_t ordinal = 0;
    for (const brov::world::SpawnArgs& args : brov::world::split_entity_blocks(text)) {
        (void)brov::world::entity_spawn_box(args, models);
        if (brov::world::read_model_entity(args, ordinal)) ++ordinal;
    }
    const std::vector<brov::world::SpawnArgs> blocks = brov::world::split_entity_blocks(text);
    for (const brov::world::ModelEntity& m : brov::game::cod4::brush_model_entities(blocks)) {
        // Each record is the "*N" of the entity at its position.
        if (m.ordinal == 0 || m.ordinal > blocks.size()) __builtin_trap();
        const brov::world::SpawnArgs& entity = blocks[m.ordinal - 1];
        const std::string* classname = entity.first("classname");
        const std::string* model = entity.first("model");
        if (!classname || *classname != "script_brushmodel" || !model) __builtin_trap();
        if (brov::world::parse_inline_model_number(*model) != m.model) __builtin_trap();
    }
    const std::vector<brov::world::EntityKeyMap> entities = brov::world::parse_entity_string(text);
    (void)brov::world::read_gameobject_origins(entities);
    (void)brov::world::find_info_player_start(entities);
    for (const auto& e : entities) (void)brov::world::entity_origin(e);
    std::size_t cursor = 0;
    while (brov::world::read_entity_placements_cod2(entities, &cursor, [](std::string_view c) { return !c.empty(); })) {
    }
    (void)brov::world::parse_misc_models(text);

    namespace level = brov::game::level;
    (void)level::find_spawn_point(text);
    (void)level::collect_spawn_origins(entities);
    (void)level::collect_rubble_models(entities);
    // Three brush models: the world, one with a brush, one with two.
    const level::BrushPlanes box = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 1}};
    level::TriggerRecords records = {{}, {box}, {box, box}};
    const std::vector<level::BrushPlanes> hazards = level::take_hazard_volumes(entities, records);
    std::size_t left = 0;
    for (const auto& brushes : records) left += brushes.size();
    if (hazards.size() + left != 3) __builtin_trap();

    // The CoD2 level's points, on a world of one model so that the view's
    // last fallback has a centre to take.
    brov::world::BspFileV59 cod2_world;
    cod2_world.entity_string = std::string(text);
    cod2_world.models.emplace_back();
    cod2_world.models.back().maxs = {64, 64, 64};
    (void)brov::hosts::cod2::cod2_intermission_view(text, cod2_world);
    const brov::cod2::Cod2MapInfo info = brov::hosts::cod2::cod2_map_info(cod2_world);
    if (info.test_start_yaw != 0.0f) __builtin_trap();
    if (info.spawn_origins.size() != brov::hosts::cod2::collect_spawn_origins_cod2(text).size()) __builtin_trap();

    // The CoD4 navigation inputs, over a clip map of two inline models.
    if (brov::bots::cod4::spawn_origins_cod4(blocks).size() > blocks.size()) __builtin_trap();
    brov::cod4::collision::CollisionWorldCod4 cod4_world;
    cod4_world.submodels.resize(2);
    cod4_world.submodels[1].maxs = {8, 8, 8};
    if (brov::bots::cod4::objective_trigger_boxes_cod4(blocks, cod4_world).size() > blocks.size()) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_entity_text
