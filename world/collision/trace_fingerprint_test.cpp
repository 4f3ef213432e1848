// Seeded traces over built fixture worlds, every field of every answer
// folded into one fingerprint per world. The culls, kept scratch and
// specialised loops of the trace paths must leave each answer exactly as
// the straightforward paths gave it: the fingerprints below were taken from
// those paths, so any changed fraction, end position, plane, surface,
// contents or hit bit changes them.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"
#include "world/collision/build.h"
#include "world/collision/move_trace.h"
#include "world/collision/query.h"
#include "world/collision/scene_testing.h"
#include "world/ray_box.h"

namespace brov::world {
namespace {

using math::Vec3;

// A 64-bit FNV-1a hash over everything added. The order of the values counts, so adding, dropping
// or reordering a field in an overload below changes the recorded fingerprints even when the
// traces are unchanged.
class Fingerprint {
  public:
    // Shifting takes the low byte first whatever the machine's byte order. The other overloads all
    // end here, so a 32-bit value is fed as eight bytes, the upper four zero.
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (v >> (8 * i)) & 0xFFu;
            hash_ *= 0x100000001B3ull;
        }
    }
    // Hashes the bit pattern and not the value, so 0.0 and -0.0 give different prints, as do two
    // NaNs with different bits.
    void add(float f) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f))); }
    void add(const Vec3& v) {
        for (const float f : v) add(f);
    }
    void add(const TraceResult& r) {
        // The explicit std::uint64_t is needed: a plain 32-bit integer converts equally well to
        // the 64-bit and the float overload, and the call would be ambiguous.
        add(std::uint64_t{r.entity_known});
        add(std::uint64_t{r.entity_num});
        // Going through a signed 64-bit value extends the sign, so Nothing (-1) is hashed as eight
        // 0xFF bytes.
        add(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.hit_kind)));
        add(std::uint64_t{r.hit_index});
        add(r.fraction);
        add(r.endpos);
        add(r.normal);
        add(std::uint64_t{r.surface_flags});
        add(r.hit_fraction);
        add(std::uint64_t{r.startsolid});
        add(std::uint64_t{r.allsolid});
    }
    void add(const ClipTraceResult& r) {
        add(std::uint64_t{r.hit_kind});
        add(std::uint64_t{r.material});
        add(r.fraction);
        add(r.normal);
        add(std::uint64_t{r.surface_flags});
        add(std::uint64_t{r.contents});
        add(std::uint64_t{r.allsolid});
        add(std::uint64_t{r.startsolid});
        add(std::uint64_t{r.walkable});
    }
    void add(const MoveTraceCod2& r) {
        add(r.fraction);
        add(r.normal);
        add(std::uint64_t{r.contents});
        add(std::uint64_t{r.entity_num});
        add(std::uint64_t{r.startsolid});
        add(std::uint64_t{r.allsolid});
        add(std::uint64_t{r.hit_entity});
        add(std::uint64_t{r.surface_flags});
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A linear congruential generator whose modulus of 2^32 comes from unsigned wraparound. It does
// not depend on the standard library's distributions, so a seed gives the same sequence
// everywhere, which recorded fingerprints require.
class Random {
  public:
    explicit Random(std::uint32_t seed) : s_(seed) {}
    float unit() {
        s_ = s_ * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. Divided by 2^24 they
        // give a value from 0 up to but not including 1.
        return static_cast<float>(s_ >> 8) / 16777216.0f;
    }
    float in(float lo, float hi) { return lo + (hi - lo) * unit(); }
    std::uint32_t below(std::uint32_t n) {
        // With n = 5, a unit value of 0.39 scales to 1.95 and truncates to 1. n must not be 0,
        // because the remainder would be undefined.
        return static_cast<std::uint32_t>(unit() * static_cast<float>(n)) % n;
    }

  private:
    std::uint32_t s_;
};

struct Move {
    Vec3 start{};
    Vec3 end{};
    Vec3 mins{};
    Vec3 maxs{};
    std::uint32_t mask = 0;
};

// Player boxes, crouched and prone boxes, points and small boxes; short
// steps, ground probes, long slides, position tests (start equals end), and
// now and then a box on a box corner or a plane.
std::vector<Move> seeded_moves(std::uint32_t seed, int count, const Vec3& lo, const Vec3& hi) {
    // All choices draw from this one sequence, and the number of draws per move depends on the
    // branches taken. One draw more, fewer or in another place shifts every later move and with it
    // the fingerprints.
    Random r(seed);
    const std::uint32_t masks[] = {PLAYER_SOLID_MASK, 0x2810011u & ~CONTENTS_BODY, 0x1u, 0x2802091u, 0x21u};
    std::vector<Move> out;
    for (int i = 0; i < count; ++i) {
        Move m;
        for (int a = 0; a < 3; ++a) m.start[a] = r.in(lo[a], hi[a]);
        // About one start in five is snapped. The cast truncates toward zero, so -20 becomes
        // -1.25, then -1, then -16; as both callers' ranges contain 0, a snapped start stays
        // inside them.
        if (r.below(5) == 0) {
            // Snapped onto the grid the fixture walls lie on.
            for (int a = 0; a < 3; ++a)
                m.start[a] = static_cast<float>(static_cast<int>(m.start[a] / 16.0f) * 16);
        }
        switch (r.below(5)) {
            case 0:
                m.mins = {-15, -15, 0};
                m.maxs = {15, 15, 70};
                break;
            case 1:
                m.mins = {-15, -15, 0};
                m.maxs = {15, 15, 50};
                break;
            case 2:
                m.mins = {-15, -15, 0};
                m.maxs = {15, 15, 30};
                break;
            // Leaves mins and maxs at zero, which makes the move a point trace.
            case 3:
                break;
            default:
                // The centre of this box is (1, 0, -1) and not the reference point, with half
                // extents of 3 on each axis, so code that mixes up the two gives a different
                // answer.
                m.mins = {-2, -3, -4};
                m.maxs = {4, 3, 2};
                break;
        }
        // A new draw, so each box size can meet each kind of move. The default branch takes two of
        // the five outcomes, which makes short moves of up to 40 units per axis the most frequent.
        switch (r.below(5)) {
            case 0:
                m.end = m.start;
                break;
            case 1:
                m.end = {m.start[0], m.start[1], m.start[2] - r.in(0.0f, 20.0f)};
                break;
            case 2:
                for (int a = 0; a < 3; ++a) m.end[a] = m.start[a] + r.in(-400.0f, 400.0f);
                break;
            default:
                for (int a = 0; a < 3; ++a) m.end[a] = m.start[a] + r.in(-40.0f, 40.0f);
                break;
        }
        m.mask = masks[r.below(5)];
        out.push_back(m);
    }
    return out;
}

struct Scene {
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    std::vector<ContentsVolume> volumes;
};

Scene entities_around(std::uint32_t seed, const Vec3& lo, const Vec3& hi) {
    Random r(seed);
    Scene s;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Initialisers in braces are evaluated from left to right, so the three draws land on x, y
        // and z in a fixed order. Function arguments would not guarantee that.
        const Vec3 o{r.in(lo[0], hi[0]), r.in(lo[1], hi[1]), r.in(lo[2], hi[2])};
        // Shapes are numbered 1 to 24 and the boxes below 100 to 139, so an entity number in an
        // answer names one or the other without doubt.
        s.shapes.push_back({i + 1, o, PLAYER_MINS, PLAYER_MAXS, i % 3 == 0 ? CONTENTS_BODY : 0x1u});
    }
    for (std::uint32_t i = 0; i < 40; ++i) {
        const Vec3 o{r.in(lo[0], hi[0]), r.in(lo[1], hi[1]), r.in(lo[2], hi[2])};
        const Vec3 size{r.in(1.0f, 40.0f), r.in(1.0f, 40.0f), r.in(1.0f, 80.0f)};
        // Every fourth box carries 1 in its second field, the same number that fingerprint_world
        // sets as the pass entity.
        s.boxes.push_back({100 + i,
                           i % 4 == 0 ? 1u : 300 + i,
                           o,
                           {o[0] + size[0], o[1] + size[1], o[2] + size[2]},
                           i % 5 == 0 ? 0x2000000u : 0x1u});
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        const Vec3 o{r.in(lo[0], hi[0]), r.in(lo[1], hi[1]), r.in(lo[2], hi[2])};
        // Of the literal masks in seeded_moves, 0x21 contains this bit, so some moves ask for
        // these volumes.
        s.volumes.push_back({o, {o[0] + 64, o[1] + 64, o[2] + 64}, 0x20u});
    }
    return s;
}

