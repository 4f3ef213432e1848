#include "world/collision/move_trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/internal_error.h"
#include "world/collision/clip.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/statics.h"

namespace brov::world {

namespace {

math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

const CollisionWorld& world_of(const TraceContext& context) {
    if (context.world == nullptr) internal_error("a movement trace context without a collision world");
    return *context.world;
}

// True when the box lo..hi (grown by one unit) misses the swept bounds.
bool outside_sweep(const math::Vec3& lo, const math::Vec3& hi, const math::Vec3& box_lo,
                   const math::Vec3& box_hi) {
    for (int i = 0; i < 3; ++i) {
        if (box_hi[i] + 1.0f < lo[i] || box_lo[i] - 1.0f > hi[i]) return true;
    }
    return false;
}

// The same test of a shape's box, origin + mins .. origin + maxs, each sum
// taken only for the axis it is asked on: most shapes are turned away on the
// first axis, and the sums are the ones the whole box would hold.
bool shape_outside_sweep(const math::Vec3& lo, const math::Vec3& hi, const EntityShape& shape) {
    for (int i = 0; i < 3; ++i) {
        if ((shape.origin[i] + shape.maxs[i]) + 1.0f < lo[i] || (shape.origin[i] + shape.mins[i]) - 1.0f > hi[i])
            return true;
    }
    return false;
}

// The tests above made over grown boxes: each box is grown once, where a
// scope keeps it, and every sweep test after that reads the grown box
// alone. With SSE2 the three axes go four lanes at a time and without a
// branch: each lane makes the same single-precision sums and the same
// ordered comparisons (false for a NaN) as its axis above, so the answer is
// the same. The fourth lane of a record's corners is read from the word
// after each corner and cleared before any sum, so that no odd word there (a
// NaN, a subnormal) is ever computed with; a grown box's fourth lane is
// -1 below and +1 above, and the sweep's is zero, so it never turns a box
// away.
class SweepBounds {
  public:
    SweepBounds(const math::Vec3& lo, const math::Vec3& hi)
#if defined(__SSE2__)
        : lo_(_mm_setr_ps(lo[0], lo[1], lo[2], 0.0f)),
          hi_(_mm_setr_ps(hi[0], hi[1], hi[2], 0.0f))
#else
        : lo_(lo),
          hi_(hi)
#endif
    {
    }

#if defined(__SSE2__)
    // A grown box held in registers until it is kept.
    struct Grown {
        __m128 lo;
        __m128 hi;
    };

    static Grown grown_box(const EntityBox& box) {
        static_assert(offsetof(EntityBox, absmax) + 4 * sizeof(float) <= sizeof(EntityBox));
        return grown(corner(&box, offsetof(EntityBox, absmin)), corner(&box, offsetof(EntityBox, absmax)));
    }

    static Grown grown_shape(const EntityShape& shape) {
        static_assert(offsetof(EntityShape, maxs) + 4 * sizeof(float) <= sizeof(EntityShape));
        const __m128 origin = corner(&shape, offsetof(EntityShape, origin));
        return grown(_mm_add_ps(origin, corner(&shape, offsetof(EntityShape, mins))),
                     _mm_add_ps(origin, corner(&shape, offsetof(EntityShape, maxs))));
    }

    static void store(const Grown& g, GrownBounds& out) {
        _mm_store_ps(out.lo.data(), g.lo);
        _mm_store_ps(out.hi.data(), g.hi);
    }

    bool misses(const Grown& g) const { return _mm_movemask_ps(outside(g.lo, g.hi)) != 0; }

    // Bit j set for each of the four boxes from `four` that the sweep does
    // not turn away. The four lanes of each box's answer are packed into the
    // four bytes of one word, so that one comparison with zero answers for
    // all four boxes.
    unsigned met_of_four(const GrownBounds* four) const {
        const __m128i a = _mm_castps_si128(outside(_mm_load_ps(four[0].lo.data()), _mm_load_ps(four[0].hi.data())));
        const __m128i b = _mm_castps_si128(outside(_mm_load_ps(four[1].lo.data()), _mm_load_ps(four[1].hi.data())));
        const __m128i c = _mm_castps_si128(outside(_mm_load_ps(four[2].lo.data()), _mm_load_ps(four[2].hi.data())));
        const __m128i d = _mm_castps_si128(outside(_mm_load_ps(four[3].lo.data()), _mm_load_ps(four[3].hi.data())));
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bytes, _mm_setzero_si128()))));
    }
#else
    using Grown = GrownBounds;

    static Grown grown_box(const EntityBox& box) {
        GrownBounds g;
        for (int i = 0; i < 3; ++i) {
            g.lo[i] = box.absmin[i] - 1.0f;
            g.hi[i] = box.absmax[i] + 1.0f;
        }
        return fourth_lanes(g);
    }

    static Grown grown_shape(const EntityShape& shape) {
        GrownBounds g;
        for (int i = 0; i < 3; ++i) {
            g.lo[i] = (shape.origin[i] + shape.mins[i]) - 1.0f;
            g.hi[i] = (shape.origin[i] + shape.maxs[i]) + 1.0f;
        }
        return fourth_lanes(g);
    }

    static void store(const Grown& g, GrownBounds& out) { out = g; }

    bool misses(const Grown& g) const {
        for (int i = 0; i < 3; ++i) {
            if (g.hi[i] < lo_[i] || g.lo[i] > hi_[i]) return true;
        }
        return false;
    }

    unsigned met_of_four(const GrownBounds* four) const {
        unsigned met = 0;
        for (unsigned j = 0; j < 4; ++j) met |= static_cast<unsigned>(!misses(four[j])) << j;
        return met;
    }
#endif

  private:
#if defined(__SSE2__)
    // Three floats from `offset` bytes into the record and a cleared fourth.
    static __m128 corner(const void* record, std::size_t offset) {
        const __m128 words =
            _mm_loadu_ps(reinterpret_cast<const float*>(static_cast<const char*>(record) + offset));
        return _mm_and_ps(words, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    }

    // The fourth lanes come in cleared, so they leave as -1 and +1.
    static Grown grown(__m128 box_lo, __m128 box_hi) {
        const __m128 one = _mm_set1_ps(1.0f);
        return {_mm_sub_ps(box_lo, one), _mm_add_ps(box_hi, one)};
    }

    __m128 outside(__m128 box_lo, __m128 box_hi) const {
        return _mm_or_ps(_mm_cmplt_ps(box_hi, lo_), _mm_cmpgt_ps(box_lo, hi_));
    }

    __m128 lo_;
    __m128 hi_;
#else
    static GrownBounds fourth_lanes(GrownBounds g) {
        g.lo[3] = -1.0f;
        g.hi[3] = 1.0f;
        return g;
    }

    math::Vec3 lo_;
    math::Vec3 hi_;
#endif
};

