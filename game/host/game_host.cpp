/*
 * Resolves script names to builtins and fields once per atom and serves the script engine from
 * those results. A builtin call or descriptor lookup first passes through `key_caches`, which
 * drops everything resolved against another atom table, and then indexes a vector by atom id.
 * Field reads and writes go on to the `fields` functions and host operations to the hooks. Touches
 * are not delivered here but queued as notifies, and `gc_roots` reports the values waiting in such
 * queues so that a collection keeps them.
 */
#include "game/host/game_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "base/internal_error.h"
#include "base/log.h"
#include "game/builtins/combat.h"
#include "game/commands/command_rules.h"
#include "game/commands/scoreboard.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/mover/mover_hooks.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/traces/shapes.h"
#include "game/vehicle/die.h"
#include "game/vehicle/model_bounds.h"

namespace brov::game::host {

namespace {

using entity::EntityHandle;
using entity::FieldInfo;
using entity::FieldLookupKind;
using gsc::Value;

constexpr std::string_view TARGET = "brov_server::game::host";

// Compared byte for byte with the spelling in the script, while builtin calls fold letter case:
// "println" is listed, "Println" is not.
constexpr std::array<std::string_view, 10> PRINT_BUILTINS = {
    "print", "assert", "println", "iprintln", "logprint", "assertex", "logstring", "assertmsg", "isdefined",
    "iprintlnbold",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The host operations arrive as u32; the fixed routines are the negative
// numbers.
constexpr std::int32_t OP_RADIUS_DAMAGE = -1;
constexpr std::int32_t OP_VEHICLE_OCCUPANT_DAMAGE = -2;
constexpr std::int32_t OP_COD4_RADIUS_DAMAGE = -3;

}  // namespace

// `try_emplace` keeps the first entry when two in `entries` share a name; later ones are dropped
// silently.
BuiltinSet::BuiltinSet(GameKind game, std::span<const BuiltinEntry> entries) : game_(game) {
    for (const BuiltinEntry& e : entries) by_name_.try_emplace(std::string(e.name), e);
}

// The copied entries would still view strings held elsewhere, for names made by `add` the keys of
// `other`, which may be destroyed first. Pointing each name at this map's own key ends that
// dependence.
BuiltinSet::BuiltinSet(const BuiltinSet& other) : game_(other.game_), by_name_(other.by_name_) {
    for (auto& [name, e] : by_name_) e.name = name;
}

// A name that is not listed and a listed name without a handler give the same answer, so
// `call_builtin` reports both as a missing builtin. Use `entry` or `contains` to tell them apart.
std::optional<BuiltinFn> BuiltinSet::find(std::string_view name) const {
    const BuiltinEntry* e = entry(name);
    if (!e || !e->fn) return std::nullopt;
    return e->fn;
}

const BuiltinEntry* BuiltinSet::entry(std::string_view name) const { return find_exact(by_name_, name); }
BuiltinEntry* BuiltinSet::entry(std::string_view name) { return find_exact(by_name_, name); }

// The new entry views the map's key and not the argument, so `name` may be a temporary. The flags
// are cleared explicitly because `BuiltinEntry` defaults them to true. An existing entry comes
// back as it stands, handler and flags included.
BuiltinEntry& BuiltinSet::add(std::string_view name) {
    auto [it, inserted] = by_name_.try_emplace(std::string(name));
    if (inserted) it->second = BuiltinEntry{it->first, nullptr, false, false};
    return it->second;
}

// A null pointer here means the caller is on the wrong game's path, which is a programming error
// and so not reported as a script error.
Cod4LinkHooks& cod4_link_hooks(GameHost& host) {
    if (host.cod4_links == nullptr) internal_error("CoD4 host state on a non-CoD4 host");
    return *host.cod4_links;
}

// One instance, built on the first call and shared by every host that takes it. It is static
// because a host keeps only a reference to its hooks.
GameHostHooks& default_host_hooks() {
    static mover::MoverHostHooks hooks;
    return hooks;
}

// Stands in where no player record exists: each client reads as zero angles, and a written angle
// is dropped, so a read after a write still gives zero.
math::Vec3 NoPlayerRecordAngles::view_angles(std::uint32_t) const { return math::Vec3{0.0f, 0.0f, 0.0f}; }
void NoPlayerRecordAngles::set_view_angles(std::uint32_t, const math::Vec3&) {}

PlayerViewAngles& no_player_record_angles() {
    static NoPlayerRecordAngles view;
    return view;
}

// `rules` is kept by reference like the other three arguments, so the profile too must outlive the
// host. The table is created empty, and its reuse delay is set before anything can be spawned
// through this host.
GameHost::GameHost(const RulesProfile& rules, const entity::FieldNameMaps& maps, const BuiltinSet& builtins,
                   GameHostHooks& hooks)
    : rules_(rules), maps_(maps), builtins_(builtins), hooks_(hooks), table_(std::make_unique<entity::EntityTable>()) {
    table_->set_reuse_delay_ms(rules.entity_reuse_delay_ms);
    // The vote and timeout texts live where the game's own configstring
    // layout puts them; UO and CoD4 clients read their votes elsewhere than
    // CoD1 and CoD2 clients do.
    command_configstrings = commands::command_configstrings_for(rules.profile);
}

GameHost::~GameHost() = default;

// Every entity view other than Cod1 shares the CoD2 index function, while each HUD map has its
// own. A new `HudFieldMap` value needs a case here, or `hud` keeps the value `FieldLookups` starts
// with.
entity::FieldLookups GameHost::field_lookups() const {
    entity::FieldLookups lookups;
    lookups.maps = &maps_;
    lookups.entity =
        rules_.entity_fields == EntityFieldView::Cod1 ? entity::entity_field_index : entity::entity_field_index_cod2;
    switch (rules_.hud_fields) {
        case HudFieldMap::Cod1: lookups.hud = entity::hud_field_index_cod1; break;
        case HudFieldMap::Cod2: lookups.hud = entity::hud_field_index_cod2; break;
        case HudFieldMap::Cod4: lookups.hud = entity::hud_field_index_cod4; break;
    }
    return lookups;
}

// An atom id means something only within its own table: the id of "seven" in one can be the id of
// "unknown" in another, and a slot kept across the change would answer for the wrong name.
// Whatever indexes the caches by atom id must therefore call this first. `caches_keyed_` tells a
// host that was never keyed from one keyed to table number 0. Clearing also ends the life of
// references given out by `field_read_entry`.
void GameHost::key_caches(const gsc::AtomTable& atoms) {
    if (caches_keyed_ && caches_table_number_ == atoms.table_number() && caches_profile_ == &rules_) return;
    builtin_cache_.clear();
    field_cache_ = entity::FieldCache{};
    entity_reads_.clear();
    hud_reads_.clear();
    caches_keyed_ = true;
    caches_table_number_ = atoms.table_number();
    caches_profile_ = &rules_;
}

FieldInfo GameHost::field_descriptor(const gsc::AtomTable& atoms, gsc::Atom field, FieldLookupKind which) {
    key_caches(atoms);
    return field_cache_.plain_field_slot(field_lookups(), atoms, field, which);
}

bool GameHost::is_plain_field_name(const gsc::AtomTable& atoms, gsc::Atom field) {
    key_caches(atoms);
    return field_cache_.is_plain_field_atom(field_lookups(), atoms, field);
}

// Entity and HUD answers sit in separate vectors because one name can have a different descriptor
// in each map. The returned reference points into such a vector, so use it before the next lookup,
// which may grow the vector and move its elements.
const FieldReadEntry& GameHost::field_read_entry(const gsc::AtomTable& atoms, gsc::Atom field,
                                                 FieldLookupKind which) {
    key_caches(atoms);
    std::vector<std::optional<FieldReadEntry>>& reads = which == FieldLookupKind::Entity ? entity_reads_ : hud_reads_;
    // The atom id is the index: id 40 needs 41 elements. The elements added on the way stay empty,
    // which marks them as not yet resolved.
    if (reads.size() <= field.id) reads.resize(static_cast<std::size_t>(field.id) + 1);
    std::optional<FieldReadEntry>& entry = reads[field.id];
    if (!entry) {
        entry = FieldReadEntry{entity::special_field_code(atoms.text(field)),
                               field_cache_.plain_field_slot(field_lookups(), atoms, field, which)};
    }
    return *entry;
}

// The outcome of the first lookup is kept even when nothing was found, so a script that keeps
// calling an unknown name costs one lookup. `resolved` is needed beside `fn` because an empty `fn`
// alone could mean either not looked up or not found.
gsc::VmResult<Value> GameHost::call_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name, gsc::Receiver self,
                                            std::span<const Value> args) {
    key_caches(ctx.atoms());
    if (builtin_cache_.size() <= name.id) builtin_cache_.resize(static_cast<std::size_t>(name.id) + 1);
    BuiltinSlot& slot = builtin_cache_[name.id];
    if (!slot.resolved) {
        // Script names match without regard to letter case; the set holds
        // the lower-case spelling.
        slot.fn = builtins_.find(ctx.atoms().folded_text(name));
        slot.resolved = true;
    }
    if (!slot.fn) return gsc::VmError::missing_builtin(name);
    // Tested only once a handler was found, so a name without one is reported as missing even when
    // the set belongs to another game. The message carries the script's own spelling.
    if (builtins_.game() != rules_.game) {
        return gsc::VmError::custom(fmt::format("{}: not on this game's host", ctx.atoms().text(name)));
    }
    // Nothing reads `slot` after this call: a handler that calls further builtins can grow the
    // cache and move the slot.
    return (*slot.fn)(*this, ctx, self, args);
}

// Folds "no such entity" and "the field holds undefined" into one Undefined value. Callers that
// must tell them apart use `read_field`.
Value GameHost::get_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                          gsc::Atom field) {
    return read_field(ctx, entity, generation, field).value_or(Value());
}

