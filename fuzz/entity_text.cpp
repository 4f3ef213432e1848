// Reads arbitrary text as a map's entity string and runs every key reader on
// what it yields, and the vector reader on the raw text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/entity_text.h"
#include "common/props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)brov::parse_vec3(text);
    const std::vector<brov::ModelBounds> models = {{{-1, -1, -1}, {1, 1, 1}}, {{0, 0, 0}, {8, 8, 8}}};
    std::uint32_t ordinal = 0;
    for (const brov::SpawnArgs& args : brov::split_entity_blocks(text)) {
        (void)brov::entity_spawn_box(args, models);
        if (brov::read_model_entity(args, ordinal)) ++ordinal;
    }
    const std::vector<brov::EntityKeyMap> entities = brov::parse_entity_string(text);
    (void)brov::read_gameobject_origins(entities);
    (void)brov::find_info_player_start(entities);
    for (const auto& e : entities) (void)brov::entity_origin(e);
    std::size_t cursor = 0;
    while (brov::read_entity_placements_cod2(entities, &cursor, [](std::string_view c) { return !c.empty(); })) {
    }
    (void)brov::parse_misc_models(text);
    return 0;
}