// A scope keeps its grown boxes in room of whole fours, so that the tests
// below read four at a time; the words past the last box are read and their
// answers dropped.
constexpr std::size_t whole_fours(std::size_t n) { return grown_bounds_room(n); }

// Calls `visit(i)` for each `i` whose grown box `sweep` does not turn away,
// in rising order. The tests of up to 64 boxes are made first, into a word
// of bits, so that the loop over them has no branch to guess. `bounds` lies
// in room of whole fours.
template <class Visit>
[[gnu::always_inline]] inline void for_each_met(std::span<const GrownBounds> bounds, const SweepBounds& sweep,
                                                Visit&& visit) {
    for (std::size_t base = 0; base < bounds.size(); base += 64) {
        const std::size_t count = std::min<std::size_t>(64, bounds.size() - base);
        const GrownBounds* const chunk = bounds.data() + base;
        std::uint64_t met = 0;
        for (std::size_t j = 0; j < count; j += 4) met |= std::uint64_t{sweep.met_of_four(chunk + j)} << j;
        if (count < 64) met &= (std::uint64_t{1} << count) - 1;
        for (; met != 0; met &= met - 1) visit(base + static_cast<std::size_t>(std::countr_zero(met)));
    }
}

// What a trace of `trace_world_and_entities` reads besides the context:
// the exact bits of its start, end, box and mask, and a hash of them.
struct TraceKey {
    std::array<std::uint32_t, 13> words{};

    TraceKey() = default;
    // With SSE2 the first twelve words are gathered in registers and stored
    // four at a time, and the hash is made from those registers: a key read
    // back soon after it was written must be read as it was written, since
    // a wider read of words stored apart waits for the stores to land. The
    // hash is the same with or without SSE2.
    TraceKey(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
             std::uint32_t mask, std::uint32_t& hash_out) {
        static_assert(sizeof(math::Vec3) == 3 * sizeof(std::uint32_t));
#if defined(__SSE2__) && defined(__x86_64__)
        const auto two = [](const float* p) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        };
        const auto one = [](float f) { return _mm_castps_si128(_mm_set_ss(f)); };
        const __m128i k0 = _mm_unpacklo_epi64(two(start.data()), _mm_unpacklo_epi32(one(start[2]), one(end[0])));
        const __m128i k1 = _mm_unpacklo_epi64(two(end.data() + 1), two(mins.data()));
        const __m128i k2 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(one(mins[2]), one(maxs[0])), two(maxs.data() + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data()), k0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data() + 4), k1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data() + 8), k2);
        words[12] = mask;
        const auto low = [](__m128i v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)); };
        const auto high = [](__m128i v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))); };
        hash_out = hash_of({low(k0), high(k0), low(k1), high(k1), low(k2), high(k2)}, mask);
#else
        std::memcpy(&words[0], start.data(), sizeof(math::Vec3));
        std::memcpy(&words[3], end.data(), sizeof(math::Vec3));
        std::memcpy(&words[6], mins.data(), sizeof(math::Vec3));
        std::memcpy(&words[9], maxs.data(), sizeof(math::Vec3));
        words[12] = mask;
        hash_out = hash();
#endif
    }

    // Only picks the slots to compare; equal keys have equal hashes, and
    // the words decide. Two words at a time (the first in the low half), so
    // a look-up spends half the multiplications.
    std::uint32_t hash() const {
        return hash_of({pair(0), pair(2), pair(4), pair(6), pair(8), pair(10)}, words[12]);
    }

    static std::uint32_t hash_of(const std::array<std::uint64_t, 6>& pairs, std::uint32_t mask) {
        std::uint64_t h = 14695981039346656037ull;
        h = (h ^ pairs[0]) * 1099511628211ull;
        h = (h ^ pairs[1]) * 1099511628211ull;
        h = (h ^ pairs[2]) * 1099511628211ull;
        h = (h ^ pairs[3]) * 1099511628211ull;
        h = (h ^ pairs[4]) * 1099511628211ull;
        h = (h ^ pairs[5]) * 1099511628211ull;
        h = (h ^ mask) * 1099511628211ull;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // The same words: with SSE2 three loads of four words each and the
    // last word alone, rather than a call to compare 52 bytes.
    bool same_as(const TraceKey& other) const {
#if defined(__SSE2__)
        static_assert(sizeof(words) == 13 * sizeof(std::uint32_t));
        const auto four = [](const TraceKey& k, std::size_t i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.words.data() + i));
        };
        const __m128i equal = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(four(*this, 0), four(other, 0)),
                                                          _mm_cmpeq_epi32(four(*this, 4), four(other, 4))),
                                            _mm_cmpeq_epi32(four(*this, 8), four(other, 8)));
        return _mm_movemask_epi8(equal) == 0xFFFF && words[12] == other.words[12];
#else
        return words == other.words;
#endif
    }

  private:
    std::uint64_t pair(std::size_t i) const {
        std::uint64_t two = 0;
        std::memcpy(&two, &words[i], sizeof(two));
        return two;
    }
};

// The last 32 answers are kept, a new one taking the oldest one's place: a
// move asks some thirty different traces (a prone player's fit checks), and
// a table indexed by the hash lost more of them to slots shared.
constexpr std::size_t KEPT_TRACES = 32;

// The room of the near shapes and boxes, one move at a time on each thread,
// and the answers of the traces asked under the scope that holds it.
struct NearEntitiesRoom {
    // As long as the longest lists seen; the scope's are at the front.
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    // The grown box of each kept shape and box, at its index.
    std::vector<GrownBounds> shape_bounds;
    std::vector<GrownBounds> box_bounds;
    bool held = false;
    std::uint64_t scope = 0;
    // What the traces of the scope read: an answer is kept and given only
    // for a context naming the same.
    const CollisionWorld* world = nullptr;
    std::int32_t pass_entity = -1;
    std::span<const EntityShape> all_shapes;
    std::span<const EntityBox> all_boxes;
    // The kept answers, their keys and the keys' hashes in slots of their
    // own, so that a look-up reads the hashes alone until one matches. A
    // scope starts filling at slot 0 and goes round, so the slots below
    // `kept_traces` are exactly those filled under the scope holding the
    // room; the others, from earlier scopes, are never read.
    std::array<std::uint32_t, KEPT_TRACES> trace_hashes{};
    std::array<TraceKey, KEPT_TRACES> trace_keys{};
    std::array<TraceResult, KEPT_TRACES> trace_results{};
    std::size_t kept_traces = 0;
    std::size_t next_trace = 0;
    // Bit (hash % 64) of every key kept under the scope, set as it is kept
    // and cleared only when a scope starts: a trace whose bit is clear is
    // surely not kept, so most first asks skip the look-up.
    std::uint64_t kept_hash_bits = 0;
};

