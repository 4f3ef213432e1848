#pragma once
// What one movement sees of the world: the collision world, the capsules of
// the entities near the mover, their boxes and contents volumes, the list of
// entities the movement touches, an optional trace tape, and the entity the
// traces pass through (the mover). Player movement, bots, pushed entities and
// eye traces ask every box trace, point contents and hit entity through it.
//
// A mover that starts inside a body (a shape whose contents have 0x2000000)
// walks out of it: the body enters the touch list, the trace re-runs without
// the bit, and every later trace of the movement ignores bodies.
//
// A context and its touch list belong to one thread; the world's placement
// lists are read under their own locks.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

#include "world/collision/capsule_clip.h"
#include "world/collision/trace.h"
#include "world/collision/trace_tape.h"
#include "world/collision/world.h"

namespace brov::world {

inline constexpr std::uint32_t CONTENTS_BODY = 0x2000000u;
inline constexpr std::size_t TOUCH_LIST_CAPACITY = 32;

// A contents volume in absolute coordinates; only point contents read it.
struct ContentsVolume {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

// An entity clipped as the axis-aligned box it is, in absolute coordinates.
struct EntityBox {
    std::uint32_t entity_num = 0;
    std::uint32_t owner = 0;
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    std::uint32_t contents = 0;
};

// A shape's box (origin + mins .. origin + maxs) or an entity box grown by
// one unit on each side, each corner summed in single precision as a sweep
// test sums it: (origin + mins) - 1 and (origin + maxs) + 1. The fourth
// word of `lo` is -1 and of `hi` +1, so that a four-lane test against a
// sweep whose fourth lane is 0 reads whole records and no fourth lane ever
// turns one away.
struct alignas(16) GrownBounds {
    std::array<float, 4> lo{};
    std::array<float, 4> hi{};
};

// The grown box of a shape or an entity box, as a scope keeps it beside a
// near one and as every sweep test of a trace reads it.
GrownBounds grown_bounds(const EntityShape& shape);
GrownBounds grown_bounds(const EntityBox& box);

// Room for `n` grown boxes read four at a time: `n` rounded up to a whole
// number of fours.
constexpr std::size_t grown_bounds_room(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A view of a touch list's entities, in the order added; equal to a list
// holding the same numbers in the same order.
class TouchEntities : public std::span<const std::uint32_t> {
  public:
    using std::span<const std::uint32_t>::span;
    std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }
    friend bool operator==(const TouchEntities& a, const TouchEntities& b);
    friend bool operator==(const TouchEntities& a, const std::vector<std::uint32_t>& b);
};
std::ostream& operator<<(std::ostream& out, const TouchEntities& entities);

// The entities one collecting move touched: at most 32, no repeats, in the
// order of their first touch, never the world (1022) nor nothing (1023).
// Held by one user at a time. The numbers are held in the list itself, so a
// list made for each move asks nothing of the heap.
class TouchList {
  public:
    // Exclusive use of the list for one scope; a second hold at the same
    // time is an internal error.
    class Hold {
      public:
        explicit Hold(TouchList& list);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        TouchList& list_;
    };

    TouchEntities entities() const { return {entities_.data(), count_}; }
    bool bodies_ignored() const { return bodies_ignored_; }
    void ignore_bodies() { bodies_ignored_ = true; }
    // Forgets the entities; whether bodies are ignored stays as it is.
    void clear_entities() { count_ = 0; }

