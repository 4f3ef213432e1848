/*
 * Checks that the or-ed flags cover each kind of piece listed in the case table, and that
 * attaching a clip world turns every bit on. Each case adds one piece through a function that
 * takes the flags, so a new kind of piece needs one more row.
 */
#include "world/collision/surface_flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "world/collision/clip_world_testing.h"

namespace brov::world {
namespace {

TEST(WorldSurfaceFlags, EachKindOfPieceAddsItsFlags) {
    struct Case {
        const char* piece;
        std::function<void(CollisionWorld&, std::uint32_t)> add;
    };
    const Case cases[] = {
        {"brush side",
         [](CollisionWorld& w, std::uint32_t f) {
             // The flag sits on the middle side, so reading only the first or the last side would
             // miss it.
             CollisionBrush b;
             b.side_surface_flags = {0, f, 0};
             w.brushes.push_back(b);
         }},
        {"brush",
         [](CollisionWorld& w, std::uint32_t f) {
             w.brushes.push_back(CollisionBrush{{}, {}, {}, f});
         }},
        {"bit-5 volume side",
         [](CollisionWorld& w, std::uint32_t f) {
             w.bit5_volumes.push_back(ConvexVolume{{}, {f}});
         }},
        {"bit-31 volume side",
         [](CollisionWorld& w, std::uint32_t f) {
             w.bit31_volumes.push_back(ConvexVolume{{}, {0, f}});
         }},
        {"terrain triangle",
         [](CollisionWorld& w, std::uint32_t f) { w.terrain_triangle_surface_flags.push_back(f); }},
        {"patch",
         [](CollisionWorld& w, std::uint32_t f) {
             PatchCollision p;
             p.surface_flags = f;
             w.patches.push_back(std::move(p));
         }},
        {"static triangle",
         [](CollisionWorld& w, std::uint32_t f) {
             w.static_triangles.push_back(StaticTriangle{{}, 0, f});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.piece);
        CollisionWorld w;
        // A piece of every kind without flags, then the one with them.
        for (const Case& other : cases) other.add(w, 0);
        // With one flagless piece of each kind present, no bit may appear from the pieces
        // themselves.
        EXPECT_EQ(world_surface_flags(w), 0u);
        // Two pieces with different bits must combine, 0x8 | 0x100000 = 0x100008, and not
        // overwrite each other.
        k.add(w, 0x8u);
        k.add(w, 0x100000u);
        EXPECT_EQ(world_surface_flags(w), 0x100008u);
    }
}

TEST(WorldSurfaceFlags, AClipWorldMayAnswerWithAnyFlag) {
    CollisionWorld w;
    EXPECT_EQ(world_surface_flags(w), 0u);
    // The world holds no pieces, so the change from 0 to all bits comes from the attachment alone.
    w.attach_clip_world(std::make_shared<const testing::ScriptedClipWorld>());
    EXPECT_EQ(world_surface_flags(w), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace brov::world