// How many of the answers were hits of each kind, so that a fingerprint is
// seen to cover walls, entities and starts in solid.
struct Coverage {
    int world_hits = 0;
    int entity_hits = 0;
    int start_solid = 0;
};

// Hashes five answers per move: two world traces, the trace over world and entities, the player
// move trace, and the contents at the end point. The coverage counts come from the third alone.
std::uint64_t fingerprint_world(const CollisionWorld& world, std::uint32_t seed, Coverage& seen) {
    const Vec3 lo{-280, -280, -24};
    const Vec3 hi{280, 280, 160};
    const Scene scene = entities_around(seed, lo, hi);
    TraceContext context;
    context.world = &world;
    context.shapes = scene.shapes;
    context.boxes = scene.boxes;
    context.volumes = scene.volumes;
    context.pass_entity = 1;
    Fingerprint f;
    // seed + 1 keeps the moves from repeating the random sequence that placed the entities.
    for (const Move& m : seeded_moves(seed + 1, 3000, lo, hi)) {
        f.add(trace_world(world, m.start, m.end, m.mins, m.maxs, m.mask, 0, TracePass::nothing(), 0));
        // Differs from the call above in both flags and in passing over model 1, so the two
        // answers cover separate paths for the same move.
        f.add(trace_world(world, m.start, m.end, m.mins, m.maxs, m.mask, 1, TracePass::of_model(1), 1));
        const TraceResult r = trace_world_and_entities(context, m.start, m.end, m.mins, m.maxs, m.mask);
        f.add(r);
        // A shortened move that names no entity counts as a world hit. Starts in solid are counted
        // separately, so one answer can raise two counters.
        if (r.fraction < 1.0f && r.entity_known == 0) ++seen.world_hits;
        if (r.entity_known != 0) ++seen.entity_hits;
        if (r.startsolid) ++seen.start_solid;
        f.add(pm_trace_cod2(context, m.start, m.end, m.mins, m.maxs, m.mask));
        f.add(std::uint64_t{pm_point_contents(context, m.end)});
    }
    return f.value();
}

