/*
 * Checks model loading at two levels. The first tests register a small format that records each
 * model's name and loading thread, which shows how formats are chosen, how batches are spread over
 * threads and which access log is used. The later ones write version 14 files with the fixture
 * writers, load them from memory or a pk3 and compare bones, vertices, weights, collision and
 * error texts. The format registry lives as long as the process and is shared by all these tests,
 * so each uses version numbers of its own and compares counts by difference.
 */
#include "world/xmodel_load.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/xmodel_writer.h"
#include "tools/fixtures/zip_writer.h"
#include "world/xmodel_testing.h"

namespace brov::world {
namespace {

namespace stdfs = std::filesystem;
using tools::ZipEntry;

// Returns void because the ASSERT macros need it. A failure here ends this helper, not the calling
// test.
void archive(const stdfs::path& path, std::vector<ZipEntry> entries) {
    auto st = tools::write_zip(path, entries);
    ASSERT_TRUE(st) << st.error().message();
}

std::shared_ptr<fs::FileSet> mount_pk3(const stdfs::path& main) {
    auto r = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
    if (!r) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // null returned; the caller has to check for it.
        ADD_FAILURE() << r.error().message();
        return nullptr;
    }
    return std::shared_ptr<fs::FileSet>(std::move(*r));
}

// The model records belong to the model readers; this test's format hands
// out records of its own type, seen through the shared record pointer only.
struct TestModel {
    std::string name;
    // The thread that ran the load, by which the tests tell serial loads from loads on workers.
    std::thread::id thread;
};

std::shared_ptr<const XModelV14> as_record(std::shared_ptr<const TestModel> model) {
    // Taken before the move below, after which model no longer holds the pointer.
    const void* address = model.get();
    // The aliasing constructor shares ownership of the TestModel while exposing its address under
    // another type, so the right destructor still runs.
    return std::shared_ptr<const XModelV14>(std::move(model), static_cast<const XModelV14*>(address));
}

const TestModel& model_of(const XModelV14& record) {
    // Undoes the cast of as_record. Valid only for records made by TestFormat; the reference must
    // not be read as an XModelV14.
    return *static_cast<const TestModel*>(static_cast<const void*>(&record));
}

constexpr std::uint16_t TEST_VERSION = 0x7E57;

// Descriptor: the version, then the model's name; a name holding "fail"
// does not load.
class TestFormat final : public ModelFormat {
public:
    std::uint16_t version() const override { return TEST_VERSION; }
    XModelResult load_by_name(const fs::AssetSource&, std::span<const std::uint8_t> descriptor) const override {
        // Skipping two bytes is valid because parse_xmodel_descriptor has already refused anything
        // shorter than a version.
        std::string name(descriptor.begin() + 2, descriptor.end());
        if (name.find("fail") != std::string::npos) return make_error("cannot load {}", name);
        // Notes the current thread at load time, so the record shows where load_by_name ran.
        return as_record(std::make_shared<const TestModel>(TestModel{name, std::this_thread::get_id()}));
    }
    Result<std::vector<ModelBone>> parse(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
        return make_error("no bones here");
    }
    std::optional<ModelBounds> read_header(std::span<const std::uint8_t>) const override { return std::nullopt; }
};

ZipEntry model_file(const std::string& name) {
    // Low byte first, as the version is read: 0x7E57 is written as 0x57, 0x7E.
    std::string data = {static_cast<char>(TEST_VERSION & 0xFF), static_cast<char>(TEST_VERSION >> 8)};
    return {"xmodel/" + name, data + name};
}

class Models : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test of the fixture; after the first, the registry already knows the
        // version and ignores the newcomer.
        register_model_format(std::make_shared<TestFormat>());
        std::vector<ZipEntry> entries;
        // Twenty-four names, m0 to m23, give several workers enough to share.
        for (int i = 0; i < 24; ++i) {
            std::string name = "m" + std::to_string(i);
            names_.push_back(name);
            entries.push_back(model_file(name));
        }
        // Three files that exist but do not load: one refused by the format, one shorter than a
        // version and one of a version that nobody registers.
        entries.push_back(model_file("fail_me"));
        entries.push_back({"xmodel/short", "x"});
        // The length is given because the text holds a zero byte, which would otherwise end the
        // string after the first byte.
        entries.push_back({"xmodel/v9", std::string("\x09\x00", 2) + "v9"});
        archive(game_ / "main/pak0.pk3", entries);
        files_ = mount_pk3(game_ / "main");
        ASSERT_TRUE(files_);
        source_ = std::make_unique<fs::FileSetSource>(files_);
    }

    // Declared first and so destroyed last, after the source and the file set that use the files
    // in it.
    brov::testing::TempDir game_;
    std::vector<std::string> names_;
    std::shared_ptr<fs::FileSet> files_;
    std::unique_ptr<fs::FileSetSource> source_;
};