std::optional<Value> GameHost::read_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                          gsc::Atom field) {
    return fields::read_script_field(*this, ctx, entity, generation, field);
}

void GameHost::set_field_unchecked(gsc::vm::ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                   gsc::Atom field, const Value& v) {
    const std::optional<gsc::VmError> refused =
        fields::host_set_field_unchecked(*this, ctx, entity, generation, field, v);
    // The interface returns nothing here, so the log is the only place where a refusal shows.
    if (refused) {
        log::warn(TARGET, "field {} of entity {} not written: {}", ctx.atoms().text(field), entity, refused->text());
    }
}

Outcome<void, gsc::VmError> GameHost::set_field(gsc::vm::ScriptCtx& ctx, std::uint32_t entity,
                                                std::uint32_t generation, gsc::Atom field, const Value& v) {
    if (std::optional<gsc::VmError> refused = fields::host_set_field(*this, ctx, entity, generation, field, v)) {
        return std::move(*refused);
    }
    return {};
}

bool GameHost::entity_alive(std::uint32_t entity, std::uint32_t generation) {
    return table_->alive(entity, generation);
}

void GameHost::run_host_op(gsc::vm::ScriptCtx& ctx, std::uint32_t operation) {
    // Reads the same bits as signed: 4294967295 becomes -1 and selects radius damage, 5 stays 5
    // and goes to the scoreboard hook, and 4294967292 becomes -4 and does nothing.
    const auto op = static_cast<std::int32_t>(operation);
    switch (op) {
        case OP_RADIUS_DAMAGE: hooks_.radius_damage(*this, ctx); return;
        case OP_VEHICLE_OCCUPANT_DAMAGE: hooks_.vehicle_occupant_damage(*this, ctx); return;
        case OP_COD4_RADIUS_DAMAGE: hooks_.cod4_radius_damage(*this, ctx); return;
        default:
            // Other negative numbers name no routine.
            if (op >= 0) hooks_.spectator_scoreboard(*this, ctx, op);
            return;
    }
}

