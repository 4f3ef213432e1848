// Spawns arbitrary text as a map's entity lump on a small host without a
// collision world, under a profile picked by the first byte (the host holds
// that game's own state and table, as a served level's does), and runs the
// spawn value conversions of every kind and the light colour reader on the
// blocks it yields.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/commands/commands_testing.h"
#include "game/level/level_records.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "game/wire/wire_protocol.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_map_spawn {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace game = brov::game;
    if (size == 0) return 0;
    static const game::RulesProfile* const profiles[] = {&game::RULES_COD1_1_1, &game::RULES_COD1_1_5,
                                                         &game::RULES_UO, &game::RULES_COD2, &game::RULES_COD4};
    const game::RulesProfile& rules = *profiles[data[0] % 5];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    game::commands::testing::CommandFixture f(rules);
    // As on a served level, the host's own table is the game's configstring
    // table (a CoD4 turret's weapon names go there), and the host holds its
    // game's own state (a CoD4 turret's weapon enters its registry).
    f.host->own.configstrings.table.resize(f.layout.table_length);
    f.host->server.configstrings = &f.host->own.configstrings;
    f.host->own.configstring_cursors = brov::engine::ConfigStringAllocator::create(f.host->own.configstrings, f.layout);
    if (rules.game == brov::GameKind::Cod2) f.host->host_variant = game::level::new_cod2_host_state();
    if (rules.game == brov::GameKind::Cod4) f.host->host_variant = game::level::new_cod4_variant_state();
    const std::uint32_t protocol = rules.profile == game::GameProfile::UnitedOffensive ? 22
                                   : rules.profile == game::GameProfile::Cod1_1_5      ? 6
                                                                                       : 1;
    f.host->weapon_list = game::wire::weapon_list_for(rules.game == brov::GameKind::Cod1
                                                          ? game::wire::cod1_wire_protocol(protocol)
                                                          : game::wire::cod2_wire_protocol());
    if (game::spawn_map_entities(*f.host, f.ctx, text).has_value()) (void)game::find_teams(*f.host, f.ctx);
    for (const brov::world::SpawnArgs& args : game::parse_entity_lump(text)) {
        (void)game::read_light_color(&args);
        for (const auto& [key, value] : args.pairs) {
            for (std::uint32_t kind = 0; kind <= 11; ++kind) (void)game::parse_spawn_value(f.ctx, kind, value);
            (void)game::read_spawn_vector(key);
        }
    }
    return 0;
}

}  // namespace brov_fuzz_map_spawn
