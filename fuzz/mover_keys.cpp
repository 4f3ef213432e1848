// Reads arbitrary text as a map's entity string and spawns every door,
// rotator and brush block of it through the mover spawns, with its "speed",
// "wait", "degrees", "closespeed", "spawnflags" and "angles" also written as
// fields, then runs twenty frames of the mover step and the door uses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "game/entity/table_testing.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/mover/binary_mover.h"
#include "game/mover/brush_spawn.h"
#include "game/mover/mover_step.h"
#include "world/entity_text.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_mover_keys {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace game = brov::game;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    game::entity::testing::ScriptFixture script;
    std::unique_ptr<game::level::LevelState> level = game::level::new_level_state(game::RULES_COD1_1_1, {});
    game::level::LevelState& state = *level;
    std::vector<game::entity::EntityHandle> movers;
    for (const brov::world::SpawnArgs& args : brov::world::split_entity_blocks(text)) {
        const std::string* classname = brov::world::spawn_arg_exact(args, "classname");
        if (classname == nullptr || movers.size() >= 64) continue;
        brov::Result<game::entity::EntityHandle> made = state.table().spawn_entity(script.ctx);
        if (!made) break;
        const game::entity::EntityHandle h = *made;
        for (const char* key : {"speed", "wait", "degrees", "closespeed"}) {
            if (const std::string* v = brov::world::spawn_arg_exact(args, key)) {
                const auto f = static_cast<float>(brov::parse_float_lenient(*v));
                (void)game::fields::write_script_field(state, script.ctx, h.number, h.generation,
                                                       script.ctx.intern_exact(key), brov::gsc::Value::number(f));
            }
        }
        if (const std::string* v = brov::world::spawn_arg(args, "spawnflags")) {
            (void)game::fields::write_script_field(state, script.ctx, h.number, h.generation,
                                                   script.ctx.intern_exact("spawnflags"),
                                                   brov::gsc::Value::integer(brov::parse_int_lenient(*v)));
        }
        if (const std::string* v = brov::world::spawn_arg_exact(args, "angles")) {
            (void)game::fields::write_script_field(state, script.ctx, h.number, h.generation,
                                                   script.ctx.intern_exact("angles"),
                                                   brov::gsc::Value::vector(brov::world::parse_vec3(*v).value_or(brov::math::Vec3{})));
        }
        // Every other block leaves the spawn with its keys, then again
        // without them, as a script `spawn` would.
        const brov::world::SpawnArgs* keys = movers.size() % 2 == 0 ? &args : nullptr;
        if (game::mover::spawn_binary_mover(state, script.ctx, h, *classname, keys) ||
            game::mover::spawn_func_entity(state, script.ctx, h, *classname, keys)) {
            movers.push_back(h);
        }
    }
    for (int frame = 0; frame < 20; ++frame) {
        state.level_clock.time += 50;
        for (const game::entity::EntityHandle h : movers) {
            (void)game::mover::run_mover(state, script.ctx, h);
            if (frame % 7 == 3) {
                (void)game::mover::trigger_mover_chain(state, script.ctx, h, std::nullopt);
                (void)game::mover::binary_mover_use(state, script.ctx, h);
            }
        }
    }
    return 0;
}

}  // namespace brov_fuzz_mover_keys