std::uint64_t fingerprint_world(const CollisionWorld& world, std::uint32_t seed) {
    Coverage seen;
    const std::uint64_t print = fingerprint_world(world, seed, seen);
    // The least counts keep a fingerprint from resting mostly on misses: of 3000 moves, more than
    // 300 must stop at the world, more than 50 at an entity, and more than 100 start in solid.
    EXPECT_GT(seen.world_hits, 300);
    EXPECT_GT(seen.entity_hits, 50);
    EXPECT_GT(seen.start_solid, 100);
    return print;
}

std::shared_ptr<const ClipWorld> shared_clip(SharedClipMap map) {
    return std::make_shared<const SharedClipMap>(std::move(map));
}

TEST(TraceFingerprint, WorldAndEntityTracesOverTheBoxRoomWithAClipRoom) {
    CollisionWorld world = room();
    world.attach_clip_world(shared_clip(tools::fixture_cod2_room()));
    EXPECT_EQ(fingerprint_world(world, 11), 6155403720056070538u);
    // The same world is run with the other collision variant and another seed. The moves differ
    // too, so the two fingerprints are not meant to match each other.
    world.collision_variant = 1;
    EXPECT_EQ(fingerprint_world(world, 12), 4993449068271423658u);
}

TEST(TraceFingerprint, WorldAndEntityTracesOverTheDoorAndCreaseRooms) {
    CollisionWorld door = door_room();
    EXPECT_EQ(fingerprint_world(door, 21), 10495100132904573491u);
    CollisionWorld crease = build_collision_world(tools::scene_room_with_crease().record, {});
    crease.attach_clip_world(shared_clip(tools::fixture_cod4_room()));
    EXPECT_EQ(fingerprint_world(crease, 22), 9855978675701799832u);
    crease.collision_variant = 1;
    EXPECT_EQ(fingerprint_world(crease, 23), 997097386724414737u);
}

TEST(TraceFingerprint, ClipMapTracesInBothModes) {
    const SharedClipMap maps[] = {tools::fixture_cod2_room(), tools::fixture_cod4_room(),
                                  tools::fixture_cod4_yard(true)};
    const Vec3 lo{-40, -40, -24};
    const Vec3 hi{300, 300, 160};
    std::vector<std::uint64_t> prints;
    std::uint32_t seed = 31;
    for (const SharedClipMap& map : maps) {
        Fingerprint f;
        // The seed advances with each map, 31, 32 and 33, so reordering the maps changes the
        // prints as well as their places in the list.
        for (const Move& m : seeded_moves(seed++, 4000, lo, hi)) {
            f.add(clipmap_trace_box(map, m.start, m.end, m.mins, m.maxs, m.mask));
            f.add(std::uint64_t{clipmap_point_contents(map, m.start)});
        }
        prints.push_back(f.value());
    }
    EXPECT_EQ(prints, (std::vector<std::uint64_t>{13233152425764748392u, 4901571458099196824u,
                                                  6671475036459269596u}));
}

TEST(TraceFingerprint, RayBoxEntries) {
    Random r(41);
    Fingerprint f;
    for (int i = 0; i < 20000; ++i) {
        Vec3 s{};
        Vec3 e{};
        Vec3 lo{};
        Vec3 hi{};
        for (int a = 0; a < 3; ++a) {
            s[a] = r.in(-100.0f, 100.0f);
            // About one axis in six hardly moves, which exercises directions close to zero. Near
            // 100, neighbouring floats are about 7.6e-6 apart, so an offset of 1e-6 rounds away
            // and the axis stands exactly still.
            e[a] = r.below(6) == 0 ? s[a] + r.in(-1e-6f, 1e-6f) : r.in(-100.0f, 100.0f);
            lo[a] = r.in(-60.0f, 60.0f);
            // The size is never negative, so no box is inside out, though it may be flat on an
            // axis.
            hi[a] = lo[a] + r.in(0.0f, 40.0f);
        }
        // Overwrites the end only after all its draws are made, so a zero-length segment leaves
        // the sequence for the later rounds unchanged.
        if (r.below(7) == 0) e = s;
        const std::optional<float> t = intersect_ray_box(s, e, lo, hi);
        // Whether there was a hit is hashed before the value, so a miss and an entry at fraction 0
        // give different prints.
        f.add(std::uint64_t{t.has_value()});
        if (t) f.add(*t);
    }
    EXPECT_EQ(f.value(), 1672472863575902334u);
}

}  // namespace
}  // namespace brov::world
