/*
 * Drives the clip map traces on small hand-built maps and on two room fixtures, and compares the
 * answers with exact numbers. Maps are assembled by a builder, in a form that traces in mode 0 or
 * mode 1, so one scenario can show where the two arithmetics agree and where they part. Two tests
 * use random input instead: the sweep set-up is held against a plain step-by-step computation, and
 * the trace that reads leaf brush boxes against the one that reads brush records. All traces on a
 * thread share that thread's scratch, so a test that inspects it must release its lease before
 * tracing.
 */
#include "world/clipmap/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "math/bits_testing.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::world {
namespace {

using math::Vec3;

using math::fbits;
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// A map of one useful leaf: the root splits at x = 1000 and the leaf lies
// behind it. `mesh` makes it trace in mode 1.
SharedClipMap one_leaf_map(const std::function<std::vector<std::uint16_t>(tools::ClipMapBuilder&)>& brushes, bool mesh) {
    // The callback adds its brushes before the leaves are made, since a leaf takes the finished
    // list. Leaf 0 is the empty one and leaf 1 the one with the brushes, an order the touching-box
    // test relies on when it edits leaf 1.
    tools::ClipMapBuilder b;
    const std::int32_t root = b.reserve_node();
    const std::vector<std::uint16_t> list = brushes(b);
    const std::int32_t empty = b.leaf({}, {});
    const std::int32_t full = b.leaf(list, {});
    // Front child first, then back: points with x below 1000 fall into the full leaf, so test
    // geometry has to stay on that side to be found.
    b.set_node(root, b.plane({1, 0, 0}, 1000), empty, full);
    if (mesh) b.cod4_mesh(ClipMesh{});
    SharedClipMap map = b.finish();
    // A non-fatal check, because the fatal gtest assertions need a function that returns void and
    // this one returns the map.
    EXPECT_TRUE(check_clip_map_trees(map).has_value());
    return map;
}

// Results are compared as bit patterns, so an error of one unit in the last place, or a zero of
// the wrong sign, fails.
TEST(SetupClipSweep, FieldsInBothModes) {
    struct Case {
        Vec3 start, end, mins, maxs;
        ClipArithMode mode;
        std::array<std::uint32_t, 3> start_bits, end_bits, delta_bits, half_bits, mid_bits;
        std::uint32_t radius, half_height, box_radius;
    };
    // Rows 0 and 1 share their input, as do rows 3 and 4, and differ in mode. In row 0 the offset
    // 500.0005 becomes the single 500.00048828125, and adding 8192 lands halfway between two
    // singles and rounds to even, 8692 (0x4607d000). In row 1 the unrounded offset lies just past
    // halfway and gives the next single, 0x4607d001. Mode 1 also takes the delta from the
    // unrounded end and the rounded start, hence a delta just under 100 and a tiny negative z on a
    // level path.
    const Case cases[] = {
        // The centre offset of x is 500.0005 in double; mode 0 rounds it first.
        {{8192, 0, 0}, {8292, 0, 0}, {0.001f, -16, 0.3f}, {1000, 16, 64}, ClipArithMode::Cod2,
         {0x4607d000, 0, 0x4200999a}, {0x46096000, 0, 0x4200999a}, {0x42c80000, 0, 0},
         {0x43f9fff0, 0x41800000, 0x41fecccc}, {0x46089800, 0, 0x4200999a}, 0x41fecccc, 0, 0x43faa259},
        {{8192, 0, 0}, {8292, 0, 0}, {0.001f, -16, 0.3f}, {1000, 16, 64}, ClipArithMode::Cod4,
         {0x4607d001, 0, 0x4200999a}, {0x46096001, 0, 0x4200999a}, {0x42c7ffc2, 0, 0xb5cc0000},
         {0x43f9fff0, 0x41800000, 0x41fecccd}, {0x46089801, 0, 0x4200999a}, 0x41fecccd, 0, 0x43faa258},
        {{10, 20, 30}, {10, 20, 30}, {-15, -15, -30}, {15, 15, 40}, ClipArithMode::Cod2,
         {0x41200000, 0x41a00000, 0x420c0000}, {0x41200000, 0x41a00000, 0x420c0000}, {0, 0, 0},
         {0x41700000, 0x41700000, 0x420c0000}, {0x41200000, 0x41a00000, 0x420c0000}, 0x41700000, 0x41a00000,
         0x4223b502},
        {{-4095, 0.5f, 7}, {100, 0.5f, -7}, {0.7f, -8, -8}, {64, 8, 8}, ClipArithMode::Cod2,
         {0xc57dea66, 0x3f000000, 0x40e00000}, {0x4304599a, 0x3f000000, 0xc0e00000}, {0x45831800, 0, 0xc1600000},
         {0x41fd3334, 0x41000000, 0x41000000}, {0xc4f5a4cc, 0x3f000000, 0}, 0x41000000, 0, 0x42067205},
        {{-4095, 0.5f, 7}, {100, 0.5f, -7}, {0.7f, -8, -8}, {64, 8, 8}, ClipArithMode::Cod4,
         {0xc57dea66, 0x3f000000, 0x40e00000}, {0x4304599a, 0x3f000000, 0xc0e00000}, {0x45831800, 0, 0xc1600000},
         {0x41fd3333, 0x41000000, 0x41000000}, {0xc4f5a4cc, 0x3f000000, 0}, 0x41000000, 0, 0x42067204},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        // In row 2 the half extents are 15, 15 and 35: the radius is 15, the half height 35 - 15 =
        // 20, and the box radius the root of 225 + 225 + 1225 = 1675, about 40.93.
        const ClipSweep sw = setup_clip_sweep(c.start, c.end, c.mins, c.maxs, 1, c.mode);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fbits(sw.start[i]), c.start_bits[i]);
            EXPECT_EQ(fbits(sw.end[i]), c.end_bits[i]);
            EXPECT_EQ(fbits(sw.delta[i]), c.delta_bits[i]);
            EXPECT_EQ(fbits(sw.half_extents[i]), c.half_bits[i]);
            EXPECT_EQ(fbits(sw.midpoint[i]), c.mid_bits[i]);
        }
        EXPECT_EQ(fbits(sw.radius), c.radius);
        EXPECT_EQ(fbits(sw.half_height), c.half_height);
        EXPECT_EQ(fbits(sw.box_radius), c.box_radius);
    }
}

