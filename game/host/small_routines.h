#pragma once
// Small routines of the game world that builtins and the field writer call:
// the sound-alias argument of the sound builtins, the upkeep of the
// entity-by-value index on field writes, the two trigger steps of `useby`
// and the look-at trigger list. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/host/game_host.h"
#include "game/trigger/trigger_record.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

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
