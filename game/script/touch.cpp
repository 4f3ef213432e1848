/*
 * Finds what a player's box or view ray meets and turns it into queued notifies, pickups, mover
 * starts and damage. A touch pass first asks a cached list of findable boxes whether the area tree
 * is worth walking, then narrows the tree's answer with exact item and shape tests, and only then
 * acts on each entity by its kind. The touched handles are gathered before anything acts on them,
 * so each is checked again when its turn comes. Trigger records carry the re-arm state from one
 * pass to the next, and thread-local lists keep their room between searches.
 */
#include "game/script/touch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/float_text.h"
#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/fields/read.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/host/segments.h"
#include "game/mover/mover_motion.h"
#include "game/pickup_item.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/temp_entity/temp_entity.h"
#include "game/trigger/trigger.h"

namespace brov::game::script {

namespace {

using entity::EntityHandle;
using math::Vec3;
using trigger::TriggerKind;

constexpr std::string_view TOUCH_TARGET = "touch_pass";
constexpr std::int32_t HURT_SOUND_EVENT = 172;

// The event name is copied into the queue, and the other entity travels as the notify's single
// argument.
void queue_notify(level::LevelState& state, std::string_view event, EntityHandle receiver, EntityHandle other) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::string(event), receiver, {entity_value(other)}});
}

// Sums are made in 64 bits and clamped here, so a late time cannot wrap to a negative one:
// 2147483600 + 100 becomes 2147483647.
std::int32_t saturated(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A field that is missing or holds anything but an integer reads as 0, so a hurt trigger without
// an integer "dmg" still starts the damage callback, with 0 damage.
std::int32_t int_field(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(state, ctx, h.number, h.generation, intern(ctx, name));
    return v && v->kind() == gsc::ValueKind::Int ? v->as_int() : 0;
}

// The item's origin lies within 36 units on each horizontal axis and between
// 18 below and 53 above the player's origin; the wider tests come first, as
// the game makes them, and a NaN fails every one.
bool item_touched(const Vec3& player, const Vec3& item) {
    // The differences are player minus item, so an item above the player gives a negative `dz`. An
    // item 53 above has dz = -53 and passes the 53 limit; one 18 below has dz = 18 and passes the
    // tighter upper limit.
    const float dx = player[0] - item[0];
    const float dy = player[1] - item[1];
    const float dz = player[2] - item[2];
    return std::fabs(dx) <= 41.0f && std::fabs(dz) <= 53.0f && std::fabs(dy) <= 41.0f && dz <= 18.0f &&
           dz >= -88.0f && std::fabs(dx) <= 36.0f && std::fabs(dy) <= 36.0f;
}

// These three kinds do not fire from being walked into. Multiple, once, hurt, mount and door or
// platform triggers remain.
bool touchable_kind(TriggerKind kind) {
    return kind != TriggerKind::Use && kind != TriggerKind::LookAt && kind != TriggerKind::Damage;
}

// The model is set only for a brush trigger; otherwise the query keeps its default model and is
// described by the bounds and the radius.
trigger::ShapeQuery shape_of(const trigger::TriggerRecord& record) {
    trigger::ShapeQuery q;
    if (record.shape.brush_model != 0) q.model = record.shape.model;
    q.mins = record.shape.mins;
    q.maxs = record.shape.maxs;
    q.radius = record.radius;
    return q;
}

// Gives, for example, "[(70, 1), (71, 2)]" as number and generation pairs, and "[]" for an empty
// list.
std::string handles_text(const std::vector<EntityHandle>& handles) {
    std::string out = "[";
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i != 0) out += ", ";
        out += fmt::format("({}, {})", handles[i].number, handles[i].generation);
    }
    return out + "]";
}

std::string origin_text(const Vec3& v) {
    return fmt::format("[{}, {}, {}]", float_text(v[0]), float_text(v[1]), float_text(v[2]));
}