TEST(SetupClipSweep, PositionQueriesPointsAndMargins) {
    // Start and end differing in the last bit make a sweep.
    const Vec3 s{100, 100, 64};
    // The next single above 100 is the smallest movement possible here, and it is enough to fill
    // in the capsule margins that a position query leaves at zero.
    const Vec3 e{std::nextafter(100.0f, 200.0f), 100, 64};
    const ClipSweep moving = setup_clip_sweep(s, e, {-4, -4, -4}, {4, 4, 12}, 1, ClipArithMode::Cod2);
    EXPECT_EQ(moving.radius_x, 4.0f);
    // The box spans -4 to 12 in z, so its half extents are 4, 4 and 8. The radius is 4, the half
    // height 8 - 4 = 4, and the sweep's z margin their sum, 8.
    EXPECT_EQ(moving.capsule_half_z, 8.0f);
    const ClipSweep still = setup_clip_sweep(s, s, {-4, -4, -4}, {4, 4, 12}, 1, ClipArithMode::Cod2);
    // With start equal to end the three sweep margins stay zero, while the shape itself, radius
    // and half height, is still computed.
    EXPECT_EQ(still.radius_x, 0.0f);
    EXPECT_EQ(still.radius_y, 0.0f);
    EXPECT_EQ(still.capsule_half_z, 0.0f);
    EXPECT_EQ(still.radius, 4.0f);
    EXPECT_EQ(still.half_height, 4.0f);

    // A zero box is a point only when it moves; its margins are 1.
    const ClipSweep point = setup_clip_sweep(s, {100, 140, 64}, {}, {}, 1, ClipArithMode::Cod2);
    EXPECT_EQ(point.is_point, 1);
    EXPECT_EQ(point.radius, 0.0f);
    EXPECT_EQ(point.half_height, 0.0f);
    EXPECT_EQ(point.centre_mins, (Vec3{99, 99, 63}));
    // The path runs from y = 100 to y = 140, and the margin of 1 widens it to 99 and 141.
    EXPECT_EQ(point.centre_maxs, (Vec3{101, 141, 65}));
    EXPECT_EQ(point.box_mins, (Vec3{99, 99, 63}));
    // An axis without movement gets an inverse of 0 rather than an infinity, so later products
    // with it stay finite.
    EXPECT_EQ(point.inv_neg_delta[0], 0.0f);
    EXPECT_EQ(point.inv_neg_delta[2], 0.0f);
    EXPECT_EQ(point.inv_neg_delta[1], 1.0f / -40.0f);
    EXPECT_EQ(setup_clip_sweep(s, s, {}, {}, 1, ClipArithMode::Cod2).is_point, 0);
    const ClipSweep fat = setup_clip_sweep(s, {110, 100, 64}, {-8, -8, -8}, {8, 8, 8}, 1, ClipArithMode::Cod2);
    // The path is 10 long and the half extents are 8, so 10 × 16 × 8 × 8 × 8 = 81920 is compared
    // with the capsule's swept bounds, 26 × 16 × 16 = 6656, and the flag is set. For the point
    // both sides are 0, and the strict comparison leaves it clear.
    EXPECT_EQ(fat.axes_only, 1);
    EXPECT_EQ(point.axes_only, 0);
}

TEST(WidenBoundX87, OneRoundingAgainstTwo) {
    // 2^24 + 1 + 1: single precision loses both halves, one rounding keeps them.
    EXPECT_EQ(widen_bound_x87(16777216.0f, 1.0f, 1.0f), 16777218.0f);
    EXPECT_EQ((16777216.0f + 1.0f) + 1.0f, 16777216.0f);
    // The exact sum is 16777214.5, halfway between two singles, and rounds once to the even
    // 16777214. Rounding after each step goes 16777215.5 to 16777216, then down to 16777215, one
    // too high.
    EXPECT_EQ(widen_bound_x87(16777216.0f, -0.5f, -1.0f), 16777214.0f);
    EXPECT_EQ((16777216.0f - 0.5f) - 1.0f, 16777215.0f);
    // A negative half extent and margin give the lower bound of a box; here each step is exact, so
    // only the signs are tested.
    EXPECT_EQ(widen_bound_x87(10.0f, -2.5f, -1.0f), 6.5f);
}

TEST(ClipmapTraceBox, PositionQueries) {
    for (const SharedClipMap& map : {tools::fixture_cod2_room(), tools::fixture_cod4_room()}) {
        // The floor's top is at z = 0, so a box of half size 2 around z = -8 lies wholly inside
        // it. Both rooms must give the same answers, whatever their mode.
        const ClipTraceResult inside = clipmap_trace_box(map, {100, 100, -8}, {100, 100, -8}, {-2, -2, -2}, {2, 2, 2}, 1);
        EXPECT_EQ(inside.fraction, 0.0f);
        EXPECT_EQ(inside.allsolid, 1);
        EXPECT_EQ(inside.startsolid, 1);
        EXPECT_EQ(inside.contents, 1u);
        const ClipTraceResult open = clipmap_trace_box(map, {100, 100, 64}, {100, 100, 64}, {-2, -2, -2}, {2, 2, 2}, 1);
        EXPECT_EQ(open.fraction, 1.0f);
        EXPECT_EQ(open.allsolid, 0);
        EXPECT_EQ(open.startsolid, 0);
        // The query sits inside the floor again, but mask 2 shares no bit with the floor's
        // contents of 1, so the brush does not count.
        const ClipTraceResult masked = clipmap_trace_box(map, {100, 100, -8}, {100, 100, -8}, {}, {}, 2);
        EXPECT_EQ(masked.allsolid, 0);
    }
}

TEST(GatherLeafs, FrontChildFirst) {
    SharedClipMap map;
    map.planes = {ClipPlane{{1, 0, 0}, 0, 0, 0}, ClipPlane{{0, 1, 0}, 0, 1, 0}};
    // A negative child is the bitwise complement of a leaf index, so ~0 = -1 names leaf 0 and
    // stays distinct from node 0. Node 0 has node 1 in front and leaf 1 behind; node 1 has leaf 2
    // in front and leaf 0 behind. Going front first, a box across both planes yields 2, 0, 1, an
    // order that neither ascending nor descending indices could imitate.
    map.nodes = {ClipNode{{1, ~1}, 0}, ClipNode{{~2, ~0}, 1}};
    map.leafs.resize(3);
    for (const ClipArithMode mode : {ClipArithMode::Cod2, ClipArithMode::Cod4}) {
        std::vector<std::uint32_t> list;
        gather_leafs(map, {-1, -1, -1}, {1, 1, 1}, 0, mode, list);
        EXPECT_EQ(list, (std::vector<std::uint32_t>{2, 0, 1}));
        // The gather appends to what it is given, so the list must be emptied between queries.
        list.clear();
        gather_leafs(map, {1, -1, -1}, {2, 1, 1}, 0, mode, list);  // in front of x = 0 only
        EXPECT_EQ(list, (std::vector<std::uint32_t>{2, 0}));
    }
}