TEST_F(Models, ByNameErrorsNameWhatIsWrong) {
    struct Case {
        std::string name;
        std::string error;
    };
    // Each name stops at a different stage: the file read, the version's length, the format lookup
    // and the format's own load.
    const Case cases[] = {
        {"absent", "xmodel/absent not found in pk3s"},
        {"short", "xmodel descriptor too short for a version"},
        {"v9", "unsupported xmodel version 9"},
        {"fail_me", "cannot load fail_me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XModelResult r = read_via_asset_source(*source_, c.name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
    auto missing = read_xmodel_file(*source_, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "xmodel/nope not found in pk3s");
    // A single byte is refused for its length before its value matters.
    const std::uint8_t one[] = {0x14};
    auto too_short = parse_xmodel_descriptor(one);
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error().message(), "xmodel descriptor too short for a version");

    // Takes the forwarding entry point, so that path is covered as well.
    XModelResult good = read_game_file_forward(*source_, "m3");
    ASSERT_TRUE(good);
    EXPECT_EQ(model_of(**good).name, "m3");
}

TEST_F(Models, RegisteringASecondFormatOfOneVersionKeepsTheFirst) {
    // Both loaders of this rival fail with a text of their own, so a replaced entry would show up
    // as a failed load.
    struct Other final : ModelFormat {
        std::uint16_t version() const override { return TEST_VERSION; }
        XModelResult load_by_name(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("the second format");
        }
        Result<std::vector<ModelBone>> parse(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("the second format");
        }
        std::optional<ModelBounds> read_header(std::span<const std::uint8_t>) const override { return std::nullopt; }
    };
    // SetUp has already registered TestFormat under the same version, which makes this the second
    // registration.
    register_model_format(std::make_shared<Other>());
    XModelResult r = read_via_asset_source(*source_, "m1");
    ASSERT_TRUE(r) << r.error().message();
}

TEST_F(Models, OneNameOrOneHardwareThreadLoadsOnTheCallingThread) {
    std::vector<std::string> one = {"m0"};
    // With one name the worker count is min(threads, 1) = 1 even for 8 threads, so both rounds
    // take the serial path.
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        auto r = load_models(one, *source_, threads);
        ASSERT_EQ(r.size(), 1u);
        ASSERT_TRUE(r[0]);
        EXPECT_EQ(model_of(*r[0].value()).thread, std::this_thread::get_id());
    }
    // The opposite case: many names, but a single thread.
    auto serial = load_models(names_, *source_, 1);
    ASSERT_EQ(serial.size(), names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        ASSERT_TRUE(serial[i]);
        EXPECT_EQ(model_of(*serial[i].value()).thread, std::this_thread::get_id());
    }
}

TEST_F(Models, ManyNamesLoadOnWorkersInTheNamesOrderIntoTheCallersLog) {
    std::vector<std::string> names = names_;
    // A failure in the middle moves m5 to index 6, so a result stored at the wrong place would be
    // noticed.
    names.insert(names.begin() + 5, "fail_me");
    names.push_back("absent");
    auto log = std::make_shared<fs::AccessLog>();
    // Installed on this thread only; paths from the workers reach the log only if load_models
    // hands it on.
    fs::AccessLogGuard guard(log);

    // There are 26 names here, so min(4, 26) = 4 workers start.
    auto results = load_models(names, *source_, 4);
    ASSERT_EQ(results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        if (names[i] == "fail_me") {
            ASSERT_FALSE(results[i]);
            EXPECT_EQ(results[i].error().message(), "cannot load fail_me");
        } else if (names[i] == "absent") {
            ASSERT_FALSE(results[i]);
            EXPECT_EQ(results[i].error().message(), "xmodel/absent not found in pk3s");
        } else {
            ASSERT_TRUE(results[i]) << results[i].error().message();
            EXPECT_EQ(model_of(*results[i].value()).name, names[i]);
            // With more than one worker the calling thread loads nothing itself.
            EXPECT_NE(model_of(*results[i].value()).thread, std::this_thread::get_id());
        }
    }
    std::vector<std::string> paths = log->paths();
    // Workers note their paths in no fixed order, so the comparison ignores order, while a
    // multiset still catches a path noted twice or missed.
    std::multiset<std::string> noted(paths.begin(), paths.end());
    std::multiset<std::string> expected;
    for (const std::string& name : names)
        if (name != "absent") expected.insert("xmodel/" + name);
    EXPECT_EQ(noted, expected);
    EXPECT_EQ(fs::current_access_log(), log);
}

