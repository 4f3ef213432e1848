/*
 * Checks the readers for the xmodel, xmodelparts and xmodelsurfs formats, along with the matrix
 * inversion and weight sorting that belong to them. A typical test fills a spec struct, has a
 * writer from tools turn it into bytes, and reads those bytes back, so its expectations rest on
 * writer and reader agreeing about the layout. Broken input comes from cutting or extending the
 * written string, or from specs whose version, counts or indices do not fit their data. Error
 * texts are compared in full, offsets included, which pins down the read at which a reader gives
 * up.
 */
#include "world/xmodel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "testing/log_capture.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/xmodel_testing.h"

namespace brov::world {
namespace {

using tools::XModelBoneSpec;
using tools::XModelPartsSpec;
using tools::XModelSpec;
using tools::XModelSurfaceSpec;
using tools::XModelSurfsSpec;
using tools::XModelVertexSpec;

// Smallest spec that the tests use as valid input: only slot 0 is filled, and the slots left at
// their defaults end the LOD list. Passing an empty name makes slot 0 itself the end of the list.
XModelSpec one_lod(const std::string& name = "body") {
    XModelSpec spec;
    spec.mins = {-1, -2, -3};
    spec.maxs = {4, 5, 6};
    spec.lods[0] = {name, 100.0f, {"skin"}};
    return spec;
}

// ---------------------------------------------------------------------------
// The xmodel file.

TEST(XModelFile, VersionAndLengthDecideWhatTheReadersAnswer) {
    // The two version bytes read as 0xFFFF = 65535. Forty zero bytes follow, so the version, not a
    // lack of data, is what gets reported.
    const auto foreign = read_xmodel(bytes_of(std::string("\xFF\xFF", 2) + std::string(40, '\0')));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message(), "unsupported xmodel version 65535, expected 14");

    const std::string file = tools::write_xmodel(one_lod());
    // The bounds end at byte 26: a 2-byte version plus six 4-byte floats. The header reader needs
    // nothing beyond that, while the full reader fails on its next 4-byte read, at offset 26.
    const std::string header = file.substr(0, 26);
    const auto bounds = read_xmodel_header_cod1(bytes_of(header));
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(bounds->maxs, (math::Vec3{4, 5, 6}));
    const auto full = read_xmodel(bytes_of(header));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "unexpected EOF at offset 26 reading 4 bytes (len 26)");
    // One byte short of the bounds, then too short even for the version, then a full-length file
    // with version 15. The explicit length of 2 keeps the zero byte, which would otherwise end the
    // literal.
    EXPECT_FALSE(read_xmodel_header_cod1(bytes_of(file.substr(0, 25))));
    EXPECT_FALSE(read_xmodel_header_cod1(bytes_of(file.substr(0, 1))));
    EXPECT_FALSE(read_xmodel_header_cod1(bytes_of(std::string("\x0F\x00", 2) + file.substr(2))));
}

TEST(XModelFile, UsedLodsEndAtTheFirstEmptyName) {
    XModelSpec spec = one_lod("near");
    // Slot 1 stays empty, so this named slot lies behind the end of the list and must not show up,
    // although the writer was given its name and materials.
    spec.lods[2] = {"far", 900.0f, {"m1", "m2"}};
    // Were LOD 2's list read, this count would ask for names that are not there.
    const std::string file = tools::write_xmodel(spec) + std::string("\x05\x00junk", 6);
    const auto desc = read_xmodel(bytes_of(file));
    ASSERT_TRUE(desc) << desc.error().message();
    ASSERT_EQ(desc->lods.size(), 1u);
    EXPECT_EQ(desc->lods[0].name, "near");
    EXPECT_EQ(desc->lods[0].distance, 100.0f);
    EXPECT_EQ(desc->lods[0].materials, std::vector<std::string>{"skin"});

    // An empty slot 0 leaves no usable LOD even though slot 1 has a name, and that is an error
    // rather than an empty list.
    XModelSpec none = one_lod("");
    none.lods[1] = {"later", 1.0f, {}};
    const auto empty = read_xmodel(bytes_of(tools::write_xmodel(none)));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "xmodel descriptor has no LOD present");
}