// The re-arm gate of a multiple or once trigger; false skips the trigger.
bool multiple_gate(level::LevelState& state, trigger::TriggerRecord& record, EntityHandle t, bool linked) {
    // A trigger that has fired for good, or is switched off, stops here even when it is linked.
    if (record.fired_or_off != 0) return false;
    // Returns before the record or the think is written, so a linked trigger passes on each touch
    // whatever its wait.
    if (linked) return true;
    const entity::GameEntity* e = state.table().get(t.number, t.generation);
    // A wait of 0 or less means one firing. The flag blocks later touches at once, while the
    // entity itself lives on for another 100 ms: fired at level time 200, it is due to be freed at
    // 300.
    if (record.wait < 1) {
        record.fired_or_off = 1;
        if (e != nullptr) schedule_think(state, t, entity::THINK_FREE, 100);
    } else if (e != nullptr && e->next_think == 0) {
        // Only keeps the random sequence in step with the game's.
        (void)state.randoms.game->next_int();
        // Scheduled only while no think is pending, so further touches neither push the re-arm
        // back nor draw another random number. `fired_or_off` stays 0 on this path, so those
        // touches still pass the gate.
        schedule_think(state, t, entity::THINK_CLEAR, record.wait);
    }
    return true;
}

// The values of one hurt trigger, held apart from its record so that they last through the calls
// made after they are read. `flags` is the value handed to the damage callback, not the trigger's
// own spawnflags.
struct Hurt {
    std::int32_t damage = 0;
    std::int32_t spawnflags = 0;
    std::int32_t flags = 0;
};

}  // namespace

void schedule_think(level::LevelState& state, EntityHandle handle, std::uint32_t kind, std::int64_t delay) {
    entity::GameEntity* e = state.table().get(handle.number, handle.generation);
    if (e == nullptr) return;
    e->think = entity::Think{kind, 0};
    // Counts from the level clock, not from the command time that the touch pass receives.
    e->next_think = saturated(std::int64_t{state.level_clock.time} + delay);
}

bool push_touch_record(level::LevelState& state, EntityHandle trigger, EntityHandle activator) {
    return state.script.push_touch_record(host::TouchRecord{trigger, activator});
}

void queue_trigger_notify(level::LevelState& state, EntityHandle trigger, EntityHandle activator) {
    // Exactly one of the two queues takes the notify: a full record list falls through to the
    // pending notifies.
    if (push_touch_record(state, trigger, activator)) return;
    queue_notify(state, "trigger", trigger, activator);
}

const trigger::TriggerRecord* trigger_record(const level::LevelState& state, EntityHandle handle) {
    const auto it = state.triggers.find(handle.packed());
    return it == state.triggers.end() ? nullptr : &it->second;
}

trigger::TriggerRecord* trigger_record(level::LevelState& state, EntityHandle handle) {
    const auto it = state.triggers.find(handle.packed());
    return it == state.triggers.end() ? nullptr : &it->second;
}

void TouchCandidates::draw(const area::AreaTree& tree) {
    // Everything is replaced, so the list matches this tree alone, and the stamp is what later
    // tells whether it still does.
    boxes_.clear();
    stamp_ = tree.stamp;
    drawn_ = true;
    // A linked row sits in exactly one node list. The nodes' unions of
    // contents are not asked: the contents setter changes a row in place, so
    // a union can lack a row's contents until an unlink below runs it again,
    // and the list must hold across the player's links that do so.
    std::vector<std::uint16_t>& pending = pending_;
    // An explicit stack walks the nodes from the root at 0. It is a member so that its room is
    // kept between draws.
    pending.clear();
    if (!tree.nodes.empty()) pending.push_back(0);
    while (!pending.empty()) {
        const std::uint16_t at = pending.back();
        pending.pop_back();
        // An index past the node array is skipped rather than read.
        if (at >= tree.nodes.size()) continue;
        const area::AreaNode& n = tree.nodes[at];
        // Each node heads a chain of rows, linked by index through `next`. A row is judged by its
        // own contents. The order of the boxes does not matter, since `may_find` only asks whether
        // one of them is reached.
        for (std::optional<std::uint32_t> e = n.entity_head; e;) {
            const area::AreaLink& row = tree.links[*e];
            if ((row.contents & TOUCH_MASK) != 0) boxes_.push_back({row.absmin, row.absmax});
            e = row.next;
        }
        if (n.greater) pending.push_back(*n.greater);
        if (n.lesser) pending.push_back(*n.lesser);
    }
}