// The slots below `kept` whose hash is `hash`, as bits. With SSE2 four
// slots are compared at a time; the slots are a multiple of four, so no
// read leaves the array.
std::uint32_t slots_with_hash(const std::array<std::uint32_t, KEPT_TRACES>& hashes, std::size_t kept,
                              std::uint32_t hash) {
    std::uint32_t found = 0;
#if defined(__SSE2__)
    static_assert(KEPT_TRACES % 4 == 0 && KEPT_TRACES <= 32);
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(hash));
    for (std::size_t i = 0; i < kept; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes.data() + i));
        const auto equal =
            static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted))));
        found |= equal << i;
    }
#else
    for (std::size_t i = 0; i < kept; ++i) found |= static_cast<std::uint32_t>(hashes[i] == hash) << i;
#endif
    return kept >= 32 ? found : found & ((std::uint32_t{1} << kept) - 1);
}

// Whether two shapes' mins and maxs have the same bits; mins and maxs lie
// side by side, so three words of eight bytes hold them both.
[[gnu::always_inline]] inline bool same_corners(const EntityShape& a, const EntityShape& b) {
    static_assert(offsetof(EntityShape, maxs) == offsetof(EntityShape, mins) + sizeof(math::Vec3) &&
                  2 * sizeof(math::Vec3) == 3 * sizeof(std::uint64_t));
    std::uint64_t wa[3];
    std::uint64_t wb[3];
    std::memcpy(wa, a.mins.data(), sizeof(wa));
    std::memcpy(wb, b.mins.data(), sizeof(wb));
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1]) | (wa[2] ^ wb[2])) == 0;
}

NearEntitiesRoom& near_entities_room() {
    thread_local NearEntitiesRoom room;
    return room;
}

bool inside(const math::Vec3& lo, const math::Vec3& hi, const NearEntities& near) {
    for (int i = 0; i < 3; ++i) {
        if (!(lo[i] >= near.lo[i] && hi[i] <= near.hi[i])) return false;
    }
    return true;
}

TraceResult traced(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                   const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    return trace_box_with_entities(context, start, end, mins, maxs, mask);
}

// Starts the record of the kept world parts `mover`'s move looks up, after
// asking for those its last move looked up; `end_mover_slots` stops it.
void begin_mover_slots(std::int32_t mover);
void end_mover_slots();

}  // namespace

GrownBounds grown_bounds(const EntityShape& shape) {
    GrownBounds out;
    SweepBounds::store(SweepBounds::grown_shape(shape), out);
    return out;
}

GrownBounds grown_bounds(const EntityBox& box) {
    GrownBounds out;
    SweepBounds::store(SweepBounds::grown_box(box), out);
    return out;
}

NearEntitiesScope::NearEntitiesScope(TraceContext& context, const math::Vec3& centre, const math::Vec3& reach)
    : context_(context) {
    // A copy of another move's context may carry that move's list.
    context.near_entities.reset();
    NearEntitiesRoom& room = near_entities_room();
    if (room.held) return;
    room.held = true;
    holds_ = true;
    // First, so that the lines come while the near lists are made.
    begin_mover_slots(context.pass_entity);
    NearEntities near;
    for (int i = 0; i < 3; ++i) {
        near.lo[i] = centre[i] - reach[i];
        near.hi[i] = centre[i] + reach[i];
    }
    room.world = context.world;
    room.pass_entity = context.pass_entity;
    room.all_shapes = context.shapes;
    room.all_boxes = context.boxes;
    near.scope = ++room.scope;
    room.next_trace = 0;
    room.kept_traces = 0;
    room.kept_hash_bits = 0;
    const auto pass = static_cast<std::uint32_t>(context.pass_entity);
    // Written through a pointer into room that holds the whole list: a push
    // would store the vector's end again for each entry kept.
    if (room.shapes.size() < context.shapes.size()) {
        room.shapes.resize(context.shapes.size());
        room.shape_bounds.resize(whole_fours(context.shapes.size()));
    }
    if (room.boxes.size() < context.boxes.size()) {
        room.boxes.resize(context.boxes.size());
        room.box_bounds.resize(whole_fours(context.boxes.size()));
    }
    const SweepBounds reach_bounds(near.lo, near.hi);
    EntityShape* const shapes = room.shapes.data();
    GrownBounds* const shape_bounds = room.shape_bounds.data();
    std::size_t near_shapes = 0;
    if (!context.shape_bounds.empty() && context.shape_bounds.size() == context.shapes.size()) {
        // The owner keeps the grown boxes: they are tested four at a time
        // without a branch, the same test of the same sums as below, and
        // only the shapes they let through are read.
        const EntityShape* const all = context.shapes.data();
        const GrownBounds* const all_bounds = context.shape_bounds.data();
        for_each_met(context.shape_bounds, reach_bounds, [&](std::size_t i) {
            const EntityShape& shape = all[i];
            if (shape.entity_num == pass) return;
            shape_bounds[near_shapes] = all_bounds[i];
            shapes[near_shapes++] = shape;
        });
    } else {
        for (const EntityShape& shape : context.shapes) {
            const SweepBounds::Grown grown = SweepBounds::grown_shape(shape);
            if (reach_bounds.misses(grown) || shape.entity_num == pass) continue;
            SweepBounds::store(grown, shape_bounds[near_shapes]);
            shapes[near_shapes++] = shape;
        }
    }
    EntityBox* const boxes = room.boxes.data();
    GrownBounds* const box_bounds = room.box_bounds.data();
    std::size_t near_boxes = 0;
    for (const EntityBox& box : context.boxes) {
        const SweepBounds::Grown grown = SweepBounds::grown_box(box);
        if (reach_bounds.misses(grown) || box.entity_num == pass || box.owner == pass) continue;
        SweepBounds::store(grown, box_bounds[near_boxes]);
        boxes[near_boxes++] = box;
    }
    near.shapes = std::span<const EntityShape>(shapes, near_shapes);
    near.boxes = std::span<const EntityBox>(boxes, near_boxes);
    near.shape_bounds = std::span<const GrownBounds>(shape_bounds, near_shapes);
    near.box_bounds = std::span<const GrownBounds>(box_bounds, near_boxes);
    context.near_entities = near;
}

NearEntitiesScope::~NearEntitiesScope() {
    if (!holds_) return;
    end_mover_slots();
    context_.near_entities.reset();
    near_entities_room().held = false;
}

TouchList::Hold::Hold(TouchList& list) : list_(list) {
    if (list_.held_.exchange(true)) internal_error("touch list: already in use");
}

TouchList::Hold::~Hold() { list_.held_.store(false); }

bool operator==(const TouchEntities& a, const TouchEntities& b) { return std::ranges::equal(a, b); }

bool operator==(const TouchEntities& a, const std::vector<std::uint32_t>& b) {
    return std::ranges::equal(a, b);
}

