#pragma once
// The game world record of one running level and the script engine's way
// into it: `GameHost` owns the entity table (with its HUD slab), the game's
// rules profile, the per-host caches that resolve builtin and field names
// once per atom, the two queues of deferred script work and the pending
// notify list, and it implements `gsc::vm::ScriptHost`.
//
// The caches are keyed on the atom table (its `table_number`); the rules
// profile is fixed for the host's life (a new level builds a new host). A
// call that finds another atom table empties both caches first, so a new
// script engine starts from empty caches.
//
// What later subsystems own (radius damage, vehicle occupant damage, the
// spectator scoreboard, relinking after a placement write) is reached through
// `GameHostHooks`, whose defaults do nothing. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/game_commands.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "engine/game_log.h"
#include "game/area/area_tree.h"
#include "game/damage/damage_records.h"
#include "game/entity/fields.h"
#include "game/entity/table.h"
#include "game/host/command_state.h"
#include "game/link.h"
#include "game/mover/mover_motion.h"
#include "game/trigger/trigger_record.h"
#include "game/rules_profile.h"
#include "gsc/atom.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/host.h"
#include "world/collision/world.h"
#include "world/mapworld.h"

namespace brov::game::host {

class GameHost;

// A builtin as the host calls it: with the host, the script context, the
// receiver and the arguments (their count is `args.size()`). Errors it
// returns reach the script unchanged.
using BuiltinFn = gsc::VmResult<gsc::Value> (*)(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);

struct BuiltinEntry {
    std::string_view name;
    BuiltinFn fn = nullptr;
};

// One game's builtins by name (exact bytes), with the game they belong to.
// The entries' names must outlive the set (static tables do).
class BuiltinSet {
public:
    BuiltinSet(GameKind game, std::span<const BuiltinEntry> entries);
    virtual ~BuiltinSet() = default;

    GameKind game() const { return game_; }
    // The handler of `name`, or none.
    virtual std::optional<BuiltinFn> find(std::string_view name) const;

private:
    GameKind game_;
    ExactNameTable<BuiltinFn> by_name_;
};

// Work of later subsystems that the host runs on their behalf.
class GameHostHooks {
public:
    virtual ~GameHostHooks() = default;

    // Host operation -1: the shared combat builtins' radius damage step.
    virtual void radius_damage(GameHost&, gsc::vm::ScriptCtx&) {}
    // Host operation -2: the damage callback of a UO vehicle occupant.
    virtual void vehicle_occupant_damage(GameHost&, gsc::vm::ScriptCtx&) {}
    // Host operation -3: the CoD4 radius damage step.
    virtual void cod4_radius_damage(GameHost&, gsc::vm::ScriptCtx&) {}
    // Host operations 0 and up: the scoreboard for the spectators waiting on
    // `n`.
    virtual void spectator_scoreboard(GameHost&, gsc::vm::ScriptCtx&, std::int32_t) {}
    // After a field write of `origin` or `angles`: the entity's link state.
    virtual void placement_written(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) {}

