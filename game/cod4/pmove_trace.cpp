/*
 * Runs a move's traces through the host's combined trace and copies each result into the move's
 * own type. The world given to the host is a wrapper that first looks in a ring of kept answers,
 * owned by the caller, and asks the real world only on a miss. Shapes and brush models go past the
 * ring, since its key does not describe them. Both contexts refer to the wrapper inside the
 * object, so the wrapper is built before them.
 */
#include "game/cod4/pmove_trace.h"

#include <bit>

#include "base/internal_error.h"

namespace brov::game::cod4 {

namespace {

// Bits and not float values are compared, so 0.0 and -0.0 give different keys, while a NaN still
// matches the same NaN.
KeptWorldTracesCod4::Key kept_key(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                  const math::Vec3& maxs, std::uint32_t mask) {
    KeptWorldTracesCod4::Key key{};
    for (std::size_t i = 0; i < 3; ++i) {
        key[i] = std::bit_cast<std::uint32_t>(start[i]);
        key[3 + i] = std::bit_cast<std::uint32_t>(end[i]);
        key[6 + i] = std::bit_cast<std::uint32_t>(mins[i]);
        key[9 + i] = std::bit_cast<std::uint32_t>(maxs[i]);
    }
    key[12] = mask;
    return key;
}

// Mixes in one word at a time, wrapping at 32 bits. The hash only saves key comparisons: two
// traces with equal hashes are still told apart by their keys.
std::uint32_t kept_hash(const KeptWorldTracesCod4::Key& key) {
    std::uint32_t h = 0x811C9DC5u;
    for (const std::uint32_t word : key) h = (h ^ word) * 0x01000193u;
    return h;
}

}  // namespace

PmoveWorldTraceCod4::PmoveWorldTraceCod4(const host::Cod4TraceContext& context)
    : world_(context.world, nullptr),
      context_{world_, context.shapes, context.brush_models},
      no_shapes_{world_, {}, context.brush_models} {
    for (const host::Cod4EntityShape& shape : context.shapes) shape_contents_ |= shape.contents;
}

PmoveWorldTraceCod4::PmoveWorldTraceCod4(const host::Cod4TraceContext& context, KeptWorldTracesCod4& kept,
                                         const std::shared_ptr<const host::Cod4TraceWorld>& world)
    : world_(context.world, &kept),
      context_{world_, context.shapes, context.brush_models},
      no_shapes_{world_, {}, context.brush_models} {
    // Answers are computed in the context's world but stored under `world`, so the two must be one
    // object.
    if (world.get() != &context.world) internal_error("CoD4 kept traces bound to another world than the move's");
    // The owner and not the address decides: the weak pointer holds on to its control block, so a
    // later world at a reused address still counts as another. expired() turns away a record that
    // refers to no world yet.
    const bool same_world = !kept.world.owner_before(world) && !world.owner_before(kept.world) && !kept.world.expired();
    if (!same_world) {
        kept = KeptWorldTracesCod4{};
        kept.world = world;
    }
    for (const host::Cod4EntityShape& shape : context.shapes) shape_contents_ |= shape.contents;
}

// A mask of 0x810011 shares no bit with shapes of contents 0x2000000, so it takes the context
// without shapes; the world and the brush models are still passed to the host.
MoveTraceCod4 PmoveWorldTraceCod4::trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                         const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) {
    // A shape whose contents the mask does not meet is passed over by the
    // trace, so with none met the shapes need no walk.
    const host::Cod4TraceContext& context = (mask & shape_contents_) != 0 ? context_ : no_shapes_;
    const host::Cod4TraceResult r =
        host::cod4_trace(context, start, end, mins, maxs, static_cast<std::uint32_t>(skip_entity), mask);
    MoveTraceCod4 t;
    t.fraction = r.fraction;
    t.normal = r.normal;
    t.contents = r.contents;
    t.startsolid = r.start_solid;
    t.allsolid = r.all_solid;
    t.walkable = r.walkable;
    t.surface_flags = r.surface_flags;
    t.entity = r.entity;
    return t;
}

host::Cod4TraceResult PmoveWorldTraceCod4::KeptWorld::walkable_trace(const math::Vec3& start, const math::Vec3& end,
                                                                     const math::Vec3& mins, const math::Vec3& maxs,
                                                                     std::uint32_t mask) const {
    if (kept_ == nullptr) return world_.walkable_trace(start, end, mins, maxs, mask);
    const KeptWorldTracesCod4::Key key = kept_key(start, end, mins, maxs, mask);
    const std::uint32_t hash = kept_hash(key);
    for (const KeptWorldTracesCod4::Entry& entry : kept_->entries) {
        if (entry.used && entry.hash == hash && entry.key == key) return entry.result;
    }
    // Replacement goes round in order of entry and a hit does not refresh its entry: the ninth
    // different trace takes the place of the first, even if that one was just used.
    KeptWorldTracesCod4::Entry& entry = kept_->entries[kept_->next];
    kept_->next = (kept_->next + 1) % KeptWorldTracesCod4::ENTRIES;
    entry.key = key;
    entry.hash = hash;
    entry.used = true;
    entry.result = world_.walkable_trace(start, end, mins, maxs, mask);
    return entry.result;
}

void PmoveWorldTraceCod4::KeptWorld::candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start,
                                                    const math::Vec3& end, const math::Vec3& mins,
                                                    const math::Vec3& maxs, host::Cod4TraceResult& result) const {
    world_.candidate_test(shape, start, end, mins, maxs, result);
}

std::uint64_t PmoveWorldTraceCod4::KeptWorld::model_count() const { return world_.model_count(); }

void PmoveWorldTraceCod4::KeptWorld::trace_brush_model(const host::Cod4BrushModelRef& model, const math::Vec3& start,
                                                       const math::Vec3& end, const math::Vec3& mins,
                                                       const math::Vec3& maxs, std::uint32_t mask,
                                                       host::Cod4TraceResult& result) const {
    world_.trace_brush_model(model, start, end, mins, maxs, mask, result);
}

}  // namespace brov::game::cod4