TEST(XModelFile, CollisionSurfacesKeepTheirFieldsAsStored) {
    XModelSpec spec = one_lod();
    // The values sit at the edges of their types: a negative bone shows sign loss, and contents
    // with all bits set shows narrowing. Two equal surfaces are written and the second is checked,
    // so a wrong size for the first would shift what is read here.
    tools::XModelCollisionSpec c;
    c.triangles = {{math::Vec3{0, 0, 0}, math::Vec3{0, 0, 1}, math::Vec3{0, 1, 0}}};
    c.mins = {-1, -1, -1};
    c.maxs = {1, 1, 1};
    c.bone = -7;
    c.contents = 0xFFFFFFFF;
    c.flags = 0x1234;
    spec.collision = {c, c};
    const auto desc = read_xmodel(bytes_of(tools::write_xmodel(spec)));
    ASSERT_TRUE(desc) << desc.error().message();
    ASSERT_EQ(desc->collision.size(), 2u);
    const CollisionSurfaceV14& s = desc->collision[1];
    EXPECT_EQ(s.bone, -7);
    EXPECT_EQ(s.contents, 0xFFFFFFFFu);
    EXPECT_EQ(s.flags, 0x1234u);
    EXPECT_EQ(s.mins, (math::Vec3{-1, -1, -1}));
    ASSERT_EQ(s.triangles.size(), 1u);
    // The corners are not stored directly but recovered from plane rows by inversion, hence the
    // tolerance. p1 is the corner at z = 1 and p2 the one at y = 1.
    EXPECT_NEAR(s.triangles[0].p1[2], 1.0f, 1e-6f);
    EXPECT_NEAR(s.triangles[0].p2[1], 1.0f, 1e-6f);
}

TEST(XModelFile, AHugeCollisionCountFailsAtTheEndOfTheData) {
    XModelSpec spec = one_lod();
    // The count claims four billion surfaces while the spec holds none. The reader has to run into
    // the end of the bytes, at a 4-byte read with three bytes left, instead of failing earlier
    // over the size of the count.
    spec.collision_count = 4000000000u;
    const std::string file = tools::write_xmodel(spec);
    const auto r = read_xmodel(bytes_of(file));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              fmt::format("unexpected EOF at offset {} reading 4 bytes (len {})", file.size() - 3, file.size()));

    XModelSpec triangles = one_lod();
    tools::XModelCollisionSpec c;
    // The same claim one level down, in a surface's triangle count. Only the failure is checked
    // here, not the offset.
    c.triangle_count = 4000000000u;
    triangles.collision = {c};
    EXPECT_FALSE(read_xmodel(bytes_of(tools::write_xmodel(triangles))));
}

// The twelve floats are three rows of a normal and a distance. p0 is the point where every row
// meets its distance; p1 raises the third row's distance by one and p2 the second's. With unit
// axes as normals, p0 is (3.5, -2, 7.25), p1 has z = 8.25 and p2 has y = -1.
TEST(InvertMatrix34, IdentityRowsGiveThePlanePointsOfTheirDistances) {
    const float d = 3.5f, s = -2.0f, t = 7.25f;
    const auto tri = invert_matrix34({1, 0, 0, d, 0, 1, 0, s, 0, 0, 1, t});
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->p0, (math::Vec3{d, s, t}));
    EXPECT_EQ(tri->p1, (math::Vec3{d, s, t + 1}));
    EXPECT_EQ(tri->p2, (math::Vec3{d, s + 1, t}));
}

TEST(InvertMatrix34, WriterRowsComeBackAsTheirCorners) {
    // A skewed triangle with no edge along an axis, so swapped rows or a transposed inverse would
    // show, which the identity case could hide. The trip through float inversion costs precision,
    // hence 1e-4.
    const std::array<math::Vec3, 3> corners{math::Vec3{10, -4, 2}, math::Vec3{13, 1, 2.5f}, math::Vec3{9, 2, -6}};
    const auto tri = invert_matrix34(tools::collision_rows_of(corners));
    ASSERT_TRUE(tri);
    const math::Vec3* got[3] = {&tri->p0, &tri->p1, &tri->p2};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got[c])[i], corners[c][i], 1e-4f) << c << " " << i;
}

