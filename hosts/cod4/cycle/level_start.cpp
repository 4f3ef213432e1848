/*
 * Turns a loaded map setup into a started CoD4 level and produces that level's entity baselines.
 * start_level_cod4 puts the clip map and world bounds into the context, then gives
 * build_level_cod4 a GameInitCod4, whose overrides supply the inline models' bounds, the area tree
 * and the loaded scripts. These steps pass data on through the object's fields, which the script
 * load moves out, so one GameInitCod4 serves one start. Afterwards the level is taken out, its
 * shock names decide the movement rules, and its clock and host state are set.
 */
#include "hosts/cod4/cycle/level_start.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "cod4/collision/collision_world.h"
#include "cod4/shock.h"
#include "cod4/weapon_file.h"
#include "engine/cvars.h"
#include "fs/script_overlay.h"
#include "game/area/area_tree.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/script_load.h"
#include "game/cod4/turret.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/host/level_state.h"
#include "game/level/level_world.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod4/cycle/game_files.h"
#include "hosts/cod4/hit_rigs.h"

namespace brov::hosts::cod4 {

namespace {

constexpr std::int32_t DEFAULT_FPS_COD4 = 20;
// The area tree's half extent for a map without a clip map.
constexpr float NO_WORLD_HALF_EXTENT_COD4 = 65536.0f;

// The CoD4 game init's game side: the clip map's inline models, the area
// tree over the world, and the level scripts on the map zone's entities.
class GameInitCod4 final : public LevelGameSideCod4 {
  public:
    explicit GameInitCod4(LevelStartCod4& start) : start_(start) {}

    // Returns one box per submodel, indexed by the submodel's number, and fills trigger_records_
    // on the side for the script load. A clip map of another type gives an empty table and no
    // records.
    BrushModelTableCod4 inline_model_bounds(const world::ClipWorld& clip_map) override {
        BrushModelTableCod4 bounds;
        trigger_records_.clear();
        if (const auto* world = dynamic_cast<const brov::cod4::collision::CollisionWorldCod4*>(&clip_map)) {
            for (const brov::cod4::collision::ClipSubmodel& model : world->submodels)
                bounds.push_back(world::ClipBounds{model.mins, model.maxs});
            // The touch tests of brush triggers read each inline model's
            // brushes as plane lists; model 0, the world, has none.
            trigger_records_.resize(world->submodels.size());
            // Starting at 1 leaves entry 0 present but empty, so a record's index stays equal to
            // its model number.
            for (std::size_t m = 1; m < world->submodels.size(); ++m) {
                for (const std::vector<brov::cod4::collision::ClipPlaneEq>& brush :
                     brov::cod4::collision::submodel_brush_planes_cod4(*world, m)) {
                    game::level::BrushPlanes& planes = trigger_records_[m].emplace_back();
                    planes.reserve(brush.size());
                    for (const brov::cod4::collision::ClipPlaneEq& plane : brush)
                        planes.push_back(world::CollisionPlane{plane.normal, plane.dist});
                }
            }
        }
        return bounds;
    }

    void build_level_area_tree(const world::ClipBounds& world_bounds) override {
        tree_ = game::area::build_level_area_tree(world_bounds.mins, world_bounds.maxs);
    }