// ---------------------------------------------------------------------------
// The entity side's model load.

struct Triangle {
    // The load step takes its element types from the builder's return value, so plain local types
    // are enough here.
    int id;
};
struct Partition {
    int id;
};

TEST_F(Models, EntityAssetLoadStepBuildsSharedCollisionOrNone) {
    // Stands for whatever log the thread had before the step; it must be back after each call and
    // stay empty.
    auto outer = std::make_shared<fs::AccessLog>();
    fs::AccessLogGuard guard(outer);
    auto step_log = std::make_shared<fs::AccessLog>();
    // Records which models reach the builder, so the test can tell a step that stopped early from
    // one whose builder gave nothing.
    std::vector<std::string> built_for;
    auto builder = [&](const XModelV14& model) {
        built_for.push_back(model_of(model).name);
        std::vector<Triangle> triangles;
        // For m1 the triangle list stays empty while a partition is still returned, which shows
        // that the triangles alone decide.
        if (model_of(model).name != "m1") triangles = {{1}, {2}};
        return std::make_pair(triangles, std::vector<Partition>{{7}});
    };

    auto built = entity_asset_load_step(step_log, {files_.get(), "xmodel/m0"}, builder);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->triangle_count, 2u);
    EXPECT_EQ(built->partition_count, 1u);
    EXPECT_EQ(built->triangles->at(1).id, 2);
    EXPECT_EQ(built->partitions->at(0).id, 7);
    // The read went to the log passed in, not to the one installed on the thread.
    EXPECT_EQ(step_log->paths(), std::vector<std::string>{"xmodel/m0"});
    EXPECT_EQ(fs::current_access_log(), outer);

    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel/m1"}, builder));  // no triangle
    // The prefix test is case-sensitive.
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "XMODEL/m0"}, builder));
    // Six characters, one fewer than the prefix "xmodel/".
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel"}, builder));
    EXPECT_FALSE(entity_asset_load_step(step_log, {nullptr, "xmodel/m0"}, builder));
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel/fail_me"}, builder));
    // Only the two models that loaded reached the builder; the wrong paths, the null file set and
    // the failed load stopped before it.
    EXPECT_EQ(built_for, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(fs::current_access_log(), outer);
    // None of the six calls noted a path in the outer log, including those that returned early.
    EXPECT_TRUE(outer->paths().empty());
}


// ---------------------------------------------------------------------------
// The built-in format and the CoD1 load.

using fs::testing::MemorySource;
using tools::XModelBoneSpec;
using tools::XModelFixture;
using tools::XModelSurfaceSpec;
using tools::XModelSurfsSpec;
using tools::XModelVertexSpec;

void put(MemorySource& source, const XModelFixture& model) {
    // Puts the files the fixture writer makes for the model into the source, under their game
    // paths.
    for (const ZipEntry& e : tools::xmodel_entries(model)) source.put(e.name, e.data);
}


XModelSurfaceSpec rigid_triangle(std::uint16_t bone_number = 0) {
    XModelSurfaceSpec s;
    s.rigid_bone = bone_number;
    // One strip of three indices, which is one triangle.
    s.strips = {tools::strip({0, 1, 2})};
    s.vertices.resize(3);
    // Vertex 0 stays at the origin of the bone and the other two lie one unit along x and y, so a
    // wrong rotation shows in their positions.
    s.vertices[1].offset = {1, 0, 0};
    s.vertices[2].offset = {0, 1, 0};
    return s;
}