// A chain of splits x = k, each with leaf k in front: a query box over all
// of them gathers leaf 0, 1, 2 ... in order. Leaf `solid` holds a brush.
SharedClipMap chain_map(std::size_t nodes, std::size_t solid) {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(0, 1);
    // The brush spans every split, yet only one leaf lists it, so a query can find it through that
    // leaf alone.
    const std::uint16_t brush = b.box_brush({-50, -50, -50}, {2000, 50, 50}, 1, m);
    // The nodes are reserved together so that their indices run from 0 to `nodes` - 1, which the
    // links below take for granted: node k names node k + 1 as its back child.
    for (std::size_t k = 0; k < nodes; ++k) b.reserve_node();
    std::vector<std::int32_t> leaves;
    // One leaf more than there are nodes, because the last split has a leaf on both sides.
    for (std::size_t k = 0; k <= nodes; ++k) {
        leaves.push_back(b.leaf(k == solid ? std::vector<std::uint16_t>{brush} : std::vector<std::uint16_t>{}, {}));
    }
    for (std::size_t k = 0; k < nodes; ++k) {
        const std::int32_t back = k + 1 < nodes ? static_cast<std::int32_t>(k + 1) : leaves[k + 1];
        b.set_node(static_cast<std::int32_t>(k), b.plane({1, 0, 0}, static_cast<float>(k)), leaves[k], back);
    }
    return b.finish();
}

TEST(GatherLeafs, LeavesPastTheLimitAreDropped) {
    const SharedClipMap map = chain_map(1100, 1050);
    std::vector<std::uint32_t> list;
    // The box runs from x = -10 to 1200 and crosses all 1100 splits, so it meets all 1101 leaves.
    // The first 1024 are kept, leaves 0 to 1023.
    gather_leafs(map, {-10, -10, -10}, {1200, 10, 10}, 0, ClipArithMode::Cod2, list);
    ASSERT_EQ(list.size(), CLIP_LEAF_LIST_LIMIT);
    EXPECT_EQ(list.front(), 0u);
    EXPECT_EQ(list.back(), 1023u);

    // Around x = 1000 the box reaches from -500 to 2500, again across the whole chain.
    const Vec3 at{1000, 0, 0};
    const Vec3 mins{-1500, -1, -1};
    const Vec3 maxs{1500, 1, 1};
    // The box overlaps the brush, but the brush is listed in leaf 1050, beyond the limit, so the
    // query reports open space.
    const ClipTraceResult dropped = clipmap_trace_box(map, at, at, mins, maxs, 1);
    EXPECT_EQ(dropped.fraction, 1.0f);
    EXPECT_EQ(dropped.allsolid, 0);
    // With the brush in leaf 1000, inside the limit, the same query is solid. This shows that the
    // previous answer came from the limit and not from the geometry.
    const ClipTraceResult tested = clipmap_trace_box(chain_map(1100, 1000), at, at, mins, maxs, 1);
    EXPECT_EQ(tested.allsolid, 1);
}

TEST(TraceScratch, StampWrapClearsEveryArray) {
    const SharedClipMap map = tools::fixture_cod2_room();
    {
        // This lease must end before the trace below, which takes the scratch for itself. The
        // values written here survive the lease because they belong to the thread.
        ClipScratchLease lease;
        ClipTraceScratch& s = lease.scratch();
        // The largest stamp, so the next trace wraps to 0 and has to clear the arrays before
        // restarting at 1.
        s.trace_stamp = 0xFFFFFFFFu;
        // Each entry already holds the restarted stamp. If the wrap left the arrays alone, every
        // partition would look tested and the terrain patch would be passed over.
        s.partition_stamps.assign(map.partitions.size(), 1u);  // what the stamp restarts at
        s.edge_stamps.assign(map.edges.size(), 1u);
        s.vert_stamps.assign(map.verts.size(), 1u);
    }
    // A capsule resting 6 above the terrain patch touches it.
    const ClipTraceResult r = clipmap_trace_box(map, {80, 144, 38}, {80, 144, 38}, {-8, -8, -8}, {8, 8, 8}, 1);
    // The box has a half size of 8, so its radius reaches past the gap of 6. The material and
    // flags below are the patch's, which shows that terrain was hit.
    EXPECT_EQ(r.allsolid, 1);
    EXPECT_EQ(r.material, 2);
    EXPECT_EQ(r.hit_kind, 1);
    EXPECT_EQ(r.surface_flags, 0x40u);
    ClipScratchLease lease;
    EXPECT_EQ(lease.scratch().trace_stamp, 1u);
    // Stamped again by this trace after the clearing. The edge stamps, by contrast, are all zero:
    // they were cleared, and this position query marked none.
    EXPECT_EQ(lease.scratch().partition_stamps.at(0), 1u);
    EXPECT_TRUE(std::all_of(lease.scratch().edge_stamps.begin(), lease.scratch().edge_stamps.end(),
                            [](std::uint32_t v) { return v == 0; }));
}

TEST(TraceScratch, TracingWhileTheScratchIsTakenIsAnInternalError) {
    const SharedClipMap map = tools::fixture_cod2_room();
    // Held to the end of the test, so the trace meets a scratch in use. Sharing it would let the
    // inner trace advance the stamp and overwrite the leaf list under the holder.
    ClipScratchLease lease;
    EXPECT_THROW(clipmap_trace_box(map, {1, 1, 1}, {2, 2, 2}, {}, {}, 1), InternalError);
}

// Traces from its destructor, which runs at thread exit after the thread's
// clip state (built later, so destroyed earlier) is gone.
struct TraceAtThreadExit {
    // Both pointers refer to locals of the test, which stay alive because the test joins the
    // thread before it returns.
    const SharedClipMap* map = nullptr;
    bool* refused = nullptr;
    ~TraceAtThreadExit() {
        // Destructors are noexcept by default, so an exception that escaped from here would end
        // the program; it is turned into a flag instead.
        try {
            (void)clipmap_trace_box(*map, {1, 1, 1}, {2, 2, 2}, {}, {}, 1);
        } catch (const InternalError&) {
            *refused = true;
        }
    }
};