    // Has to come after the two steps above, whose tree and trigger records it moves out. It also
    // uses up the carry, cvars and previous configstrings of start_, so it can run only once.
    Status load_level_scripts_cod4(GameStartCod4 game) override {
        const std::shared_ptr<const game::cod4::LevelSetupCod4>& setup = start_.setup;
        // Shares ownership of the setup while pointing at its file source, so the setup lives as
        // long as anything holds source. The anims and string tables below use the same form.
        std::shared_ptr<const fs::AssetSource> source(setup, setup->file_source.get());

        auto map_data = std::make_shared<game::script::LevelMapData>();
        map_data->entity_text = start_.entity_text;
        for (const world::ClipBounds& b : game.brush_models)
            map_data->model_boxes.push_back(game::script::pad_model_box(b.mins, b.maxs));
        map_data->trigger_records = std::move(trigger_records_);
        game::script::LevelCarry carry = std::move(start_.carry);
        carry.world.area_tree = std::move(tree_);
        carry.world.map_data = std::move(map_data);

        game::script::LevelLoadInputs inputs;
        // Captures copies and not start_, so the callback does not depend on this start's
        // lifetime. Paths come without an extension: maps/a is read from the zones as maps/a.gsc.
        inputs.source = [source, script_dir = start_.script_dir](std::string_view path) -> std::optional<std::string> {
            // A loose file of the script directory stands in for the zones'
            // script of its name; a name that leaves the directory reads the
            // zones alone.
            if (std::optional<std::string> loose =
                    fs::read_script_source_overlay(fs::ScriptSourceOverlay{script_dir, nullptr}, path))
                return loose;
            std::optional<std::vector<std::uint8_t>> bytes = source->read_file(std::string(path) + ".gsc");
            if (!bytes) return std::nullopt;
            return std::string(bytes->begin(), bytes->end());
        };
        inputs.files = game.file_set;
        inputs.command_files = std::make_unique<ZoneGameFilesCod4>(source, start_.install);
        inputs.configstrings = start_.previous_configstrings
                                   ? std::move(*start_.previous_configstrings)
                                   : std::vector<std::string>(engine::cs_layout_cod4().table_length);
        inputs.cvars = std::move(start_.cvars);
        inputs.world = std::move(game.level_world);
        inputs.start_time = static_cast<std::uint32_t>(start_.server_time);

        game::cod4::Cod4LevelData data;
        data.lookup_tables = game.lookup_tables;
        data.weapon_defs = setup->weapons;
        data.asset_source = source;
        data.seed = start_.seed;
        data.models = game::cod4::level_models_cod4(setup);
        data.anims = std::shared_ptr<const game::cod4::LevelAnimsCod4>(setup, &setup->anims);
        data.string_tables = std::shared_ptr<const game::cod4::StringTableMapCod4>(setup, &setup->string_tables);
        game::script::LevelLoadOutcome loaded = game::cod4::load_level_scripts_cod4(
            game.map_name, game.gametype, std::move(inputs), std::move(carry), std::move(data));
        if (!loaded) return std::move(loaded).error().error;
        level_.emplace(std::move(*loaded));
        return ok();
    }

    // Empty unless the scripts have loaded. Moving from the optional does not reset it, so a
    // second call would return a moved-from level.
    std::optional<game::script::Level> take_level() { return std::move(level_); }