bool GameHost::is_print_builtin(gsc::vm::ScriptCtx& ctx, gsc::Atom name) {
    return listed(PRINT_BUILTINS, ctx.atoms().text(name));
}

// Values waiting in these queues may be held by nothing else, and a struct that is only a queued
// argument would be freed before its notify runs. A new queue that carries values must be added
// here. The queue values are appended after what `roots` already holds.
void GameHost::gc_roots(std::vector<Value>& roots) {
    table_->gc_roots(roots);
    for (const gsc::vm::CallRow& row : script.deferred_calls) {
        roots.insert(roots.end(), row.args.begin(), row.args.end());
    }
    for (const gsc::vm::NotifyRow& row : script.deferred_notifies) {
        roots.insert(roots.end(), row.args.begin(), row.args.end());
    }
    for (const PendingNotify& n : script.pending_notifies) {
        roots.push_back(Value::entity(n.receiver.ent_id()));
        roots.insert(roots.end(), n.args.begin(), n.args.end());
    }
    for (const std::vector<Value>& args : vehicle_callbacks.damage_args)
        roots.insert(roots.end(), args.begin(), args.end());
}

// Numbers fall into three ranges: below `FIRST_HUD` the entity table answers, the next
// `HUD_SLOT_COUNT` numbers are HUD slots, and anything above is no handle. `FIRST_HUD` + 3 is slot
// 3; the subtraction cannot wrap because smaller numbers have already returned.
std::optional<EntityHandle> GameHost::live_handle_at(std::uint32_t number) const {
    if (number < entity::FIRST_HUD) return table_->entity_handle_at(number);
    const std::uint32_t slot = number - entity::FIRST_HUD;
    if (slot >= entity::HUD_SLOT_COUNT) return std::nullopt;
    const EntityHandle hud{number, table_->hud_generation(slot)};
    // Having a generation does not show that the slot is in use; `alive` decides that.
    if (!table_->alive(hud.number, hud.generation)) return std::nullopt;
    return hud;
}