bool TouchCandidates::may_find(const area::AreaTree& tree, const Vec3& mins, const Vec3& maxs) {
    if (!holds(tree)) draw(tree);
    // The tree's own test, which a NaN on either side fails.
    for (const Box& b : boxes_) {
        // The bounds are inclusive: a search box ending at x = 100 reaches a row starting at x =
        // 100.
        if (b.absmin[0] <= maxs[0] && b.absmin[1] <= maxs[1] && b.absmin[2] <= maxs[2] && b.absmax[0] >= mins[0] &&
            b.absmax[1] >= mins[1] && b.absmax[2] >= mins[2])
            return true;
    }
    return false;
}

void TouchCandidates::follow_link(const area::AreaTree& tree, std::uint64_t stamp_before, std::uint32_t contents) {
    // All three conditions matter. A list already out of date at `stamp_before` missed some other
    // change and must not be renewed, and a row that meets the mask before or after the link may
    // have to enter, leave or move in the list. When one fails, the old stamp stays and the next
    // `may_find` draws afresh.
    if (drawn_ && stamp_ == stamp_before && (contents & TOUCH_MASK) == 0) stamp_ = tree.stamp;
}

// Each thread gets its own list, and whoever links a player must report to this same list through
// `follow_link`, or the next search draws it again.
TouchCandidates& touch_candidates() {
    thread_local TouchCandidates candidates;
    return candidates;
}

void collect_touched_entities_into(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t number,
                                   const Vec3& origin, TouchLists& lists) {
    // Every usercmd of every player searches, so the name's atom is kept.
    thread_local host::FieldNameAtom origin_name = host::FieldNameAtom::folded("origin");
    const gsc::Atom origin_atom = origin_name.get(ctx);
    std::vector<std::uint32_t>& found = lists.found;
    std::vector<EntityHandle>& out = lists.touched;
    // Cleared before the early return below, so a search that finds nothing does not leave the
    // touches of the one before in the caller's lists.
    found.clear();
    out.clear();
    // This box only selects candidates. It is wider than the player's box used for triggers below,
    // because items are judged by distance and may lie up to 36 units off. It ends 52 above the
    // origin, so a trigger whose linked bounds start higher is not considered, even when the
    // player's box is taller.
    const Vec3 query_mins{origin[0] - 40, origin[1] - 40, origin[2] - 52};
    const Vec3 query_maxs{origin[0] + 40, origin[1] + 40, origin[2] + 52};
    // The search finds nothing for most players: no box it can find reaches
    // theirs, which the short list of those boxes says without the walk.
    if (!touch_candidates().may_find(state.geometry.area_tree, query_mins, query_maxs)) return;
    area::area_entities_in_box(state.geometry.area_tree, 0, query_mins, query_maxs, TOUCH_MASK, found);
    // A number without a client record still gets a box, with a height of 70.
    const host::ClientGameState* record = number < state.clients.records.size()
                                              ? &state.clients.records[static_cast<std::size_t>(number)]
                                              : nullptr;
    const float height = record != nullptr ? record->player_height : 70.0f;
    const Vec3 mins{origin[0] - 15, origin[1] - 15, origin[2]};
    const Vec3 maxs{origin[0] + 15, origin[1] + 15, origin[2] + height};
    for (std::uint32_t n : found) {
        const std::optional<EntityHandle> h = state.table().entity_handle_at(n);
        if (!h) continue;
        const entity::GameEntity* e = state.table().get(h->number, h->generation);
        if (e == nullptr) continue;
        // An entity with a kind state is treated as an item and judged by its origin alone; it
        // never reaches the trigger test.
        if (e->kind_state) {
            const std::optional<gsc::Value> v =
                fields::read_script_field(state, ctx, h->number, h->generation, origin_atom);
            // An origin that is missing or no vector is replaced by a value-initialized one, so
            // the distance test still has a position to work with.
            const Vec3 item = v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : Vec3{};
            if (item_touched(origin, item)) out.push_back(*h);
            continue;
        }
        const trigger::TriggerRecord* t = trigger_record(state, *h);
        // Entities the mask lets through without being triggers end here, as do triggers that are
        // not set off by walking.
        if (t == nullptr || !touchable_kind(t->kind)) continue;
        if (trigger::entity_shape_touches_box(state, ctx, *h, shape_of(*t), mins, maxs, false)) out.push_back(*h);
    }
}

