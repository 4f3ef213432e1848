/*
 * Round-trips CoD2 version 20 model files through the fixture writers and the readers under test.
 * Each test fills a spec, may bend it with an override field or a hook, has the writer turn it
 * into bytes, and compares what the reader returns or how it fails. Descriptor tests also need a
 * parts file in a MemorySource, because the loader fetches LOD 0's parts by name while it reads
 * the descriptor. The failure tests compare exact error text, so a changed message or a changed
 * read order shows up here. On errors, message() gives the outermost context, root() the innermost
 * cause, and joined() both.
 */
#include "cod2/xmodel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "cod2/xmodel_testing.h"
#include "tools/fixtures/xmodel_v20_writer.h"

namespace brov::cod2 {
namespace {

using fs::testing::MemorySource;
using tools::XModelV20BoneSpec;
using tools::XModelV20PartsSpec;
using tools::XModelV20Spec;
using tools::XModelV20SurfaceSpec;
using tools::XModelV20SurfsSpec;

// A descriptor with LOD 0 "m0" and a one-root parts file for it.
struct Model {
    XModelV20Spec xmodel;
    XModelV20PartsSpec parts;
    // The defaults have to agree with each other: LOD 0's name selects the parts file, and the
    // single hit box matches the single bone. A test that changes the bone count must resize
    // hit_boxes as well.
    Model() {
        xmodel.lods[0].name = "m0";
        xmodel.lods[0].materials = {"mtl"};
        parts.bones = {{"tag_origin"}};
        xmodel.hit_boxes.resize(1);
    }
    // Writes both files anew on each call, so edits made to the specs after construction take
    // effect. The parts file is stored under the raw spec name, which works as long as that name
    // is plain ASCII.
    Result<Cod2XModelDescriptor> load() const {
        MemorySource source;
        // An unnamed LOD 0 gets no parts file, so the loader has to reject the descriptor by
        // itself.
        if (!xmodel.lods[0].name.empty())
            source.put("xmodelparts/" + xmodel.lods[0].name, tools::write_xmodel_parts_v20(parts));
        return load_xmodel_cod2(source, bytes_of(tools::write_xmodel_v20(xmodel)));
    }
};

// Cuts one valid descriptor at chosen offsets. Short reads are reported as the size wanted, then
// the offset and the file size.
TEST(XModelCod2, HeaderFailures) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string full = tools::write_xmodel_v20(Model().xmodel);
    std::string v14 = full;
    // The version is a little-endian 16-bit word, so changing byte 0 turns 20 into 14.
    v14[0] = 14;
    // The fixed header is 2 bytes of version, 1 of flags and two 12-byte vectors, 27 in all. A cut
    // at 26 therefore hits the last float of maxs, which starts at 23. LOD 0's distance fills
    // bytes 27 to 30 and its name starts at 31, so a cut at 32 leaves the "m" of "m0" without its
    // NUL.
    const Case cases[] = {
        {std::string("\x14\x00", 2), "short read of 1 at 2/2"},
        {std::string("\x14", 1), "short read of 2 at 0/1"},
        {v14, "version 14, expected 20"},
        {full.substr(0, 26), "short read of 4 at 23/26"},
        {full.substr(0, 27 + 4 + 1), "unterminated string at 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The source stays empty: these failures must come before the loader looks for a parts
        // file.
        MemorySource source;
        const auto r = load_xmodel_cod2(source, bytes_of(c.bytes));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// Gives the fields distinct values, negative ones among them, so that swapped or wrongly signed
// reads show up. The bone name at the end proves that the parts file was read too.
TEST(XModelCod2, ReadsTheWholeDescriptor) {
    Model m;
    m.xmodel.flags = 3;
    m.xmodel.mins = {-1, -2, -3};
    m.xmodel.maxs = {4, 5, 6};
    m.xmodel.after_lods = -7;
    m.xmodel.lods[0].distance = 12.5f;
    m.xmodel.hit_boxes[0] = {{-1, -1, -1}, {2, 2, 2}};
    const auto d = m.load();
    ASSERT_TRUE(d) << d.error().joined();
    EXPECT_EQ(d->flags, 3);
    EXPECT_EQ(d->mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(d->maxs, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(d->after_lods, -7);
    EXPECT_EQ(d->lods[0].distance, 12.5f);
    EXPECT_EQ(d->lods[0].materials, (std::vector<std::string>{"mtl"}));
    ASSERT_EQ(d->hit_boxes.size(), 1u);
    EXPECT_EQ(d->hit_boxes[0].maxs, (math::Vec3{2, 2, 2}));
    ASSERT_EQ(d->parts_bones.size(), 1u);
    EXPECT_EQ(d->parts_bones[0].name, "tag_origin");
}

// The single byte E9 in the file must come back as U+00E9. Model::load() would store the parts
// under the raw byte, so this test fills its own source under the decoded name.
TEST(XModelCod2, NamesReadAsLatin1) {
    Model m;
    m.xmodel.lods[0].name = "\xE9";
    // The parts file is looked up by the decoded name.
    MemorySource source;
    source.put("xmodelparts/\u00E9", tools::write_xmodel_parts_v20(m.parts));
    const auto d = load_xmodel_cod2(source, bytes_of(tools::write_xmodel_v20(m.xmodel)));
    ASSERT_TRUE(d) << d.error().joined();
    EXPECT_EQ(d->lods[0].name, "\u00E9");
}

// Alternates named and unnamed slots. A list read for slot 1 would use up the one meant for slot
// 2, so "mc" landing in slot 2 shows that unnamed slots are skipped. Their distances are still
// read, as slot 3 shows.
TEST(XModelCod2, MaterialListsOnlyForNamedSlots) {
    Model m;
    m.xmodel.lods[0] = {"a", 0.0f, {"ma", "mb"}, std::nullopt};
    m.xmodel.lods[1] = {"", 1.0f, {}, std::nullopt};
    m.xmodel.lods[2] = {"c", 2.0f, {"mc"}, std::nullopt};
    m.xmodel.lods[3] = {"", 3.0f, {}, std::nullopt};
    const auto d = m.load();
    ASSERT_TRUE(d) << d.error().joined();
    EXPECT_EQ(d->lods[0].materials, (std::vector<std::string>{"ma", "mb"}));
    EXPECT_TRUE(d->lods[1].materials.empty());
    EXPECT_EQ(d->lods[2].materials, (std::vector<std::string>{"mc"}));
    EXPECT_EQ(d->lods[3].distance, 3.0f);
}

// Each case starts from a fresh valid Model and applies one edit, so the expected message has a
// single cause.
TEST(XModelCod2, DescriptorFailures) {
    struct Case {
        const char* what;
        void (*edit)(Model&);
        std::string message;
    };
    // The triangle cases set a count without supplying triangles, so the claim alone must be
    // refused. INT32_MAX checks that the bounds test holds for the largest count and does not wrap
    // around. The 57 bytes of the last case are the 27-byte header, 7 for LOD 0 (distance and "m0"
    // with its NUL), 3 · 5 for the unnamed slots and two 4-byte words. The file thus ends right
    // after the surface count, and the read of the first surface must fail.
    const Case cases[] = {
        {"empty LOD 0", [](Model& m) { m.xmodel.lods[0] = {}; }, "LOD 0 has no name"},
        {"negative surfaces", [](Model& m) { m.xmodel.collision_count = -1; }, "negative collision surface count -1"},
        {"negative triangles",
         [](Model& m) {
             m.xmodel.collision.resize(1);
             m.xmodel.collision[0].triangle_count = -3;
         },
         "negative collision triangle count -3"},
        {"triangles past the end",
         [](Model& m) {
             m.xmodel.collision.resize(1);
             m.xmodel.collision[0].triangle_count = 9;
         },
         "collision surface claims 9 triangles past the end"},
        {"huge triangle count",
         [](Model& m) {
             m.xmodel.collision.resize(1);
             m.xmodel.collision[0].triangle_count = INT32_MAX;
         },
         "collision surface claims 2147483647 triangles past the end"},
        {"huge surface count in a short file",
         [](Model& m) {
             m.xmodel.collision_count = INT32_MAX;
             m.xmodel.hooks.truncate_to = 57;
         },
         "short read of 4 at 57/57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        c.edit(m);
        const auto r = m.load();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// A surface with no triangles is valid and must stay in the list, with its bounds, contents and
// flags intact.
TEST(XModelCod2, EmptyCollisionSurfaceKeepsItsFields) {
    Model m;
    m.xmodel.collision.resize(1);
    m.xmodel.collision[0].mins = {-1, -2, -3};
    m.xmodel.collision[0].maxs = {1, 2, 3};
    m.xmodel.collision[0].bone = 0;
    m.xmodel.collision[0].contents = 0x20000005;
    m.xmodel.collision[0].flags = 77;
    const auto d = m.load();
    ASSERT_TRUE(d) << d.error().joined();
    ASSERT_EQ(d->collision.size(), 1u);
    const Cod2CollisionSurface& s = d->collision[0];
    EXPECT_TRUE(s.triangles.empty());
    EXPECT_EQ(s.mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(s.maxs, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(s.contents, 0x20000005);
    EXPECT_EQ(s.surface_flags, 77);
}

// The path is the outer context and the lookup failure the root, so a caller can tell which file
// was absent.
TEST(XModelCod2, MissingPartsFileFailsUnderItsPath) {
    Model m;
    MemorySource source;
    const auto r = load_xmodel_cod2(source, bytes_of(tools::write_xmodel_v20(m.xmodel)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "xmodelparts/m0");
    EXPECT_EQ(r.error().root(), "xmodelparts/m0 not found");
}

// The parts file exists here but does not parse; the parser's own message must be wrapped in the
// path in the same way.
TEST(XModelCod2, PartsErrorsComeUnderTheirPath) {
    Model m;
    m.parts.version = 19;
    const auto r = m.load();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().joined(), "xmodelparts/m0: version 19, expected 20");
}

// The loader expects one hit box per bone of the parts file, so the bone count fixes where the
// descriptor ends. With 12 bones, 12 boxes pass, one byte more is trailing data, and one byte less
// leaves the boxes short.
TEST(XModelCod2, HitBoxesMustEndTheFileExactly) {
    Model m;
    m.parts.root_count = 12;
    // All twelve bones share the name "b"; the parser accepts duplicate names.
    m.parts.bones.assign(12, XModelV20BoneSpec{"b"});
    m.xmodel.hit_boxes.assign(12, {});
    {
        const auto d = m.load();
        ASSERT_TRUE(d) << d.error().joined();
        EXPECT_EQ(d->hit_boxes.size(), 12u);
    }
    Model longer = m;
    longer.xmodel.hooks.append = "x";
    EXPECT_EQ(longer.load().error().message(), "descriptor: 1 trailing bytes");
    Model shorter = m;
    // The length comes from writing the unhooked model once, so the cut removes just the last byte
    // whatever the layout before it.
    shorter.xmodel.hooks.truncate_to = tools::write_xmodel_v20(m.xmodel).size() - 1;
    EXPECT_EQ(shorter.load().error().message(), "12 bone infos run past the end");
}

// The slot starts with five default bones. Reading a two-bone file must replace them, not append
// to them, and the result is the new bone count.
TEST(XModelCod2, ReadLod0PartsReplacesTheSlot) {
    MemorySource source;
    XModelV20PartsSpec parts;
    parts.root_count = 2;
    parts.bones = {{"r0"}, {"r1"}};
    source.put("xmodelparts/p", tools::write_xmodel_parts_v20(parts));
    std::optional<std::vector<Cod2PartsBone>> slot = std::vector<Cod2PartsBone>(5);
    const auto n = read_lod0_parts_cod2(source, slot, "p");
    ASSERT_TRUE(n) << n.error().joined();
    EXPECT_EQ(*n, 2u);
    ASSERT_TRUE(slot);
    EXPECT_EQ((*slot)[1].name, "r1");
}

// Parts files.

XModelV20PartsSpec roots_and_children(std::uint16_t roots, std::size_t children) {
    XModelV20PartsSpec p;
    p.root_count = roots;
    for (std::size_t i = 0; i < roots; ++i) p.bones.push_back({"r" + std::to_string(i)});
    for (std::size_t i = 0; i < children; ++i) p.bones.push_back({"c" + std::to_string(i)});
    return p;
}

// A root has no stored pose to compare, so its local rotation is the identity.
TEST(XModelPartsCod2, OneRootAlone) {
    const auto parts = parse_xmodel_parts_cod2(bytes_of(tools::write_xmodel_parts_v20(roots_and_children(1, 0))));
    ASSERT_TRUE(parts) << parts.error().joined();
    ASSERT_EQ(parts->bones.size(), 1u);
    EXPECT_EQ(parts->root_count, 1);
    EXPECT_EQ(parts->bones[0].kind, Cod2BoneKind::Root);
    EXPECT_EQ(parts->bones[0].local_rotation, math::IDENTITY_QUAT);
    EXPECT_EQ(parts->bones[0].name, "r0");
}

// Bone 1 keeps the default zero rotation, which decodes to w = 1. Bone 2 is c1, since r0 and c0
// come before it. Its classification of 18 is the highest accepted value; Failures covers 19.
TEST(XModelPartsCod2, ChildrenCarryTheirPose) {
    XModelV20PartsSpec p = roots_and_children(1, 2);
    p.bones[1].translation = {1, 2, 3};
    p.bones[2].parent = 1;
    p.bones[2].rotation = {16384, 0, 0};
    p.bones[2].classification = 18;
    const auto parts = parse_xmodel_parts_cod2(bytes_of(tools::write_xmodel_parts_v20(p)));
    ASSERT_TRUE(parts) << parts.error().joined();
    ASSERT_EQ(parts->bones.size(), 3u);
    EXPECT_EQ(parts->bones[1].kind, Cod2BoneKind::Child);
    EXPECT_EQ(parts->bones[1].local_translation, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(parts->bones[1].local_rotation, (math::Quat{0, 0, 0, 1}));
    EXPECT_EQ(parts->bones[2].parent, 1);
    EXPECT_EQ(parts->bones[2].local_rotation, decode_bone_quat_cod2(16384, 0, 0));
    EXPECT_EQ(parts->bones[2].classification, 18);
    EXPECT_EQ(parts->bones[2].name, "c1");
}

TEST(XModelPartsCod2, Failures) {
    struct Case {
        const char* what;
        XModelV20PartsSpec spec;
        std::string message;
    };
    std::vector<Case> cases;
    // 100 roots and 28 children make 128, one past the limit; the last line of this test accepts
    // 100 + 27 = 127.
    cases.push_back({"128 bones", roots_and_children(100, 28), "128 bones, the engine takes at most 127"});
    {
        XModelV20PartsSpec p = roots_and_children(1, 1);
        // A parent must have a lower index than its child, so a bone that names itself is refused.
        // This also rules out cycles.
        p.bones[1].parent = 1;
        cases.push_back({"own parent", p, "bone 1's parent 1 does not precede it"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        // The expected text gives the child count first, unsigned, so 0x8000 reads as 32768. The
        // root count comes second and signed, so 0xFFFF in the next case reads as -1.
        p.child_count = 0x8000;
        cases.push_back({"child count top bit", p, "negative bone counts 32768/1"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        p.stored_root_count = 0xFFFF;
        cases.push_back({"root count top bit", p, "negative bone counts 0/-1"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        p.bones[0].classification = 19;
        cases.push_back({"classification 19", p, "bone 0 classification 19 out of range"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        p.hooks.append = "zz";
        cases.push_back({"trailing", p, "xmodelparts: 2 trailing bytes"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        p.version = 14;
        cases.push_back({"version", p, "version 14, expected 20"});
    }
    {
        XModelV20PartsSpec p = roots_and_children(1, 0);
        // Version and child count take bytes 0 to 3, so the 2-byte root count starts at 4 and a
        // 5-byte file holds half of it.
        p.hooks.truncate_to = 5;
        cases.push_back({"cut root count", p, "short read of 2 at 4/5"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parse_xmodel_parts_cod2(bytes_of(tools::write_xmodel_parts_v20(c.spec)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_TRUE(parse_xmodel_parts_cod2(bytes_of(tools::write_xmodel_parts_v20(roots_and_children(100, 27)))));
}

// The file stores x, y and z as signed 16-bit numbers, and w is derived from them so that the
// quaternion has unit length.
TEST(XModelPartsCod2, DecodeBoneQuat) {
    // About 1 / 32767, the scale from a stored component to a float. The comparisons are exact, so
    // the last digits matter.
    constexpr float k = 3.0518509e-05f;
    EXPECT_EQ(decode_bone_quat_cod2(0, 0, 0), (math::Quat{0, 0, 0, 1}));
    // 2 · 32767² passes 0x3FFF0000: nothing is left for w.
    EXPECT_EQ(decode_bone_quat_cod2(32767, 32767, 0), (math::Quat{1, 1, 0, 0}));
    // 0x3FFF0001 is 32767², so a single full component leaves exactly 0 under the root.
    EXPECT_EQ(decode_bone_quat_cod2(0, 0, 32767)[3], 0.0f);
    // sqrt(0x3FFF0001 − 16384²) = 28376.8…, which rounds to 28377.
    const math::Quat q = decode_bone_quat_cod2(16384, 0, -16384);
    // Two components of 16384 take 2 · 16384² = 536870912 from 1073676289. That leaves 536805377,
    // whose root of about 23169.06 rounds to 23169.
    const float r = std::sqrt(static_cast<float>(0x3FFF0001 - 2 * 16384 * 16384));
    EXPECT_EQ(q[0], 16384.0f * k);
    EXPECT_EQ(q[2], -16384.0f * k);
    // Repeats the decoder's steps: round half up, narrow to 16 bits, then scale. Using the
    // unrounded root would give a slightly different float and fail the exact comparison.
    EXPECT_EQ(q[3], static_cast<float>(static_cast<std::int16_t>(std::floor(double{r} + 0.5))) * k);
}

// Surfaces files.

XModelV20SurfaceSpec blended_surface(std::size_t vertices) {
    XModelV20SurfaceSpec s;
    s.bone = -1;
    s.vertices.resize(vertices);
    return s;
}

TEST(XModelSurfsCod2, BlendedVertexWithoutBlendsIs63Bytes) {
    XModelV20SurfsSpec spec;
    spec.surfaces.push_back(blended_surface(1));
    const std::string file = tools::write_xmodel_surfs_v20(spec);
    // The file head takes 4 bytes and a blended surface head 9. That is 2 more than a rigid
    // surface head, which ends at byte 11 in the "short vertex" case below.
    EXPECT_EQ(file.size(), 4u + 9u + 63u);
    const auto surfs = parse_xmodel_surfs_cod2(bytes_of(file));
    ASSERT_TRUE(surfs) << surfs.error().joined();
    ASSERT_EQ(surfs->surfaces.size(), 1u);
    EXPECT_FALSE(surfs->surfaces[0].rigid);
    EXPECT_EQ(surfs->surfaces[0].bone, -1);
    EXPECT_TRUE(surfs->surfaces[0].vertices[0].blends.empty());
}

// Puts a rigid and a blended surface in one file, so a wrong vertex size in the first would
// misplace the second.
TEST(XModelSurfsCod2, ReadsVerticesBlendsAndTriangles) {
    XModelV20SurfsSpec spec;
    XModelV20SurfaceSpec rigid;
    rigid.header = 9;
    rigid.bone = 2;
    rigid.vertices.resize(3);
    rigid.vertices[1].position = {1, 2, 3};
    rigid.vertices[1].color = 0x11223344;
    rigid.vertices[1].uv = {0.25f, 0.5f};
    rigid.triangles = {{0, 1, 2}};
    spec.surfaces.push_back(rigid);
    XModelV20SurfaceSpec blended = blended_surface(2);
    blended.vertices[1].bone = 4;
    blended.vertices[1].position = {7, 8, 9};
    blended.vertices[1].own_weight = 100;
    blended.vertices[1].blends = {{3, {1, 1, 1}, 1000}, {5, {2, 2, 2}, 2000}};
    spec.surfaces.push_back(blended);
    const auto surfs = parse_xmodel_surfs_cod2(bytes_of(tools::write_xmodel_surfs_v20(spec)));
    ASSERT_TRUE(surfs) << surfs.error().joined();
    ASSERT_EQ(surfs->surfaces.size(), 2u);
    const Cod2SurfsSurface& a = surfs->surfaces[0];
    EXPECT_TRUE(a.rigid);
    EXPECT_EQ(a.header, 9);
    // Rigid vertices take the bone of their surface, and their own weight reads as 0.
    EXPECT_EQ(a.vertices[1].bone, 2);
    EXPECT_EQ(a.vertices[1].position, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(a.vertices[1].color, 0x11223344u);
    EXPECT_EQ(a.vertices[1].uv, (std::array<float, 2>{0.25f, 0.5f}));
    EXPECT_EQ(a.vertices[1].own_weight, 0);
    ASSERT_EQ(a.triangles.size(), 1u);
    // The reader swaps the last two indices, which flips the winding: (0, 1, 2) in the file
    // becomes (0, 2, 1).
    EXPECT_EQ(a.triangles[0], (std::array<std::uint16_t, 3>{0, 2, 1}));
    const Cod2SurfsVertex& v = surfs->surfaces[1].vertices[1];
    EXPECT_EQ(v.bone, 4);
    EXPECT_EQ(v.position, (math::Vec3{7, 8, 9}));
    EXPECT_EQ(v.own_weight, 100);
    ASSERT_EQ(v.blends.size(), 2u);
    EXPECT_EQ(v.blends[1].bone, 5);
    EXPECT_EQ(v.blends[1].offset, (math::Vec3{2, 2, 2}));
    EXPECT_EQ(v.blends[1].weight, 2000);
}

// Errors inside a surface are wrapped in "surface N", so the cause is then in root(). Version and
// trailing-byte errors belong to the whole file and carry no such context.
TEST(XModelSurfsCod2, Failures) {
    struct Case {
        const char* what;
        XModelV20SurfsSpec spec;
        std::string message;
        std::string context;  // empty: none
    };
    std::vector<Case> cases;
    {
        XModelV20SurfsSpec s;
        s.surfaces.push_back(blended_surface(1));
        s.surfaces[0].vertices[0].blends = {{0, {}, 1}};
        // Overrides the stored total so that it disagrees with the one blend written.
        s.surfaces[0].blend_total = 2;
        cases.push_back({"blend total", s, "blend count 2, vertices carry 1", "surface 0"});
    }
    {
        XModelV20SurfsSpec s;
        XModelV20SurfaceSpec ok;
        ok.vertices.resize(3);
        ok.triangles = {{0, 1, 2}};
        s.surfaces.push_back(ok);
        XModelV20SurfaceSpec bad;
        bad.vertices.resize(5);
        // Index 5 is the first one past five vertices. The good surface before it shows that the
        // context counts surfaces, and the message gives the indices in file order, before the
        // swap.
        bad.triangles = {{0, 1, 5}};
        s.surfaces.push_back(bad);
        cases.push_back({"vertex 5 of 5", s, "triangle (0, 1, 5) past 5 vertices", "surface 1"});
    }
    {
        XModelV20SurfsSpec s;
        s.surfaces.push_back({});
        // -1 is the one negative bone with a meaning, so -2 is refused.
        s.surfaces[0].bone = -2;
        cases.push_back({"bone -2", s, "surface bone -2", "surface 0"});
    }
    {
        XModelV20SurfsSpec s;
        s.surfaces.push_back({});
        // Claims a vertex that is not written. The 4-byte file head and the 7-byte rigid surface
        // head end at 11, where the first vertex read fails.
        s.surfaces[0].vertex_count = 1;
        cases.push_back({"short vertex", s, "short read of 4 at 11/11", "surface 0"});
    }
    {
        XModelV20SurfsSpec s;
        s.hooks.append = "q";
        cases.push_back({"trailing", s, "xmodelsurfs: 1 trailing bytes", ""});
    }
    {
        XModelV20SurfsSpec s;
        s.version = 21;
        cases.push_back({"version", s, "version 21, expected 20", ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parse_xmodel_surfs_cod2(bytes_of(tools::write_xmodel_surfs_v20(c.spec)));
        ASSERT_FALSE(r);
        if (c.context.empty()) {
            EXPECT_EQ(r.error().message(), c.message);
        } else {
            EXPECT_EQ(r.error().message(), c.context);
            EXPECT_EQ(r.error().root(), c.message);
        }
    }
}

// Rigid vertices carry no blends, so the blend total check must not reject a surface made of them.
TEST(XModelSurfsCod2, RigidVerticesPassTheBlendCheck) {
    XModelV20SurfsSpec s;
    s.surfaces.push_back({});
    s.surfaces[0].vertices.resize(4);
    EXPECT_TRUE(parse_xmodel_surfs_cod2(bytes_of(tools::write_xmodel_surfs_v20(s))));
}

}  // namespace
}  // namespace brov::cod2