// "m": LOD 0 "m_hi" with one rigid surface on bone 1 of two bones (root,
// then "arm" at (10, 0, 0) turned a quarter about z), and the LODs given.
XModelFixture two_bone_model(std::vector<std::string> lods = {"m_hi"}) {
    XModelFixture m;
    m.name = "m";
    for (std::size_t i = 0; i < lods.size(); ++i) {
        // Distances are 0, 100 and 200 by position, and each LOD gets one material to match its
        // one surface.
        m.xmodel.lods[i] = {lods[i], 100.0f * static_cast<float>(i), {"mat_" + lods[i]}};
        m.surfs.push_back(tools::surfs_of({rigid_triangle(1)}));
    }
    // Only the first bone is a root; "arm" names bone 0 as its parent.
    m.parts.root_count = 1;
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("arm", 0, {10, 0, 0}, {0, 0, 23170})};
    return m;
}

TEST(ModelFormats, VersionFourteenIsBuiltInAndOthersComeFromTheRegistry) {
    // The byte is the low half of version 14, yet one byte is too short even for the built-in
    // format.
    const std::uint8_t one[] = {0x0E};
    EXPECT_EQ(parse_xmodel_descriptor(one).error().message(), "xmodel descriptor too short for a version");
    const std::uint8_t v14[] = {0x0E, 0x00};
    const auto cod1 = parse_xmodel_descriptor(v14);
    ASSERT_TRUE(cod1);
    // Compares pointers: the lookup has to return the one shared built-in object.
    EXPECT_EQ(*cod1, cod1_model_format());
    EXPECT_EQ((*cod1)->version(), 14);

    struct Twenty final : ModelFormat {
        // The tag distinguishes two formats that report the same version.
        explicit Twenty(std::string tag) : tag(std::move(tag)) {}
        std::string tag;
        std::uint16_t version() const override { return 20; }
        XModelResult load_by_name(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("{}", tag);
        }
        Result<std::vector<ModelBone>> parse(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("{}", tag);
        }
        std::optional<ModelBounds> read_header(std::span<const std::uint8_t>) const override { return std::nullopt; }
    };
    const std::uint8_t v20[] = {0x14, 0x00};
    // Version 20 must still be unknown here, so no test that runs earlier in the same process may
    // register it.
    EXPECT_EQ(parse_xmodel_descriptor(v20).error().message(), "unsupported xmodel version 20");
    auto first = std::make_shared<Twenty>("first");
    register_model_format(first);
    register_model_format(std::make_shared<Twenty>("second"));
    const auto found = parse_xmodel_descriptor(v20);
    ASSERT_TRUE(found);
    // Pointer identity shows that the first registration stayed and the second was ignored.
    EXPECT_EQ(found->get(), first.get());
}

TEST(ModelFormats, RegisteringOneFormatTwiceLeavesOneEntry) {
    struct ThirtyOne final : ModelFormat {
        std::uint16_t version() const override { return 31; }
        XModelResult load_by_name(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("thirty-one");
        }
        Result<std::vector<ModelBone>> parse(const fs::AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("thirty-one");
        }
        std::optional<ModelBounds> read_header(std::span<const std::uint8_t>) const override { return std::nullopt; }
    };
    const auto format = std::make_shared<ThirtyOne>();
    // Other tests add formats to the same registry, so only the difference is checked, not a fixed
    // total.
    const std::size_t before = registered_model_format_count();
    register_model_format(format);
    register_model_format(format);
    EXPECT_EQ(registered_model_format_count(), before + 1);
    const std::uint8_t v31[] = {31, 0x00};
    const auto found = parse_xmodel_descriptor(v31);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get(), format.get());
}

