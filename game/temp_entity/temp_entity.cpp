#include "game/temp_entity/temp_entity.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "net/field_name.h"

namespace brov::game::temp_entity {
namespace {

constexpr std::string_view HOST_TARGET = "brov_server::game::host";
// The CoD2 effect event whose vector is its direction, sent as angles.
constexpr std::int32_t EVENT_PLAY_FX = 191;

}  // namespace

void queue_temp_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const TempEntityEvent& event) {
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) {
        log::warn(HOST_TARGET, "temp entity {} dropped: {}", event.event, spawned.error().message());
        return;
    }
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
    v.assign(table.size(), 0);
    wire::set_state_i32(v, table, "eType", event.event + 12);
    wire::set_state_i32(v, table, "eventParm", event.eventParm);
    wire::set_state_i32(v, table, "surfType", event.surfType);
    wire::set_state_i32(v, table, "otherEntityNum", event.otherEntityNum);
    wire::set_state_i32(v, table, "attackerEntityNum", event.attackerEntityNum);
    wire::set_state_i32(v, table, "weapon", event.weapon);
    wire::set_state_i32(v, table, "clientNum", event.clientNum);
    wire::set_state_i32(v, table, "_union.scale", event.scale);
    if (event.extra_present == 1) {
        wire::set_state_i32(v, table, "angles2[0]", event.extra_a);
        if (protocol.number == 22) {
            wire::set_state_f32(v, table, "angles2[2]", static_cast<float>(event.extra_b));
        } else {
            wire::set_state_i32(v, table, "time", event.extra_b);
        }
        wire::set_state_i32(v, table, "angles2[1]", event.extra_c);
    }
    if (event.vector_present) {
        const std::string_view prefix = protocol.cod2 && event.event == EVENT_PLAY_FX ? "apos.trBase" : "origin2";
        for (int i = 0; i < 3; ++i)
            wire::set_state_f32(v, table, net::FieldName("{}[{}]", prefix, i), event.vector[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < 3; ++i) {
        // Adding 0.0 sends a negative zero as a positive one.
        const float truncated = std::trunc(event.origin[static_cast<std::size_t>(i)]) + 0.0f;
        wire::set_state_f32(v, table, net::FieldName("pos.trBase[{}]", i), truncated);
    }
}

TempEntityStates build_temp_entity_states(const TempEntityList& queued, const wire::WireProtocol& protocol) {
    TempEntityStates out;
    out.headers.reserve(queued.size());
    out.states.reserve(queued.size());
    const std::size_t count = build_temp_entity_states_into(queued, protocol, out);
    out.headers.resize(count);
    out.states.resize(count);
    return out;
}

std::size_t build_temp_entity_states_into(const TempEntityList& queued, const wire::WireProtocol& protocol,
                                          TempEntityStates& out) {
    if (out.headers.size() < queued.size()) out.headers.resize(queued.size());
    if (out.states.size() < queued.size()) out.states.resize(queued.size());
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const QueuedTempEntity& q = queued[i];
        out.headers[i] = q.event.header;
        auto& [number, record] = out.states[i];
        number = q.handle.number;
        record.number = q.handle.number;
        build_temp_entity_values_into(q.event, protocol, record.values);
    }
    return queued.size();
}

}  // namespace brov::game::temp_entity
