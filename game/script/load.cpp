/*
 * Builds a playable level from a game's rules, a map name and a gametype name. The scripts are
 * compiled first, or taken from the caches of an earlier level; then the level state is filled
 * from the inputs and the carry, the area tree and map data are made, the map's entities are
 * spawned, and the scripts' main functions are started. What differs between the games sits in one
 * constant row each. The order matters, since each stage reads what the one before left in the
 * level. A failure on the way returns the caller's cvars and configstrings, as these were moved
 * into the level.
 */
#include "game/script/load.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/hash.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "fs/asset_source.h"
#include "fs/read.h"
#include "game/commands/game_files.h"
#include "game/entity/fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "gsc/bytecode.h"
#include "platform/tick_profile.h"
#include "world/bsp.h"
#include "world/props.h"

namespace brov::game::script {

// Defined here because the delete needs the complete LevelState type.
void LevelStateDelete::operator()(level::LevelState* state) const { delete state; }

namespace {

constexpr std::string_view TARGET = "brov_server::game::script::load";
// Half the side of the area tree's bounds for a map that lists no models.
constexpr float NO_MODEL_HALF_EXTENT = 65536.0f;

// The options, by the games' settings: 2 waittill wake order, 3 killed
// threads recorded, 4 != as the negation of ==, 5 frame-rounded waits, 6
// endons unwinding to their caller, 7 struct index undefined, 8 single
// precision compares, 9 threaded call results, 10 switch key mode. The
// errors-run-on option is the load's, from `developer`.
constexpr gsc::vm::GameOptions options_of(bool s2, bool s3, bool s4, bool s5, bool s6, bool s7, bool s8, bool s9,
                                          gsc::vm::SwitchKeyMode s10) {
    // Starts from zeroed options, so an option not set here stays off until the load sets it.
    gsc::vm::GameOptions o{};
    o.waittill_wake_in_wait_order = s2;
    o.record_killed_threads = s3;
    o.ne_is_not_equal = s4;
    o.frame_rounded_waits = s5;
    o.endon_unwinds_to_caller = s6;
    o.struct_index_undefined = s7;
    o.single_precision_compare = s8;
    o.thread_call_result = s9;
    o.switch_key_mode = s10;
    return o;
}

// Row members left out keep their defaults. A switch_key_min that is set also turns the VM's
// switch range check on.
constexpr LevelLoadRow ROW_COD1_1_1{
    .vector_text_numbers = 0,
    .options = options_of(false, false, false, false, false, false, false, false, gsc::vm::SwitchKeyMode::SkipSwitch),
    .switch_key_min = -8257536,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 20,
    .zero_at_load_index = 12,
    .item_count = 70,
};
// No switch_key_min here: the range check is off and the VM's default minimum is stored.
constexpr LevelLoadRow ROW_COD1_1_5{
    .vector_text_numbers = 0,
    .options = options_of(false, false, false, false, false, true, true, false, gsc::vm::SwitchKeyMode::LastValidKey),
    .switch_key_min = std::nullopt,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 20,
    .zero_at_load_index = 12,
    .item_count = 70,
};
constexpr LevelLoadRow ROW_UO{
    .vector_text_numbers = 0,
    .options = options_of(false, false, false, false, false, false, true, false, gsc::vm::SwitchKeyMode::SkipSwitch),
    .switch_key_min = -8257536,
    .dialect = gsc::ScriptDialect::Cod1,
    .find_teams = true,
    .winner_index = 21,
    .zero_at_load_index = 13,
    .item_count = 134,
};
// The only row with default_weapon, and so the only load that must be given cod2_services.
constexpr LevelLoadRow ROW_COD2{
    .vector_text_numbers = 1,
    .options = options_of(true, true, true, false, false, false, true, true, gsc::vm::SwitchKeyMode::UndefinedKey),
    .switch_key_min = -8257538,
    .dialect = gsc::ScriptDialect::Cod2,
    .builtin_name_predicate = true,
    .struct_script = true,
    .radiant_keys = true,
    .default_weapon = true,
    .winner_configstring = true,
    .winner_index = 22,
    .zero_at_load_index = 12,
    .item_count = 134,
};
// The only row with frame-rounded waits, so sv_fps sets the VM's frame length for this game alone.
constexpr LevelLoadRow ROW_COD4{
    .vector_text_numbers = 1,
    .options = options_of(true, true, true, true, true, false, true, true, gsc::vm::SwitchKeyMode::UndefinedKey),
    .switch_key_min = -8290304,
    .dialect = gsc::ScriptDialect::Cod4,
    .builtin_name_predicate = true,
    .struct_script = true,
    .radiant_keys = true,
    .winner_configstring = true,
    .winner_index = 19,
    .zero_at_load_index = 9,
    .item_count = 134,
};

// The loader's error as the load shows it after "loading {}: ".
std::string load_error_text(const gsc::LoadError& e) {
    if (e.line != 0) return fmt::format("{}:{}: {}", e.path, e.line, e.msg);
    return fmt::format("{}: {}", e.path, e.msg);
}

Status load_root(gsc::vm::Vm& vm, gsc::ScriptLoader& loader, const std::string& path) {
    auto loaded = gsc::load_script_set(vm, loader, path);
    if (!loaded) return make_error("loading {}: {}", path, load_error_text(loaded.error()));
    return ok();
}

// Works on its own copy, so the caller's order is untouched: "b", "a", "b" joined with ", " gives
// "a, b".
std::string sorted_unique_joined(std::vector<std::string> items, std::string_view sep) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

// Calls f(name, folded name, whether a method, the script's path, the line)
// for each builtin call; the line is 0 where the function keeps none.
template <typename F>
void for_each_builtin_call(const gsc::vm::Vm& vm, F&& f) {
    for (const auto& [ref, record] : vm.functions()) {
        // A function entry can be without a record; it has no code to look through.
        if (!record) continue;
        for (std::size_t i = 0; i < record->code.size(); ++i) {
            const gsc::Op& op = record->code[i];
            if (op.kind != gsc::OpKind::CallBuiltin) continue;
            const std::uint32_t line = i < record->lines.size() ? record->lines[i] : 0;
            f(vm.atoms().text(op.f), vm.atoms().folded_text(op.f), op.has_recv, vm.atoms().text(record->file),
              line);
        }
    }
}

// The builtin name check after the last script of the level is in.
Status check_builtin_names(const gsc::vm::Vm& vm, const host::BuiltinSet& set, const std::string& map_path,
                           const std::string& gametype_path) {
    // A name the host does not know fails the load, while one it knows but has no function for is
    // only logged. The second text is built only when the Info level is on.
    std::vector<std::string> unknown = find_unknown_builtins(set, vm);
    if (!unknown.empty()) {
        return make_error("script compile error in {} or {}: unknown (builtin) {}", map_path, gametype_path,
                          sorted_unique_joined(std::move(unknown), ", "));
    }
    std::vector<std::string> missing = find_unimplemented_builtins(set, vm);
    if (!missing.empty() && log::enabled(TARGET, log::Level::Info)) {
        const std::size_t count = missing.size();
        log::info(TARGET, "gsc: {} and {} call {} builtins the host does not implement: {}", map_path, gametype_path,
                  count, sorted_unique_joined(std::move(missing), " "));
    }
    return ok();
}

struct Compiled {
    gsc::vm::Vm vm;
    SharedLevelCompileCache cache;
};

// Compiles the map script (and, where the row says so, the struct script) on
// top of what the VM holds, checks the builtin names and makes the level's
// compile cache.
Result<Compiled> finish_compile(gsc::vm::Vm vm, gsc::ScriptLoader& loader, const LevelLoadRow& row,
                                const host::BuiltinSet& set, const std::string& map_path,
                                const std::string& gametype_path, SharedGametypeCompileCache gametype) {
    // The name check comes after the last root so that it sees every builtin call of the level,
    // and the snapshot comes after the check so that a cached program has already passed it.
    BROV_TRY(load_root(vm, loader, map_path));
    if (row.struct_script) BROV_TRY(load_root(vm, loader, "codescripts/struct"));
    BROV_TRY(check_builtin_names(vm, set, map_path, gametype_path));
    auto cache = std::make_shared<LevelCompileCache>();
    cache->gametype_path = gametype_path;
    cache->map_path = map_path;
    cache->program = vm.snapshot_program();
    cache->loader = gsc::finish_script_load(loader);
    cache->gametype = std::move(gametype);
    return Compiled{std::move(vm), std::move(cache)};
}

gsc::ScriptLoader new_loader(ScriptSource source, const LevelLoadRow& row, const host::BuiltinSet& set) {
    gsc::ScriptLoader loader = gsc::new_loader_state(std::move(source), row.dialect);
    // Where the row asks for it, the loader can tell builtin names while it compiles;
    // check_builtin_names runs for every game regardless.
    if (row.builtin_name_predicate) gsc::set_builtin_name_test(loader, builtin_name_hook(set));
    return loader;
}

// The three compile roads: the whole level reused, the gametype reused, or
// everything compiled.
Result<Compiled> compile_level(const LevelLoadRow& row, const host::BuiltinSet& set, ScriptSource source,
                               const std::string& map_path, const std::string& gametype_path, LevelCarry& carry) {
    // Both caches are moved out of the carry, so one that does not fit is gone afterwards and is
    // replaced by what this load makes.
    SharedLevelCompileCache level_cache = std::move(carry.level_cache);
    if (level_cache && level_cache->gametype_path == gametype_path && level_cache->map_path == map_path) {
        // Same map and gametype: the VM is built from the stored program and no script is loaded.
        // The cache passes on to the new level.
        gsc::vm::Vm vm(level_cache->program);
        return Compiled{std::move(vm), std::move(level_cache)};
    }
    level_cache.reset();

    SharedGametypeCompileCache gametype = std::move(carry.gametype_cache);
    // The compiled gametype is reused only for the same path, the very same builtin set object and
    // unchanged script sources. The source is still needed for that comparison, so it is moved
    // into a loader only later.
    if (gametype && (gametype->gametype_path != gametype_path || gametype->builtins != &set ||
                     !gsc::vm::script_sources_unchanged(gsc::script_source_cache(gametype->loader), source))) {
        gametype.reset();
    }
    if (gametype) {
        gsc::ScriptLoader loader = new_loader(std::move(source), row, set);
        // The new loader must agree with the program the VM starts from, so it is given the paths
        // already compiled, the parse results and the animation trees of the gametype's load.
        loader.compiled_paths = gametype->loader.compiled_paths;
        loader.parse_cache = gametype->loader.parse_cache;
        loader.anim_trees = gametype->loader.anim_trees;
        gsc::vm::Vm vm(gametype->program);
        return finish_compile(std::move(vm), loader, row, set, map_path, gametype_path, std::move(gametype));
    }

    gsc::vm::Vm vm = gsc::vm::create_vm();
    gsc::ScriptLoader loader = new_loader(std::move(source), row, set);
    BROV_TRY(load_root(vm, loader, gametype_path));
    auto made = std::make_shared<GametypeCompileCache>();
    made->gametype_path = gametype_path;
    // Taken before the map script is loaded, so the gametype's cache holds nothing of this map and
    // can serve the next one.
    made->program = vm.snapshot_program();
    made->builtins = &set;
    made->loader = gsc::finish_script_load(loader);
    return finish_compile(std::move(vm), loader, row, set, map_path, gametype_path, std::move(made));
}

std::string cvar_text(const CvarStore& cvars, std::string_view name) {
    const Cvar* c = cvar_find(cvars, name);
    // A missing cvar reads as empty text, so callers treat it like one that was set to nothing.
    return c ? c->value : std::string();
}

// The collision world is handed in from outside the level, so moved submodels and placed copies
// left in its lists must not carry over into this one.
void clear_collision_lists(world::CollisionWorld& world) {
    world.moved_submodels.update(world.has_moved_submodels, [](auto& items) { items.clear(); });
    world.placed_copies.update(world.has_placed_copies, [](auto& items) { items.clear(); });
}

// The VM and level state before the map: settings, carried roots, the level
// state with the server's cvars and configstrings, and what the carry brings.
void prepare_level(Level& level, const LevelLoadRow& row, const RulesProfile& profile,
                   const host::BuiltinSet& set, LevelLoadInputs& inputs, LevelCarry& carry,
                   const GameLoadSteps& game_steps) {
    gsc::vm::Vm& vm = level.vm;
    gsc::vm::VmSettings& settings = vm.settings();
    settings.options = row.options;
    settings.switch_range_check = row.switch_key_min.has_value();
    // The check has its own flag, so the stored minimum matters only to a row that names one.
    settings.switch_key_min = row.switch_key_min.value_or(gsc::vm::SWITCH_KEY_MIN_DEFAULT);
    vm.atoms().vector_text_numbers = row.vector_text_numbers;
    if (carry.game_roots) gsc::vm::plant_game(vm, *carry.game_roots);

    const engine::ConfigStringLayout& layout = profile.configstring_layout();
    std::vector<std::string> configstrings = std::move(inputs.configstrings);
    // Only ever grows: a shorter list is filled up to the layout's table length and a longer one
    // keeps its extra entries.
    configstrings.resize(std::max<std::size_t>(configstrings.size(), layout.table_length));
    level.state = level::new_level_state(profile, std::move(configstrings), &set);
    level::LevelState& state = *level.state;
    state.own.cvars = std::move(inputs.cvars);

    if (settings.options.frame_rounded_waits != 0) {
        std::int32_t fps = parse_int_lenient(cvar_text(state.own.cvars, "sv_fps"));
        // A missing, unreadable or out-of-range rate counts as 20, which makes a frame 50 ms. A
        // rate of 30 gives 1000 / 30 = 33 ms, the fraction being dropped.
        if (fps < 10 || fps > 1000) fps = 20;
        settings.frame_msec = std::max<std::uint32_t>(1, 1000 / static_cast<std::uint32_t>(fps));
    }
    level.developer = developer_mode(cvar_find(state.own.cvars, "developer"));
    // With developer mode off, scripts carry on after an error.
    settings.options.errors_run_on = !level.developer;

    // Made after the configstrings are in the state and at full length, since the allocator is
    // built from them.
    state.own.configstring_cursors = engine::ConfigStringAllocator::create(state.own.configstrings, layout);
    state.server.layout = &layout;
    state.items.flags.assign(row.item_count, false);
    // Item 0 starts out set, so the row's item_count must be at least 1.
    state.items.flags[0] = true;

    const std::uint32_t bank = static_cast<std::uint32_t>(parse_int_lenient(cvar_text(state.own.cvars, "g_timeoutBank")));
    state.votes.timeouts = commands::TimeoutState{};
    // Both teams start with the same bank, the number read from g_timeoutBank.
    state.votes.timeouts.bank_allies = static_cast<std::int32_t>(bank);
    state.votes.timeouts.bank_axis = static_cast<std::int32_t>(bank);

    level.world = std::move(inputs.world);
    if (level.world) {
        // Plain pointers into level.world, so the level has to hold on to that world for as long
        // as its state is used.
        state.geometry.collision_world = &level.world->collision;
        state.geometry.map_world = &level.world->map;
        clear_collision_lists(level.world->collision);
    }
    level.weapon_data = std::move(inputs.weapon_data);
    // Comes before the asset source below, which is built over level.files.
    attach_level_files(level, std::move(inputs.files), std::move(inputs.command_files));
    // The CoD1 family reads the models it poses (the players' hit rigs, the
    // vehicles, the script models) from the level's own files.
    if (profile.models_from_level_files && level.files) {
        state.assets.source = std::make_shared<fs::FileSetSource>(level.files);
    }
    // The game's own steps find cvars, world, weapons and files in place, but run before the
    // carried players' data, weapon data, item flags and random seeds are put in.
    if (game_steps) game_steps(level);
    level.start_time = inputs.start_time;
    state.level_start.start_time = static_cast<std::int32_t>(inputs.start_time);

    level.saved_pers = std::move(carry.saved_pers);
    // Brought to one entry per client slot, whatever the carry held.
    level.saved_pers.resize(entity::CLIENT_SLOT_COUNT);
    // Carried weapon data wins over the table from the inputs, and likewise the carried item flags
    // replace the fresh list as a whole.
    if (carry.weapon_data) level.weapon_data = std::move(carry.weapon_data);
    if (carry.item_flags) state.items.flags = std::move(carry.item_flags->flags);
    seed_level_randoms(state, carry);
}

}  // namespace

namespace {

// The CoD1 family loads no struct script.
class NoLevelLoadServices final : public LevelLoadServices {
public:
    // Does nothing, which suits the rows without struct_script: their loads do not call it.
    void cod2_init_script_structs(gsc::vm::Vm&, level::LevelState&) override {}
};

}  // namespace

LevelLoadServices& no_level_load_services() {
    static NoLevelLoadServices services;
    return services;
}

// Profiles are told apart by address, so a copy of a profile is not recognised and ends in the
// internal error.
const LevelLoadRow& level_load_row(const RulesProfile& profile) {
    if (&profile == &RULES_COD1_1_1) return ROW_COD1_1_1;
    if (&profile == &RULES_COD1_1_5) return ROW_COD1_1_5;
    if (&profile == &RULES_UO) return ROW_UO;
    if (&profile == &RULES_COD2) return ROW_COD2;
    if (&profile == &RULES_COD4) return ROW_COD4;
    internal_error("a level load for a profile that is none of the five games'");
}

// "mp_example" becomes "maps/mp/mp_example"; the gametype path has one more folder, and neither
// carries an extension.
std::string map_script_path(std::string_view map) { return fmt::format("maps/mp/{}", map); }
std::string gametype_script_path(std::string_view gametype) { return fmt::format("maps/mp/gametypes/{}", gametype); }

bool developer_mode(const Cvar* developer) {
    if (!developer) return false;
    // Surrounding white space is allowed, but the rest must be a whole number: " 1 " turns
    // developer mode on, while "0", "yes" and empty text leave it off.
    const std::optional<std::int32_t> v = parse_i32_strict(trim_white_space(developer->value));
    return v && *v != 0;
}

gsc::BuiltinNameTest builtin_name_hook(const host::BuiltinSet& set) {
    // Holds the set by reference, so the set must outlive every loader that has this test.
    return [&set](std::string_view name) { return builtin_name_in_set(set, name); };
}

bool builtin_name_in_set(const host::BuiltinSet& set, std::string_view name) { return set.contains(name); }

std::vector<std::string> find_unknown_builtins(const host::BuiltinSet& set, const gsc::vm::Vm& vm) {
    std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>> places;
    for_each_builtin_call(vm, [&](std::string_view name, std::string_view folded, bool method,
                                  std::string_view file, std::uint32_t line) {
        // With an empty set no entry is looked up, and every builtin call is reported as unknown.
        const host::BuiltinEntry* e = set.size() == 0 ? nullptr : set.entry(folded);
        // The way of calling counts too: a name that exists only as a function is unknown when it
        // is called on an object, and the other way round.
        const bool known = e && (method ? e->as_method : e->as_function);
        // The map and the set sort the report and merge repeats. Two calls of one name read like:
        // method 'foo' (maps/mp/a.gsc:12, maps/mp/b.gsc:3).
        if (!known) places[fmt::format("{} '{}'", method ? "method" : "function", name)].emplace(file, line);
    });
    std::vector<std::string> out;
    for (const auto& [call, at] : places) {
        std::string text = call + " (";
        bool first = true;
        for (const auto& [file, line] : at) {
            text += fmt::format("{}{}.gsc:{}", first ? "" : ", ", file, line);
            first = false;
        }
        out.push_back(text + ")");
    }
    return out;
}

std::vector<std::string> find_unimplemented_builtins(const host::BuiltinSet& set, const gsc::vm::Vm& vm) {
    std::vector<std::string> out;
    for_each_builtin_call(
        vm, [&](std::string_view, std::string_view folded, bool, std::string_view, std::uint32_t) {
            const host::BuiltinEntry* e = set.entry(folded);
            // Names without any entry are passed over here, as find_unknown_builtins reports
            // those.
            if (e && e->fn == nullptr) out.emplace_back(folded);
        });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

ModelBox pad_model_box(const math::Vec3& mins, const math::Vec3& maxs) {
    // A model from 0 to 16 on an axis gets a box from -1 to 17.
    return ModelBox{{mins[0] - 1.0f, mins[1] - 1.0f, mins[2] - 1.0f}, {maxs[0] + 1.0f, maxs[1] + 1.0f, maxs[2] + 1.0f}};
}

LevelMapData build_level_map_data(const world::BspFileV59& map) {
    LevelMapData data;
    data.entity_text = map.entity_string;
    data.model_boxes.reserve(map.models.size());
    // One box per model in the map's order, so a model's index also finds its box.
    for (const world::BspModel& m : map.models) data.model_boxes.push_back(pad_model_box(m.mins, m.maxs));
    data.trigger_records = level::collect_trigger_records(map);
    return data;
}

area::AreaTree build_area_tree_with_boxes(const world::BspFileV59& map, std::span<const world::PropBox> boxes) {
    math::Vec3 mins{-NO_MODEL_HALF_EXTENT, -NO_MODEL_HALF_EXTENT, -NO_MODEL_HALF_EXTENT};
    math::Vec3 maxs{NO_MODEL_HALF_EXTENT, NO_MODEL_HALF_EXTENT, NO_MODEL_HALF_EXTENT};
    // The first model's bounds size the tree; the fixed cube above stands only when the list is
    // empty.
    if (!map.models.empty()) {
        mins = map.models.front().mins;
        maxs = map.models.front().maxs;
    }
    area::AreaTree tree = area::build_level_area_tree(mins, maxs);
    // Static boxes go in by x and y alone; their heights play no part in the tree.
    for (const world::PropBox& b : boxes) area::area_add_static_box(tree, b.mins[0], b.mins[1], b.maxs[0], b.maxs[1]);
    return tree;
}

area::AreaTree build_area_tree_from_entities(const world::BspFileV59& map, const fs::AssetSource& source) {
    const std::vector<world::PropBox> boxes = world::read_props_for_script(source, map.entity_string);
    return build_area_tree_with_boxes(map, boxes);
}

void attach_level_files(Level& level, std::shared_ptr<fs::FileSet> files,
                        std::unique_ptr<host::GameDataFiles> command_files) {
    // Command files handed in by the caller win. Otherwise they are made over the file set, and
    // without a file set there are none.
    if (command_files) {
        level.command_files = std::move(command_files);
    } else {
        level.command_files = files ? std::make_unique<commands::AssetGameFiles>(files) : nullptr;
    }
    // The state gets a plain pointer, while the level owns the object. Calling this again replaces
    // that object and refreshes the pointer together.
    level.state->server.files = level.command_files.get();
    level.files = std::move(files);
}

LevelLoadOutcome load_level_scripts_cod1(const RulesProfile& profile, std::string_view map,
                                         std::string_view gametype, LevelLoadInputs inputs, LevelCarry carry) {
    // The empty steps object tests false, so prepare_level skips the call.
    return load_level_with_steps(profile, map, gametype, std::move(inputs), std::move(carry), {});
}

LevelLoadOutcome load_level_with_steps(const RulesProfile& profile, std::string_view map,
                                       std::string_view gametype, LevelLoadInputs inputs, LevelCarry carry,
                                       const GameLoadSteps& game_steps) {
    // Kept for a failure to hand back: the originals move into the level.
    CvarStore kept_cvars = inputs.cvars;
    // Copied up front because prepare_level moves the inputs' own strings and cvars into the level
    // state.
    std::vector<std::string> kept_configstrings = inputs.configstrings;
    // Moves the kept copies out, so it can serve just one failure; each use returns at once.
    auto fail = [&](Error e) {
        return LevelLoadFailure{std::move(e), std::move(kept_cvars), std::move(kept_configstrings)};
    };

    const LevelLoadRow& row = level_load_row(profile);
    const std::string map_path = map_script_path(map);
    const std::string gametype_path = gametype_script_path(gametype);
    const host::BuiltinSet* set = profile.builtin_set ? profile.builtin_set() : nullptr;
    if (!set) internal_error("a profile without a builtin set");

    // Wrapped in a lambda so that the profile span closes as soon as the compile is done.
    Result<Compiled> compiled = [&] {
        platform::ProfileScope span("load/compile");
        return compile_level(row, *set, std::move(inputs.source), map_path, gametype_path, carry);
    }();
    if (!compiled) return fail(std::move(compiled).error());

    Level level{.state = nullptr,
                .vm = std::move(compiled->vm),
                .map_path = map_path,
                .gametype_path = gametype_path,
                .compile_cache = std::move(compiled->cache)};
    // Dereferenced for every game, so the inputs must always bring a services object, if only the
    // one that does nothing.
    LevelLoadServices& services = *inputs.services;
    Cod2LevelLoadServices* const cod2_services = inputs.cod2_services;
    prepare_level(level, row, profile, *set, inputs, carry, game_steps);
    level::LevelState& state = *level.state;

    // The map world: the carried pieces together, else the map file.
    area::AreaTree tree;
    // The carried tree and map data are used only as a pair; with one of them missing, both are
    // made anew from the map file.
    if (carry.world.area_tree && carry.world.map_data) {
        tree = std::move(*carry.world.area_tree);
        // Takes the previous level's entities out of the carried tree, so that none of them is
        // found at its old place.
        for (std::uint32_t n = 0; n < tree.links.size(); ++n) area::area_unlink_entity(tree, n);
        level.map_data = std::move(carry.world.map_data);
    } else {
        if (!level.files) internal_error("a level load without a file set");
        const fs::FileSetSource source(level.files);
        Result<world::BspFileV59> bsp = world::open_bsp(source, map);
        if (!bsp) return fail(std::move(bsp).error());
        const level::LevelStaticProps* props =
            level.world && level.world->static_props ? &*level.world->static_props : nullptr;
        // The ready-made prop boxes belong to one entity string. They are used only if its hash
        // equals that of the map just opened; otherwise the props are read again from the files.
        if (props && props->entity_string_hash == hash_str_default(bsp->entity_string)) {
            tree = build_area_tree_with_boxes(*bsp, props->boxes);
        } else {
            tree = build_area_tree_from_entities(*bsp, source);
        }
        level.map_data = std::make_shared<const LevelMapData>(build_level_map_data(*bsp));
    }
    state.geometry.brush_plane_lists = level.map_data->trigger_records;
    // Set before the spawn stage, which works on this state.
    state.geometry.area_tree = std::move(tree);
    // The map spawn reads game files through the host (the UO vehicle files).
    if (state.assets.file_set == nullptr) state.assets.file_set = level.files.get();
    if (row.radiant_keys) {
        // The CoD4 zones' source comes first; the other games read the file set.
        if (profile.radiant_keys_from_zones && state.assets.source) {
            state.spawning.custom_keys = read_radiant_keys(*state.assets.source);
        } else if (level.files) {
            state.spawning.custom_keys = read_radiant_keys(*level.files);
        }
        // The CoD2 bots find the sd bomb zones by these fields, so a map
        // keeps them whatever the install's key list says (an install
        // without radiant/keys.txt lists none).
        if (profile.game == GameKind::Cod2 && state.spawning.custom_keys) {
            for (std::string_view key : {"script_bombmode_original", "script_bombmode_single", "script_bombmode_dual"})
                state.spawning.custom_keys->try_emplace(std::string(key), entity::FIELD_KIND_INT);
        }
    }

    // Done before the entities spawn, with the rest of the level already prepared.
    if (row.default_weapon) {
        if (cod2_services == nullptr) internal_error("a CoD2 load without its CoD2 load steps");
        cod2_services->cod2_register_weapon(level, "defaultweapon_mp");
    }
    // The text is the key "winner" with the value 0, in the backslash-separated form of an info
    // string.
    if (row.winner_configstring) engine::set_configstring(state.own.configstrings, row.winner_index, "\\winner\\0");
    {
        platform::ProfileScope span("load/spawn");
        Status spawned = spawn_level_entities(level.vm, state, *level.map_data);
        // The map name is added as context, so the caller sees which map's entities failed.
        if (!spawned) return fail(std::move(spawned).error().context(fmt::format("spawning {}'s entities", map)));
    }
    if (row.find_teams) find_level_teams(level.vm, state);
    if (row.struct_script) services.cod2_init_script_structs(level.vm, state);
    engine::set_configstring(state.own.configstrings, row.zero_at_load_index, "0");
    // The frames hand the scheduler the level time less the start time, so
    // its clock starts at 0: started at the start time itself, every wait
    // begun during the load would sleep on for as long as the server had run
    // before this level.
    level.vm.set_script_time(0);

    {
        platform::ProfileScope span("load/bootstrap");
        // Comes last of the big stages: the scripts' main functions find the entities spawned and
        // the script clock at 0.
        Status booted = bootstrap_level(level);
        if (!booted) return fail(std::move(booted).error());
    }
    if (row.default_weapon) cod2_services->cod2_set_joined_configstring(level);
    return level;
}

void parse_radiant_keys(RadiantKeyKinds& kinds, std::string_view text) {
    // Bytes that are not valid UTF-8 are replaced, so they cannot stop the parse. The decoded text
    // is held in a local because the views below point into it.
    const std::string decoded = utf8_lossy(text);
    std::string_view rest = decoded;
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The carriage return is stripped only from a line that ended in a newline.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A comment is cut off before the words are split, so a line holding nothing else yields
        // no words and is skipped.
        if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
        const std::vector<std::string_view> words = split_white_space(line);
        // Words after the second are ignored. "int Script_Foo extra" stores "script_foo" as an
        // int.
        if (words.size() >= 2) {
            std::optional<std::uint32_t> kind;
            if (words[0] == "int") kind = entity::FIELD_KIND_INT;
            if (words[0] == "float") kind = entity::FIELD_KIND_FLOAT;
            if (words[0] == "string") kind = entity::FIELD_KIND_NAME_TEXT;
            if (words[0] == "vector") kind = entity::FIELD_KIND_VECTOR;
            // A type word other than the four above leaves the line without effect.
            if (kind) {
                std::string key(words[1]);
                for (char& c : key) {
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                }
                // A key listed twice takes the kind of its later line, also across calls with the
                // same kinds.
                kinds.insert_or_assign(std::move(key), *kind);
            }
        }
        // Checked after the line is handled, so a last line without a newline still counts.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

namespace {

RadiantKeyKinds radiant_keys_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    RadiantKeyKinds kinds;
    // A file that could not be read gives an empty list, not an error.
    if (bytes) parse_radiant_keys(kinds, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return kinds;
}

}  // namespace

RadiantKeyKinds read_radiant_keys(fs::FileSet& files) {
    return radiant_keys_of(fs::read_game_file_capped(files, RADIANT_KEYS_PATH));
}

RadiantKeyKinds read_radiant_keys(const fs::AssetSource& source) { return radiant_keys_of(source.read_file(RADIANT_KEYS_PATH)); }

void seed_level_randoms(level::LevelState& state, const LevelCarry& carry) {
    // Without a seed the state's random sources stay as the level state made them.
    if (!carry.seed) return;
    const std::uint64_t seed = *carry.seed;
    std::shared_ptr<math::GameRandom> cell;
    if (carry.random && carry.random->cell) {
        // The carried generator object itself is kept and reseeded, so whoever else holds the cell
        // goes on sharing it.
        cell = carry.random->cell;
        cell->reseed(carry.random->reseed);
    } else {
        // The lowest bit is forced on because a xorshift generator started at 0 yields nothing but
        // 0; a seed of 4 therefore starts it at 5.
        cell = std::make_shared<math::GameRandom>(math::GameRandom::xorshift(seed | 1));
    }
    // Both names point to one generator, so a draw by either moves the other along.
    state.randoms.game = cell;
    state.randoms.projectile = cell;
    // The script and shared sources take the low 32 bits: 0x100000002 gives 2.
    const std::uint32_t low = static_cast<std::uint32_t>(seed);
    state.randoms.script = low;
    cod2::seed_shared_random(state.host_variant, low);
}

Status spawn_level_entities(gsc::vm::Vm& vm, level::LevelState& state, const LevelMapData& map) {
    // What the spawns queue on this context is dropped with it; they run before any script of the
    // level has started.
    ThrowawayCtx scratch(vm);
    gsc::VmResult<void> spawned = spawn_map_entities(state, scratch.ctx, map.entity_text);
    if (!spawned) return Error(std::string(spawned.error().text()));
    return ok();
}

// Also on a throwaway context; the result is discarded, so a failure here does not stop the load.
void find_level_teams(gsc::vm::Vm& vm, level::LevelState& state) {
    ThrowawayCtx scratch(vm);
    (void)find_teams(state, scratch.ctx);
}

Status bootstrap_level(Level& level) {
    // The window is open just while the three start functions below are started, and is closed
    // again before the level is returned.
    level.state->level_start.precache_window_open = true;
    const gsc::Receiver level_self = gsc::Receiver::structure(level.vm.level());
    // The gametype's main goes first, then the map's, both on the level object.
    // CodeCallback_StartGameType follows with no receiver, so it can count on what the two set up.
    // The first failure ends the bootstrap.
    BROV_TRY(start_callback_thread(level, level.gametype_path, "main", level_self, {}));
    BROV_TRY(start_callback_thread(level, level.map_path, "main", level_self, {}));
    BROV_TRY(start_callback_thread(level, CALLBACK_FILE, "CodeCallback_StartGameType", gsc::Receiver::none(), {}));
    level.state->level_start.precache_window_open = false;
    return ok();
}

}  // namespace brov::game::script
