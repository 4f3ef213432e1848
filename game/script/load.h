#pragma once
// The level script load of the CoD1 family: one call turns a map name and a
// gametype name into a started `Level`. It compiles (or reuses a compile of)
// the gametype and map scripts into one VM, refuses a level whose scripts
// call builtins the game does not list, prepares the level state from the
// profile, the cvars and what the previous level carried over, reads the map
// and spawns its entities, and then runs `main` of the gametype, `main` of
// the map and `CodeCallback_StartGameType`.
//
// Two compile caches make restarts cheap: a `LevelCompileCache` (both script
// paths the same: nothing is read or compiled) and a `GametypeCompileCache`
// (same gametype, its files unchanged: only the map script is compiled).
// The host keeps them in the returned `Level` and hands them back in the next
// `LevelCarry`.
//
// A failed load hands back the cvars and configstrings it was given,
// unchanged, so the server keeps answering status queries with them; nothing
// else of the attempt survives. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/outcome.h"
#include "base/text.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "game/area/area_tree.h"
#include "game/host_types/command_state.h"
#include "game/host_types/game_host_fwd.h"
#include "game/level/level_world.h"
#include "game/rules_profile.h"
#include "game/weapon/weapon_table.h"
#include "gsc/load.h"
#include "gsc/vm/carry.h"
#include "gsc/vm/vm.h"
#include "math/game_random.h"
#include "math/vec3.h"
#include "world/bsp.h"
#include "world/props.h"

namespace brov::game::script {

// Reads a script file by its path (the loader adds ".gsc"); none when absent.
using ScriptSource = gsc::vm::ScriptFileReader;

// The shared weapon data a level state keeps for its weapon registration.
using SharedWeaponData = std::shared_ptr<const weapon::WeaponTable>;

// One brush model's box grown by a unit on every side.
struct ModelBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    friend bool operator==(const ModelBox&, const ModelBox&) = default;
};

// What a level keeps of its map file: the entity text, the grown box of every
// model (the world model first) and the trigger records. Shared and never
// changed once built, so a restart can reuse it without the map file.
struct LevelMapData {
    std::string entity_text;
    std::vector<ModelBox> model_boxes;
    level::TriggerRecords trigger_records;
};
using SharedLevelMapData = std::shared_ptr<const LevelMapData>;

// The gametype script's compile: the program right after the gametype script
// set was loaded, the builtin set it was checked against (compared by
// address) and the loader's tables with every file it read or looked for.
struct GametypeCompileCache {
    std::string gametype_path;
    gsc::vm::Program program;
    const host::BuiltinSet* builtins = nullptr;
    gsc::ScriptLoadResult loader;
};
using SharedGametypeCompileCache = std::shared_ptr<const GametypeCompileCache>;

// The whole level's compile, on top of the gametype's.
struct LevelCompileCache {
    std::string gametype_path;
    std::string map_path;
    gsc::vm::Program program;
    gsc::ScriptLoadResult loader;
    SharedGametypeCompileCache gametype;
};
using SharedLevelCompileCache = std::shared_ptr<const LevelCompileCache>;

// The area tree and map data of the previous level, reused together.
struct CarriedWorld {
    std::optional<area::AreaTree> area_tree;
    SharedLevelMapData map_data;
};

// The game random cell shared across levels, with the value it is reseeded
// from.
struct CarriedRandom {
    std::shared_ptr<math::GameRandom> cell;
    std::uint64_t reseed = 0;
};

// The registered flags of the item list, carried across a restart.
struct CarriedItemFlags {
    std::vector<bool> flags;
};

// What a host hands from one level to the next; every member is optional.
struct LevelCarry {
    std::optional<std::uint64_t> seed;
    // Per client slot, the "pers" entries the slot's next connect gets back.
    std::vector<std::optional<gsc::vm::LiftedTree>> saved_pers;
    // The `game` array to plant into the new VM before anything runs.
    std::optional<gsc::vm::LiftedTree> game_roots;
    std::optional<CarriedItemFlags> item_flags;
    CarriedWorld world;
    SharedLevelCompileCache level_cache;
    SharedGametypeCompileCache gametype_cache;
    std::optional<CarriedRandom> random;
    // Replaces the weapon data the load was given.
    SharedWeaponData weapon_data;
};

// A client's count of new script strings accepted this level, and whether
// the limit has been warned about.
struct ClientStringBudget {
    std::uint64_t bytes = 0;
    bool warned = false;
};

// Frees a level state out of line: the state is an incomplete type here, so
// that the many files which pass a level around need not see the whole host.
struct LevelStateDelete {
    LevelStateDelete() = default;
    LevelStateDelete(std::default_delete<level::LevelState>) {}
    void operator()(level::LevelState* state) const;
};