    // The entity's absolute box (mins, maxs); none when it has none.
    virtual std::optional<std::pair<math::Vec3, math::Vec3>> entity_absolute_bounds(GameHost&, gsc::vm::ScriptCtx&,
                                                                                     entity::EntityHandle) {
        return std::nullopt;
    }
    // The upright capsule of a client's box (centre, half extents) against
    // brushes placed at `origin`.
    virtual bool client_capsule_touches_brushes(const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                                std::span<const std::vector<world::CollisionPlane>>) {
        return false;
    }
    // A hit on a damage trigger, given the damage (at least 1), the attacker
    // and the position of the means of death in the game's list; 2 fires the
    // trigger.
    virtual std::int32_t damage_trigger_hit(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, std::int32_t,
                                            entity::EntityHandle, std::uint32_t) {
        return 0;
    }
    // The position of a means of death in the game's list; 0 when absent.
    virtual std::uint32_t means_of_death_position(std::string_view) { return 0; }
    // The six arguments of the scripts' damage callbacks for one hit.
    virtual std::vector<gsc::Value> build_damage_callback_args(GameHost&, gsc::vm::ScriptCtx&,
                                                               const damage::DamageDetails&, std::int32_t,
                                                               entity::EntityHandle) {
        return std::vector<gsc::Value>(6);
    }
    // Activates a mover and the movers chained to it.
    virtual void trigger_mover_chain(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, entity::EntityHandle) {}
    // Damage to a UO vehicle; false when the target has no vehicle record.
    virtual bool apply_vehicle_damage(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, entity::EntityHandle,
                                      entity::EntityHandle, const damage::DamageDetails&) {
        return false;
    }
    // The x/y box (min x, min y, max x, max y) a model is placed by, when the
    // vehicle code knows the model.
    virtual std::optional<area::AreaRect> model_bounds_by_name(std::string_view) { return std::nullopt; }
    // The radius of a model of the CoD4 model map by its lower-cased name;
    // none when the map has no such model.
    virtual std::optional<double> cod4_model_radius(std::string_view) { return std::nullopt; }
    // The name of the model an attachment index names.
    virtual std::string attachment_model_name(std::uint32_t) { return {}; }
    // The CoD4 client record bound to an entity (present clients only): its
    // small-box byte and the model name of its weapon record.
    struct ClientLinkCod4 {
        bool small_box = false;
        std::string weapon_model;
    };
    virtual std::optional<ClientLinkCod4> cod4_client_link(GameHost&, entity::EntityHandle) { return std::nullopt; }
};

// A notify the host raises after the current script work: event name,
// receiver, arguments.
struct PendingNotify {
    std::string event;
    entity::EntityHandle receiver;
    std::vector<gsc::Value> args;
};

// A map entity block's key/value pairs, in the order of the block.
using ScriptStructBlock = std::vector<std::pair<std::string, std::string>>;

// One script model of the table: a live entity whose `classname` is
// "script_model" and whose `model` is a string.
struct LiveModel {
    entity::EntityHandle handle;
    std::string model;
};
using LiveModelList = std::vector<LiveModel>;

class GameHost final : public gsc::vm::ScriptHost {
public:
    // `maps` (the process's field-name maps), `builtins` and `hooks` must
    // outlive the host. The table takes the profile's reuse delay.
    GameHost(const RulesProfile& rules, const entity::FieldNameMaps& maps, const BuiltinSet& builtins,
             GameHostHooks& hooks);

    const RulesProfile& rules() const { return rules_; }
    entity::EntityTable& table() { return *table_; }
    const entity::EntityTable& table() const { return *table_; }
    const entity::FieldNameMaps& field_maps() const { return maps_; }
    // The lookups of this host's game, for the field cache and its readers.
    entity::FieldLookups field_lookups() const;