std::ostream& operator<<(std::ostream& out, const TouchEntities& entities) {
    out << '{';
    for (std::size_t i = 0; i < entities.size(); ++i) out << (i == 0 ? "" : ", ") << entities[i];
    return out << '}';
}

void add_touch(TouchList& list, std::uint32_t entity) {
    const TouchList::Hold hold(list);
    if (entity == ENTITY_NUM_WORLD || entity == ENTITY_NUM_NONE || list.count_ >= TOUCH_LIST_CAPACITY) return;
    const auto held = list.entities_.begin() + static_cast<std::ptrdiff_t>(list.count_);
    if (std::find(list.entities_.begin(), held, entity) != held) return;
    list.entities_[list.count_++] = entity;
}

std::vector<std::uint32_t> take_touch_list(const TouchList& list) { return list.entities().to_vector(); }

namespace {

// The world's part of a trace: what the collision world and its volumes
// alone answer.
TraceResult world_part(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                       const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    TraceResult result = trace_world(world, start, end, mins, maxs, mask, 0, TracePass::nothing(), 0);
    if ((mask & 0x20u) != 0) clip_bit5_volumes(world, start, end, mins, maxs, result);
    return result;
}

// The world's parts of the traces of moves, kept from one move to the next:
// a client standing still (or stuck in a wall) asks the same traces every
// command, and a walking one starts its move with the last ground trace of
// the one before. The world's part reads only the world and the key, so a
// kept one is given while the world is the same one (its serial), with the
// same count of edits and the same variant; a world changed in any way
// starts a new epoch, which leaves every slot of the old ones unread. One
// slot per hash, a new answer taking its place: a frame of 64 walking
// clients asks some fifteen hundred different traces; on the demo level
// twice as many slots as 8192 saved a further one per cent of the think,
// for twice the room.
constexpr std::size_t KEPT_WORLD_PARTS = 8192;
static_assert((KEPT_WORLD_PARTS & (KEPT_WORLD_PARTS - 1)) == 0);

// A slot fills two whole cache lines of its own: the key and epoch a look-up
// compares lie in the first, and no slot shares a line with another, so a
// look-up reads two lines, not the two or three an unaligned slot spans.
struct alignas(64) WorldPartSlot {
    TraceKey key;
    std::uint32_t epoch = 0;  // 0 before the slot is first filled
    TraceResult result;
};
static_assert(sizeof(WorldPartSlot) == 128 && offsetof(WorldPartSlot, epoch) + sizeof(std::uint32_t) <= 64);

// The slots one mover's last move looked up, so that its next move can ask
// for them ahead of its traces: the loop runs a few milliseconds every 50,
// so the table is cold when a frame starts, and a move's traces wait on one
// another, each on its own miss. Asked for together at the start of the
// move, the misses overlap. Only a hint: the move reads every slot as it
// would without it.
constexpr std::size_t MOVER_SLOTS = 29;
struct alignas(64) MoverSlots {
    std::int32_t mover = -1;  // the moves' pass entity
    std::uint16_t count = 0;
    std::array<std::uint16_t, MOVER_SLOTS> slots{};
};
static_assert(sizeof(MoverSlots) == 64 && KEPT_WORLD_PARTS <= 65536);
// Movers share a record by their number modulo this; the last one to move
// holds it.
constexpr std::size_t KEPT_MOVERS = 64;

struct KeptWorldParts {
    std::uint64_t serial = 0;
    std::uint64_t changes = 0;
    std::uint8_t variant = 0;
    std::uint32_t epoch = 0;
    std::unique_ptr<WorldPartSlot[]> slots;
    std::array<MoverSlots, KEPT_MOVERS> movers{};
    // The record of the mover whose scope holds the room, if any.
    MoverSlots* recording = nullptr;
};

KeptWorldParts& kept_world_parts() {
    thread_local KeptWorldParts kept;
    return kept;
}

void end_mover_slots() { kept_world_parts().recording = nullptr; }

// Starts a new epoch of the kept world parts, for `world` with `changes`
// edits; apart, as a trace seldom needs it.
[[gnu::noinline]] void renew_world_parts_epoch(KeptWorldParts& kept, const CollisionWorld& world,
                                               std::uint64_t changes) {
    if (!kept.slots) kept.slots = std::make_unique<WorldPartSlot[]>(KEPT_WORLD_PARTS);
    if (kept.epoch == std::numeric_limits<std::uint32_t>::max()) {
        // Round again only over slots that no epoch names.
        for (std::size_t i = 0; i < KEPT_WORLD_PARTS; ++i) kept.slots[i].epoch = 0;
        kept.epoch = 0;
    }
    ++kept.epoch;
    kept.serial = world.serial();
    kept.changes = changes;
    kept.variant = world.collision_variant;
}

// The kept world parts' epoch for `world`, a new one when the world is
// another one, was edited or changed its variant since the last ask. Read
// before a trace: an edit made while it runs counts after it, so its answer
// is never given for the edited world.
[[gnu::always_inline]] inline std::uint32_t world_parts_epoch(KeptWorldParts& kept, const CollisionWorld& world) {
    const std::uint64_t changes = world.changes();
    if (kept.epoch == 0 || kept.serial != world.serial() || kept.changes != changes ||
        kept.variant != world.collision_variant) {
        renew_world_parts_epoch(kept, world, changes);
    }
    return kept.epoch;
}

// Notes the slot of `hash` in the record of the mover whose scope holds the
// room, for its next move to ask for ahead of its traces.
void note_mover_slot(KeptWorldParts& kept, std::uint32_t hash) {
    if (MoverSlots* record = kept.recording; record != nullptr && record->count < MOVER_SLOTS) {
        record->slots[record->count++] = static_cast<std::uint16_t>(hash & (KEPT_WORLD_PARTS - 1));
    }
}

// `epoch` is world_parts_epoch's answer for `world`, read before the trace.
TraceResult kept_world_part(const CollisionWorld& world, std::uint32_t epoch, const TraceKey& key,
                            std::uint32_t hash, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    KeptWorldParts& kept = kept_world_parts();
    note_mover_slot(kept, hash);
    WorldPartSlot& slot = kept.slots[hash & (KEPT_WORLD_PARTS - 1)];
    if (slot.epoch == epoch && slot.key.same_as(key)) {
        // What the live trace would have recorded of the traced bounds.
        grow_traced_bounds(start, end, mins, maxs);
        return slot.result;
    }
    const TraceResult result = world_part(world, start, end, mins, maxs, mask);
    slot.key = key;
    slot.epoch = epoch;
    slot.result = result;
    return result;
}

// The whole answers of a mover's last move, kept for its next one. A client
// standing still in a crowd that stands still too (players pressed against
// a wall and each other) asks the same traces move after move, of the same
// world and the same near lists; the world's parts of those are kept above,
// but the clip of the near bodies, most of a trace's work in a crowd, was
// made again each time. An answer of a trace clipped over the near lists
// alone reads only the world, the mover, the key and those lists, so it is
// given again while the world parts' epoch is the same, to the same mover,
// for the same key, when the scope's near lists hold the same bits and the
// trace lies within them. The lists are kept and compared only once the
// first trace of a move repeats the first of the mover's last move (a
// walking mover's moves start elsewhere each time, and pay one compare of
// a key for it), and answers are kept only by a move whose lists are those
// of the move before: a still mover among moving bodies keeps none.
constexpr std::size_t KEPT_MOVE_ANSWERS = KEPT_TRACES;

// A key and its answer on two whole cache lines of their own; a move asks
// them in the order it asked them last time, so its answers are read one
// after another.
struct alignas(64) MoveAnswer {
    TraceKey key;
    TraceResult result;
};
static_assert(sizeof(MoveAnswer) == 128);

// A still mover's moves before it compares its lists again, at most, after
// it found them changed.
constexpr std::uint8_t MAX_KEPT_MOVE_WAIT = 15;

struct KeptMove {
    std::int32_t mover = -1;
    bool has_first = false;
    // Whether `shapes` and `boxes` hold the lists of the mover's last move.
    bool lists_kept = false;
    // Moves left before the lists are kept again, and the wait set when
    // they were last found changed.
    std::uint8_t wait = 0;
    std::uint8_t backoff = 0;
    // The world parts' epoch the answers were made in; 0 while none are kept.
    std::uint32_t epoch = 0;
    TraceKey first;
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    std::size_t answers = 0;
    std::array<std::uint32_t, KEPT_MOVE_ANSWERS> hashes{};
    std::array<MoveAnswer, KEPT_MOVE_ANSWERS> kept{};
};

// The lists are compared by their bits: every member of a shape and a box
// is a word of four bytes, so no padding lies between them.
static_assert(sizeof(EntityShape) == 11 * sizeof(std::uint32_t) && sizeof(EntityBox) == 9 * sizeof(std::uint32_t));

template <class T>
bool same_bits(const std::vector<T>& kept, std::span<const T> now) {
    return kept.size() == now.size() && (now.empty() || std::memcmp(kept.data(), now.data(), now.size_bytes()) == 0);
}

struct KeptMoves {
    enum class Use : std::uint8_t {
        None,    // the move keeps no answers
        Keep,    // the move keeps its answers for the next one
        Answer,  // the move is given the last one's answers, and keeps those it adds
    };
    std::unique_ptr<KeptMove[]> moves;
    // The scope `use` and `record` are for (the room's scope numbers start at 1).
    std::uint64_t scope = 0;
    Use use = Use::None;
    KeptMove* record = nullptr;
    // Where the move's next answer lies if it asks as the last one did.
    std::size_t next = 0;
};

KeptMoves& kept_moves() {
    thread_local KeptMoves moves;
    return moves;
}

// Asks for the lines of `bytes` bytes from `data`, at most a few dozen.
void prefetch_lines(const void* data, std::size_t bytes) {
    constexpr std::size_t MAX_LINES = 48;
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~std::uintptr_t{63};
    const auto last = reinterpret_cast<std::uintptr_t>(data) + bytes;
    for (std::uintptr_t line = first, n = 0; line < last && n < MAX_LINES; line += 64, ++n) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

void begin_mover_slots(std::int32_t mover) {
    KeptWorldParts& kept = kept_world_parts();
    MoverSlots& record = kept.movers[static_cast<std::uint32_t>(mover) % KEPT_MOVERS];
    if (record.mover == mover) {
        // A move that kept its whole answers is most often followed by one
        // given them, which reads those rather than the world parts' slots.
        const KeptMoves& moves = kept_moves();
        const KeptMove* answers = moves.moves ? &moves.moves[static_cast<std::uint32_t>(mover) % KEPT_MOVERS] : nullptr;
        if (answers != nullptr && answers->mover == mover && answers->lists_kept && answers->wait == 0) {
            // The kept lists the move's first trace compares with its own.
            prefetch_lines(answers->shapes.data(), answers->shapes.size() * sizeof(EntityShape));
            prefetch_lines(answers->boxes.data(), answers->boxes.size() * sizeof(EntityBox));
        }
        if (answers != nullptr && answers->mover == mover && answers->epoch != 0) {
            prefetch_lines(answers->hashes.data(), sizeof(answers->hashes));
            for (std::size_t i = 0; i < record.count && i < KEPT_MOVE_ANSWERS; ++i) {
                const char* const answer = reinterpret_cast<const char*>(&answers->kept[i]);
                __builtin_prefetch(answer);
                __builtin_prefetch(answer + 64);
            }
        } else if (kept.slots) {
            for (std::size_t i = 0; i < record.count; ++i) {
                const char* const slot = reinterpret_cast<const char*>(&kept.slots[record.slots[i]]);
                __builtin_prefetch(slot);
                __builtin_prefetch(slot + 64);
            }
        }
    }
    record.mover = mover;
    record.count = 0;
    kept.recording = &record;
}

// At the first trace of a scope, whose key is `first`: what the move does
// with the answers of the mover's last one.
void begin_kept_move(KeptMoves& moves, const TraceContext& context, const TraceKey& first, std::uint32_t epoch) {
    const NearEntities& near = *context.near_entities;
    moves.scope = near.scope;
    moves.use = KeptMoves::Use::None;
    moves.next = 0;
    // A game whose moves answer live reads and keeps no mover's record.
    moves.record = nullptr;
    if (context.move_answers == MoveAnswers::Live) return;
    if (!moves.moves) moves.moves = std::make_unique<KeptMove[]>(KEPT_MOVERS);
    KeptMove& record = moves.moves[static_cast<std::uint32_t>(context.pass_entity) % KEPT_MOVERS];
    moves.record = &record;
    if (record.mover != context.pass_entity || !record.has_first || !record.first.same_as(first)) {
        record.mover = context.pass_entity;
        record.has_first = true;
        record.first = first;
        record.lists_kept = false;
        record.epoch = 0;
        record.answers = 0;
        return;
    }
    if (record.wait != 0) {
        --record.wait;
        return;
    }
    if (record.lists_kept && same_bits(record.shapes, near.shapes) && same_bits(record.boxes, near.boxes)) {
        record.backoff = 0;
        if (record.epoch == epoch) {
            moves.use = KeptMoves::Use::Answer;
            return;
        }
        record.epoch = epoch;
        record.answers = 0;
        moves.use = KeptMoves::Use::Keep;
        return;
    }
    record.epoch = 0;
    record.answers = 0;
    if (record.lists_kept) {
        // Still among bodies that move: asked again only after a wait that
        // doubles with each such move, up to a limit.
        record.lists_kept = false;
        record.backoff = std::min<std::uint8_t>(static_cast<std::uint8_t>(2 * record.backoff + 1), MAX_KEPT_MOVE_WAIT);
        record.wait = record.backoff;
        return;
    }
    record.shapes.assign(near.shapes.begin(), near.shapes.end());
    record.boxes.assign(near.boxes.begin(), near.boxes.end());
    record.lists_kept = true;
}

// Whether the trace's sweep, grown as the clip of the entities grows it,
// lies within the near lists' reach: then the clip reads those lists alone.
[[gnu::always_inline]] inline bool within_near(const NearEntities& near, const math::Vec3& start,
                                               const math::Vec3& end, const math::Vec3& mins,
                                               const math::Vec3& maxs) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        lo[i] = (std::min(start[i], end[i]) + mins[i]) - 1.0f;
        hi[i] = (std::max(start[i], end[i]) + maxs[i]) + 1.0f;
    }
    return inside(lo, hi, near);
}