std::vector<EntityHandle> collect_touched_entities(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                   std::uint64_t number, const Vec3& origin) {
    // Fresh lists on each call, so the result can be moved out without taking the room that the
    // touch pass keeps.
    TouchLists lists;
    collect_touched_entities_into(state, ctx, number, origin, lists);
    return std::move(lists.touched);
}

void activate_mover_trigger(level::LevelState& state, gsc::vm::ScriptCtx& ctx, const trigger::TriggerRecord& record,
                            EntityHandle activator) {
    // The record keeps a number without a generation, so whatever entity holds that slot now is
    // taken as the owner, and its mover is then looked up under the full handle.
    const std::optional<EntityHandle> owner = state.table().entity_handle_at(record.mover_number);
    if (!owner || !state.table().get(owner->number, owner->generation)) return;
    const mover::MoverRecord* mover = mover::mover_state_for_entity(state.movers, *owner);
    if (mover == nullptr || mover->locked != 0) return;
    // A rotating door is accepted while it is still closing as well as when closed. Other states,
    // such as opening, leave the mover alone.
    if (mover->state == mover::DoorState::Closed || mover->state == mover::DoorState::RotatorClosed ||
        mover->state == mover::DoorState::RotatorClosing) {
        state.hooks().trigger_mover_chain(state, ctx, *owner, activator);
    }
}

void touch_entity_triggers(Level& level, std::uint64_t number, std::int32_t time, const Vec3& origin) {
    level::LevelState& state = *level.state;
    // Checked before narrowing: 4294967296 would otherwise become 0 and act for client 0.
    if (number > std::numeric_limits<std::uint32_t>::max()) return;
    const std::uint32_t n = static_cast<std::uint32_t>(number);
    const std::optional<EntityHandle> player = state.table().entity_handle_at(n);
    if (!player) return;
    const entity::GameEntity* pe = state.table().get(player->number, player->generation);
    if (pe == nullptr || !pe->is_client()) return;
    // The state is asked only when the number has a client record.
    if (n < state.clients.records.size() && state.clients.records[n].state >= 2) return;

    ThrowawayCtx scratch(level.vm);
    gsc::vm::ScriptCtx& ctx = scratch.ctx;
    // The lists are taken from the thread's spare and handed back at the
    // end, so a touch pass reached from inside this one finds no spare and
    // uses its own.
    thread_local TouchLists spare;
    TouchLists lists = std::move(spare);
    collect_touched_entities_into(state, ctx, number, origin, lists);
    const std::vector<EntityHandle>& touched = lists.touched;
    if (log::enabled(TOUCH_TARGET, log::Level::Trace)) {
        log::trace(TOUCH_TARGET, "slot {} at {}: {}", n, origin_text(origin), handles_text(touched));
    }
    const EntityHandle p = *player;
    for (const EntityHandle t : touched) {
        // The handles were collected before the loop began, and an earlier turn may have run a
        // pickup or a damage callback. A handle that has gone stale since gets no notify.
        if (!state.table().alive(t.number, t.generation)) continue;
        // Both notifies are queued before any gate, so a trigger that is waiting or spent still
        // raises "touch". The trigger's own comes first.
        queue_notify(state, "touch", t, p);
        queue_notify(state, "touch", p, t);
        // An item ends its turn with the pickup and never queues "trigger".
        if (const entity::GameEntity* te = state.table().get(t.number, t.generation); te && te->kind_state) {
            pickup_item(state, ctx, t, n, true);
            continue;
        }
        trigger::TriggerRecord* record = trigger_record(state, t);
        // A door or platform trigger passes its touch to the mover and queues no "trigger" of its
        // own.
        if (record != nullptr && record->kind == TriggerKind::DoorOrPlatform) {
            activate_mover_trigger(state, ctx, *record, p);
            continue;
        }
        const bool linked = state.linking.linkto_enabled.count(t.packed()) != 0;
        std::optional<Hurt> hurt;
        if (record != nullptr && record->kind == TriggerKind::Hurt) {
            Hurt h;
            // The fields are read anew on each touch, so a script can change the damage or the
            // behaviour of a trigger between touches.
            h.damage = int_field(state, ctx, t, "dmg");
            h.spawnflags = int_field(state, ctx, t, "spawnflags");
            // Looked up again because the field reads were handed the mutable state; the pointer
            // from before them is not relied on.
            record = trigger_record(state, t);
            if (record != nullptr) {
                record->hurt_spawnflags = h.spawnflags;
                // The spawnflags decide the pace of a hurt trigger and overwrite whatever wait its
                // record held: 1000 ms with bit 0x10, 100 ms without.
                record->wait = (h.spawnflags & 0x10) != 0 ? 1000 : 100;
            }
            h.flags = (h.spawnflags & 0x08) != 0 ? 0x10 : 0;
            hurt = h;
        }
        record = trigger_record(state, t);
        if (record == nullptr) continue;
        switch (record->kind) {
        case TriggerKind::Multiple:
        case TriggerKind::Once:
            if (!multiple_gate(state, *record, t, linked)) continue;
            break;
        case TriggerKind::Hurt:
            // The pace is kept in command time. With a wait of 100, a hit at 0 makes a touch at 50
            // skip and one at 100 hurt again. A skipped touch does not move the next time.
            if (record->fired_or_off != 0 || time < record->next_hurt_time) continue;
            record->next_hurt_time = saturated(std::int64_t{time} + record->wait);
            // Bit 0x20 makes this the only hit, by setting the flag that the check above reads.
            record->fired_or_off = (record->hurt_spawnflags & 0x20) != 0 ? 1 : 0;
            break;
        case TriggerKind::Use:
        case TriggerKind::LookAt:
        case TriggerKind::Damage:
        // A mount trigger has no gate and queues "trigger" on each touch.
        case TriggerKind::Mount:
        case TriggerKind::DoorOrPlatform:
            break;
        }
        // Copied out here so that the record is not needed after the calls that follow.
        const std::uint32_t sound = record->sound_index;
        queue_trigger_notify(state, t, p);
        if (!hurt) continue;
        // Bit 0x04 silences the trigger, and an index of 0 means there is no sound to play. Either
        // way the damage still follows.
        if ((hurt->spawnflags & 0x04) == 0 && sound != 0) {
            temp_entity::TempEntityEvent event;
            event.header = {1, 0};
            event.event = HURT_SOUND_EVENT;
            event.eventParm = static_cast<std::int32_t>(sound);
            const Vec3 at = read_entity_origin(level.vm, state, p);
            event.origin = {at[0], at[1], at[2]};
            temp_entity::queue_temp_entity(state, ctx, event);
        }
        // The trigger is passed for both entity arguments.
        start_player_damage_callback_with_args(level, number, t, t, hurt->damage, hurt->flags, "MOD_TRIGGER_HURT",
                                               "none", std::nullopt, std::nullopt);
    }
    // The assignment replaces what a nested pass may have handed back, so the thread keeps one
    // pair of lists.
    spare = std::move(lists);
}