TEST(TraceScratch, TracingWhileTheThreadEndsIsAnInternalError) {
    const SharedClipMap map = tools::fixture_cod2_room();
    bool refused = false;
    std::thread t([&] {
        // Must be declared before the thread's first trace. Thread-local objects are destroyed in
        // reverse order of construction, so the clip state, built by the trace below, goes first.
        // With the two swapped, the clip state would still be alive when this destructor runs.
        thread_local TraceAtThreadExit late;
        late.map = &map;
        late.refused = &refused;
        (void)clipmap_trace_box(map, {1, 1, 1}, {2, 2, 2}, {}, {}, 1);
    });
    // The thread's thread-local destructors finish before the join returns, so the plain bool can
    // be read afterwards without further synchronisation.
    t.join();
    EXPECT_TRUE(refused);
}

TEST(PointContents, FacesAndLeafBoxes) {
    const SharedClipMap map = tools::fixture_cod2_room();
    // Brush faces count as inside, whereas the faces of a leaf's box count as outside; the floor's
    // top and the leaf's bottom at z = -16 show the two rules side by side.
    EXPECT_EQ(clip_map_point_contents(map, {100, 100, 0}), 1u);    // on the floor's top face
    EXPECT_EQ(clip_map_point_contents(map, {100, 100, 0.5f}), 0u);
    EXPECT_EQ(clip_map_point_contents(map, {100, 100, -16}), 0u);  // on the leaf box's face
    EXPECT_EQ(clip_map_point_contents(map, {-8, 100, 64}), 1u);    // a brush with no sides
    EXPECT_EQ(clip_map_point_contents(map, {192, 32, 15}), 1u);    // under the ramp's slope
    EXPECT_EQ(clip_map_point_contents(map, {192, 32, 17}), 0u);    // above it
}

TEST(WorldSweep, StartAndEndInsideOrOutside) {
    for (const SharedClipMap& map : {tools::fixture_cod2_room(), tools::fixture_cod4_room()}) {
        // Starting inside the floor and leaving through its top sets only the start flag: there is
        // no surface to enter, so the fraction stays at 1.
        const ClipTraceResult out = clipmap_trace_box(map, {100, 100, -8}, {100, 100, 64}, {}, {}, 1);
        EXPECT_EQ(out.startsolid, 1);
        EXPECT_EQ(out.allsolid, 0);
        EXPECT_EQ(out.fraction, 1.0f);
        const ClipTraceResult in = clipmap_trace_box(map, {100, 100, -8}, {120, 100, -9}, {}, {}, 1);
        EXPECT_EQ(in.startsolid, 1);
        EXPECT_EQ(in.allsolid, 1);
        EXPECT_EQ(in.fraction, 0.0f);
        // The start is outside the floor but nearer than the 0.125 gap kept before a surface. The
        // entry would fall at (0.1 - 0.125) / 10.1, below zero, and is reported as 0 without
        // marking the start as solid.
        const ClipTraceResult skin = clipmap_trace_box(map, {100, 100, 0.1f}, {100, 100, -10}, {}, {}, 1);
        EXPECT_EQ(skin.fraction, 0.0f);
        EXPECT_EQ(skin.startsolid, 0);
        EXPECT_EQ(skin.normal, (Vec3{0, 0, 1}));
        // At a constant height of 1 the path runs parallel to the floor and stays farther from it
        // than 0.125.
        const ClipTraceResult parallel = clipmap_trace_box(map, {100, 100, 1}, {150, 100, 1}, {}, {}, 1);
        EXPECT_EQ(parallel.fraction, 1.0f);
    }
}

TEST(WorldSweep, AllSolidClearsSurfaceFlagsInModeOne) {
    for (const bool mesh : {false, true}) {
        const SharedClipMap map = one_leaf_map(
            [](tools::ClipMapBuilder& b) {
                const std::uint16_t flagged = b.material(0x8, 1);
                const std::uint16_t plain = b.material(0, 1);
                // The order matters. The flagged brush is met first and leaves its surface flags
                // in the result; the plain brush then encloses the whole path, from -10 to 110,
                // and turns the result into all solid.
                return std::vector<std::uint16_t>{b.box_brush({50, -5, -5}, {60, 5, 5}, 1, flagged),
                                                  b.box_brush({-10, -10, -10}, {110, 10, 10}, 1, plain)};
            },
            mesh);
        const ClipTraceResult r = clipmap_trace_box(map, {0, 0, 0}, {100, 0, 0}, {}, {}, 1);
        EXPECT_EQ(r.allsolid, 1);
        EXPECT_EQ(r.fraction, 0.0f);
        // Mode 0 keeps the flags left by the earlier hit, while mode 1 clears them when the trace
        // becomes all solid.
        EXPECT_EQ(r.surface_flags, mesh ? 0u : 0x8u);
    }
}

TEST(BrushSweep, TheFirstBrushKeepsAnEqualHit) {
    for (const bool swapped : {false, true}) {
        const SharedClipMap map = one_leaf_map(
            [&](tools::ClipMapBuilder& b) {
                const std::uint16_t m1 = b.material(0x10, 1);
                const std::uint16_t m2 = b.material(0x20, 1);
                const std::uint16_t a = b.box_brush({50, -5, -5}, {60, 5, 5}, 1, m1);
                // Both brushes have their near face at x = 50, so the point reaches both at the
                // same fraction, (50 - 0.125) / 100. A later brush must be strictly nearer to
                // replace the hit.
                const std::uint16_t c = b.box_brush({50, -5, -5}, {70, 5, 5}, 1, m2);
                return swapped ? std::vector<std::uint16_t>{c, a} : std::vector<std::uint16_t>{a, c};
            },
            false);
        const ClipTraceResult r = clipmap_trace_box(map, {0, 0, 0}, {100, 0, 0}, {}, {}, 1);
        // The materials are made in the same order in both runs, so index 0 always means the first
        // brush and 1 the second, whichever is listed first.
        EXPECT_EQ(r.material, swapped ? 1 : 0);
        EXPECT_EQ(r.surface_flags, swapped ? 0x20u : 0x10u);
        EXPECT_EQ(r.normal, (Vec3{-1, 0, 0}));
    }
}

