#pragma once
// A game host for tests: a real script context over a fresh atom table and
// heap, a stub builtin set that counts its lookups, do-nothing hooks, the
// shared spawn steps without player weapons and the fixture field tables.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "game/entity/fields_testing.h"
#include "game/entity/table_testing.h"
#include "game/host/game_host.h"
#include "game/host_hooks/cod4_link_hooks_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "game/spawn_testing.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/ctx.h"

namespace brov::game::host::testing {

class CountingBuiltinSet : public BuiltinSet {
public:
    using BuiltinSet::BuiltinSet;
    // Misses count too, since the counter moves before the base lookup; it is mutable because find
    // is const.
    std::optional<BuiltinFn> find(std::string_view name) const override {
        ++lookups;
        return BuiltinSet::find(name);
    }
    mutable int lookups = 0;
};

struct HostFixture : entity::testing::ScriptFixture {
    explicit HostFixture(const RulesProfile& rules, std::span<const BuiltinEntry> entries = {})
        : HostFixture(rules, rules.game, entries) {}
    // Takes the builtin set's game apart from the rules, so a test can pair the two differently.
    HostFixture(const RulesProfile& rules, GameKind set_game, std::span<const BuiltinEntry> entries)
        : builtins(set_game, entries),
          host(std::make_unique<GameHost>(rules, entity::testing::fixture_field_name_maps(), builtins, hooks)) {
        host->cod4_links = &cod4_links;
        host->spawning.services = &spawn_steps;
    }

    gsc::Atom atom(std::string_view text) { return atoms.intern_exact(text); }
    gsc::Value str(std::string_view text) { return gsc::Value::string(atom(text)); }
    entity::EntityTable& table() { return host->table(); }
    entity::EntityHandle spawn() { return *table().spawn_entity(ctx); }
    // Puts an element straight into the HUD slab, which needs a free slot. The cells are sized to
    // the fixture's HUD field count.
    entity::EntityHandle place_hud() {
        entity::HudElem e;
        e.script_struct = heap.alloc_struct();
        e.cells.resize(entity::testing::fixture_field_name_maps().hud_cell_count());
        const std::optional<std::uint32_t> slot = table().hud_slab().first_free_slot();
        return entity::EntityHandle::of(table().hud_slab().place(*slot, std::move(e)));
    }

    // Declared ahead of host: members are destroyed in reverse order, so the objects whose
    // addresses the host holds outlive it.
    CountingBuiltinSet builtins;
    GameHostHooksTesting hooks;
    Cod4LinkHooksTesting cod4_links;
    game::testing::LevelSpawnServicesTesting spawn_steps;
    std::unique_ptr<GameHost> host;
};

}  // namespace brov::game::host::testing