void lookat_trigger_check(Level& level, std::uint64_t client, std::int32_t time,
                          std::span<const host::HitBody> bodies, const host::PoseContext* pose) {
    level::LevelState& state = *level.state;
    if (client >= state.clients.records.size()) return;
    host::ClientGameState& record = state.clients.records[static_cast<std::size_t>(client)];
    const std::uint32_t n = static_cast<std::uint32_t>(client);
    const std::optional<EntityHandle> player = state.table().entity_handle_at(n);
    const entity::GameEntity* pe = player ? state.table().get(player->number, player->generation) : nullptr;
    if (pe == nullptr || !pe->is_client() || record.state >= 2) {
        // Only the flag is cleared, so the stored number and generation mean something only while
        // it is set.
        record.lookat_found = false;
        return;
    }
    ThrowawayCtx scratch(level.vm);
    const host::ViewRay ray{record.lookat_eye, record.lookat_view_angles[0], record.lookat_view_angles[1],
                            record.lookat_weapon_byte != 0};
    const std::optional<EntityHandle> picked =
        host::view_ray_entity_pick(state, scratch.ctx, n, ray, time, bodies, pose);
    record.lookat_found = picked.has_value();
    record.lookat_number = picked ? picked->number : 0;
    record.lookat_generation = picked ? picked->generation : 0;
    // There is no gate here: each check that picks a trigger queues it again.
    if (picked) queue_trigger_notify(state, *picked, *player);
}

}  // namespace brov::game::script