TEST(BrushSweep, BoxFacesAndSidesInBothModes) {
    // Each map is taken by value because the loop body edits it.
    for (SharedClipMap map : {tools::fixture_cod2_room(), tools::fixture_cod4_room()}) {
        // Gives this one face a material of its own, so the wall check below can tell that the
        // material was read per face.
        map.brushes[3].axial_material[0][0] = 2;  // the east wall's west face
        // Down onto the floor: (64 − 0.125) / 128.
        const ClipTraceResult floor = clipmap_trace_box(map, {200, 200, 64}, {200, 200, -64}, {}, {}, 1);
        EXPECT_EQ(fbits(floor.fraction), 0x3eff8000u);
        EXPECT_EQ(floor.normal, (Vec3{0, 0, 1}));
        EXPECT_EQ(floor.hit_kind, 1);
        // The normal points straight up, yet the flag is clear: this trace does not apply the
        // walkable rule, which is a separate step for its callers.
        EXPECT_EQ(floor.walkable, 0);
        // Into a min face: the negative axis and the face's own material.
        const ClipTraceResult wall = clipmap_trace_box(map, {200, 100, 64}, {300, 100, 64}, {}, {}, 1);
        // About 0.55875, which is (56 - 0.125) / 100: the wall's face is 56 units from the start.
        EXPECT_EQ(fbits(wall.fraction), 0x3f0f0a3du);
        EXPECT_EQ(wall.normal, (Vec3{-1, 0, 0}));
        EXPECT_EQ(wall.material, 2);
        EXPECT_EQ(wall.surface_flags, 0x40u);
        // Onto the ramp's slope: its plane normal and the side's material.
        const ClipTraceResult ramp = clipmap_trace_box(map, {192, 32, 64}, {192, 32, 0}, {}, {}, 1);
        // About 0.7478 of 64 units, which stops the point near z = 16.14. The gap of 0.125 is
        // measured along the slope's normal, so the vertical distance left over is slightly larger
        // than that.
        EXPECT_EQ(fbits(ramp.fraction), 0x3f3f70e5u);
        EXPECT_EQ(ramp.normal, map.planes.at(map.brushes[6].sides[0].plane).normal);
        EXPECT_EQ(ramp.material, 1);
        EXPECT_EQ(ramp.surface_flags, 0x8u);
        EXPECT_EQ(ramp.hit_kind, 1);
        EXPECT_EQ(ramp.contents, 1u);
    }
}

// A brush is the space common to its box and its sides. The path must therefore enter the last of
// these half spaces before it leaves the first, or it never is inside all of them at once.
TEST(BrushSweep, LeavingASideBeforeEnteringTheBoxMisses) {
    for (const bool mesh : {false, true}) {
        // The box x in [0, 10] cut by the side y <= 0.
        const SharedClipMap map = one_leaf_map(
            [](tools::ClipMapBuilder& b) {
                const std::uint16_t m = b.material(0, 1);
                return std::vector<std::uint16_t>{
                    b.brush({0, -10, -10}, {10, 10, 10}, 1, m, {tools::ClipSideSpec{{0, 1, 0}, 0, m}})};
            },
            mesh);
        // Out of the side's half space at 0.08, into the box only at 0.195.
        EXPECT_EQ(clipmap_trace_box(map, {-5, -2, 0}, {20, 23, 0}, {}, {}, 1).fraction, 1.0f);
        // Into the box at 0.195, out of the side at 0.2: a hit on the box face.
        const ClipTraceResult hit = clipmap_trace_box(map, {-5, -5, 0}, {20, 20, 0}, {}, {}, 1);
        // The face is 5 units away in x and the gap takes off 0.125, so 4.875 of the 25 units are
        // covered, a fraction of 0.195.
        EXPECT_NEAR(hit.fraction, 4.875 / 25, 1e-6);
        EXPECT_EQ(hit.normal, (Vec3{-1, 0, 0}));
    }
}

TEST(WorldSweep, GeneralPlaneOffsetByMode) {
    for (const bool mesh : {false, true}) {
        tools::ClipMapBuilder b;
        const std::uint16_t m = b.material(0, 1);
        const std::uint16_t brush = b.box_brush({1000, -10, -10}, {1010, 10, 10}, 1, m);
        const std::int32_t root = b.reserve_node();
        const std::int32_t front = b.leaf({}, {});
        // The brush lies in front of the plane but sits in the back leaf, so
        // only a walk that visits both children finds it.
        const std::int32_t back = b.leaf({brush}, {});
        // The plane is oblique on purpose, as axis-aligned planes would not bring out the
        // difference between the modes. Along the whole path the signed distance to it runs from
        // 540 to 660, far in front.
        b.set_node(root, b.plane({0.6f, 0.8f, 0}, 0), front, back);
        if (mesh) b.cod4_mesh(ClipMesh{});
        const SharedClipMap map = b.finish();
        const ClipTraceResult r = clipmap_trace_box(map, {900, 0, 0}, {1100, 0, 0}, {-1, -1, -1}, {1, 1, 1}, 1);
        if (mesh) {
            // Mode 1 sees that the small box stays well in front and never enters the back leaf,
            // so the brush goes unseen.
            EXPECT_EQ(r.fraction, 1.0f);
        } else {
            // Mode 0 widens such a plane far enough to visit the back leaf as well. The box then
            // stops at (1000 - 1 - 0.125 - 900) / 200, about 0.494.
            EXPECT_LT(r.fraction, 0.5f);
            EXPECT_EQ(r.normal, (Vec3{-1, 0, 0}));
        }
        // A point's offset is 0.125 in both modes.
        EXPECT_EQ(clipmap_trace_box(map, {900, 0, 0}, {1100, 0, 0}, {}, {}, 1).fraction, 1.0f);
    }
}

TEST(PositionTest, TouchingBrushBoxPassesOnlyModeZero) {
    for (const bool mesh : {false, true}) {
        SharedClipMap map = one_leaf_map(
            [](tools::ClipMapBuilder& b) {
                return std::vector<std::uint16_t>{b.box_brush({0, 0, 0}, {16, 16, 16}, 1, b.material(0, 1))};
            },
            mesh);
        // Leaf 1 holds the brush. Its box is made much larger than the brush so that the leaf
        // cannot turn the query away first, and the answer rests on the brush's own box.
        map.leafs.at(1).mins = {-100, -100, -100};
        map.leafs.at(1).maxs = {100, 100, 100};
        // The query box spans x from 16 to 32 and the brush ends at 16, so they share a face and
        // no volume. Mode 0 counts that as solid and mode 1 does not.
        const ClipTraceResult r = clipmap_trace_box(map, {24, 8, 8}, {24, 8, 8}, {-8, -8, -8}, {8, 8, 8}, 1);
        EXPECT_EQ(r.allsolid, mesh ? 0 : 1);
    }
}

