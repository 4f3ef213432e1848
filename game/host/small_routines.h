#pragma once
// Small routines of the game world that builtins and the field writer call:
// the sound-alias argument of the sound builtins, the upkeep of the
// entity-by-value index on field writes, the two trigger steps of `useby`,
// the look-at trigger list, the turret weapon of a kill and the collection
// step of the CoD2 clip map. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/trigger/trigger_record.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "world/collision/clip_world.h"

namespace brov::game::host {

// The absolute configstring index of the sound alias in the first argument,
// added in the first free sound slot when absent, at any time of the level.
// BadType "takes a sound alias" for a missing or non-String argument (a
// Localized one included); "configstring range exhausted" passes on.
gsc::VmResult<std::uint64_t> sound_alias_index(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               std::span<const gsc::Value> args);

// One row of the entity-by-value index: the entities whose field `column`
// holds the String `name`, sorted by entity number. The list is shared and
// never changed in place: an update replaces it, so a reader keeps the list
// it took.
using EntityHandleList = std::vector<entity::EntityHandle>;
struct EntityValueIndexRow {
    std::string name;
    std::uint32_t column = 0;
    std::uint64_t stamp = 0;
    std::shared_ptr<const EntityHandleList> entities = std::make_shared<const EntityHandleList>();
};

// What the field writer knows of one write.
struct IndexedFieldWrite {
    std::uint32_t column = 0;
    std::uint64_t expected_stamp = 0;
    std::uint64_t new_stamp = 0;
    const gsc::Value* old_value = nullptr;
    const gsc::Value* new_value = nullptr;
    entity::EntityHandle entity{};
};

// Whether the row stays: a row of another column stays unchanged; a row
// whose stamp is not the expected one is stale (false); otherwise its stamp
// moves on, and when the write changes whether the entity matches the row's
// name, the entity is removed from or inserted into a copy of the list.
bool entity_value_index_update(EntityValueIndexRow& row, const IndexedFieldWrite& write,
                               const gsc::AtomTable& atoms);

// `useby` on a multiple or once trigger: true (the use is done) when the
// entity has such a record, false otherwise. A trigger already waiting,
// fired, or with a pending entity operation changes nothing; otherwise a
// wait of 0 or below fires it (freed 100 ms later) and any other wait draws
// one number from the game random source and waits that long.
bool use_multiple_trigger(GameHost& host, entity::EntityHandle used);

// `useby` on a damage trigger with damage data: the trigger takes a hit of
// its accumulate value + 1 from the user; false for any other entity.
bool use_damage_trigger(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle used,
                        entity::EntityHandle user);

// The handle and a copy of the record of every look-at trigger, in handle
// order.
std::vector<std::pair<entity::EntityHandle, trigger::TriggerRecord>> lookat_triggers(const GameHost& host);

// The weapon name `finishplayerdamage` reports for a kill made from a
// turret: when `flag` is set and `weapon` is a String named in the running
// game's weapon list (`GameHost::weapon_list`, which names none for CoD2 and
// CoD4), the weapon of the turret whose user is the attacker's number, as a
// run-time String; none otherwise. Of two turrets with that user the one of
// the lower entity number answers, so the answer does not depend on the
// turret map's order.
std::optional<gsc::Value> turret_weapon_for_kill(const GameHost& host, gsc::AtomTable& atoms, const gsc::Value& weapon,
                                                 bool flag, entity::EntityHandle attacker);

// The CoD2 map as its level load holds it, as far as the clip map's
// collection step reads it: its models' bounds.
class Cod2LoadedMap {
public:
    virtual ~Cod2LoadedMap() = default;
    virtual std::uint32_t model_count() const = 0;
    // `index` below `model_count()`.
    virtual world::ClipBounds model_bounds(std::uint32_t index) const = 0;
};
// The CoD2 world loading's builder of the clip map from the map and its
// models' bounds, in one of its modes.
class Cod2ClipMapBuilder {
public:
    virtual ~Cod2ClipMapBuilder() = default;
    virtual Result<std::shared_ptr<const world::ClipWorld>> cod2_build_clip_map(
        const Cod2LoadedMap& map, std::span<const world::ClipBounds> models, std::uint32_t mode) const = 0;
};
// The mode the level load builds its clip map in.
inline constexpr std::uint32_t COD2_CLIP_MAP_MODE_LEVEL = 4;
// The bounds of every model of the map, in model order, handed with the map
// to the builder in the level mode; the builder's error is passed on as it
// is.
Result<std::shared_ptr<const world::ClipWorld>> cod2_collect_model_bounds(const Cod2LoadedMap& map,
                                                                          const Cod2ClipMapBuilder& builder);

// One client record as the CoD4 bots' target choice reads it.
struct BotClientRecord {
    std::uint32_t state = 0;
    std::uint32_t flags = 0;
    std::uint32_t team = 0;
    math::Vec3 origin{};
    float height = 0.0f;
    // The host's per-client exclusion bit.
    bool excluded = false;
};

// What the asking bot gives: its own number, the point distances are taken
// from, the origin and yaw bearings are taken from, the arc in degrees (both
// ends included), its team and whether the game is free-for-all.
struct BotTargetQuery {
    std::uint32_t bot = 0;
    math::Vec3 reference_point{};
    math::Vec3 bearing_origin{};
    float base_yaw = 0.0f;
    float arc_low = -180.0f;
    float arc_high = 180.0f;
    std::uint32_t team = 0;
    bool free_for_all = false;
};

struct BotTargetCandidate {
    std::uint32_t client = 0;
    float distance = 0.0f;
    // The horizontal position and the eye height.
    float x = 0.0f;
    float y = 0.0f;
    float eye_z = 0.0f;
};

// The candidates among the client records, one per `next` call, skipping
// the bot itself: state below 2, flag value 4 set, not excluded, on the other
// side when the bot has a side (team 1 or 2) outside free-for-all, its eye
// point (z raised by 2/3 of its height) within 1500 units of the reference
// point, and its bearing (degrees from the bearing origin minus the base yaw,
// brought into (-180, 180]) within the arc.
class Cod4BotTargetCandidates {
public:
    Cod4BotTargetCandidates(std::span<const BotClientRecord> clients, const BotTargetQuery& query)
        : clients_(clients), query_(query) {}
    std::optional<BotTargetCandidate> next();

private:
    std::span<const BotClientRecord> clients_;
    BotTargetQuery query_;
    std::size_t at_ = 0;
};

}  // namespace brov::game::host