TEST(Cod1Load, JoinsTheThreeFilesIntoModelSpace) {
    MemorySource source;
    XModelFixture m = two_bone_model({"m_hi", "m_lo"});
    // A second surface needs a second material, or the count check of the load would refuse the
    // LOD. It sits on bone 0 so that the two surfaces differ.
    m.surfs[1].surfaces.push_back(rigid_triangle(0));
    m.xmodel.lods[1].materials.push_back("second");
    put(source, m);
    const auto loaded = read_via_asset_source(source, "m");
    ASSERT_TRUE(loaded) << loaded.error().message();
    const XModelV14& model = **loaded;
    // The model takes the name of LOD 0's files, not the "m" it was asked for by.
    EXPECT_EQ(model.name, "m_hi");
    ASSERT_EQ(model.bones.size(), 2u);
    ASSERT_EQ(model.lods.size(), 2u);
    EXPECT_EQ(model.lods[1].name, "m_lo");
    EXPECT_EQ(model.lods[1].distance, 100.0f);
    EXPECT_EQ(model.lods[1].materials, (std::vector<std::string>{"mat_m_lo", "second"}));
    ASSERT_EQ(model.lods[1].surfaces.size(), 2u);
    // The surface index counts within its own LOD, so the second surface has index 1.
    EXPECT_EQ(model.lods[1].surfaces[1].index, 1u);
    const ModelSurface& s = model.lods[0].surfaces[0];
    // The strip 0, 1, 2 comes out of the surfaces reader as 2, 1, 0, and the conversion copies the
    // indices unchanged.
    EXPECT_EQ(s.indices, (std::vector<std::uint16_t>{2, 1, 0}));
    const ModelBone& arm = model.bones[1];
    const SkinnedVertex& v = s.vertices[1];
    const math::Vec3 r = math::rotate_by_quat(arm.world_rotation, {1, 0, 0});
    // Vertex 1 is (1, 0, 0) in the arm's frame: rotated first, then moved by the arm's 10 along x.
    // The equality is exact because the loader does the same float steps.
    EXPECT_EQ(v.position, (math::Vec3{r[0] + 10, r[1], r[2]}));
    EXPECT_EQ(v.normal, math::rotate_by_quat(arm.world_rotation, {0, 0, 1}));
    EXPECT_EQ(v.bones, 1u);
    // A rigid vertex has the single weight 1, and the unused slots stay 0.
    EXPECT_EQ(v.weights, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(v.tangent, (math::Vec3{0, 0, 0}));
    // The order matters: descriptor, parts once for LOD 0's name, then one surfaces file per LOD.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"xmodel/m", "xmodelparts/m_hi", "xmodelsurfs/m_hi",
                                                      "xmodelsurfs/m_lo"}));
}

