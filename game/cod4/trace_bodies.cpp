/*
 * Builds the boxes that traces test against from the client records and the mantle blocks. One
 * template walks the clients in slot order, then the blocks, and hands each body to a callback, so
 * the list of bodies and the list of shapes cannot differ in members or order. The frame's stored
 * list is a copy: a block that expires after the storing stays in it until the next store.
 */
#include "game/cod4/trace_bodies.h"

#include <bit>

#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/mantle_block.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t OTHER_FLAG_IN_WORLD_COD4 = 0x4u;

float body_float(const brov::cod4::PlayerStateSlots& slots, std::size_t at) {
    return std::bit_cast<float>(slots[at]);
}

// Calls `take(body)` for each body of `trace_bodies_phase_cod4`, in its order.
template <typename Take>
void each_trace_body(std::span<const ClientRecordCod4> clients, std::optional<std::uint32_t> left_out,
                     std::span<const MantleBlockCod4> mantle_blocks, Take&& take) {
    for (std::uint32_t slot = 0; slot < clients.size(); ++slot) {
        const ClientRecordCod4& client = clients[slot];
        // An empty `left_out` compares unequal to each slot, so then nobody is skipped.
        if (!client.player || left_out == slot) continue;
        const brov::cod4::PlayerStateSlots& ps = client.player->ps;
        if ((ps[ps_slot_cod4("otherFlags")] & OTHER_FLAG_IN_WORLD_COD4) == 0) continue;
        const std::uint32_t pm_type = ps[ps_slot_cod4("pm_type")];
        if (pm_type != 0 && pm_type != 1 && pm_type != 6) continue;
        // A state that names another slot describes that other client, and a box from it would
        // stand at his origin under the wrong number.
        if (ps[ps_slot_cod4("clientNum")] != slot) continue;
        const std::uint32_t pm_flags = ps[ps_slot_cod4("pm_flags")];
        // Prone wins over crouched: flags 3 give 30, flags 2 give 50 and flags 0 give 70.
        const float height = body_height_cod4(pm_flags);
        TraceBody body;
        body.kind = TRACE_BODY_PLAYER;
        body.number = slot;
        body.origin = {body_float(ps, ps_slot_cod4("origin[0]")), body_float(ps, ps_slot_cod4("origin[1]")),
                       body_float(ps, ps_slot_cod4("origin[2]"))};
        body.mins = {-15.0f, -15.0f, 0.0f};
        body.maxs = {15.0f, 15.0f, height};
        body.contents = PLAYER_BODY_CONTENTS_COD4;
        take(body);
    }
    for (const MantleBlockCod4& block : mantle_blocks) take(block.body);
}

}  // namespace

std::vector<TraceBody> trace_bodies_phase_cod4(std::span<const ClientRecordCod4> clients,
                                               std::optional<std::uint32_t> left_out,
                                               std::span<const MantleBlockCod4> mantle_blocks) {
    std::vector<TraceBody> bodies;
    // This is the upper bound; skipped clients only leave some room unused.
    bodies.reserve(clients.size() + mantle_blocks.size());
    each_trace_body(clients, left_out, mantle_blocks, [&](const TraceBody& body) { bodies.push_back(body); });
    return bodies;
}

host::Cod4EntityShape trace_shape_cod4(const TraceBody& body) {
    host::Cod4EntityShape shape;
    // A player body has no owner to pass on, so its shape keeps the default one.
    if (body.kind == TRACE_BODY_MANTLE) shape.owner = body.second;
    shape.number = body.number;
    shape.origin = body.origin;
    shape.mins = body.mins;
    shape.maxs = body.maxs;
    shape.contents = body.contents;
    return shape;
}

void trace_body_shapes_cod4(std::span<const ClientRecordCod4> clients, std::optional<std::uint32_t> left_out,
                            std::span<const MantleBlockCod4> mantle_blocks, std::vector<host::Cod4EntityShape>& out) {
    out.clear();
    each_trace_body(clients, left_out, mantle_blocks, [&](const TraceBody& body) { out.push_back(trace_shape_cod4(body)); });
}

void store_trace_bodies_cod4(HostState& state) {
    state.frame.trace_bodies = trace_bodies_phase_cod4(state.client_records, std::nullopt, state.frame.mantle_blocks);
    state.frame.trace_brush_models = state.brush_models;
}

void expire_mantle_blocks_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    // The blocks are out of the frame's list before the first entity is freed, so no stored block
    // names a freed entity, and the loop below walks its own copy of the handles.
    const std::vector<entity::EntityHandle> expired =
        take_expired_mantle_blocks(cod4_host_state(state).frame.mantle_blocks, state.level_clock.time);
    host::WorldRecordHooks hooks(state);
    for (const entity::EntityHandle h : expired) entity::free_entity(state.table(), hooks, h.number, h.generation);
}

}  // namespace brov::game::cod4