// A brush whose one side has the normal (1e-23, 0, 0) through the origin:
// a point at x = 1e-23 lies 1e-46 outside it, which rounds to a zero single.
SharedClipMap tiny_side_map(bool mesh) {
    // The normal is far from unit length on purpose: only so can a product of ordinary inputs fall
    // below the smallest single, about 1.4e-45.
    return one_leaf_map(
        [](tools::ClipMapBuilder& b) {
            const std::uint16_t m = b.material(0, 1);
            return std::vector<std::uint16_t>{
                b.brush({-10, -10, -10}, {10, 10, 10}, 1, m, {tools::ClipSideSpec{{1e-23f, 0, 0}, 0, m}})};
        },
        mesh);
}

TEST(SignThreshold, DistancesBelowTheSmallestSingleCountAsZero) {
    for (const bool mesh : {false, true}) {
        const SharedClipMap map = tiny_side_map(mesh);
        EXPECT_EQ(clipmap_trace_box(map, {1e-23f, 0, 0}, {1e-23f, 0, 0}, {}, {}, 1).allsolid, 1);
        // Here the product is 1e-45, above 2^-150 (about 7.0e-46), so it rounds up to the smallest
        // positive single and the point is outside in both modes.
        EXPECT_EQ(clipmap_trace_box(map, {1e-22f, 0, 0}, {1e-22f, 0, 0}, {}, {}, 1).allsolid, 0);
    }
    // Sweeping out of it: mode 0 takes the start as inside every face, mode 1
    // as just outside the side.
    const ClipTraceResult cod2 = clipmap_trace_box(tiny_side_map(false), {1e-23f, 0, 0}, {-5, 0, 0}, {}, {}, 1);
    // The end at x = -5 is inside as well, so with the start taken as inside the whole path is
    // solid and no surface is recorded.
    EXPECT_EQ(cod2.allsolid, 1);
    EXPECT_EQ(cod2.hit_kind, 0);
    const ClipTraceResult cod4 = clipmap_trace_box(tiny_side_map(true), {1e-23f, 0, 0}, {-5, 0, 0}, {}, {}, 1);
    EXPECT_EQ(cod4.allsolid, 0);
    EXPECT_EQ(cod4.startsolid, 0);
    // The start counts as outside the side by a hair and the path heads inward, so the surface is
    // entered at once: a hit at fraction 0 with neither solid flag set.
    EXPECT_EQ(cod4.fraction, 0.0f);
    EXPECT_EQ(cod4.hit_kind, 1);
}

TEST(TraceClipModel, OneLeafRecord) {
    const SharedClipMap map = tools::fixture_cod4_room();
    std::int32_t node = 0;
    // Walks by hand to the leaf holding (100, 100, 0). The plane's type serves as the axis index,
    // so this works for axis-aligned splits only. A point on the plane goes to the front, child 0,
    // and a negative value ends the walk.
    while (node >= 0) {
        const ClipNode& n = map.nodes.at(static_cast<std::size_t>(node));
        const ClipPlane& p = map.planes.at(n.plane);
        node = n.children[Vec3{100, 100, 0}[p.type] < p.dist ? 1 : 0];
    }
    const ClipLeaf& holder = map.leafs.at(static_cast<std::size_t>(~node));
    // A record of its own that borrows the holder's brush tree and box; its other fields keep
    // their defaults, so only brushes can be hit.
    ClipLeaf model;
    model.brush_contents = 1;
    model.leaf_brush_node = holder.leaf_brush_node;
    model.mins = holder.mins;
    model.maxs = holder.maxs;
    const ClipTraceResult down = trace_clip_model(map, model, {100, 100, 64}, {100, 100, -64}, {}, {}, 1);
    // The same 63.875 / 128 as the sweep onto the floor through the whole map, so tracing a single
    // leaf record loses nothing.
    EXPECT_EQ(fbits(down.fraction), 0x3eff8000u);
    const ClipTraceResult still = trace_clip_model(map, model, {100, 100, -8}, {100, 100, -8}, {}, {}, 1);
    EXPECT_EQ(still.allsolid, 1);
    EXPECT_EQ(from_bits(fbits(still.fraction)), 0.0f);
}