// One loaded level. The level state is the host of the VM's script calls.
struct Level {
    std::unique_ptr<level::LevelState, LevelStateDelete> state{};
    gsc::vm::Vm vm;
    std::string map_path{};
    std::string gametype_path{};
    std::map<std::uint32_t, ClientStringBudget> string_budgets{};
    SharedLevelMapData map_data{};
    SharedLevelCompileCache compile_cache{};
    // True when `developer` read as a non-zero integer: script errors then
    // end their thread.
    bool developer = false;
    // The collision world and file set the level state points into.
    std::shared_ptr<level::LevelWorld> world{};
    std::shared_ptr<fs::FileSet> files{};
    // What the level's client commands read of `files` (the votes' maps and
    // gametypes); null without files.
    std::unique_ptr<host::GameDataFiles> command_files{};
    SharedWeaponData weapon_data{};
    // The server time the level started at.
    std::uint32_t start_time = 0;
    // Per client slot, the "pers" entries its next connect gets back; a
    // connect takes them, a disconnect drops them.
    std::vector<std::optional<gsc::vm::LiftedTree>> saved_pers{};
};

// A failed load: the error, and the cvars and configstrings handed in,
// unchanged, for the caller to keep serving.
struct LevelLoadFailure {
    Error error;
    CvarStore cvars;
    std::vector<std::string> configstrings;
};

using LevelLoadOutcome = Outcome<Level, LevelLoadFailure>;

// What the game rules and builtins do at a CoD2 or CoD4 load.
class LevelLoadServices {
public:
    virtual ~LevelLoadServices() = default;
    // The pass of "codescripts/struct" over the spawned script structs
    // (`cod2_init_script_structs`); asked on the profiles that load that
    // script (CoD2 and CoD4).
    virtual void cod2_init_script_structs(gsc::vm::Vm& vm, level::LevelState& state) = 0;
};
// The services of a load whose game asks none of the steps above (the CoD1
// family's).
LevelLoadServices& no_level_load_services();

// CoD2's own load steps, asked on the profiles whose load registers a
// default weapon (CoD2 alone).
class Cod2LevelLoadServices {
public:
    virtual ~Cod2LevelLoadServices() = default;
    // The CoD2 weapon registration of "defaultweapon_mp" before the spawn;
    // its result is not examined.
    virtual void cod2_register_weapon(Level& level, std::string_view name) = 0;
    // The CoD2 weapon-list configstrings, refreshed after the bootstrap.
    virtual void cod2_set_joined_configstring(Level& level) = 0;
};

// Inputs of a load besides the profile, the carry and the two names.
struct LevelLoadInputs {
    ScriptSource source;
    std::shared_ptr<fs::FileSet> files;
    // What the client commands and builtins read of the game data, where a
    // game answers otherwise than `files` would; none takes `files`.
    std::unique_ptr<host::GameDataFiles> command_files;
    std::vector<std::string> configstrings;
    CvarStore cvars;
    // The map's collision world (its misc-model boxes may be reused); null
    // for none.
    std::shared_ptr<level::LevelWorld> world;
    SharedWeaponData weapon_data;
    std::uint32_t start_time = 0;
    // Must outlive the load.
    LevelLoadServices* services = &no_level_load_services();
    // Must be given (and outlive the load) where the profile registers a
    // default weapon; a load that needs it without it is the internal error
    // "a CoD2 load without its CoD2 load steps".
    Cod2LevelLoadServices* cod2_services = nullptr;
};

// The per-game values the load reads from a profile's row: the VM's option
// bytes, the switch range check's lower bound (none: no check), the loader
// dialect, which load steps run, and the configstring indexes the load
// writes.
struct LevelLoadRow {
    // Setting 1, kept with the program: the text form of vector values.
    bool vector_text_numbers = false;
    gsc::vm::GameOptions options;
    std::optional<std::int32_t> switch_key_min;
    gsc::ScriptDialect dialect = gsc::ScriptDialect::Cod1;
    bool builtin_name_predicate = false;
    bool struct_script = false;
    bool radiant_keys = false;
    bool default_weapon = false;
    bool winner_configstring = false;
    bool find_teams = false;
    std::uint32_t winner_index = 0;
    std::uint32_t zero_at_load_index = 0;
    // The items of the game's list; the registered flags hold six more.
    std::uint32_t item_count = 0;
};

// The row of one of the five static profiles; another address is an internal
// error.
const LevelLoadRow& level_load_row(const RulesProfile& profile);

// The script paths of a map and a gametype: "maps/mp/{}" and
// "maps/mp/gametypes/{}", names unchanged.
std::string map_script_path(std::string_view map);
std::string gametype_script_path(std::string_view gametype);

// Whether `developer` (trimmed) reads as a non-zero signed 32-bit integer:
// an optional sign and digits only. Absent, empty or anything else is off.
bool developer_mode(const Cvar* developer);

// The loader's builtin-name predicate over a set (which must outlive it): a
// name is a builtin when it is a key of the set, byte for byte.
gsc::BuiltinNameTest builtin_name_hook(const host::BuiltinSet& set);
bool builtin_name_in_set(const host::BuiltinSet& set, std::string_view name);