// The index of `key`'s answer in the mover's record, if it is kept there:
// first where the last move's order puts the next one, else by its hash.
std::optional<std::size_t> find_kept_answer(const KeptMoves& moves, const TraceKey& key, std::uint32_t hash) {
    const KeptMove& record = *moves.record;
    const std::size_t next = moves.next;
    if (next < record.answers && record.hashes[next] == hash && record.kept[next].key.same_as(key)) return next;
    for (std::uint32_t slots = slots_with_hash(record.hashes, record.answers, hash); slots != 0; slots &= slots - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(slots));
        if (record.kept[i].key.same_as(key)) return i;
    }
    return std::nullopt;
}

// A kept whole answer given for a trace, with what the live trace would have
// recorded of the traced bounds and of the world part's slot.
TraceResult given_kept_answer(KeptWorldParts& parts, const TraceResult& answer, std::uint32_t hash,
                              const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                              const math::Vec3& maxs) {
    grow_traced_bounds(start, end, mins, maxs);
    note_mover_slot(parts, hash);
    return answer;
}

// The capsules the thread's last trace read, by the exact bits of their
// boxes' corners: a move traces mostly with one box, trace after trace, and
// a crowd's bodies are mostly of one box. The bits are compared as words
// read from the boxes where they lie, never through a copy written in parts
// and read back whole, which would wait on its stores.
struct KeptCapsules {
    math::Vec3 mover_mins{};
    math::Vec3 mover_maxs{};
    BoxCapsule mover{};
    std::array<std::uint64_t, 3> body_corners{};
    BoxCapsule body{};
    bool mover_filled = false;
    bool body_filled = false;
};