// The sweep set-up with the mode tested at every step, as the arithmetic is
// written out for both modes; the oracle of the set-up that fixes the mode.
ClipSweep plain_clip_sweep(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           std::uint32_t content_mask, ClipArithMode mode) {
    const auto f32 = [](double x) { return static_cast<float>(x); };
    ClipSweep sw;
    sw.mode = mode;
    sw.content_mask = content_mask;
    Vec3& h = sw.half_extents;
    for (int i = 0; i < 3; ++i) {
        // The sum is formed in double in both modes. They differ in what follows: mode 0 rounds
        // this offset to single before using it, mode 1 carries it on unrounded.
        const double c = (static_cast<double>(mins[i]) + maxs[i]) * 0.5;
        if (mode == ClipArithMode::Cod2) {
            const float cf = f32(c);
            h[i] = maxs[i] - cf;
            sw.start[i] = start[i] + cf;
            sw.end[i] = cf + end[i];
            sw.delta[i] = sw.end[i] - sw.start[i];
            sw.midpoint[i] = f32((static_cast<double>(sw.end[i]) + sw.start[i]) * 0.5);
        } else {
            h[i] = f32(maxs[i] - c);
            sw.start[i] = f32(start[i] + c);
            // Kept in double because the delta and midpoint use the unrounded end together with
            // the rounded start. Using the stored end instead would change their last bits.
            const double e = end[i] + c;
            sw.end[i] = f32(e);
            sw.delta[i] = f32(e - sw.start[i]);
            sw.midpoint[i] = f32((e + sw.start[i]) * 0.5);
        }
    }
    // Only z and x are compared; the y half extent plays no part in the radius. A box flatter than
    // it is wide gets a radius of half its height and a half height of 0.
    const float r = h[2] < h[0] ? h[2] : h[0];
    const float hc = h[2] - r;
    sw.radius = r;
    sw.half_height = hc;
    float wr = 1;
    float wz = 1;
    // For a position query the block is skipped: the margins stay 0, the widening stays 1, and the
    // shape is not marked as a point even when the box is empty.
    if (!(start[0] == end[0] && start[1] == end[1] && start[2] == end[2])) {
        sw.radius_x = r;
        sw.radius_y = r;
        sw.capsule_half_z = r + hc;
        wr = std::fabs(r) + 1;
        wz = std::fabs(r + hc) + 1;
        sw.is_point = (static_cast<double>(h[0]) + h[1]) + h[2] == 0 ? 1 : 0;
    }
    for (int i = 0; i < 3; ++i) {
        const float lo = std::min(sw.start[i], sw.end[i]);
        const float hi = std::max(sw.start[i], sw.end[i]);
        // Sideways the capsule reaches only its radius. In z the half height comes on top, and
        // both are added in double with one rounding at the end.
        if (i < 2) {
            sw.capsule_mins[i] = lo - r;
            sw.capsule_maxs[i] = hi + r;
            sw.centre_mins[i] = lo - wr;
            sw.centre_maxs[i] = hi + wr;
        } else {
            sw.capsule_mins[i] = f32((static_cast<double>(lo) - hc) - r);
            sw.capsule_maxs[i] = f32((static_cast<double>(hi) + hc) + r);
            sw.centre_mins[i] = lo - wz;
            sw.centre_maxs[i] = hi + wz;
        }
        const float margin = std::fabs(h[i]) + 1;
        sw.box_mins[i] = lo - margin;
        sw.box_maxs[i] = hi + margin;
    }
    // The order of the additions, z with the sum of y and x, is part of the result, since
    // regrouping could change the last bit. Mode 0 rounds once more before the root.
    double q = static_cast<double>(h[2]) * h[2] +
               (static_cast<double>(h[1]) * h[1] + static_cast<double>(h[0]) * h[0]);
    if (mode == ClipArithMode::Cod2) q = f32(q);
    sw.box_radius = f32(std::sqrt(q));
    const Vec3& d = sw.delta;
    sw.length_sq = f32(static_cast<double>(d[2]) * d[2] +
                       (static_cast<double>(d[1]) * d[1] + static_cast<double>(d[0]) * d[0]));
    sw.length = std::sqrt(sw.length_sq);
    for (int i = 0; i < 3; ++i) {
        sw.half_delta[i] = d[i] * 0.5f;
        sw.abs_half_delta[i] = std::fabs(sw.half_delta[i]);
        // Start minus end, hence the negated delta in the field's name; the test against zero
        // avoids a division by zero on a still axis.
        const float back = sw.start[i] - sw.end[i];
        sw.inv_neg_delta[i] = back == 0 ? 0.0f : 1.0f / back;
    }
    const float w0 = sw.capsule_maxs[0] - sw.capsule_mins[0];
    const float w1 = sw.capsule_maxs[1] - sw.capsule_mins[1];
    const float w2 = sw.capsule_maxs[2] - sw.capsule_mins[2];
    // Weighs the path length times twice the box's volume, 16 times the product of the half
    // extents, against the volume of the capsule's swept bounds. The comparison is strict, so
    // equal values leave the flag clear.
    const double lhs = static_cast<double>(sw.length) * (((static_cast<double>(h[0]) * 16) * h[1]) * h[2]);
    const double rhs = (static_cast<double>(w1) * w0) * w2;
    sw.axes_only = lhs > rhs ? 1 : 0;
    return sw;
}

// Every field of two sweeps, the floats by their bits.
bool same_sweep(const ClipSweep& a, const ClipSweep& b) {
    // Comparing bits tells 0 from -0 and lets equal NaNs match, neither of which float equality
    // does. A field added to the sweep has to be added to this list too, or a difference in it
    // goes unnoticed.
    const auto same = [](const Vec3& x, const Vec3& y) {
        return fbits(x[0]) == fbits(y[0]) && fbits(x[1]) == fbits(y[1]) && fbits(x[2]) == fbits(y[2]);
    };
    return same(a.capsule_mins, b.capsule_mins) && same(a.capsule_maxs, b.capsule_maxs) &&
           same(a.box_mins, b.box_mins) && same(a.box_maxs, b.box_maxs) &&
           same(a.centre_mins, b.centre_mins) && same(a.centre_maxs, b.centre_maxs) &&
           same(a.start, b.start) && same(a.end, b.end) && a.content_mask == b.content_mask &&
           same(a.half_extents, b.half_extents) && fbits(a.radius) == fbits(b.radius) &&
           fbits(a.half_height) == fbits(b.half_height) && fbits(a.radius_x) == fbits(b.radius_x) &&
           fbits(a.radius_y) == fbits(b.radius_y) && fbits(a.capsule_half_z) == fbits(b.capsule_half_z) &&
           fbits(a.box_radius) == fbits(b.box_radius) && same(a.delta, b.delta) &&
           fbits(a.length) == fbits(b.length) && fbits(a.length_sq) == fbits(b.length_sq) &&
           same(a.half_delta, b.half_delta) && same(a.abs_half_delta, b.abs_half_delta) &&
           same(a.midpoint, b.midpoint) && same(a.inv_neg_delta, b.inv_neg_delta) && a.mode == b.mode &&
           a.is_point == b.is_point && a.axes_only == b.axes_only;
}

TEST(SetupClipSweep, AnswersAsTheArithmeticThatTestsTheModeAtEveryStepBitForBit) {
    // Seeded sweeps in both modes: moving and still, points, flat and long
    // boxes, boxes off their centre, odd sizes whose halves round, and
    // coordinates far out, so that every branch of the set-up is taken.
    std::uint32_t seed = 20261221;
    // Unsigned arithmetic wraps, so the sequence is the same on every platform. The upper 24 bits
    // convert to single exactly, and dividing by 2^24 gives a factor from 0 up to but not
    // including 1.
    const auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int still = 0;
    int points = 0;
    int axes = 0;
    for (int t = 0; t < 20000; ++t) {
        SCOPED_TRACE(t);
        // Every eleventh case reaches out to ten million. Above 8388608 neighbouring singles are a
        // whole unit apart, so the fractions of the box offsets are rounded away.
        const float far = t % 11 == 0 ? 1e7f : 2000.0f;
        const Vec3 start{next(-far, far), next(-far, far), next(-far, far)};
        Vec3 end{next(-far, far), next(-far, far), next(-far, far)};
        if (t % 6 == 0) end = start;
        if (t % 6 == 1) end = {start[0] + next(-2, 2), start[1], start[2]};
        Vec3 mins{};
        Vec3 maxs{};
        // Every fifth case keeps the zero box, which is a point if it moves; every seventh of the
        // others is flat in z.
        if (t % 5 != 0) {
            for (int i = 0; i < 3; ++i) {
                mins[i] = -next(0, 40) + (t % 3 == 0 ? next(-7, 7) : 0.0f);
                maxs[i] = mins[i] + (t % 7 == 0 && i == 2 ? 0.0f : next(0, 90));
            }
        }
        const ClipArithMode mode = t % 2 == 0 ? ClipArithMode::Cod2 : ClipArithMode::Cod4;
        const std::uint32_t mask = t % 4 == 0 ? 1u : 0x2010001u;
        const ClipSweep fast = setup_clip_sweep(start, end, mins, maxs, mask, mode);
        const ClipSweep plain = plain_clip_sweep(start, end, mins, maxs, mask, mode);
        // Fatal, so the run stops at the first differing case, and the scoped trace reports its
        // number.
        ASSERT_TRUE(same_sweep(fast, plain));
        if (end == start) ++still;
        if (fast.is_point != 0) ++points;
        if (fast.axes_only != 0) ++axes;
    }
    // Lower limits on how often each special case came up, so that a change to the generator
    // cannot quietly stop exercising one. About 3300 still queries and as many points are
    // expected.
    EXPECT_GT(still, 1000);
    EXPECT_GT(points, 500);
    EXPECT_GT(axes, 500);
}