  private:
    friend void add_touch(TouchList& list, std::uint32_t entity);
    std::array<std::uint32_t, TOUCH_LIST_CAPACITY> entities_{};
    std::size_t count_ = 0;
    bool bodies_ignored_ = false;
    std::atomic<bool> held_{false};
};

void add_touch(TouchList& list, std::uint32_t entity);
// The name the CoD2 and CoD4 moves use; the same rule.
inline void add_touch_entity(TouchList& list, std::uint32_t entity) { add_touch(list, entity); }
std::vector<std::uint32_t> take_touch_list(const TouchList& list);

// The shapes and boxes of a context near one place: those of its lists that
// a sweep bounded by lo..hi (already grown by one unit) could meet, in their
// order. A trace whose grown sweep lies inside lo..hi reads only these; every
// other shape and box is outside its sweep, so it answers as over the whole
// lists.
struct NearEntities {
    math::Vec3 lo{};
    math::Vec3 hi{};
    std::span<const EntityShape> shapes;
    std::span<const EntityBox> boxes;
    // Beside each of `shapes` and `boxes`, at the same index: its box grown
    // by one unit, the one its sweep test reads. Each lies in room of whole
    // fours: the records past its end, up to the next multiple of four, may
    // be read (and their answers dropped).
    std::span<const GrownBounds> shape_bounds;
    std::span<const GrownBounds> box_bounds;
    // The scope that kept them; its thread also keeps the answers of the
    // traces already asked under it.
    std::uint64_t scope = 0;
};

// What the scope of a player move (`NearEntitiesScope`) does with the whole
// answers of its traces. Kept: a mover standing still among still bodies is
// given its last move's answers again (worth it where crowds stand still with
// the same near lists move after move); Live: every trace is clipped again
// (where the near lists rarely repeat, the keeping costs more than it saves).
// Each game's move names its choice where it opens its scope.
enum class MoveAnswers : std::uint8_t { Kept, Live };

// Copies share the lists, the touch list and the tape.
struct TraceContext {
    const CollisionWorld* world = nullptr;
    std::span<const EntityShape> shapes;
    std::span<const ContentsVolume> volumes;
    std::span<const EntityBox> boxes;
    TouchList* touches = nullptr;
    TraceTape* tape = nullptr;
    std::int32_t pass_entity = -1;  // the mover; its shapes and boxes are ignored
    // Either empty or, kept by the lists' owner as the shapes change, the
    // `grown_bounds` of each of `shapes` at its index, lying in room of
    // `grown_bounds_room(shapes.size())` records (those past the end are
    // read and their answers dropped). A scope then finds the near shapes
    // from these alone, four at a time, and reads only the near shapes.
    std::span<const GrownBounds> shape_bounds{};
    // Read by the first trace under a move's scope; a context outside one
    // keeps no answers whatever it says.
    MoveAnswers move_answers = MoveAnswers::Kept;
    // Set only by a `NearEntitiesScope`, for the lists and mover as they are.
    std::optional<NearEntities> near_entities{};
};

// For one move's traces, which stay near where it starts: keeps in the
// context the shapes and boxes within `reach` of `centre` (other than the
// mover's and the boxes it owns) in room held by the thread, and takes them
// out again at the end of the scope. A move asks some traces more than once
// (the same start, end, box and mask, nothing having moved), so while the
// scope is open the thread also keeps the answers of its traces (a fixed
// number, a later one taking an earlier one's place) and gives a trace
// asked again under the scope's own world, mover and lists the answer it had.
// A scope opened while another holds the room keeps none (and drops a list the context carried from
// elsewhere). The context's lists and mover must not change while it is open, nor a copy of it outlive it.
// How far from its start a player move's traces go as a rule (a slice at
// run speed, a jump, the step-up height, the standing box); a trace beyond it
// reads the whole lists.
inline constexpr math::Vec3 PLAYER_MOVE_REACH{64.0f, 64.0f, 128.0f};

class NearEntitiesScope {
  public:
    NearEntitiesScope(TraceContext& context, const math::Vec3& centre, const math::Vec3& reach);
    ~NearEntitiesScope();
    NearEntitiesScope(const NearEntitiesScope&) = delete;
    NearEntitiesScope& operator=(const NearEntitiesScope&) = delete;

  private:
    TraceContext& context_;
    bool holds_ = false;
};

// The live trace: the world's capsule trace, its bit-0x20 volumes, then the
// context's shapes and boxes. A world part at fraction 0 clips no entity.
TraceResult trace_world_and_entities(const TraceContext& context, const math::Vec3& start,
                                     const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                     std::uint32_t mask);
// Through the tape when the context has one, else live.
TraceResult trace_box_with_entities(const TraceContext& context, const math::Vec3& start,
                                    const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                    std::uint32_t mask);
// The movement trace, with the body rule.
TraceResult pm_trace(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                     const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);
// The world's contents at the point OR every volume whose closed box holds
// it; through the tape when the context has one.
std::uint32_t pm_point_contents(const TraceContext& context, const math::Vec3& point);
std::uint32_t pmove_hit_entity_num(const TraceContext& context, const TraceResult& result);
// A point trace from start + offset to end + offset.
TraceResult trace_tape_entity_step(const TraceContext& context, const math::Vec3& offset, std::uint32_t mask,
                                   const math::Vec3& start, const math::Vec3& end);
// A box trace from −half to half.
TraceResult trace_tape_offset_step(const TraceContext& context, const math::Vec3& half, std::uint32_t mask,
                                   const math::Vec3& start, const math::Vec3& end);

// The CoD2 move's box trace: the world and entity trace of the move's
// context, through its trace tape when it has one, answered together with
// the number of the entity it hit, so the move can add that number to its
// touch list without asking again.
struct MoveTraceCod2 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    // The contents of what stopped the trace: a world brush's or a clip-world
    // hit's (the clip map, its volumes, entity boxes); 0 for a miss and for
    // the other pieces (terrain, patches, models, entity shapes).
    std::uint32_t contents = 0;
    // 1023 when the trace went its whole way outside solid, else the entity
    // it hit (1022 the world).
    std::uint32_t entity_num = ENTITY_NUM_NONE;
    bool startsolid = false;
    bool allsolid = false;
    // The collision world reported an entity hit (kind 6); only passed on.
    bool hit_entity = false;
    // The surface flags of what was hit, as the collision world reports them.
    std::uint32_t surface_flags = 0;
};

// The trace adds nothing to the touch list; the caller adds `entity_num`.
MoveTraceCod2 pm_trace_cod2(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

}  // namespace brov::world
