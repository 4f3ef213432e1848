#pragma once
// Test helper for the pusher: a resting item-like entity to carry.

#include <cstdint>

#include "game/entity/table.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "math/vec3.h"

namespace brov::game::cod1::testing {

// A weapon-less item box at `origin` resting on `ground`, linked with
// `contents` by its "origin" write.
inline game::entity::EntityHandle resting_item(LevelCod1& level, const math::Vec3& origin, std::uint32_t ground,
                                               std::uint32_t contents) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const game::entity::EntityHandle h = *level.state->table().spawn_entity(scratch.ctx);
    game::entity::GameEntity* e = level.state->table().get(h.number, h.generation);
    e->kind_state = game::entity::KindState{};
    e->shape = game::entity::EntityShape::Box;
    e->contents = contents;
    e->mins = {-1.0f, -1.0f, 0.0f};
    e->maxs = {1.0f, 1.0f, 2.0f};
    e->ground_entity = ground;
    game::script::write_origin_closure(level.vm, *level.state, h, origin, 0);
    return h;
}

}  // namespace brov::game::cod1::testing
