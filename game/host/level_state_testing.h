#pragma once
// A level state for tests: `new_level_state` of a game's profile over a real
// atom table and heap, with an empty fixture builtin set and helpers that
// make client entities, ordinary entities and HUD elements.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/hud_slab.h"
#include "game/entity/table_testing.h"
#include "game/host/level_state.h"

namespace brov::game::level::testing {

struct LevelFixture : entity::testing::ScriptFixture {
    explicit LevelFixture(const RulesProfile& profile, std::vector<std::string> configstrings = {})
        : builtins(profile.game, {}), level(new_level_state(profile, std::move(configstrings), &builtins)) {}

    gsc::Atom atom(std::string_view text) { return atoms.intern_exact(text); }
    gsc::Value str(std::string_view text) { return gsc::Value::string(atom(text)); }
    entity::EntityTable& table() { return level->table(); }

    entity::EntityHandle client(std::uint32_t slot) { return *table().init_client_entity(ctx, slot, nullptr); }
    entity::EntityHandle spawn() { return *table().spawn_entity(ctx); }
    entity::EntityHandle hud() {
        const entity::NewHudElemRules rules{level->field_lookups().hud, level->rules().hud_fontscale_default};
        return entity::EntityHandle::of(
            *entity::alloc_hud_elem(table().hud_slab(), heap, level->field_maps(), rules));
    }
    gsc::Value read(entity::EntityHandle h, std::string_view name) {
        return level->get_field(ctx, h.number, h.generation, atom(name));
    }

    host::BuiltinSet builtins;
    std::unique_ptr<LevelState> level;
};

}  // namespace brov::game::level::testing