TEST(Cod1Load, FileAndLodFailuresNameTheirFile) {
    struct Case {
        const char* what;
        std::function<void(XModelFixture&)> edit;
        std::string error;
    };
    // Files cut to 3 bytes hold the version and one more byte, so the 2-byte read at offset 2 runs
    // out. A parse error of LOD 0 comes without a prefix, while one from LOD 1, and a bad vertex
    // bone even in LOD 0, is prefixed with the LOD's name. Bone 2 is the first number past the
    // model's two bones.
    const Case cases[] = {
        {"missing third LOD", [](XModelFixture& m) { m.surfs.pop_back(); }, "xmodelsurfs/m_c not found in pk3s"},
        {"damaged LOD 0", [](XModelFixture& m) { m.surfs[0].truncate_to = 3; },
         "unexpected EOF at offset 2 reading 2 bytes (len 3)"},
        {"damaged LOD 1", [](XModelFixture& m) { m.surfs[1].truncate_to = 3; },
         "LOD m_b: unexpected EOF at offset 2 reading 2 bytes (len 3)"},
        {"count mismatch", [](XModelFixture& m) { m.xmodel.lods[1].materials.push_back("extra"); },
         "LOD m_b: surface count 1 does not match material count 2"},
        {"LOD 0 vertex bone", [](XModelFixture& m) { m.surfs[0].surfaces[0].rigid_bone = 2; },
         "LOD m_a: surface 0 vertex references bone 2 out of range"},
        {"missing parts", [](XModelFixture& m) { m.xmodel.lods[0].name = "other"; },
         "xmodelparts/other not found in pk3s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source;
        // Three LODs, so that the first, a middle and the last one can each be damaged.
        XModelFixture m = two_bone_model({"m_a", "m_b", "m_c"});
        c.edit(m);
        put(source, m);
        // The fixture writes the parts file under the edited LOD name, so it has to be removed
        // again for the load to miss it.
        if (std::string(c.what) == "missing parts") source.files.erase("xmodelparts/other");
        const auto r = read_via_asset_source(source, "m");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
}

// A skinned one-triangle model whose first vertex carries `weights` (bone,
// weight; the first is its first weight), over `bones` root bones.
XModelFixture weighted_model(std::vector<std::pair<std::uint16_t, float>> weights, std::size_t bones = 8) {
    XModelFixture m;
    m.name = "w";
    m.xmodel.lods[0] = {"w", 0.0f, {"skin"}};
    // Every bone is a root, which keeps parents out of the picture.
    m.parts.root_count = static_cast<std::uint16_t>(bones);
    for (std::size_t i = 0; i < bones; ++i) m.parts.bones.push_back(tools::bone_spec("b" + std::to_string(i)));
    XModelSurfaceSpec s;
    s.strips = {tools::strip({0, 1, 2})};
    s.vertices.resize(3);
    // The first pair becomes the vertex's own bone and weight, the rest its extra weights. That
    // order matters because ties are kept in it.
    s.vertices[0].bone = weights[0].first;
    s.vertices[0].weight = weights[0].second;
    for (std::size_t i = 1; i < weights.size(); ++i) s.vertices[0].extra.push_back({weights[i].first, {}, weights[i].second});
    m.surfs.push_back(tools::surfs_of({s}));
    return m;
}

TEST(Cod1Load, WeightsKeepTheFourHeaviestNormalised) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint16_t, float>> weights;
        std::uint32_t bones;
        std::array<float, 4> expected;
    };
    // Adds the four kept weights heaviest first, in the loader's order, so float rounding agrees
    // and the expected values can be compared exactly.
    const float fifth = 1.0f / (((0.4f + 0.25f) + 0.2f) + 0.1f);
    // In "five", bone 1 with 0.05 is dropped and the rest pack as 2, 4, 5, 3 from the low byte up.
    // In "three" the two weights of 0.25 keep their stored order, bone 1 before 2. In "zero" the
    // bones are still packed but every weight is 0. In "alone" a single 0.1 is scaled up to 1.
    const Case cases[] = {
        {"five", {{1, 0.05f}, {2, 0.4f}, {3, 0.1f}, {4, 0.25f}, {5, 0.2f}}, 0x03050402u,
         {0.4f * fifth, 0.25f * fifth, 0.2f * fifth, 0.1f * fifth}},
        {"three", {{3, 0.5f}, {1, 0.25f}, {2, 0.25f}}, 0x00020103u, {0.5f, 0.25f, 0.25f, 0.0f}},
        {"zero", {{3, 0.0f}, {1, 0.0f}}, 0x00000103u, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"equal", {{6, 0.5f}, {2, 0.5f}}, 0x00000206u, {0.5f, 0.5f, 0.0f, 0.0f}},
        {"alone", {{7, 0.1f}}, 0x07u, {1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source;
        put(source, weighted_model(c.weights));
        const auto r = read_via_asset_source(source, "w");
        ASSERT_TRUE(r) << r.error().message();
        const SkinnedVertex& v = (*r)->lods[0].surfaces[0].vertices[0];
        EXPECT_EQ(v.bones, c.bones);
        EXPECT_EQ(v.weights, c.expected);
    }

    MemorySource wide;
    // With 301 bones, number 300 exists in the model but does not fit a byte. Its weight of 0.9
    // puts it among the kept ones, where the check applies.
    put(wide, weighted_model({{0, 0.1f}, {300, 0.9f}}, 301));
    const auto r = read_via_asset_source(wide, "w");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "LOD w: surface 0 bone id 300 does not fit u8");
}

TEST(Cod1Load, CollisionMovesOntoItsBoneWithAWiderBoxAndMaskedContents) {
    MemorySource source;
    XModelFixture m = two_bone_model();
    tools::XModelCollisionSpec c;
    // Three rows of normal and distance: the planes x = 1, y = 2 and z = 3, which meet at (1, 2,
    // 3), the triangle's first corner.
    c.raw_rows = {{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}};
    c.mins = {1, 2, 3};
    c.maxs = {4.5f, 5, 6};
    c.bone = 1;
    // All bits set, so the result shows exactly which ones the loader clears.
    c.contents = 0xFFFFFFFFu;
    c.flags = 0x77;
    m.xmodel.collision = {c};
    put(source, m);
    const auto r = read_via_asset_source(source, "m");
    ASSERT_TRUE(r) << r.error().message();
    const ModelCollisionSurface& s = (*r)->collision.at(0);
    const ModelBone& arm = (*r)->bones[1];
    EXPECT_EQ(s.bone, 1u);
    EXPECT_EQ(s.contents, 0xDFFF7FFBu);
    EXPECT_EQ(s.flags, 0x77u);
    // The expected box has the stored numbers, widened only; the bone's rotation and its offset of
    // 10 do not enter.
    EXPECT_EQ(s.mins, (math::Vec3{1.0f + -0.001f, 2.0f + -0.001f, 3.0f + -0.001f}));
    EXPECT_EQ(s.maxs, (math::Vec3{4.5f + 0.001f, 5.0f + 0.001f, 6.0f + 0.001f}));
    // The triangle's corner, in contrast to the box, is rotated and moved with the bone.
    const math::Vec3 p = math::rotate_by_quat(arm.world_rotation, {1, 2, 3});
    EXPECT_EQ(s.triangles.at(0).p0, (math::Vec3{p[0] + 10, p[1], p[2]}));

    // The nearest numbers outside the valid bones 0 and 1, one on each side.
    for (std::int32_t b : {-1, 2}) {
        SCOPED_TRACE(b);
        MemorySource bad;
        m.xmodel.collision[0].bone = b;
        put(bad, m);
        const auto e = read_via_asset_source(bad, "m");
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().message(), fmt::format("collision surface references bone {} out of range", b));
    }
}

