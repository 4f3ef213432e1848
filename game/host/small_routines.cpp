/*
 * Holds separate steps that builtins and the field writer use: index upkeep, trigger use, turret
 * and sound lookups, model bounds collection and the bots' target scan. Most work on state the
 * host owns, such as its trigger and turret maps, and find an entity's record by its handle.
 * Trigger delays are stored as absolute level times in the entity's next think, which also tells a
 * later use that the trigger is still busy.
 */
#include "game/host/small_routines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/configstrings.h"
#include "game/host/game_host.h"
#include "math/math.h"

namespace brov::game::host {

namespace {

constexpr std::uint32_t THINK_WAIT = 5;
constexpr std::uint32_t NO_MEANS_OF_DEATH = static_cast<std::uint32_t>(-1);

// The level time `ms` from now. The sum is made in 64 bits and capped: at time 2147483600, 100 ms
// more gives 2147483647 instead of overflowing.
std::int32_t due(const GameHost& host, std::int32_t ms) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{host.level_clock.time} + ms, std::numeric_limits<std::int32_t>::max()));
}

// Compares text because the row keeps its name as a plain string, not an atom. A null value
// matches no name, so a write without an old value can only add.
bool names(const gsc::Value* v, const std::string& name, const gsc::AtomTable& atoms) {
    return v != nullptr && v->kind() == gsc::ValueKind::String && atoms.text(v->as_atom()) == name;
}

}  // namespace

gsc::VmResult<std::uint64_t> sound_alias_index(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("takes a sound alias");
    }
    // The kind test above must come first, as only a String is read as an atom here.
    return engine::configstring_index_for(host.own.configstring_cursors, host.configstrings(),
                                          engine::ConfigStringKind::SoundAlias, ctx.atoms().text(args[0].as_atom()));
}

bool entity_value_index_update(EntityValueIndexRow& row, const IndexedFieldWrite& write,
                               const gsc::AtomTable& atoms) {
    // Tested before the stamp, so a write to another column never makes this row stale.
    if (row.column != write.column) return true;
    if (row.stamp != write.expected_stamp) return false;
    // The stamp moves even when the list stays the same; otherwise the next write to this column
    // would find the row stale.
    row.stamp = write.new_stamp;
    const bool was = names(write.old_value, row.name, atoms);
    const bool now = names(write.new_value, row.name, atoms);
    if (was == now) return true;
    // Readers may still hold the current list, so the change goes into a copy that replaces it at
    // the end.
    auto copy = std::make_shared<EntityHandleList>(*row.entities);
    // Finds the entity's place by number. In a list of 2, 5 and 9, number 5 finds itself, while 7
    // finds 9 and is inserted before it, which keeps the order.
    const auto at = std::lower_bound(copy->begin(), copy->end(), write.entity.number,
                                     [](const entity::EntityHandle& h, std::uint32_t n) { return h.number < n; });
    const bool present = at != copy->end() && at->number == write.entity.number;
    if (!now && present) copy->erase(at);
    if (now && !present) copy->insert(at, write.entity);
    row.entities = std::move(copy);
    return true;
}

std::optional<gsc::Value> turret_weapon_for_kill(const GameHost& host, gsc::AtomTable& atoms, const gsc::Value& weapon,
                                                 bool flag, entity::EntityHandle attacker) {
    if (!flag || weapon.kind() != gsc::ValueKind::String) return std::nullopt;
    // Index 0 stands for a name that is not in the list.
    if (wire::weapon_index_by_name(host.weapon_list, atoms.text(weapon.as_atom())) == 0) return std::nullopt;
    const TurretRecord* found = nullptr;
    std::uint32_t found_number = 0;
    // The whole map is scanned, since a later entry may have a lower number: with turrets 70 and
    // 66 both used by the attacker, 66 answers.
    for (const auto& [handle, record] : host.linking.turrets) {
        if (record.user != attacker.number) continue;
        if (found == nullptr || handle.number < found_number) {
            found = &record;
            found_number = handle.number;
        }
    }
    if (found == nullptr) return std::nullopt;
    return gsc::Value::string(atoms.intern_temporary(found->weapon_name));
}

Result<std::shared_ptr<const world::ClipWorld>> cod2_collect_model_bounds(const Cod2LoadedMap& map,
                                                                          const Cod2ClipMapBuilder& builder) {
    std::vector<world::ClipBounds> bounds;
    bounds.reserve(map.model_count());
    // Entry i belongs to model i. The builder sees the bounds as a span over this local list, so
    // they last only for the call.
    for (std::uint32_t i = 0; i < map.model_count(); ++i) bounds.push_back(map.model_bounds(i));
    return builder.cod2_build_clip_map(map, bounds, COD2_CLIP_MAP_MODE_LEVEL);
}