// Every builtin call of every function installed in the VM whose name the
// set lacks in the call's form, as "function 'name'" or "method 'name'"
// followed by the places that call it, "({path}.gsc:{line}, ...)"; an empty
// set knows no name. Sorted in byte order (the places too), no repeats.
std::vector<std::string> find_unknown_builtins(const host::BuiltinSet& set, const gsc::vm::Vm& vm);
// The called names the set lists without a handler; sorted, no repeats.
std::vector<std::string> find_unimplemented_builtins(const host::BuiltinSet& set, const gsc::vm::Vm& vm);

// A brush model's box grown by one unit on every side.
ModelBox pad_model_box(const math::Vec3& mins, const math::Vec3& maxs);
// The entity text, the grown box of every model and the trigger records.
LevelMapData build_level_map_data(const world::BspFileV59& map);
// The level's area tree over the world model's bounds (a map without models:
// 65536 units each way from the origin), with the x/y extent of each misc
// model box entered in list order.
area::AreaTree build_area_tree_with_boxes(const world::BspFileV59& map, std::span<const world::PropBox> boxes);
// The same with the boxes read from the map's misc_model entities.
area::AreaTree build_area_tree_from_entities(const world::BspFileV59& map, const fs::AssetSource& source);

// Spawns the map's entities with a throwaway script context, so nothing a
// spawn function queues ever reaches a thread; the spawn's error unchanged.
Status spawn_level_entities(gsc::vm::Vm& vm, level::LevelState& state, const LevelMapData& map);
// Groups the spawned entities into teams, again with a throwaway context.
void find_level_teams(gsc::vm::Vm& vm, level::LevelState& state);

// Runs `main` of the gametype script and of the map script (self the level),
// then `CodeCallback_StartGameType` of the callback file (self undefined),
// with the init flag set; the first that cannot start ends it with its error,
// the flag still set. Cleared once all three started.
Status bootstrap_level(Level& level);

// Gives the level (its state set) `files` and points its host's game data
// at `command_files` when given, else at `files`, so that a vote finds maps
// and gametypes; neither leaves the host without game data.
void attach_level_files(Level& level, std::shared_ptr<fs::FileSet> files,
                        std::unique_ptr<host::GameDataFiles> command_files = nullptr);

// The map key kinds of the editor's key list: lower-cased key name to field
// kind (int 0, float 2, string 3, vector 5).
using RadiantKeyKinds = std::map<std::string, std::uint32_t, std::less<>>;

// The install's key list, read at level load by the games that describe
// their map keys with it.
inline constexpr std::string_view RADIANT_KEYS_PATH = "radiant/keys.txt";

// Enters every valid line of the key list's text into `kinds`: a type word
// ("int", "float", "string", "vector", exact case) and a key name, after
// dropping everything from the first "//"; further words are ignored, a
// later line of the same key overwrites. Lines end at "\n" with an optional
// "\r" before it; invalid UTF-8 becomes U+FFFD. Nothing fails.
void parse_radiant_keys(RadiantKeyKinds& kinds, std::string_view text);

// The key list of an install: `parse_radiant_keys` of its "radiant/keys.txt";
// an empty map when the file is missing or cannot be read.
RadiantKeyKinds read_radiant_keys(fs::FileSet& files);
// The same through an asset source.
RadiantKeyKinds read_radiant_keys(const fs::AssetSource& source);

// Reseeds the level's randoms from a carry with a level seed S: the carried
// cell (reseeded from its own value in its own mode) or a new xorshift cell
// with state S | 1 becomes both the game and the projectile random; the
// script random takes S's low 32 bits, and a CoD2 host's ring is seeded with
// them. Without a seed nothing changes.
void seed_level_randoms(level::LevelState& state, const LevelCarry& carry);

// Loads and starts a level of the CoD1 family (CoD 1.1, 1.5, UO; the CoD2
// steps follow the profile's row). Errors: "loading {}: {}" for a script that
// does not load (its path, the loader's text), "script compile error in {} or
// {}: unknown (builtin) {}" (map path, gametype path, the unknown calls), the
// map reader's error unchanged, "spawning {}'s entities: {}" (map name), and
// the bootstrap's "{}.gsc defines no {}()".
LevelLoadOutcome load_level_scripts_cod1(const RulesProfile& profile, std::string_view map,
                                         std::string_view gametype, LevelLoadInputs inputs, LevelCarry carry);

// A game's own load steps, run on the prepared level once its file set is
// stored and before the start time and the carry are taken.
using GameLoadSteps = std::function<void(Level&)>;
// `load_level_scripts_cod1` with the game's own steps.
LevelLoadOutcome load_level_with_steps(const RulesProfile& profile, std::string_view map,
                                       std::string_view gametype, LevelLoadInputs inputs, LevelCarry carry,
                                       const GameLoadSteps& game_steps);

}  // namespace brov::game::script