TEST(Cod1Load, MarkerFourModelsRebuildRestPositionsFromTheSkin) {
    // "tag_weapon" is cleared by the parts reader; a vertex weighted to the
    // root at (5, 0, 0) and to the weapon at its origin puts it back at 5.
    XModelFixture m;
    m.name = "gun";
    // The '4' that starts the rebuild comes from LOD 0's name; the model's own name "gun" does not
    // have it.
    m.xmodel.lods[0] = {"gun4", 0.0f, {"skin"}};
    m.parts.root_count = 1;
    // The bones form a chain from tag_origin over tag_weapon to tag_clip, and "apart" hangs off
    // the root with no vertex to join it.
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("tag_weapon", 0, {9, 9, 9}), tools::bone_spec("tag_clip", 1, {0, 0, 2}),
                     tools::bone_spec("apart", 0, {1, 1, 1})};
    XModelSurfaceSpec s;
    s.strips = {tools::strip({0, 1, 2})};
    s.vertices.resize(3);
    s.vertices[0].bone = 0;
    s.vertices[0].offset = {5, 0, 0};
    s.vertices[0].weight = 0.5f;
    s.vertices[0].extra = {{1, {0, 0, 0}, 0.5f}};
    // The second vertex joins bones 1 and 2: (0, 0, 1) minus (0, 0, -1) puts the clip 2 above the
    // weapon along z.
    s.vertices[1].bone = 1;
    s.vertices[1].offset = {0, 0, 1};
    s.vertices[1].weight = 0.5f;
    s.vertices[1].extra = {{2, {0, 0, -1}, 0.5f}};
    m.surfs.push_back(tools::surfs_of({s}));
    MemorySource source;
    put(source, m);
    const auto r = read_via_asset_source(source, "gun");
    ASSERT_TRUE(r) << r.error().message();
    const auto& bones = (*r)->bones;
    EXPECT_EQ(bones[0].world_translation, (math::Vec3{0, 0, 0}));
    // The root is the lowest bone of the group and stays; the step (5, 0, 0) - (0, 0, 0) places
    // the weapon.
    EXPECT_EQ(bones[1].world_translation, (math::Vec3{5, 0, 0}));
    // The rebuild writes model-space translations only, so the local one remains cleared.
    EXPECT_EQ(bones[1].local_translation, (math::Vec3{0, 0, 0}));
    // Placed from the weapon after that was moved: (5, 0, 0) plus the step (0, 0, 2).
    EXPECT_EQ(bones[2].world_translation, (math::Vec3{5, 0, 2}));
    EXPECT_EQ(bones[3].world_translation, (math::Vec3{1, 1, 1}));  // joined to nothing

    // No vertex joins two bones: the parts reader's translations stand.
    m.surfs[0].surfaces[0].vertices[0].extra.clear();
    m.surfs[0].surfaces[0].vertices[1].extra.clear();
    MemorySource unjoined;
    put(unjoined, m);
    const auto plain = read_via_asset_source(unjoined, "gun");
    ASSERT_TRUE(plain) << plain.error().message();
    // Reads the same parts with the same marker directly, which gives the translations before any
    // rebuild.
    const auto parts = read_xmodel_parts(bytes_of(tools::write_xmodel_parts(m.parts)), '4');
    ASSERT_TRUE(parts);
    for (std::size_t b = 0; b < parts->size(); ++b)
        EXPECT_EQ((*plain)->bones[b].world_translation, (*parts)[b].world_translation) << b;
}

