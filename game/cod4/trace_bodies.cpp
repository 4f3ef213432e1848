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

}  // namespace

std::vector<TraceBody> trace_bodies_phase_cod4(std::span<const ClientRecordCod4> clients,
                                               std::optional<std::uint32_t> left_out,
                                               std::span<const MantleBlockCod4> mantle_blocks) {
    std::vector<TraceBody> bodies;
    bodies.reserve(clients.size() + mantle_blocks.size());
    for (std::uint32_t slot = 0; slot < clients.size(); ++slot) {
        const ClientRecordCod4& client = clients[slot];
        if (!client.player || left_out == slot) continue;
        const brov::cod4::PlayerStateSlots& ps = client.player->ps;
        if ((ps[ps_slot_cod4("otherFlags")] & OTHER_FLAG_IN_WORLD_COD4) == 0) continue;
        const std::uint32_t pm_type = ps[ps_slot_cod4("pm_type")];
        if (pm_type != 0 && pm_type != 1 && pm_type != 6) continue;
        if (ps[ps_slot_cod4("clientNum")] != slot) continue;
        const std::uint32_t pm_flags = ps[ps_slot_cod4("pm_flags")];
        const float height = body_height_cod4(pm_flags);
        TraceBody body;
        body.kind = TRACE_BODY_PLAYER;
        body.number = slot;
        body.origin = {body_float(ps, ps_slot_cod4("origin[0]")), body_float(ps, ps_slot_cod4("origin[1]")),
                       body_float(ps, ps_slot_cod4("origin[2]"))};
        body.mins = {-15.0f, -15.0f, 0.0f};
        body.maxs = {15.0f, 15.0f, height};
        body.contents = PLAYER_BODY_CONTENTS_COD4;
        bodies.push_back(body);
    }
    for (const MantleBlockCod4& block : mantle_blocks) bodies.push_back(block.body);
    return bodies;
}

void store_trace_bodies_cod4(HostState& state) {
    state.frame.trace_bodies = trace_bodies_phase_cod4(state.client_records, std::nullopt, state.frame.mantle_blocks);
    state.frame.trace_brush_models = state.brush_models;
}

void expire_mantle_blocks_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    const std::vector<entity::EntityHandle> expired =
        take_expired_mantle_blocks(cod4_host_state(state).frame.mantle_blocks, state.level_clock.time);
    host::WorldRecordHooks hooks(state);
    for (const entity::EntityHandle h : expired) entity::free_entity(state.table(), hooks, h.number, h.generation);
}

}  // namespace brov::game::cod4
