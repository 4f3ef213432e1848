#pragma once
// The game world record of one running level and the script engine's way
// into it: `GameHost` owns the entity table (with its HUD slab), the game's
// rules profile, the per-host caches that resolve builtin and field names
// once per atom and the records of the level's subjects, and it implements
// `gsc::vm::ScriptHost`.
//
// The caches are keyed on the atom table (its `table_number`); the rules
// profile is fixed for the host's life (a new level builds a new host). A
// call that finds another atom table empties both caches first, so a new
// script engine starts from empty caches.
//
// What later subsystems own (radius damage, vehicle occupant damage, the
// spectator scoreboard, relinking after a placement write) is reached through
// `GameHostHooks` (game/host_hooks/game_host_hooks.h), whose defaults do nothing.
// Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/game_kind.h"
#include "base/text.h"
#include "fs/asset_source.h"
#include "game/area/level_geometry.h"
#include "game/asset_records.h"
#include "game/commands/outgoing_records.h"
#include "game/commands/score_records.h"
#include "game/commands/vote_records.h"
#include "game/damage/combat_records.h"
#include "game/damage/damage_records.h"
#include "game/draw_records.h"
#include "game/entity/fields.h"
#include "game/entity/table.h"
#include "game/hitrig.h"
#include "game/host/client_records.h"
#include "game/host/ent_array_cache.h"
#include "game/host/test_client_records.h"
#include "game/host_hooks/cod4_link_hooks.h"
#include "game/host_hooks/game_host_hooks.h"
#include "game/host_types/command_state.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/host_types/script_files.h"
#include "game/host_types/script_queues.h"
#include "game/item_records.h"
#include "game/level/level_records.h"
#include "game/link.h"
#include "game/link_records.h"
#include "game/link_services.h"
#include "game/model_collision.h"
#include "game/mover/mover_motion.h"
#include "game/objective/objective_records.h"
#include "game/rules_profile.h"
#include "game/spawn_records.h"
#include "game/team_records.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/trigger/trigger_record.h"
#include "game/turret.h"
#include "game/vehicle/callback_records.h"
#include "game/weapon/level_weapons.h"
#include "game/wire/looped_effect.h"
#include "game/wire/wire_protocol.h"
#include "gsc/atom.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/host.h"
#include "math/game_random.h"
#include "world/collision/world.h"
#include "world/mapworld.h"

namespace brov::game::host {

// One name of a set. A null `fn` is a name the game lists but the host does
// not implement: calls of it fail with `MissingBuiltin`. The flags say how
// scripts may call it (without and with a receiver); the level load checks
// them, calls do not.
struct BuiltinEntry {
    std::string_view name;
    BuiltinFn fn = nullptr;
    bool as_function = true;
    bool as_method = true;
};

// One game's builtins by name (exact bytes), with the game they belong to.
// The entries' names must outlive the set (static tables do); names added
// through `add` are owned by the set.
class BuiltinSet {
  public:
    explicit BuiltinSet(GameKind game) : game_(game) {}
    BuiltinSet(GameKind game, std::span<const BuiltinEntry> entries);
    // A copy's entries name its own keys.
    BuiltinSet(const BuiltinSet& other);
    BuiltinSet& operator=(const BuiltinSet&) = delete;
    virtual ~BuiltinSet() = default;

    GameKind game() const { return game_; }
    // The handler of `name`, or none (also for a listed name without one).
    // The same lookup for every game; virtual only so that a test can count
    // the host's lookups.
    virtual std::optional<BuiltinFn> find(std::string_view name) const;
    // The entry of `name`, or null.
    const BuiltinEntry* entry(std::string_view name) const;
    BuiltinEntry* entry(std::string_view name);
    bool contains(std::string_view name) const { return entry(name) != nullptr; }
    std::size_t size() const { return by_name_.size(); }
    // Calls `visit` with every entry, in no particular order.
    template <class Visit>
    void for_each_entry(Visit&& visit) const {
        for (const auto& kv : by_name_) visit(kv.second);
    }
    // The entry of `name`, made without a handler and with both flags clear
    // when missing.
    BuiltinEntry& add(std::string_view name);