// A source that holds one model itself and refuses every other name.
class OwnModels final : public MemorySource {
public:
    // Gives the three possible answers: a model for "own", an error for "refused", and an empty
    // optional for other names, which sends the caller on to the files.
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override {
        std::optional<fs::XModelResult> out;
        if (name == "own") {
            auto model = std::make_shared<XModelV14>();
            model->bones.resize(2);
            model->bones[1].name = "held";
            out.emplace(std::shared_ptr<const XModelV14>(std::move(model)));
        } else if (name == "refused") {
            out.emplace(make_error("no zone holds xmodel {}", name));
        }
        return out;
    }
};

TEST(ModelLoads, BonesComeFromTheSourcesOwnModelOrTheBonesFileAlone) {
    OwnModels source;
    // The files of "m" are present too, so one source serves both ways of loading.
    put(source, two_bone_model());
    const auto own = load_xmodel_bones(source, "own");
    ASSERT_TRUE(own) << own.error().message();
    ASSERT_EQ(own->size(), 2u);
    EXPECT_EQ((*own)[1].name, "held");
    // The held model answers alone, without a single file read.
    EXPECT_TRUE(source.asked.empty());
    // The refusal is passed on as it is; a fallback to files would have given a "not found in
    // pk3s" text instead.
    EXPECT_EQ(load_xmodel_bones(source, "refused").error().message(), "no zone holds xmodel refused");

    const auto file = load_xmodel_bones(source, "m");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ((*file)[1].name, "arm");
    // The descriptor and the parts file only; no surfaces file is asked for.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"xmodel/m", "xmodelparts/m_hi"}));
    EXPECT_EQ(load_xmodel_bones(source, "gone").error().message(), "xmodel/gone not found in pk3s");
}

TEST(ModelLoads, BoundsAnswerNoneForEveryFailureAndRestoreTheThreadSource) {
    brov::testing::TempDir game;
    XModelFixture m = two_bone_model();
    m.xmodel.mins = {-1, -2, -3};
    m.xmodel.maxs = {1, 2, 3};
    // Beside the good model lie a file of one byte, one of an unregistered version, and a version
    // 14 file of 5 bytes, under the 26 that the bounds need.
    ASSERT_TRUE(tools::write_xmodel_pk3(game / "main/pak0.pk3", {m},
                                        {{"xmodel/short", "\x0E"}, {"xmodel/v9", std::string("\x09\x00", 2) + "x"},
                                         {"xmodel/cut", std::string("\x0E\x00", 2) + "abc"}}));
    std::shared_ptr<fs::FileSet> files = mount_pk3(game / "main");
    ASSERT_TRUE(files);
    const fs::FileSetSource direct(files);
    const auto bounds = open_xmodel(direct, "m");
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(bounds->maxs, (math::Vec3{1, 2, 3}));
    // The four fail in turn at the file read, the version's length, the format lookup and the
    // header reader.
    for (const char* name : {"absent", "short", "v9", "cut"}) EXPECT_FALSE(open_xmodel(direct, name)) << name;

    // Two separate objects, so the check after each call can tell the caller's source from the one
    // installed for the call.
    auto installed = std::make_shared<MemorySource>();
    auto previous = std::make_shared<MemorySource>();
    struct Case {
        fs::FileSet* files;
        const char* path;
        bool found;
    };
    // The last four fail for an unknown version, a wrong case, a path shorter than the prefix and
    // a null file set. The last three of these return before a file is opened.
    const Case cases[] = {{files.get(), "xmodel/m", true}, {files.get(), "xmodel/absent", false},
                          {files.get(), "xmodel/v9", false}, {files.get(), "XMODEL/m", false},
                          {files.get(), "xmode", false},     {nullptr, "xmodel/m", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set anew for each case, so no case depends on what the one before left behind.
        fs::set_thread_asset_source(previous);
        EXPECT_EQ(load_xmodel_by_path(installed, c.files, c.path).has_value(), c.found);
        // Checked for failing calls as well, since the early returns must restore the source too.
        EXPECT_EQ(fs::take_thread_asset_source(), previous);
    }
}

}  // namespace
}  // namespace brov::world
