/*
 * Queues short world events under reserved entity numbers and writes the queue out as entity
 * states for a given protocol. Queueing appends to the host's list and freeing an entity removes
 * its entry; the builders only read that list. The single state and both list builders go through
 * one function that fills the values, so they encode an event alike.
 */
#include "game/temp_entity/temp_entity.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/log.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "net/named_rows.h"

namespace brov::game::temp_entity {
namespace {

constexpr std::string_view HOST_TARGET = "brov_server::game::host";
// The CoD2 effect event whose vector is its direction, sent as angles.
constexpr std::int32_t EVENT_PLAY_FX = 191;

// Every field a temp entity's state sets; a protocol's table lacking one
// leaves it out.
constexpr net::FieldNames<21> TEMP_FIELD_NAMES{{
    "eType",          "eventParm",      "surfType",       "otherEntityNum", "attackerEntityNum",
    "weapon",         "clientNum",      "_union.scale",   "angles2[0]",     "angles2[1]",
    "angles2[2]",     "time",           "origin2[0]",     "origin2[1]",     "origin2[2]",
    "apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]", "pos.trBase[0]",  "pos.trBase[1]",
    "pos.trBase[2]",
}};
using TempField = net::FieldOf<TEMP_FIELD_NAMES>;
using TempTriple = net::TripleOf<TEMP_FIELD_NAMES>;

}  // namespace

void queue_temp_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const TempEntityEvent& event) {
    // The number is reserved before anything is queued, so a failure leaves the queue as it was.
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) {
        log::warn(HOST_TARGET, "temp entity {} dropped: {}", event.event, spawned.error().message());
        return;
    }
    // The event is copied in, so the caller's own need not outlive the call.
    host.temp_events.entities.push_back(QueuedTempEntity{event, *spawned, host.level_clock.time});
}

void emit_temp_entity(gsc::AtomTable& atoms, gsc::Heap& heap, const TempEntityEvent& event, host::GameHost& host) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    queue_temp_entity(host, scratch.ctx, event);
}

void remove_temp_entities(host::GameHost& host, entity::EntityHandle handle) {
    std::erase_if(host.temp_events.entities, [&](const QueuedTempEntity& q) { return q.handle == handle; });
}

wire::EntityStateRecord build_temp_entity_state(const TempEntityEvent& event, std::uint32_t number,
                                                const wire::WireProtocol& protocol) {
    wire::EntityStateRecord record{{}, number};
    build_temp_entity_values_into(event, protocol, record.values);
    return record;
}

void build_temp_entity_values_into(const TempEntityEvent& event, const wire::WireProtocol& protocol,
                                   wire::NetfieldValues& v) {
    const net::NetFieldTable table = protocol.entity;
    // Must come before the first `set`: fields the event does not carry, such as absent extras,
    // are sent as this zero.
    v.assign(table.size(), 0);
    const net::NamedRows<TEMP_FIELD_NAMES.size()> rows = net::named_rows<TEMP_FIELD_NAMES>(table);
    // Signed values keep their bit pattern: -1 is stored as 0xFFFFFFFF.
    const auto i32 = [&](TempField f, std::int32_t value) {
        rows.set(v, f.id, static_cast<std::uint32_t>(value));
    };
    // Stores the float's bits, 1.5 as 0x3FC00000. It takes a plain id so that the triples below
    // can be addressed as first + i.
    const auto f32 = [&](std::size_t id, float value) {
        rows.set(v, id, std::bit_cast<std::uint32_t>(value));
    };
    // Event 171 goes out as eType 183.
    i32("eType", event.event + 12);
    i32("eventParm", event.eventParm);
    i32("surfType", event.surfType);
    i32("otherEntityNum", event.otherEntityNum);
    i32("attackerEntityNum", event.attackerEntityNum);
    i32("weapon", event.weapon);
    i32("clientNum", event.clientNum);
    i32("_union.scale", event.scale);
    // Only the value 1 counts as present; any other leaves these fields zero.
    if (event.extra_present == 1) {
        i32("angles2[0]", event.extra_a);
        // Protocol 22 takes the second extra as a float in angles2[2], so 5 goes out as 5.0; the
        // others take it as an integer in `time`. The third extra goes to angles2[1] in both
        // cases.
        if (protocol.number == 22) {
            f32(TempField("angles2[2]").id, static_cast<float>(event.extra_b));
        } else {
            i32("time", event.extra_b);
        }
        i32("angles2[1]", event.extra_c);
    }
    if (event.vector_present) {
        // Both conditions are needed: event 191 outside CoD2, and other events under CoD2, send
        // the vector as origin2.
        const std::size_t first = protocol.cod2 && event.event == EVENT_PLAY_FX
                                      ? TempTriple("apos.trBase").first
                                      : TempTriple("origin2").first;
        for (std::size_t i = 0; i < 3; ++i) f32(first + i, event.vector[i]);
    }
    // The origin is cut toward zero, not rounded down: 10.9 becomes 10 and -3.7 becomes -3. The
    // vector above keeps its fractions.
    const std::size_t base = TempTriple("pos.trBase").first;
    for (std::size_t i = 0; i < 3; ++i) {
        // Adding 0.0 sends a negative zero as a positive one.
        f32(base + i, std::trunc(event.origin[i]) + 0.0f);
    }
}

TempEntityStates build_temp_entity_states(const TempEntityList& queued, const wire::WireProtocol& protocol) {
    // Lists of the queue's length take no room ahead below.
    TempEntityStates out;
    out.headers.resize(queued.size());
    out.states.resize(queued.size());
    const std::size_t count = build_temp_entity_states_into(queued, protocol, out);
    out.headers.resize(count);
    out.states.resize(count);
    return out;
}

std::size_t build_temp_entity_states_into(const TempEntityList& queued, const wire::WireProtocol& protocol,
                                          TempEntityStates& out) {
    // A queue longer than any before it grows the lists by half again, each
    // new state with room for a whole table's values: the most events queued
    // at once creeps upward as a level goes on, and each new most would
    // otherwise cost the lists and a state's values again.
    if (out.states.size() < queued.size()) {
        const std::size_t held = out.states.size();
        // With 6 states held, a queue of 10 grows the list to 15, so queues up to 15 need no
        // further growth.
        out.states.resize(queued.size() + queued.size() / 2);
        // Only the new states get room here; those already held keep theirs.
        for (std::size_t i = held; i < out.states.size(); ++i)
            out.states[i].second.values.reserve(protocol.entity.size());
    }
    // Headers are sized apart from the states, and the loop below writes both at the same index.
    if (out.headers.size() < out.states.size()) out.headers.resize(out.states.size());
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const QueuedTempEntity& q = queued[i];
        out.headers[i] = q.event.header;
        // Bound by reference, so the kept record is filled in place and its values keep their
        // room. The number is written both beside the record and inside it.
        auto& [number, record] = out.states[i];
        number = q.handle.number;
        record.number = q.handle.number;
        build_temp_entity_values_into(q.event, protocol, record.values);
    }
    return queued.size();
}

}  // namespace brov::game::temp_entity