// Numbers become full handles at queueing time, so each notify names the entity that was live at
// the touch. Queueing runs no script, which is why `self` can be resolved once for the whole list.
// A number listed twice queues two pairs.
void GameHost::dispatch_touch(std::uint32_t entity, std::span<const std::uint32_t> others) {
    const std::optional<EntityHandle> self = live_handle_at(entity);
    if (!self) return;
    for (std::uint32_t number : others) {
        const std::optional<EntityHandle> other = live_handle_at(number);
        if (!other) continue;
        script.pending_notifies.push_back(PendingNotify{"touch", *self, {Value::entity(other->ent_id())}});
        script.pending_notifies.push_back(PendingNotify{"touch", *other, {Value::entity(self->ent_id())}});
    }
}

std::vector<Value> GameHost::extra_callback_args(std::string_view callback, std::vector<Value> args) const {
    append_extra_callback_args(callback, args);
    return args;
}

void GameHost::append_extra_callback_args(std::string_view callback, std::vector<Value>& args) const {
    if (!rules_.extra_callback_args) return;
    // The variant is asked as CoD2 first and then as CoD4; when neither holds values, a default
    // record is used. With a lag of 11 and a duration of 22, a kill gets 11 and 22 appended, and
    // damage gets 11 only. The callback name must match in letter case.
    const level::PlayerCallbackValues* held = cod2::player_callback_values(host_variant);
    if (held == nullptr) held = cod4::player_callback_values(host_variant);
    const level::PlayerCallbackValues values = held ? *held : level::PlayerCallbackValues{};
    if (callback == "CodeCallback_PlayerDamage") {
        args.push_back(Value::integer(values.lag_ms));
    } else if (callback == "CodeCallback_PlayerKilled") {
        args.push_back(Value::integer(values.lag_ms));
        args.push_back(Value::integer(values.death_anim_duration));
    }
}