KeptCapsules& kept_capsules() {
    thread_local KeptCapsules kept;
    return kept;
}

[[gnu::always_inline]] inline bool same_vec_bits(const math::Vec3& a, const math::Vec3& b) {
    return std::memcmp(a.data(), b.data(), sizeof(math::Vec3)) == 0;
}

// The capsule of the mover's box.
[[gnu::always_inline]] inline BoxCapsule mover_capsule(KeptCapsules& kept, const math::Vec3& mins,
                                                       const math::Vec3& maxs) {
    if (!kept.mover_filled || !same_vec_bits(kept.mover_mins, mins) || !same_vec_bits(kept.mover_maxs, maxs)) {
        kept.mover_mins = mins;
        kept.mover_maxs = maxs;
        kept.mover = box_capsule(mins, maxs);
        kept.mover_filled = true;
    }
    return kept.mover;
}

// The capsule of a shape's box, `entity_capsule(shape)`; mins and maxs lie
// side by side, so three words of eight bytes hold them both.
[[gnu::always_inline]] inline BoxCapsule body_capsule(KeptCapsules& kept, const EntityShape& shape) {
    static_assert(offsetof(EntityShape, maxs) == offsetof(EntityShape, mins) + sizeof(math::Vec3) &&
                  2 * sizeof(math::Vec3) == 3 * sizeof(std::uint64_t));
    std::array<std::uint64_t, 3> corners;
    std::memcpy(corners.data(), shape.mins.data(), sizeof(corners));
    if (!kept.body_filled || ((corners[0] ^ kept.body_corners[0]) | (corners[1] ^ kept.body_corners[1]) |
                              (corners[2] ^ kept.body_corners[2])) != 0) {
        kept.body_corners = corners;
        kept.body = box_capsule(shape.mins, shape.maxs);
        kept.body_filled = true;
    }
    return kept.body;
}

// The context's shapes and boxes clipped after the world's part `result`.
TraceResult clip_entities(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                          const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask, TraceResult result) {
    const CollisionWorld& world = *context.world;
    if (result.fraction == 0.0f) return result;
    const float world_fraction = result.fraction;
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        lo[i] = (std::min(start[i], end[i]) + mins[i]) - 1.0f;
        hi[i] = (std::max(start[i], end[i]) + maxs[i]) + 1.0f;
    }
    const auto pass = static_cast<std::uint32_t>(context.pass_entity);
    const bool variant1 = world.collision_variant == 1;
    const NearEntities* near =
        context.near_entities && inside(lo, hi, *context.near_entities) ? &*context.near_entities : nullptr;
    // The mover's capsule and the sweep's length are the same for every
    // shape, so they are made once, when the first shape needs them.
    KeptCapsules* kept = nullptr;
    BoxCapsule moving{};
    double sweep_length = 0.0;
    // A crowd's bodies are mostly of one box or a few: the capsule of the
    // last shape clipped, and the parts of the tests below that read only
    // it, the mover's capsule and the sweep, serve the next one of the same
    // corners' bits.
    const EntityShape* capsule_of = nullptr;
    BoxCapsule entity{};
    // Set with `capsule_of`.
    CapsuleSweepRejects rejects;
    const auto clip_shape = [&](const EntityShape& shape) __attribute__((always_inline)) {
        if (shape.entity_num == pass || (shape.contents & mask) == 0) return;
        if (kept == nullptr) {
            kept = &kept_capsules();
            moving = mover_capsule(*kept, mins, maxs);
            double l2 = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double d = static_cast<double>(end[i]) - start[i];
                l2 += d * d;
            }
            sweep_length = std::sqrt(l2);
        }
        // Most shapes inside the sweep's box are beside the mover in a crowd,
        // not in its way: too far for the sweep, or left behind by it.
        if (capsule_of == nullptr || !same_corners(shape, *capsule_of)) {
            entity = body_capsule(*kept, shape);
            capsule_of = &shape;
            rejects = CapsuleSweepRejects(start, sweep_length, moving, entity);
        }
        if (rejects.misses(shape.origin) || rejects.moves_off(end, shape.origin, variant1)) return;
        if (variant1) {
            clip_entity_capsule_ordered(result, start, end, moving, entity, shape);
        } else {
            clip_entity_spheres(result, start, end, moving, entity, shape, false);
        }
    };
    // In a crowd pressed together every neighbour's box meets the sweep's
    // bounds, and most are turned away by one of the clip's planes: that
    // test is made here, without the clip's call. A trace over no boxes
    // asks nothing of the sweep's ends.
    const bool any_boxes = near != nullptr ? !near->boxes.empty() : !context.boxes.empty();
    const bool finite_sweep = any_boxes && std::isfinite(start[0]) && std::isfinite(start[1]) && std::isfinite(start[2]) &&
                              std::isfinite(end[0]) && std::isfinite(end[1]) && std::isfinite(end[2]);
    const auto clip_box = [&](const EntityBox& box) __attribute__((always_inline)) {
        if (box.entity_num == pass || box.owner == pass || (box.contents & mask) == 0) return;
        if (finite_sweep && box_sweep_stays_outside(start, end, mins, maxs, box.absmin, box.absmax)) return;
        clip_to_entities_host(result, start, end, mins, maxs, box.absmin, box.absmax, box.contents,
                              box.entity_num);
    };
    if (near != nullptr) {
        // The near lists carry their grown boxes: the sweep test reads those
        // alone, and only the shapes and boxes it lets through are read.
        const SweepBounds sweep(lo, hi);
        for_each_met(near->shape_bounds, sweep, [&](std::size_t i) { clip_shape(near->shapes[i]); });
        for_each_met(near->box_bounds, sweep, [&](std::size_t i) { clip_box(near->boxes[i]); });
    } else {
        for (const EntityShape& shape : context.shapes) {
            if (!shape_outside_sweep(lo, hi, shape)) clip_shape(shape);
        }
        for (const EntityBox& box : context.boxes) {
            if (!outside_sweep(lo, hi, box.absmin, box.absmax)) clip_box(box);
        }
    }
    if (result.fraction < world_fraction) result.endpos = interpolated_endpos(start, end, result.fraction);
    return result;
}

