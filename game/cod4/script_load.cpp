/*
 * Turns the shared level load into a CoD4 one. The load function hands the shared loader a step
 * that prepares the level state from the CoD4 level data. That step registers the default weapon
 * last, once the configstring cursors, weapon definitions and models are in place.
 */
#include "game/cod4/script_load.h"

#include <utility>

#include "base/log.h"
#include "cod4/net/constant_cs.h"
#include "engine/configstrings.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/spawn_services.h"
#include "game/cod4/tags.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/game_host.h"
#include "game/rules_profile.h"
#include "game/script/script_structs.h"

namespace brov::game::cod4 {

namespace {

constexpr std::string_view COD4_TARGET = "brov_server::game::cod4";

// The CoD4 steps of the shared level load: the script-struct pass after the
// spawn. The CoD2 weapon-list steps are never asked of a CoD4 load, whose
// weapons come from the zones.
class LevelLoadServicesCod4 final : public script::LevelLoadServices {
public:
    void cod2_init_script_structs(gsc::vm::Vm& vm, level::LevelState& state) override {
        script::cod2_init_script_structs(vm, state);
    }
};

}  // namespace

void prepare_level_state_cod4(level::LevelState& state, Cod4LevelData data) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod4();
    engine::ConfigStringAllocator cursors = engine::ConfigStringAllocator::create(state.own.configstrings, layout);
    // Whatever positions the cursors got from the present configstrings, each kind starts again at
    // the first index of its range.
    for (std::size_t k = 0; k < engine::CONFIGSTRING_KIND_COUNT; ++k) cursors.next[k] = layout.kinds[k].first;
    cursors.constants = brov::cod4::CONSTANT_CONFIGSTRINGS_COD4;
    state.own.configstring_cursors = cursors;
    state.server.layout = &layout;
    state.assets.source = std::move(data.asset_source);

    HostState& cod4 = cod4_host_state(state);
    cod4.lookup_tables = std::move(data.lookup_tables);
    cod4.weapon_defs = std::move(data.weapon_defs);
    cod4.random_ring = math::seed_crt_random(data.seed);
    cod4.model_bodies.models = std::move(data.models);
    cod4.anims = std::move(data.anims);
    cod4.string_tables = std::move(data.string_tables);
    // Reads the models from the host state because `data.models` has already been moved from.
    // Without bone poses the model map is left as it was.
    if (cod4.model_bodies.models.bone_poses) {
        cod4.models = model_map_from_bone_poses(*cod4.model_bodies.models.bone_poses);
    }
    state.link_services = &link_services_cod4();
    state.spawning.services = &spawn_services_cod4();

    gsc::VmResult<std::uint32_t> registered = register_weapon(state, DEFAULT_WEAPON_COD4);
    if (!registered) log::warn(COD4_TARGET, "cod4: defaultweapon_mp: {}", registered.error().text());
}

script::LevelLoadOutcome load_level_scripts_cod4(std::string_view map, std::string_view gametype,
                                                 script::LevelLoadInputs inputs, script::LevelCarry carry,
                                                 Cod4LevelData data) {
    // Static because the inputs keep only a pointer to it; it has no state, so all loads can share
    // it.
    static LevelLoadServicesCod4 services;
    inputs.services = &services;
    // Captures `data` by reference and moves out of it, so the step has to run before this
    // function returns, and a second run would find the data emptied.
    const script::GameLoadSteps steps = [&data](script::Level& level) {
        prepare_level_state_cod4(*level.state, std::move(data));
    };
    return script::load_level_with_steps(RULES_COD4, map, gametype, std::move(inputs),
                                         std::move(carry), steps);
}

}  // namespace brov::game::cod4