bool use_multiple_trigger(GameHost& host, entity::EntityHandle used) {
    const auto it = host.triggers.find(used.packed());
    if (it == host.triggers.end()) return false;
    trigger::TriggerRecord& record = it->second;
    if (record.kind != trigger::TriggerKind::Multiple && record.kind != trigger::TriggerKind::Once) return false;
    entity::GameEntity* live = host.table().get(used.number, used.generation);
    // A busy or spent trigger still returns true: the use counts as handled, though nothing
    // changes.
    if ((live != nullptr && live->next_think != 0) || record.fired_or_off) return true;
    const auto& pending = host.table().pending_entity_ops();
    // Compares whole handles, so an operation queued for an earlier holder of the number does not
    // block this one.
    if (std::any_of(pending.begin(), pending.end(), [&](const entity::PendingEntityOp& op) { return op.entity == used; })) {
        return true;
    }
    if (record.wait <= 0) {
        // Set even without a live entity, so the record cannot fire twice.
        record.fired_or_off = true;
        if (live != nullptr) {
            live->think = entity::Think{entity::THINK_FREE, 0};
            live->next_think = due(host, 100);
        }
    } else {
        // The draw only keeps the random sequence where the game has it.
        (void)host.randoms.game->next_int();
        // The draw has already been made, so the sequence advances whether or not an entity is
        // there to wait. The fired mark stays clear, and only the pending think holds off another
        // use.
        if (live != nullptr) {
            live->think = entity::Think{THINK_WAIT, 0};
            live->next_think = due(host, record.wait);
        }
    }
    return true;
}

bool use_damage_trigger(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle used,
                        entity::EntityHandle user) {
    const auto it = host.triggers.find(used.packed());
    if (it == host.triggers.end() || it->second.kind != trigger::TriggerKind::Damage || !it->second.damage) {
        return false;
    }
    // Copied out before the hook runs, so nothing here depends on the record afterwards.
    const std::int32_t accumulate = it->second.damage->accumulate;
    // An accumulate value of 99 gives a hit of 100; the largest integer is kept as it is, since
    // adding 1 would overflow.
    const std::int32_t damage =
        accumulate == std::numeric_limits<std::int32_t>::max() ? accumulate : accumulate + 1;
    host.hooks().damage_trigger_hit(host, ctx, used, damage, user, NO_MEANS_OF_DEATH);
    return true;
}

std::vector<std::pair<entity::EntityHandle, trigger::TriggerRecord>> lookat_triggers(const GameHost& host) {
    std::vector<std::pair<entity::EntityHandle, trigger::TriggerRecord>> out;
    for (const auto& [packed, record] : host.triggers) {
        // Records are copied, so the caller's list stays valid if the trigger map changes.
        if (record.kind == trigger::TriggerKind::LookAt) out.emplace_back(entity::EntityHandle::unpack(packed), record);
    }
    return out;
}

std::optional<BotTargetCandidate> Cod4BotTargetCandidates::next() {
    constexpr float MAX_DISTANCE = 1500.0f;
    constexpr float EYE_FRACTION = 0.6666667f;
    constexpr double DEGREES_PER_RADIAN = 57.29578;
    // Without a side, or in free-for-all, clients of every team pass the team test.
    const bool sided = (query_.team == 1 || query_.team == 2) && !query_.free_for_all;
    while (at_ < clients_.size()) {
        const auto number = static_cast<std::uint32_t>(at_);
        // The position moves on before any test, so a skipped or returned record is not visited
        // again and a finished scan keeps giving none.
        const BotClientRecord& c = clients_[at_++];
        if (number == query_.bot || c.state >= 2 || (c.flags & 4u) == 0 || c.excluded) continue;
        // For a bot of team 1 only team 2 passes; clients on neither side are skipped too.
        if (sided && ((c.team != 1 && c.team != 2) || c.team == query_.team)) continue;
        const float eye_z = c.origin[2] + EYE_FRACTION * c.height;
        const float dx = c.origin[0] - query_.reference_point[0];
        const float dy = c.origin[1] - query_.reference_point[1];
        const float dz = eye_z - query_.reference_point[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Written as a negated test so that a NaN distance is skipped as well.
        if (!(distance <= MAX_DISTANCE)) continue;
        const double angle = math::atan2(double{c.origin[1]} - query_.bearing_origin[1],
                                         double{c.origin[0]} - query_.bearing_origin[0]) *
                             DEGREES_PER_RADIAN;
        // `fmod` keeps the sign and stays within 360 either way, so one correction is enough:
        // angle 170 with base yaw -170 gives 340, then -20. Exactly -180 becomes 180.
        double bearing = std::fmod(angle - query_.base_yaw, 360.0);
        if (bearing > 180.0) bearing -= 360.0;
        if (bearing <= -180.0) bearing += 360.0;
        // The arc does not wrap: with a low end above the high end, nothing passes.
        if (!(bearing >= query_.arc_low && bearing <= query_.arc_high)) continue;
        return BotTargetCandidate{number, distance, c.origin[0], c.origin[1], eye_z};
    }
    return std::nullopt;
}

}  // namespace brov::game::host