TraceResult live_trace(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                       const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    return clip_entities(context, start, end, mins, maxs, mask,
                         world_part(world_of(context), start, end, mins, maxs, mask));
}

template <class T>
bool same_span(std::span<const T> a, std::span<const T> b) {
    return a.data() == b.data() && a.size() == b.size();
}

// The room when `context` is the context of the scope holding it on this
// thread, or a copy of it reading the same world, mover and lists.
NearEntitiesRoom* kept_traces_room(const TraceContext& context) {
    if (!context.near_entities) return nullptr;
    NearEntitiesRoom& room = near_entities_room();
    if (!room.held || room.scope != context.near_entities->scope || room.world != context.world ||
        room.pass_entity != context.pass_entity || !same_span(room.all_shapes, context.shapes) ||
        !same_span(room.all_boxes, context.boxes)) {
        return nullptr;
    }
    return &room;
}

}  // namespace

TraceResult trace_world_and_entities(const TraceContext& context, const math::Vec3& start,
                                     const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                     std::uint32_t mask) {
    NearEntitiesRoom* room = kept_traces_room(context);
    if (room == nullptr) return live_trace(context, start, end, mins, maxs, mask);
    std::uint32_t hash = 0;
    const TraceKey key(start, end, mins, maxs, mask, hash);
    KeptMoves& moves = kept_moves();
    // A move given its last one's answers asks them, as a rule, in the order
    // that one asked them, some more than once: they are looked for before
    // anything else, and given without keeping them again below (an ask
    // again finds them where they are). An answer found behind the place the
    // order has reached is an ask again, so the place stays where it is.
    const bool answering = moves.scope == room->scope && moves.use == KeptMoves::Use::Answer;
    if (answering) {
        if (const std::optional<std::size_t> i = find_kept_answer(moves, key, hash)) {
            KeptWorldParts& parts = kept_world_parts();
            if (moves.record->epoch == world_parts_epoch(parts, world_of(context)) &&
                within_near(*context.near_entities, start, end, mins, maxs)) {
                moves.next = std::max(moves.next, *i + 1);
                return given_kept_answer(parts, moves.record->kept[*i].result, hash, start, end, mins, maxs);
            }
        }
    } else if (const KeptWorldParts& parts = kept_world_parts(); parts.slots) {
        // A move not given its answers reads the world part's slot next,
        // cold as a rule: asked for now, its line comes while the room is
        // looked in.
        __builtin_prefetch(&parts.slots[hash & (KEPT_WORLD_PARTS - 1)]);
    }
    const std::uint64_t hash_bit = std::uint64_t{1} << (hash % 64);
    if ((room->kept_hash_bits & hash_bit) != 0) {
        // A key is kept at most once (only a miss keeps it), so the first
        // match is the only one.
        for (std::uint32_t slots = slots_with_hash(room->trace_hashes, room->kept_traces, hash); slots != 0;
             slots &= slots - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(slots));
            if (room->trace_keys[i].same_as(key)) return room->trace_results[i];
        }
    }
    const CollisionWorld& world = world_of(context);
    KeptWorldParts& parts = kept_world_parts();
    const std::uint32_t epoch = world_parts_epoch(parts, world);
    if (moves.scope != room->scope) begin_kept_move(moves, context, key, epoch);
    const bool near_only = moves.use != KeptMoves::Use::None && moves.record->epoch == epoch &&
                           within_near(*context.near_entities, start, end, mins, maxs);
    // The first trace of a move given its last one's answers.
    if (near_only && moves.use == KeptMoves::Use::Answer && !answering) {
        if (const std::optional<std::size_t> i = find_kept_answer(moves, key, hash)) {
            moves.next = *i + 1;
            return given_kept_answer(parts, moves.record->kept[*i].result, hash, start, end, mins, maxs);
        }
    }
    const TraceResult result = clip_entities(context, start, end, mins, maxs, mask,
                                             kept_world_part(world, epoch, key, hash, start, end, mins, maxs, mask));
    if (near_only && moves.record->answers < KEPT_MOVE_ANSWERS) {
        KeptMove& record = *moves.record;
        record.hashes[record.answers] = hash;
        record.kept[record.answers] = {key, result};
        ++record.answers;
    }
    const std::size_t slot = room->next_trace;
    room->trace_hashes[slot] = hash;
    room->trace_keys[slot] = key;
    room->trace_results[slot] = result;
    room->next_trace = (slot + 1) % KEPT_TRACES;
    if (room->kept_traces < KEPT_TRACES) ++room->kept_traces;
    room->kept_hash_bits |= hash_bit;
    return result;
}

namespace {

// Apart, so that a trace without a tape goes straight on to the live one
// without making the room the tape's key and answer need.
[[gnu::noinline]] TraceResult taped_trace(const TraceContext& context, const math::Vec3& start,
                                          const math::Vec3& end, const math::Vec3& mins,
                                          const math::Vec3& maxs, std::uint32_t mask) {
    return tape_trace(*context.tape, context.world, start, end, mins, maxs, mask, context.pass_entity,
                      [&] { return trace_world_and_entities(context, start, end, mins, maxs, mask); });
}

}  // namespace