  private:
    GameKind game_;
    ExactNameTable<BuiltinEntry> by_name_;
};

// A field name as the reads resolve it once per atom: its special code (the
// thirteen names the engine keeps outside the cells), none for any other
// name, and its descriptor in the game's map.
struct FieldReadEntry {
    std::optional<std::uint8_t> special;
    entity::FieldInfo info;
};

class GameHost final : public gsc::vm::ScriptHost {
  public:
    // `maps` (the process's field-name maps), `builtins` and `hooks` must
    // outlive the host. The table takes the profile's reuse delay.
    GameHost(const RulesProfile& rules, const entity::FieldNameMaps& maps, const BuiltinSet& builtins,
             GameHostHooks& hooks);
    // Out of line: the record is large, and an inline destructor would be
    // compiled again in every unit that drops a host.
    ~GameHost() override;

    const RulesProfile& rules() const { return rules_; }
    entity::EntityTable& table() { return *table_; }
    const entity::EntityTable& table() const { return *table_; }
    const entity::FieldNameMaps& field_maps() const { return maps_; }
    // The lookups of this host's game, for the field cache and its readers.
    entity::FieldLookups field_lookups() const;

    // The level's field caches, stamped with the atom table and the profile
    // like the builtin cache: the descriptor of a name in the game's entity
    // or HUD map, and its read entry.
    entity::FieldInfo field_descriptor(const gsc::AtomTable& atoms, gsc::Atom field,
                                       entity::FieldLookupKind which);
    const FieldReadEntry& field_read_entry(const gsc::AtomTable& atoms, gsc::Atom field,
                                           entity::FieldLookupKind which);
    // Whether the name is none of the thirteen special names.
    bool is_plain_field_name(const gsc::AtomTable& atoms, gsc::Atom field);

