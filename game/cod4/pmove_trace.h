#pragma once
// The trace interface of the CoD4 move over the level's combined trace: the
// world, the entity shapes and the brush models of `cod4_trace`, whose
// merge of each entity into the running result is the host's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/cod4/mantle.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The world answers of a player's last traces. A player's move mostly
// starts with the ground trace the last move ended with, and a player who
// stands traces the same boxes every move; the clip world never changes
// under its level, so an answer is kept by the exact bits of the trace's
// ends, box and mask, and only for the world it came from. Main thread only,
// like the client records it sits in.
struct KeptWorldTracesCod4 {
    static constexpr std::size_t ENTRIES = 8;
    // start, end, mins, maxs, mask.
    using Key = std::array<std::uint32_t, 13>;
    struct Entry {
        Key key{};
        std::uint32_t hash = 0;
        bool used = false;
        host::Cod4TraceResult result;
    };
    // The world the entries were traced in (held weakly: a kept answer must
    // not keep an old level's world alive, and a new world is never taken
    // for the old one).
    std::weak_ptr<const host::Cod4TraceWorld> world;
    std::array<Entry, ENTRIES> entries{};
    // The entry the next new answer replaces.
    std::size_t next = 0;
};

class PmoveWorldTraceCod4 final : public MoveTraceSourceCod4 {
public:
    explicit PmoveWorldTraceCod4(const host::Cod4TraceContext& context);
    // The same, taking world answers from `kept` and keeping new ones there;
    // `world` is the context's world as the level holds it. Entries kept
    // for another world are dropped first.
    PmoveWorldTraceCod4(const host::Cod4TraceContext& context, KeptWorldTracesCod4& kept,
                        const std::shared_ptr<const host::Cod4TraceWorld>& world);
    PmoveWorldTraceCod4(const PmoveWorldTraceCod4&) = delete;
    PmoveWorldTraceCod4& operator=(const PmoveWorldTraceCod4&) = delete;
    // A negative entity to skip is passed on as its 32-bit pattern, which
    // names no entity.
    MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) override;

private:
    // The context's world with the kept answers in front of it.
    class KeptWorld final : public host::Cod4TraceWorld {
    public:
        KeptWorld(const host::Cod4TraceWorld& world, KeptWorldTracesCod4* kept) : world_(world), kept_(kept) {}
        host::Cod4TraceResult walkable_trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                             const math::Vec3& maxs, std::uint32_t mask) const override;
        void candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs,
                            host::Cod4TraceResult& result) const override;
        std::uint64_t model_count() const override;
        void trace_brush_model(const host::Cod4BrushModelRef& model, const math::Vec3& start, const math::Vec3& end,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                               host::Cod4TraceResult& result) const override;

    private:
        const host::Cod4TraceWorld& world_;
        KeptWorldTracesCod4* kept_;
    };

    KeptWorld world_;
    host::Cod4TraceContext context_;
    // The same without the shapes, for a mask that meets none of them.
    host::Cod4TraceContext no_shapes_;
    // The OR of the shapes' contents: a trace whose mask meets none of it
    // skips every shape.
    std::uint32_t shape_contents_ = 0;
};

}  // namespace brov::game::cod4