TraceResult trace_box_with_entities(const TraceContext& context, const math::Vec3& start,
                                    const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                    std::uint32_t mask) {
    if (context.tape == nullptr) return trace_world_and_entities(context, start, end, mins, maxs, mask);
    return taped_trace(context, start, end, mins, maxs, mask);
}

TraceResult pm_trace(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                     const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    if (context.touches != nullptr && context.touches->bodies_ignored()) mask &= ~CONTENTS_BODY;
    const TraceResult result = traced(context, start, end, mins, maxs, mask);
    if (result.hit_kind != TraceHit::Entity || result.startsolid == 0 || context.shapes.empty())
        return result;
    const auto body = std::find_if(context.shapes.begin(), context.shapes.end(), [&](const EntityShape& s) {
        return s.entity_num == result.hit_index && (s.contents & CONTENTS_BODY) != 0;
    });
    if (body == context.shapes.end()) return result;
    if (context.touches != nullptr) {
        add_touch(*context.touches, body->entity_num);
        context.touches->ignore_bodies();
    }
    return traced(context, start, end, mins, maxs, mask & ~CONTENTS_BODY);
}

namespace {

// The world's contents at the points moves ask, kept from one move to the
// next: every move asks its water level at the origin it starts from, which
// is where the move before ended, and a client standing still asks the same
// points every command. As with the world's parts of traces, an answer reads
// only the world and the point, so it is given while the world is the same
// one with the same count of edits and the same variant; any change starts a
// new epoch. One slot per hash of the point's exact bits.
constexpr std::size_t KEPT_POINTS = 1024;
static_assert((KEPT_POINTS & (KEPT_POINTS - 1)) == 0);

struct alignas(32) PointSlot {
    std::array<std::uint32_t, 3> point{};
    std::uint32_t epoch = 0;  // 0 before the slot is first filled
    std::uint32_t contents = 0;
};

struct KeptPoints {
    std::uint64_t serial = 0;
    std::uint64_t changes = 0;
    std::uint8_t variant = 0;
    std::uint32_t epoch = 0;
    std::unique_ptr<PointSlot[]> slots;
};

std::uint32_t kept_point_contents(const CollisionWorld& world, const math::Vec3& point) {
    thread_local KeptPoints kept;
    // Read before the look-up, as for the kept traces.
    const std::uint64_t changes = world.changes();
    if (kept.epoch == 0 || kept.serial != world.serial() || kept.changes != changes ||
        kept.variant != world.collision_variant) {
        if (!kept.slots) kept.slots = std::make_unique<PointSlot[]>(KEPT_POINTS);
        if (kept.epoch == std::numeric_limits<std::uint32_t>::max()) {
            for (std::size_t i = 0; i < KEPT_POINTS; ++i) kept.slots[i].epoch = 0;
            kept.epoch = 0;
        }
        ++kept.epoch;
        kept.serial = world.serial();
        kept.changes = changes;
        kept.variant = world.collision_variant;
    }
    std::array<std::uint32_t, 3> bits{};
    static_assert(sizeof(bits) == sizeof(math::Vec3));
    std::memcpy(bits.data(), point.data(), sizeof(bits));
    std::uint64_t h = (std::uint64_t{bits[0]} * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{bits[1]} * 0xC2B2AE3D27D4EB4Full) ^
                      (std::uint64_t{bits[2]} * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    PointSlot& slot = kept.slots[h & (KEPT_POINTS - 1)];
    const bool same_point = ((slot.point[0] ^ bits[0]) | (slot.point[1] ^ bits[1]) | (slot.point[2] ^ bits[2])) == 0;
    if (slot.epoch == kept.epoch && same_point) {
        // What the live ask would have recorded of the traced bounds.
        grow_traced_bounds(point, point, math::Vec3{}, math::Vec3{});
        return slot.contents;
    }
    const std::uint32_t contents = point_contents(world, point);
    slot.point = bits;
    slot.epoch = kept.epoch;
    slot.contents = contents;
    return contents;
}

}  // namespace

std::uint32_t pm_point_contents(const TraceContext& context, const math::Vec3& point) {
    const auto live = [&] {
        std::uint32_t contents = kept_point_contents(world_of(context), point);
        for (const ContentsVolume& v : context.volumes) {
            bool inside = true;
            for (int i = 0; i < 3; ++i) inside = inside && v.mins[i] <= point[i] && point[i] <= v.maxs[i];
            if (inside) contents |= v.contents;
        }
        return contents;
    };
    if (context.tape == nullptr) return live();
    return tape_point_contents(*context.tape, point, live);
}

std::uint32_t pmove_hit_entity_num(const TraceContext& context, const TraceResult& result) {
    return trace_hit_entity_num(world_of(context), result);
}

TraceResult trace_tape_entity_step(const TraceContext& context, const math::Vec3& offset, std::uint32_t mask,
                                   const math::Vec3& start, const math::Vec3& end) {
    return traced(context, plus(start, offset), plus(end, offset), math::Vec3{}, math::Vec3{}, mask);
}

TraceResult trace_tape_offset_step(const TraceContext& context, const math::Vec3& half, std::uint32_t mask,
                                   const math::Vec3& start, const math::Vec3& end) {
    return traced(context, start, end, {-half[0], -half[1], -half[2]}, half, mask);
}

namespace {

// The contents of what stopped the trace: a world brush's, or those a
// clip-world hit carries (the clip map, its volumes, entity boxes); the other
// pieces report none.
std::uint32_t pm_trace_cod2_hit_contents(const TraceContext& context, const TraceResult& r) {
    if (r.fraction >= 1.0f && r.startsolid == 0) return 0;
    if (r.hit_kind == TraceHit::Brush && context.world != nullptr && r.hit_index < context.world->brushes.size()) {
        return context.world->brushes[r.hit_index].contents;
    }
    if (r.hit_kind == TraceHit::ClipWorld) return r.hit_index;
    return 0;
}

}  // namespace

MoveTraceCod2 pm_trace_cod2(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const TraceResult r = trace_box_with_entities(context, start, end, mins, maxs, mask);
    MoveTraceCod2 out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.contents = pm_trace_cod2_hit_contents(context, r);
    out.entity_num = (r.fraction < 1.0f || r.startsolid != 0) ? pmove_hit_entity_num(context, r) : ENTITY_NUM_NONE;
    out.startsolid = r.startsolid != 0;
    out.allsolid = r.allsolid != 0;
    out.hit_entity = r.hit_kind == TraceHit::Entity;
    out.surface_flags = r.surface_flags;
    return out;
}

}  // namespace brov::world