    // ScriptHost.
    gsc::VmResult<gsc::Value> call_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name, gsc::Receiver self,
                                           std::span<const gsc::Value> args) override;
    gsc::Value get_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                         gsc::Atom field) override;
    void set_field_unchecked(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                             gsc::Atom field, const gsc::Value& v) override;
    // For numbers below 1024 `model`, `classname`, `spawnflags` and, where
    // the profile says so (UO), `vehicletype` are refused with Custom "Tried
    // to set a read only entity field" and keep their value.
    Outcome<void, gsc::VmError> set_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                          gsc::Atom field, const gsc::Value& v) override;
    bool entity_alive(std::uint32_t entity, std::uint32_t generation) override;
    std::optional<gsc::Value> read_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                         gsc::Atom field) override;
    void run_host_op(gsc::vm::ScriptCtx& ctx, std::uint32_t operation) override;
    bool is_print_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name) override;
    // The table's roots, then the argument values of the deferred calls, then
    // those of the deferred notifies.
    void gc_roots(std::vector<gsc::Value>& roots) override;

    // When `entity` is live (the world and HUD elements included), queues for
    // each live number of `others`, in order, "touch" to `entity` with the
    // other as argument and then "touch" to the other with `entity`. Free and
    // out-of-range numbers are skipped.
    void dispatch_touch(std::uint32_t entity, std::span<const std::uint32_t> others);

    // On profiles that ask for it (CoD2, CoD4): "CodeCallback_PlayerDamage"
    // gets `callback_extra_ints[0]` appended, "CodeCallback_PlayerKilled"
    // both. Any other name or profile: `args` unchanged.
    std::vector<gsc::Value> extra_callback_args(std::string_view callback, std::vector<gsc::Value> args) const;

    // The script-struct blocks map spawning moves out of the entity lump. A
    // CoD1-family host has none: asking is an internal error.
    std::vector<ScriptStructBlock>& script_struct_blocks();

    // The table's script models, shared: the same list while the table's
    // access count, the write counts of the `classname` and `model` cells and
    // the atom table stay the same.
    std::shared_ptr<const LiveModelList> live_entity_list(gsc::vm::ScriptCtx& ctx);

    // Deferred script work, delivered by the script host; the host roots
    // their argument values.
    gsc::vm::CallQueue deferred_calls;
    gsc::vm::NotifyQueue deferred_notifies;
    std::vector<PendingNotify> pending_notifies;
    // The two integers the damage code leaves for the player damage and death
    // callbacks.
    std::array<std::int32_t, 2> callback_extra_ints{};

    // The client game records, one per client slot: their count is the
    // host's slot count.
    std::vector<ClientGameState> clients;
    // The server's client slots; commands go only to numbers below it, the
    // record count and 64.
    std::uint32_t client_slot_limit = 64;
    // Reliable server commands the game queued, and the game log's lines.
    ServerCommandQueue outgoing_commands;
    std::vector<engine::PendingLogLine> game_log_queue;
    VoteState vote;
    // The client whose complaints reached the limit, for the command handler
    // to drop.
    std::optional<std::uint32_t> pending_complaint_kick;
    TimeoutState timeouts;
    // Axis, then allies, as `setteamscore` keeps them.
    std::array<std::int32_t, 2> team_scores{};
    CommandConfigStrings command_configstrings;
    ServerLinks server;

    // The record of `client`, or none past the records.
    ClientGameState* client_record(std::uint32_t client) {
        return client < clients.size() ? &clients[client] : nullptr;
    }
    // The linked server parts; a missing link is an internal error.
    CvarStore& cvars();
    engine::ConfigStrings& configstrings();
    const engine::ConfigStringLayout& configstring_layout();
    platform::CommandQueue& console_commands();
    GameDataFiles& files();

    GameHostHooks& hooks() { return hooks_; }

    // The linked entities; the level load builds it.
    area::AreaTree area_tree;
    // The level's collision and map worlds, owned by the level; null without
    // one.
    world::CollisionWorld* collision_world = nullptr;
    world::MapWorld* map_world = nullptr;
    trigger::TriggerMap triggers;
    mover::MoverMap movers;
    area::OwnerMap owners;
    std::vector<damage::MissileRecord> missiles;
    // Entities made damageable by `settakedamage`, by packed handle.
    std::set<std::uint64_t> damageable;
    // Per inline model, its brushes as their side planes; built at level
    // load.
    std::vector<std::vector<std::vector<world::CollisionPlane>>> brush_plane_lists;
    // Every change of a collision-world model's enabled flag.
    std::uint64_t collision_changes = 0;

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

    // Empties the caches when the atom table changed.
    void key_caches(const gsc::AtomTable& atoms);
    // The current handle of a live entity, world or HUD element number.
    std::optional<entity::EntityHandle> live_handle_at(std::uint32_t number) const;
    entity::FieldInfo resolve_field(const gsc::AtomTable& atoms, gsc::Atom field, entity::FieldLookupKind which);
    std::uint64_t cell_writes(const gsc::AtomTable& atoms, gsc::Atom field);

    const RulesProfile& rules_;
    const entity::FieldNameMaps& maps_;
    const BuiltinSet& builtins_;
    GameHostHooks& hooks_;
    std::unique_ptr<entity::EntityTable> table_;

    bool caches_keyed_ = false;
    std::uint64_t caches_table_number_ = 0;
    std::vector<BuiltinSlot> builtin_cache_;
    entity::FieldCache field_cache_;

    std::optional<LiveModelKey> live_models_key_;
    std::shared_ptr<const LiveModelList> live_models_;
    std::vector<ScriptStructBlock> script_struct_blocks_;
};

// The script error of a failed `linkto`: Custom with `link_error_text`.
gsc::VmError link_error_to_script_error(LinkError error, std::string_view tag, std::string_view model);

}  // namespace brov::game::host