TEST(LeafBrushBoxes, SweepsAnswerAsTheBrushesThemselvesBitForBit) {
    // Random sweeps, points and boxes, through the two room fixtures and a
    // leaf crowded with overlapping brushes of mixed contents, in both
    // arithmetic modes, under masks that meet some brushes and not others:
    // the trace that turns brushes away by their leaf brush boxes answers as
    // the one that reads each brush's own record.
    std::mt19937 random(20270102u);
    // Scales the raw generator output by hand, because the standard fixes the sequence of mt19937
    // but not the results of its distributions.
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::array<std::uint32_t, 4> contents{1u, 2u, 0x10000u, 3u};
    const auto crowded = [&](bool mesh) {
        return one_leaf_map(
            [&](tools::ClipMapBuilder& b) {
                const std::uint16_t m = b.material(0x10, 1);
                std::vector<std::uint16_t> list;
                for (int i = 0; i < 24; ++i) {
                    // Braced initialisers are evaluated from left to right, so the random draws
                    // are used in a fixed order; plain function arguments would not promise that.
                    const Vec3 lo{uniform(0, 300), uniform(-150, 150), uniform(-100, 100)};
                    const Vec3 size{uniform(1, 80), uniform(1, 80), uniform(1, 80)};
                    list.push_back(b.box_brush(lo, {lo[0] + size[0], lo[1] + size[1], lo[2] + size[2]},
                                               contents[random() % contents.size()], m));
                }
                return list;
            },
            mesh);
    };
    // Mask 1 meets contents 1 and 3 but not 2, and the last mask meets them all, so the filter by
    // contents has to agree on both paths as well.
    const std::array<std::uint32_t, 5> masks{1u, 2u, 3u, 0x10000u, 0xFFFFFFFFu};
    int hits = 0;
    int misses = 0;
    int maps = 0;
    for (const SharedClipMap& map :
         {tools::fixture_cod2_room(), tools::fixture_cod4_room(), crowded(false), crowded(true)}) {
        ++maps;
        // One box for each entry in the leaves' brush lists, not for each brush, so a brush listed
        // by several leaves has several boxes.
        ASSERT_EQ(map.leaf_brush_boxes().size(), map.leaf_brushes.size());
        Vec3 lo{1e9f, 1e9f, 1e9f};
        Vec3 hi{-1e9f, -1e9f, -1e9f};
        for (const ClipBrush& brush : map.brushes) {
            for (int a = 0; a < 3; ++a) {
                // The padding of 40 lets sweeps also start outside the outermost brushes.
                lo[a] = std::min(lo[a], brush.mins[a] - 40.0f);
                hi[a] = std::max(hi[a], brush.maxs[a] + 40.0f);
            }
        }
        for (int t = 0; t < 1500; ++t) {
            const Vec3 start{uniform(lo[0], hi[0]), uniform(lo[1], hi[1]), uniform(lo[2], hi[2])};
            // Every fifth sweep may cross the whole map; the others move at most 60 along each
            // axis and so stay near a few brushes, where a wrongly rejected one would show.
            const Vec3 end = t % 5 == 0 ? Vec3{uniform(lo[0], hi[0]), uniform(lo[1], hi[1]), uniform(lo[2], hi[2])}
                                        : Vec3{start[0] + uniform(-60, 60), start[1] + uniform(-60, 60),
                                               start[2] + uniform(-60, 60)};
            const bool box = random() % 3 != 0;
            // The heights run from 10 to 90, so the z half extent lies between 5 and 45 and the
            // shape is sometimes flatter than its half width of 15, which makes z decide the
            // radius.
            const Vec3 mins = box ? Vec3{-15, -15, uniform(-20, 0)} : Vec3{};
            const Vec3 maxs = box ? Vec3{15, 15, uniform(10, 70)} : Vec3{};
            const std::uint32_t mask = masks[random() % masks.size()];
            const ClipTraceResult boxed = clipmap_trace_box(map, start, end, mins, maxs, mask);
            const ClipTraceResult own = clipmap_trace_box_by_brushes(map, start, end, mins, maxs, mask);
            ASSERT_EQ(boxed.hit_kind, own.hit_kind) << "map " << maps << " sweep " << t;
            ASSERT_EQ(boxed.material, own.material) << "map " << maps << " sweep " << t;
            ASSERT_EQ(fbits(boxed.fraction), fbits(own.fraction)) << "map " << maps << " sweep " << t;
            for (int a = 0; a < 3; ++a) ASSERT_EQ(fbits(boxed.normal[a]), fbits(own.normal[a])) << "sweep " << t;
            ASSERT_EQ(boxed.surface_flags, own.surface_flags) << "map " << maps << " sweep " << t;
            ASSERT_EQ(boxed.contents, own.contents) << "map " << maps << " sweep " << t;
            ASSERT_EQ(boxed.allsolid, own.allsolid) << "map " << maps << " sweep " << t;
            ASSERT_EQ(boxed.startsolid, own.startsolid) << "map " << maps << " sweep " << t;
            ASSERT_EQ(boxed.walkable, own.walkable) << "map " << maps << " sweep " << t;
            (own.fraction < 1.0f || own.startsolid ? hits : misses) += 1;
        }
    }
    // Of the 6000 sweeps a good share must hit and a good share must miss; otherwise the two
    // traces could agree simply because nothing was ever reached.
    EXPECT_GT(hits, 1500);
    EXPECT_GT(misses, 1500);
}

}  // namespace
}  // namespace brov::world