  private:
    LevelStartCod4& start_;
    std::optional<game::area::AreaTree> tree_;
    game::level::TriggerRecords trigger_records_;
    std::optional<game::script::Level> level_;
};

}  // namespace

// Both bounds are included: 10 and 1000 are kept, 9 and 1001 give 20. start_level_cod4 divides by
// the result, so it must not be zero.
std::int32_t level_fps_cod4(const CvarStore& cvars) {
    const std::int32_t fps = parse_int_lenient(engine::cvar_string_or(cvars, "sv_fps", ""));
    return fps >= 10 && fps <= 1000 ? fps : DEFAULT_FPS_COD4;
}

game::cod4::RulesCod4 movement_settings_cod4(std::uint16_t shock_mask) {
    game::cod4::RulesCod4 rules = game::cod4::default_rules_cod4();
    rules.shock_slows = shock_mask;
    return rules;
}

std::uint16_t level_shock_mask_cod4(const engine::ConfigStrings& configstrings, const fs::AssetSource& source) {
    const brov::cod1::CsRange range = engine::cs_layout_cod4().range(engine::ConfigStringKind::ShellShock);
    std::vector<std::string> names;
    // range.last is part of the range, and the 64-bit counter cannot wrap even if it is the
    // largest 32-bit value. Empty strings are pushed too, which keeps a name's place in the list
    // equal to its offset from range.first.
    for (std::uint64_t i = range.first; i <= range.last && i < configstrings.table.size(); ++i)
        names.push_back(configstrings.table[i]);
    return brov::cod4::load_shock_movement_mask(
        names, [&source](std::string_view path) { return brov::cod4::read_text_file_cod4(source, path); });
}

// On a failed build the context already holds the new clip map and bounds, but game_exists is not
// set here.
Result<StartedLevelCod4> start_level_cod4(LevelLoadContextCod4& context, LevelStartCod4 start) {
    if (!start.setup || !start.setup->file_source) internal_error("a CoD4 level start without a level setup");
    const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision = start.setup->collision_world;
    context.clip_map = collision;
    // Submodel 0 is the world, so its box bounds the map. Without a clip map or submodels, a cube
    // from -65536 to 65536 on each axis is used.
    if (collision && !collision->submodels.empty()) {
        context.world_bounds = world::ClipBounds{collision->submodels.front().mins, collision->submodels.front().maxs};
    } else {
        const float e = NO_WORLD_HALF_EXTENT_COD4;
        context.world_bounds = world::ClipBounds{{-e, -e, -e}, {e, e, e}};
    }

    const std::string map_name = start.map_name;
    const std::string gametype = start.gametype;
    const std::int32_t server_time = start.server_time;
    GameInitCod4 game(start);
    // Copied before the build, because the script load moves start.cvars away while
    // build_level_cod4 is still running.
    CvarStore level_cvars = start.cvars;
    BROV_TRY(build_level_cod4(context, start.install, map_name, gametype, level_cvars, false, game));
    context.game_exists = true;
    std::optional<game::script::Level> level = game.take_level();
    if (!level) internal_error("a CoD4 game init that succeeded without a level");

    game::level::LevelState& state = *level->state;
    // state refers to what the level points to and not to the level object, so it stays valid
    // after this move.
    StartedLevelCod4 started{std::move(*level), {}, 0};
    started.shock_mask = level_shock_mask_cod4(state.own.configstrings, *start.setup->file_source);
    started.movement = movement_settings_cod4(started.shock_mask);

    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(state);
    cod4.fps = level_fps_cod4(state.cvars());
    // Whole milliseconds, rounded down: 20 fps gives 50, 30 gives 33. With fps at most 1000 the
    // result is at least 1.
    cod4.frame_msec = 1000 / cod4.fps;
    state.level_clock.time = server_time;
    // One frame behind the clock: at 20 fps and a time of 1000 this is 950.
    cod4.previous_level_time = server_time - cod4.frame_msec;
    game::cod4::keep_collision_world_cod4(cod4, collision);
    // The level's moves read the same settings the host keeps.
    cod4.motion.rules = started.movement;
    game::cod4::keep_player_anim_source_cod4(cod4, start.setup->player_anims);
    install_hit_rigs_cod4(cod4);
    return started;
}

brov::cod4::EntityMapCod4 entity_state_map_cod4(
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> states) {
    // States with the same number keep their given order, and the map keeps the first one
    // inserted: 5:a, 2:b, 5:c becomes 2:b, 5:a. Sorted input also makes the end the right hint for
    // each insertion.
    std::stable_sort(states.begin(), states.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    brov::cod4::EntityMapCod4 map;
    for (auto& [number, state] : states) map.emplace_hint(map.end(), number, std::move(state));
    // A client decodes the baselines with their angles quantised.
    return brov::cod4::quantize_entity_states_cod4(std::move(map));
}

// Rows of the shared entity state pass become CoD4 states, then a sorted and quantised map. The
// turret states are written into that finished map, so they do not go through the quantising step
// here.
brov::cod4::EntityMapCod4 entity_baselines_cod4(game::script::Level& level) {
    game::level::LevelState& state = *level.state;
    const game::wire::EntityStateMap rows = game::entity_states::run_entity_state_pass(
        level.vm.atoms(), level.vm.heap(), state, game::wire::cod2_wire_protocol());
    std::vector<game::wire::EntityStateRecord> list;
    list.reserve(rows.size());
    for (const auto& [number, row] : rows) list.push_back(row);
    const game::cod4::EntityStateWorldCod4 world{state.table(), game::cod4::cod4_host_state(state).hidden_parts};
    brov::cod4::EntityMapCod4 baselines =
        entity_state_map_cod4(game::cod4::collect_baseline_entity_states_cod4(list, world));
    game::cod4::write_turret_entity_states_cod4(state, baselines);
    return baselines;
}

}  // namespace brov::hosts::cod4