std::vector<ScriptStructBlock>& GameHost::script_struct_blocks() {
    if (rules_.game == GameKind::Cod1) internal_error("script_struct blocks on a CoD1 host");
    return script_struct_blocks_;
}

// Gives 0 for a special name, for a field not kept in a cell and for a cell beyond the counts. The
// result serves only to be compared with an earlier one in `LiveModelKey`, so it need not say
// which case applied.
std::uint64_t GameHost::cell_writes(const gsc::AtomTable& atoms, gsc::Atom field) {
    key_caches(atoms);
    const entity::FieldLookups lookups = field_lookups();
    if (!field_cache_.is_plain_field_atom(lookups, atoms, field)) return 0;
    const FieldInfo info = field_cache_.plain_field_slot(lookups, atoms, field, FieldLookupKind::Entity);
    if (!entity::is_cell_kind(info.kind)) return 0;
    const std::vector<std::uint64_t>& counts = table_->field_write_counts();
    return info.index < counts.size() ? counts[info.index] : 0;
}

std::shared_ptr<const LiveModelList> GameHost::live_entity_list(gsc::vm::ScriptCtx& ctx) {
    const gsc::Atom classname = ctx.intern_exact("classname");
    const gsc::Atom model = ctx.intern_exact("model");
    // Taken before the walk and stored with the list, so a change counted while the list is built
    // makes the next call rebuild it.
    const LiveModelKey key{table_->access_count(), cell_writes(ctx.atoms(), classname),
                           cell_writes(ctx.atoms(), model), ctx.atoms().table_number()};
    if (live_models_ && live_models_key_ == key) return live_models_;

    // A new list is built instead of refilling the old one, since earlier callers may still hold
    // that and must not see it change.
    auto list = std::make_shared<LiveModelList>();
    std::vector<EntityHandle> handles;
    table_->collect_live_entity_handles(entity::Slab::Entities, handles);
    for (EntityHandle h : handles) {
        const std::optional<Value> cls = read_field(ctx, h.number, h.generation, classname);
        // The kind is tested before `as_atom`, because a field can hold any kind of value. The
        // model below gets the same test, which leaves out localized strings.
        if (!cls || cls->kind() != gsc::ValueKind::String || ctx.atoms().text(cls->as_atom()) != "script_model") {
            continue;
        }
        const std::optional<Value> name = read_field(ctx, h.number, h.generation, model);
        if (!name || name->kind() != gsc::ValueKind::String) continue;
        list->push_back(LiveModel{h, ctx.atoms().text(name->as_atom())});
    }
    live_models_key_ = key;
    live_models_ = std::move(list);
    return live_models_;
}

gsc::VmError link_error_to_script_error(LinkError error, std::string_view tag, std::string_view model) {
    return gsc::VmError::custom(link_error_text(error, tag, model));
}

// The members of `server` are plain pointers linked from outside, so each of these accessors
// checks its own before dereferencing it.
CvarStore& GameHost::cvars() {
    if (server.cvars == nullptr) internal_error("game host without a cvar store");
    return *server.cvars;
}

engine::ConfigStrings& GameHost::configstrings() {
    if (server.configstrings == nullptr) internal_error("game host without configstrings");
    return *server.configstrings;
}

const engine::ConfigStringLayout& GameHost::configstring_layout() {
    if (server.layout == nullptr) internal_error("game host without a configstring layout");
    return *server.layout;
}

platform::CommandQueue& GameHost::console_commands() {
    if (server.console_commands == nullptr) internal_error("game host without a console command queue");
    return *server.console_commands;
}

GameDataFiles& GameHost::files() {
    if (server.files == nullptr) internal_error("game host without game data files");
    return *server.files;
}

}  // namespace brov::game::host