TEST(InvertMatrix34, DegenerateRowsAreDroppedAndCountedOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // det = 1e-13 (row 0 scaled down): below the bound.
    const std::array<float, 12> tiny{1e-13f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The NaN makes the determinant NaN, and ordered comparisons with NaN are false. A check that
    // only asked whether the determinant is below the bound would let this row set through.
    const std::array<float, 12> with_nan{1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(invert_matrix34(tiny));
    EXPECT_FALSE(invert_matrix34(with_nan));
    // A determinant of 2e-12 is still accepted, so together with the 1e-13 case this brackets the
    // bound.
    EXPECT_TRUE(invert_matrix34({1e-12f * 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));

    // The capture has to exist before the read, since the message is logged while read_xmodel
    // runs.
    brov::testing::LogCapture capture("xmodel_dropped.log", "debug");
    XModelSpec spec = one_lod();
    tools::XModelCollisionSpec a;
    // One bad and one good triangle here, one bad triangle in the next surface. Dropping must keep
    // the good neighbour, leave the emptied surface in the list so that indices hold, and add up
    // to 2 across the file.
    a.raw_rows = {tiny, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    tools::XModelCollisionSpec b;
    b.raw_rows = {with_nan};
    spec.collision = {a, b};
    const auto desc = read_xmodel(bytes_of(tools::write_xmodel(spec)));
    ASSERT_TRUE(desc) << desc.error().message();
    EXPECT_EQ(desc->collision[0].triangles.size(), 1u);
    EXPECT_TRUE(desc->collision[1].triangles.empty());
    const std::string text = capture.text();
    EXPECT_NE(text.find("brov_common::xmodel] xmodel: dropped 2 degenerate collision triangles"), std::string::npos)
        << text;
    // Looks for a second match behind the first, so one message per surface would fail. If there
    // were no match at all, npos + 1 wraps to 0 and this check would pass, which is why the check
    // before it is needed too.
    EXPECT_EQ(text.find("dropped", text.find("dropped") + 1), std::string::npos);
}

// ---------------------------------------------------------------------------
// The parts file.


Result<PartsFile> parts(const XModelPartsSpec& spec, std::uint8_t marker = 'x') {
    // Tests that are not about the marker leave it at 'x';
    // MarkerFourClearsTheTranslationOfNamedBonesOnly passes its own.
    return read_xmodel_parts(bytes_of(tools::write_xmodel_parts(spec)), marker);
}

TEST(XModelParts, ASingleRootIsTheIdentityWithItsNameBoxAndHitLocation) {
    XModelPartsSpec none;
    none.root_count = 0;
    const auto empty = parts(none);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "xmodelparts with no bones");

    XModelPartsSpec one;
    one.root_count = 1;
    XModelBoneSpec root = tools::bone_spec("tag_origin");
    root.mins = {-1, -2, -3};
    root.maxs = {1, 2, 3};
    root.hit_location = 9;
    one.bones = {root};
    const auto r = parts(one);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    const ModelBone& b = (*r)[0];
    EXPECT_EQ(b.name, "tag_origin");
    EXPECT_EQ(b.parent, -1);
    EXPECT_EQ(b.world_rotation, math::IDENTITY_QUAT);
    EXPECT_EQ(b.local_rotation, math::IDENTITY_QUAT);
    EXPECT_EQ(b.world_translation, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(b.mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(b.maxs, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(b.hit_location, 9);

    XModelPartsSpec wrong = one;
    wrong.version = 13;
    EXPECT_EQ(parts(wrong).error().message(), "unsupported xmodelparts version 13, expected 14");
}

TEST(XModelParts, ParentsComposeFrontToBackAndMustComeFirst) {
    XModelPartsSpec spec;
    spec.root_count = 1;
    // A quarter turn about z (sin 45° ≈ 23170/32768) at (10, 0, 0), then a child
    // one unit along its parent's x.
    spec.bones = {tools::bone_spec("root"), tools::bone_spec("arm", 0, {10, 0, 0}, {0, 0, 23170}), tools::bone_spec("hand", 1, {1, 0, 0})};
    const auto r = parts(spec);
    ASSERT_TRUE(r) << r.error().message();
    const ModelBone& arm = (*r)[1];
    const ModelBone& hand = (*r)[2];
    EXPECT_EQ(arm.parent, 0);
    EXPECT_EQ(arm.world_translation, (math::Vec3{10, 0, 0}));
    // World rotation is the parent's world rotation times the local one, in that order. Exact
    // equality works because the test repeats the same operations on the same floats.
    EXPECT_EQ(hand.world_rotation, math::quat_mul(arm.world_rotation, hand.local_rotation));
    const math::Vec3 moved = math::rotate_by_quat(arm.world_rotation, {1, 0, 0});
    EXPECT_EQ(hand.world_translation, (math::Vec3{moved[0] + 10, moved[1], moved[2]}));
    // The quarter turn carries (1, 0, 0) to about (0, 1, 0), so the hand ends near (10, 1, 0).
    // This checks the direction of the turn independently of the math helpers used above.
    EXPECT_NEAR(hand.world_translation[1], 1.0f, 1e-4f);

    XModelPartsSpec own = spec;
    // Bone 2 names itself. A parent needs a smaller index than its child, because its world
    // transform must be finished before the child's is composed from it.
    own.bones[2].parent = 2;
    const auto self = parts(own);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().message(), "bone 'hand' references parent 2 out of range");

    XModelPartsSpec loose = spec;
    // Parent -1 is also accepted behind the counted root. Such a bone has nothing to compose with,
    // so its local transform becomes its world transform unchanged.
    loose.bones[2] = tools::bone_spec("loose", static_cast<std::int8_t>(-1), {3, 4, 5}, {100, 0, 0});
    const auto root = parts(loose);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ((*root)[2].parent, -1);
    EXPECT_EQ((*root)[2].world_translation, (math::Vec3{3, 4, 5}));
    EXPECT_EQ((*root)[2].world_rotation, (*root)[2].local_rotation);
}

TEST(XModelParts, StoredRotationsDecodeWithANonNegativeW) {
    struct Case {
        std::array<std::int16_t, 3> stored;
        math::Quat expected;
    };
    // Components are divided by 32768 and w is the root of what remains to 1. For 32767 the square
    // rounds in float to 1 - 2^-14, so w is exactly 2^-7 = 0.0078125. Two components of 32767 have
    // squares summing to nearly 2; the negative remainder gives w = 0, not NaN, and x and y are
    // left unscaled.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{32767, 0, 0}, {0.999969482421875f, 0, 0, 0.0078125f}},
        {{-32768, 0, 0}, {-1, 0, 0, 0}},
        {{32767, 32767, 0}, {0.999969482421875f, 0.999969482421875f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored[0]);
        XModelPartsSpec spec;
        spec.bones = {tools::bone_spec("root"), tools::bone_spec("b", 0, {}, c.stored)};
        const auto r = parts(spec);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ((*r)[1].local_rotation, c.expected);
    }
}

TEST(XModelParts, MarkerFourClearsTheTranslationOfNamedBonesOnly) {
    struct Case {
        const char* name;
        bool cleared;
    };
    // The pairs mark out the matching rule: tag names must match in full, "bip01 " counts as a
    // prefix including its space, and case matters. "r cuff" matches while "l cuff" does not, so
    // the sides are not symmetric.
    const Case cases[] = {
        {"tag_weapon", true},   {"tag_torso", true},     {"tag_view", true},       {"bip01 spine", true},
        {"bip01 ", true},       {"Bip01 spine", false},  {"tag_weapon2", false},   {"bip01", false},
        {"l webbing 2", true},  {"r cuff", true},        {"r wrist x", true},      {"r wris", false},
        {"l cuff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XModelPartsSpec spec;
        spec.bones = {tools::bone_spec("root"), tools::bone_spec(c.name, 0, {1, 2, 3}), tools::bone_spec("child", 1, {0, 0, 4})};
        const auto four = parts(spec, '4');
        ASSERT_TRUE(four) << four.error().message();
        const math::Vec3 expected = c.cleared ? math::Vec3{0, 0, 0} : math::Vec3{1, 2, 3};
        EXPECT_EQ((*four)[1].local_translation, expected);
        // The root is an identity at the origin, so local and world translation agree here. A zero
        // world value also shows that clearing happens before the bones are composed.
        EXPECT_EQ((*four)[1].world_translation, expected);
        // The child has an unlisted name and keeps its own offset, so clearing does not spread
        // down the hierarchy.
        EXPECT_EQ((*four)[2].local_translation, (math::Vec3{0, 0, 4}));
        const auto other = parts(spec, '3');
        ASSERT_TRUE(other);
        EXPECT_EQ((*other)[1].local_translation, (math::Vec3{1, 2, 3}));
    }
}

TEST(XModelParts, AFileEndingInsideTheHitLocationsFails) {
    XModelPartsSpec spec;
    spec.bones = {tools::bone_spec("root"), tools::bone_spec("b")};
    const std::string file = tools::write_xmodel_parts(spec);
    // Hit locations are single bytes at the end of the file, so cutting one byte removes the last
    // bone's value and the failing read starts exactly at the new end.
    const auto r = read_xmodel_parts(bytes_of(file.substr(0, file.size() - 1)), 'x');
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              fmt::format("unexpected EOF at offset {} reading 1 bytes (len {})", file.size() - 1, file.size() - 1));
}

// ---------------------------------------------------------------------------
// The surfaces file.

XModelVertexSpec vertex(std::uint16_t bone_number = 0) {
    XModelVertexSpec v;
    v.bone = bone_number;
    return v;
}

Result<std::vector<SurfaceV14>> surfs(const XModelSurfsSpec& spec) {
    return read_xmodel_surfs(bytes_of(tools::write_xmodel_surfs(spec)));
}

TEST(XModelSurfs, StripsGiveAlternatingTrianglesInReverseOrder) {
    using Strips = std::vector<tools::XModelStripSpec>;
    // A strip whose stored length is 0 still carries three indices.
    tools::XModelStripSpec n0 = tools::strip({0, 1, 2});
    n0.n = 0;
    struct Case {
        const char* what;
        Strips strips;
        std::uint16_t triangle_count;
        std::vector<std::uint16_t> indices;
    };
    // Each window of three indices gives a triangle, and every second one swaps two corners to
    // keep the winding: 0 1 2 3 gives (2, 1, 0) and then (3, 1, 2). T decides whether another
    // strip is read but does not cut one short, so five indices give three triangles even with T =
    // 1. A degenerate triangle is dropped without counting towards T, so the reader goes on to the
    // next strip.
    const Case cases[] = {
        {"n = 4", {tools::strip({0, 1, 2, 3})}, 2, {2, 1, 0, 3, 1, 2}},
        {"n = 5 past T", {tools::strip({0, 1, 2, 3, 4})}, 1, {2, 1, 0, 3, 1, 2, 4, 3, 2}},
        {"degenerate, then another strip", {tools::strip({0, 0, 1}), tools::strip({1, 2, 3})}, 1, {3, 2, 1}},
        {"n = 0 reads three", {n0}, 1, {2, 1, 0}},
        {"T = 0 reads none", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XModelSurfaceSpec s;
        s.rigid_bone = 0;
        s.strips = c.strips;
        s.triangle_count = c.triangle_count;
        s.vertices = {vertex(), vertex(), vertex(), vertex(), vertex()};
        const auto r = surfs(tools::surfs_of({s}));
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0].indices, c.indices);
        EXPECT_EQ((*r)[0].vertices.size(), 5u);
    }
    XModelSurfaceSpec empty;
    empty.rigid_bone = 0;
    const auto none = surfs(tools::surfs_of({empty}));
    ASSERT_TRUE(none);
    EXPECT_TRUE((*none)[0].vertices.empty());
    EXPECT_TRUE((*none)[0].indices.empty());

    XModelSurfsSpec wrong;
    wrong.version = 20;
    EXPECT_EQ(surfs(wrong).error().message(), "unsupported xmodelsurfs version 20, expected 14");
}

TEST(XModelSurfs, KeptIndicesMustNameAVertexBeforeAnyVertexIsRead) {
    XModelSurfaceSpec bad;
    bad.rigid_bone = 0;
    bad.strips = {tools::strip({0, 1, 3})};
    bad.vertices = {vertex(), vertex(), vertex()};
    XModelSurfsSpec spec = tools::surfs_of({bad, bad});
    spec.surfaces[0].strips = {tools::strip({0, 1, 2})};
    std::string file = tools::write_xmodel_surfs(spec);
    // The file now has two faults, a bad index and missing vertex bytes. Getting the index error
    // instead of an end-of-data error proves that the strips are checked first.
    file.resize(file.size() - 10);  // inside the second surface's vertices
    const auto r = read_xmodel_surfs(bytes_of(file));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "surface 1 has a strip index past its 3 vertices");

    XModelSurfaceSpec skipped = bad;
    // Index 3 is past the three vertices here too, but its triangle repeats a corner and is
    // dropped. Only indices that are kept get checked, so the surface loads.
    skipped.strips = {tools::strip({3, 3, 0}), tools::strip({0, 1, 2})};
    skipped.triangle_count = 1;
    const auto ok = surfs(tools::surfs_of({skipped}));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ((*ok)[0].indices, (std::vector<std::uint16_t>{2, 1, 0}));
}

TEST(XModelSurfs, SkinnedVerticesTakeTheirExtraWeightsAfterAllVertices) {
    // No rigid bone is set, which makes this a skinned surface whose vertices carry their own bone
    // numbers.
    XModelSurfaceSpec s;
    s.strips = {tools::strip({0, 1, 2})};
    XModelVertexSpec lone = vertex(3);
    lone.offset = {1, 2, 3};
    lone.weight = 0.25f;  // not written: E = 0
    XModelVertexSpec shared = vertex(1);
    shared.weight = 0.5f;
    shared.extra = {{2, {4, 5, 6}, 0.3f}, {7, {7, 8, 9}, 0.2f}};
    // A plain vertex follows the one with extra weights. Were the extras expected right behind
    // their owner, this vertex would be read from the wrong bytes.
    s.vertices = {lone, shared, vertex(0)};
    const auto r = surfs(tools::surfs_of({s}));
    ASSERT_TRUE(r) << r.error().message();
    const auto& v = (*r)[0].vertices;
    ASSERT_EQ(v[0].weights.size(), 1u);
    // Without extra weights no weight is stored, so the reader supplies 1 and the 0.25 from the
    // spec is lost.
    EXPECT_EQ(v[0].weights[0].weight, 1.0f);
    EXPECT_EQ(v[0].weights[0].bone, 3);
    EXPECT_EQ(v[0].weights[0].offset, (math::Vec3{1, 2, 3}));
    ASSERT_EQ(v[1].weights.size(), 3u);
    // The vertex's own bone comes first, followed by the extras in file order.
    EXPECT_EQ(v[1].weights[0].weight, 0.5f);
    EXPECT_EQ(v[1].weights[1].bone, 2);
    EXPECT_EQ(v[1].weights[1].offset, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(v[1].weights[2].weight, 0.2f);
    EXPECT_EQ(v[2].weights.size(), 1u);
}

TEST(BoneWeights, SortHeaviestFirstKeepingTheOrderOfEqualWeights) {
    // Bones number the input order, so the result shows stability: 2 stays ahead of 6 at 0.5, and
    // 1 ahead of 3 at 0.25. Bone 4 is placed before 5 on purpose, since an ordinary comparison
    // would call -0 and +0 equal and leave 4 first.
    std::vector<BoneWeight> pairs{{1, 0.25f}, {2, 0.5f}, {3, 0.25f}, {4, -0.0f}, {5, 0.0f}, {6, 0.5f}};
    sort_weights_heaviest_first(pairs);
    std::vector<std::uint32_t> order;
    for (const BoneWeight& p : pairs) order.push_back(p.bone);
    // +0 sorts above −0 in the total order.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 6, 1, 3, 5, 4}));
}

}  // namespace
}  // namespace brov::world