    // ScriptHost.
    gsc::VmResult<gsc::Value> call_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name, gsc::Receiver self,
                                           std::span<const gsc::Value> args) override;
    gsc::Value get_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                         gsc::Atom field) override;
    // `fields::host_set_field_unchecked`; a refused write is logged at warn
    // level and changes nothing.
    void set_field_unchecked(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                             gsc::Atom field, const gsc::Value& v) override;
    // For numbers below 1024 `model`, `classname`, `spawnflags` and, where
    // the profile says so (UO), `vehicletype` are refused with Custom "Tried
    // to set a read only entity field" and keep their value.
    Outcome<void, gsc::VmError> set_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity,
                                          std::uint32_t generation, gsc::Atom field,
                                          const gsc::Value& v) override;
    bool entity_alive(std::uint32_t entity, std::uint32_t generation) override;
    std::optional<gsc::Value> read_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity,
                                         std::uint32_t generation, gsc::Atom field) override;
    void run_host_op(gsc::vm::ScriptCtx& ctx, std::uint32_t operation) override;
    bool is_print_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name) override;
    // The table's roots, then the argument values of the deferred calls and
    // of the deferred notifies, then the receivers and arguments of the
    // pending game notifies, then the arguments of the pending UO vehicle
    // damage callbacks.
    void gc_roots(std::vector<gsc::Value>& roots) override;

    // When `entity` is live (the world and HUD elements included), queues for
    // each live number of `others`, in order, "touch" to `entity` with the
    // other as argument and then "touch" to the other with `entity`. Free and
    // out-of-range numbers are skipped.
    void dispatch_touch(std::uint32_t entity, std::span<const std::uint32_t> others);

    // On profiles that ask for it (CoD2, CoD4): "CodeCallback_PlayerDamage"
    // gets the lag of the game state's callback values appended,
    // "CodeCallback_PlayerKilled" the lag and the death animation's
    // duration; 0 for each on a host without a game state. Any other name or
    // profile: `args` unchanged.
    std::vector<gsc::Value> extra_callback_args(std::string_view callback,
                                                std::vector<gsc::Value> args) const;
    // The same appended to `args` where it stands.
    void append_extra_callback_args(std::string_view callback, std::vector<gsc::Value>& args) const;

    // The script-struct blocks map spawning moves out of the entity lump. A
    // CoD1-family host has none: asking is an internal error.
    std::vector<ScriptStructBlock>& script_struct_blocks();

    // The table's script models, shared: the same list while the table's
    // access count, the write counts of the `classname` and `model` cells and
    // the atom table stay the same.
    std::shared_ptr<const LiveModelList> live_entity_list(gsc::vm::ScriptCtx& ctx);

    // The script work queued for the next script phase; the host roots the
    // values it carries.
    ScriptQueues script;

    ClientRecords clients;
    commands::OutgoingRecords outgoing;
    commands::VoteRecords votes;
    // The files the scripts hold open.
    ScriptFiles script_files;
    // The listed builtins without any behaviour whose first call of the
    // level has failed; later calls pass quietly.
    std::set<std::string, std::less<>> unserved_builtins_met;
    commands::ScoreRecords scores;
    CommandConfigStrings command_configstrings;
    ServerLinks server;

    // The record of `client`, or none past the records.
    ClientGameState* client_record(std::uint32_t client) {
        return client < clients.records.size() ? &clients.records[client] : nullptr;
    }
    // The linked server parts; a missing link is an internal error.
    CvarStore& cvars();
    engine::ConfigStrings& configstrings();
    const engine::ConfigStringLayout& configstring_layout();
    platform::CommandQueue& console_commands();
    GameDataFiles& files();

    GameHostHooks& hooks() { return hooks_; }

    area::LevelGeometry geometry;
    trigger::TriggerMap triggers;
    mover::MoverMap movers;
    wire::LoopedEffectMap looped_effects;
    // The running protocol's weapon list, chosen at level start; its
    // protocol is null until then.
    wire::WeaponList weapon_list;
    temp_entity::TempEntityRecords temp_events;
    LinkRecords linking;
    LevelAssets assets;
    // What the links, tags, turrets and traces ask of the subsystems that
    // own the data.
    LinkServices* link_services = &default_link_services();
    // The CoD4 host's model table and client records, as the shared relink
    // and tags ask them; none on the other games.
    Cod4LinkHooks* cod4_links = nullptr;
    area::OwnerMap owners;

    // The level members a level state starts with (`level::new_level_state`).
    level::HostVariant host_variant;
    OwnServerParts own;
    level::LevelClock level_clock;
    level::LevelStart level_start;
    objective::ObjectiveSlots objectives{};
    level::BodyQueue body_queue;
    level::VehicleWorld vehicles;
    TeamRecords teams;
    ItemRecords items;
    SpawnRecords spawning;
    RandomSources randoms;
    level::LevelEnd level_end;
    vehicle::CallbackRecords vehicle_callbacks;

    TestClientRecords test_clients;
    // The answers of `getentarray` to string searches on plain fields.
    EntArrayCache ent_array_cache;
    // The shared combat builtins' damage records, explosions and radius
    // damage walks (`damage::combat_state`), the missiles in flight and the
    // entities that take damage.
    damage::CombatState combat;

  private:
    struct BuiltinSlot {
        bool resolved = false;
        std::optional<BuiltinFn> fn;
    };
    struct LiveModelKey {
        std::uint64_t access_count = 0;
        std::uint64_t classname_writes = 0;
        std::uint64_t model_writes = 0;
        std::uint64_t table_number = 0;
        friend bool operator==(const LiveModelKey&, const LiveModelKey&) = default;
    };

    // Empties the caches when the atom table or the profile changed.
    void key_caches(const gsc::AtomTable& atoms);
    // The current handle of a live entity, world or HUD element number.
    std::optional<entity::EntityHandle> live_handle_at(std::uint32_t number) const;
    std::uint64_t cell_writes(const gsc::AtomTable& atoms, gsc::Atom field);

    const RulesProfile& rules_;
    const entity::FieldNameMaps& maps_;
    const BuiltinSet& builtins_;
    GameHostHooks& hooks_;
    std::unique_ptr<entity::EntityTable> table_;

    bool caches_keyed_ = false;
    std::uint64_t caches_table_number_ = 0;
    const RulesProfile* caches_profile_ = nullptr;
    std::vector<BuiltinSlot> builtin_cache_;
    entity::FieldCache field_cache_;
    std::vector<std::optional<FieldReadEntry>> entity_reads_;
    std::vector<std::optional<FieldReadEntry>> hud_reads_;

    std::optional<LiveModelKey> live_models_key_;
    std::shared_ptr<const LiveModelList> live_models_;
    std::vector<ScriptStructBlock> script_struct_blocks_;
};

// The script error of a failed `linkto`: Custom with `link_error_text`.
gsc::VmError link_error_to_script_error(LinkError error, std::string_view tag, std::string_view model);

}  // namespace brov::game::host
