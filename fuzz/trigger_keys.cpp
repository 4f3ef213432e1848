// Reads arbitrary text as a map's entity string and spawns every block whose
// classname names a trigger, on a CoD1, a UO and a CoD2 host, and runs the
// damage trigger settings on every block. The only failures a spawn may give
// are the missing radius and height keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/damage/damage_trigger.h"
#include "game/host/game_host_testing.h"
#include "game/trigger/trigger.h"
#include "world/entity_text.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_trigger_keys {

namespace {

namespace game = brov::game;
using game::trigger::TriggerKind;

std::optional<TriggerKind> kind_of(std::string_view classname) {
    if (classname == "trigger_mount") return TriggerKind::Mount;
    return game::trigger::classify_trigger_cod2(classname);
}

bool allowed_error(std::string_view message) {
    const std::string_view tail = " not specified for trigger_radius at (";
    for (const std::string_view key : {std::string_view("radius"), std::string_view("height")}) {
        if (message.size() > key.size() + tail.size() && message.substr(0, key.size()) == key &&
            message.substr(key.size(), tail.size()) == tail && message.back() == ')') {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<brov::world::SpawnArgs> blocks = brov::world::split_entity_blocks(text);
    const std::vector<brov::world::InlineModelBoxes> models = {{{-1, -1, -1}, {1, 1, 1}}, {{0, 0, 0}, {8, 8, 8}}};
    for (const game::RulesProfile* rules : {&game::RULES_COD1_1_1, &game::RULES_UO, &game::RULES_COD2}) {
        game::host::testing::HostFixture f(*rules);
        const game::trigger::TriggerSpawnLevel level{models, [](std::string_view) { return 1u; }};
        for (const brov::world::SpawnArgs& args : blocks) {
            (void)game::damage::spawn_trigger_damage(args, rules->damage_trigger_teamname);
            const std::string* classname = brov::world::spawn_arg_exact(args, "classname");
            if (!classname) continue;
            const std::optional<TriggerKind> kind = kind_of(*classname);
            if (!kind) continue;
            const game::entity::EntityHandle h = f.spawn();
            const brov::Status spawned = game::trigger::spawn_trigger(*f.host, f.ctx, h, *kind, 0, *classname, args, level);
            if (!spawned && !allowed_error(spawned.error().message())) __builtin_trap();
            f.table().release_entity_number(h.number, h.generation);
        }
    }
    return 0;
}

}  // namespace brov_fuzz_trigger_keys
