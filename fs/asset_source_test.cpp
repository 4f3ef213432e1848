#include "fs/asset_source.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "fs/mount_testing.h"
#include "fs/read.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

namespace stdfs = std::filesystem;
using tools::ZipEntry;
using brov::testing::TempDir;

void archive(const stdfs::path& path, std::vector<ZipEntry> entries) {
    auto st = tools::write_zip(path, entries);
    ASSERT_TRUE(st) << st.error().message();
}

std::shared_ptr<FileSet> mount_pk3(const stdfs::path& main) {
    auto r = testing::mount_pk3_fixture(main, std::nullopt, false);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return nullptr;
    }
    return std::shared_ptr<FileSet>(std::move(*r));
}

// The model records belong to the model readers; this test's format hands
// out records of its own type, seen through the shared record pointer only.
struct TestModel {
    std::string name;
    std::thread::id thread;
};

std::shared_ptr<const world::XModelV14> as_record(std::shared_ptr<const TestModel> model) {
    const void* address = model.get();
    return std::shared_ptr<const world::XModelV14>(std::move(model), static_cast<const world::XModelV14*>(address));
}

const TestModel& model_of(const world::XModelV14& record) {
    return *static_cast<const TestModel*>(static_cast<const void*>(&record));
}

constexpr std::uint16_t TEST_VERSION = 0x7E57;

// Descriptor: the version, then the model's name; a name holding "fail"
// does not load.
class TestFormat final : public ModelFormat {
public:
    std::uint16_t version() const override { return TEST_VERSION; }
    XModelResult load_by_name(const AssetSource&, std::span<const std::uint8_t> descriptor) const override {
        std::string name(descriptor.begin() + 2, descriptor.end());
        if (name.find("fail") != std::string::npos) return make_error("cannot load {}", name);
        return as_record(std::make_shared<const TestModel>(TestModel{name, std::this_thread::get_id()}));
    }
};

ZipEntry model_file(const std::string& name) {
    std::string data = {static_cast<char>(TEST_VERSION & 0xFF), static_cast<char>(TEST_VERSION >> 8)};
    return {"xmodel/" + name, data + name};
}

class Models : public ::testing::Test {
protected:
    void SetUp() override {
        register_model_format(std::make_shared<TestFormat>());
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 24; ++i) {
            std::string name = "m" + std::to_string(i);
            names_.push_back(name);
            entries.push_back(model_file(name));
        }
        entries.push_back(model_file("fail_me"));
        entries.push_back({"xmodel/short", "x"});
        entries.push_back({"xmodel/v9", std::string("\x09\x00", 2) + "v9"});
        archive(game_ / "main/pak0.pk3", entries);
        files_ = mount_pk3(game_ / "main");
        ASSERT_TRUE(files_);
        source_ = std::make_unique<FileSetSource>(files_);
    }

    brov::testing::TempDir game_;
    std::vector<std::string> names_;
    std::shared_ptr<FileSet> files_;
    std::unique_ptr<FileSetSource> source_;
};

TEST_F(Models, ByNameErrorsNameWhatIsWrong) {
    struct Case {
        std::string name;
        std::string error;
    };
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
    const std::uint8_t one[] = {0x14};
    auto too_short = parse_xmodel_descriptor(one);
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error().message(), "xmodel descriptor too short for a version");

    XModelResult good = read_game_file_forward(*source_, "m3");
    ASSERT_TRUE(good);
    EXPECT_EQ(model_of(**good).name, "m3");
}

TEST_F(Models, RegisteringASecondFormatOfOneVersionKeepsTheFirst) {
    struct Other final : ModelFormat {
        std::uint16_t version() const override { return TEST_VERSION; }
        XModelResult load_by_name(const AssetSource&, std::span<const std::uint8_t>) const override {
            return make_error("the second format");
        }
    };
    register_model_format(std::make_shared<Other>());
    XModelResult r = read_via_asset_source(*source_, "m1");
    ASSERT_TRUE(r) << r.error().message();
}

TEST_F(Models, OneNameOrOneHardwareThreadLoadsOnTheCallingThread) {
    std::vector<std::string> one = {"m0"};
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        auto r = load_models(one, *source_, threads);
        ASSERT_EQ(r.size(), 1u);
        ASSERT_TRUE(r[0]);
        EXPECT_EQ(model_of(*r[0].value()).thread, std::this_thread::get_id());
    }
    auto serial = load_models(names_, *source_, 1);
    ASSERT_EQ(serial.size(), names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        ASSERT_TRUE(serial[i]);
        EXPECT_EQ(model_of(*serial[i].value()).thread, std::this_thread::get_id());
    }
}

TEST_F(Models, ManyNamesLoadOnWorkersInTheNamesOrderIntoTheCallersLog) {
    std::vector<std::string> names = names_;
    names.insert(names.begin() + 5, "fail_me");
    names.push_back("absent");
    auto log = std::make_shared<AccessLog>();
    AccessLogGuard guard(log);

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
            EXPECT_NE(model_of(*results[i].value()).thread, std::this_thread::get_id());
        }
    }
    std::vector<std::string> paths = log->paths();
    std::multiset<std::string> noted(paths.begin(), paths.end());
    std::multiset<std::string> expected;
    for (const std::string& name : names)
        if (name != "absent") expected.insert("xmodel/" + name);
    EXPECT_EQ(noted, expected);
    EXPECT_EQ(current_access_log(), log);
}

// ---------------------------------------------------------------------------
// The entity side's model load.

struct Triangle {
    int id;
};
struct Partition {
    int id;
};

TEST_F(Models, EntityAssetLoadStepBuildsSharedCollisionOrNone) {
    auto outer = std::make_shared<AccessLog>();
    AccessLogGuard guard(outer);
    auto step_log = std::make_shared<AccessLog>();
    std::vector<std::string> built_for;
    auto builder = [&](const world::XModelV14& model) {
        built_for.push_back(model_of(model).name);
        std::vector<Triangle> triangles;
        if (model_of(model).name != "m1") triangles = {{1}, {2}};
        return std::make_pair(triangles, std::vector<Partition>{{7}});
    };

    auto built = entity_asset_load_step(step_log, {files_.get(), "xmodel/m0"}, builder);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->triangle_count, 2u);
    EXPECT_EQ(built->partition_count, 1u);
    EXPECT_EQ(built->triangles->at(1).id, 2);
    EXPECT_EQ(built->partitions->at(0).id, 7);
    EXPECT_EQ(step_log->paths(), std::vector<std::string>{"xmodel/m0"});
    EXPECT_EQ(current_access_log(), outer);

    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel/m1"}, builder));  // no triangle
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "XMODEL/m0"}, builder));
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel"}, builder));
    EXPECT_FALSE(entity_asset_load_step(step_log, {nullptr, "xmodel/m0"}, builder));
    EXPECT_FALSE(entity_asset_load_step(step_log, {files_.get(), "xmodel/fail_me"}, builder));
    EXPECT_EQ(built_for, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(current_access_log(), outer);
    EXPECT_TRUE(outer->paths().empty());
}

// ---------------------------------------------------------------------------
// The thread's access log.

TEST(AccessLogSlot, StepsNestAndEachRestoresWhatItFoundAlsoOnFailure) {
    ASSERT_EQ(current_access_log(), nullptr);
    auto a = std::make_shared<AccessLog>();
    auto b = std::make_shared<AccessLog>();
    {
        AccessLogGuard outer(a);
        note_file_access("one");
        try {
            AccessLogGuard inner(b);
            note_file_access("two");
            throw std::runtime_error("the step failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(current_access_log(), a);
        {
            AccessLogGuard none(nullptr);
            EXPECT_EQ(current_access_log(), nullptr);
            note_file_access("lost");
        }
        note_file_access("three");
    }
    EXPECT_EQ(current_access_log(), nullptr);
    EXPECT_EQ(a->paths(), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(b->paths(), std::vector<std::string>{"two"});

    SharedAccessLog saved = install_access_log(b);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(b.use_count(), 2);
    restore_access_log(saved);
    EXPECT_EQ(b.use_count(), 1);

    const std::vector<std::string> more = {"x", "y"};
    record_file_access(*a, more);
    EXPECT_EQ(a->paths(), (std::vector<std::string>{"one", "three", "x", "y"}));
}

TEST(AccessLogSlot, EachThreadHasItsOwnSlot) {
    auto log = std::make_shared<AccessLog>();
    AccessLogGuard guard(log);
    SharedAccessLog seen_there = log;
    std::thread([&] {
        seen_there = current_access_log();
        note_file_access("elsewhere");
    }).join();
    EXPECT_EQ(seen_there, nullptr);
    EXPECT_TRUE(log->paths().empty());
}

// ---------------------------------------------------------------------------
// Listings and kinds.

TEST(FileSetListing, ListFilesByExtensionNormalisesItsArguments) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3",
            {{"maps/mp/a.gsc", "a"}, {"Maps/MP/B.GSC", "b"}, {"maps/mp/sub/c.gsc", "c"}, {"maps/mp/d.txt", "d"},
             {"maps/mpx/e.gsc", "e"}, {"top.cfg", "t"}});
    auto files = mount_pk3(game / "main");
    ASSERT_TRUE(files);
    const std::vector<std::string> gsc = {"maps/mp/a.gsc", "maps/mp/b.gsc", "maps/mp/sub/c.gsc"};
    EXPECT_EQ(list_files_by_extension(*files, "maps/mp/", ".GSC"), gsc);
    EXPECT_EQ(list_files_by_extension(*files, "maps/mp", ".gsc"), gsc);
    EXPECT_EQ(list_files_by_extension(*files, "MAPS/MP//", "gsc"), gsc);
    EXPECT_EQ(list_files_by_extension(*files, "///", ""), list_game_files(*files, ""));
    EXPECT_EQ(list_files_by_extension(*files, "///", "").size(), 6u);

    FileSetSource source(files);
    EXPECT_EQ(source.list_files("maps/mp", ".gsc"), gsc);
    EXPECT_EQ(source.game_kind(), GameKind::Cod1);
    EXPECT_TRUE(source.has_file("MAPS/MP/a.gsc"));
    EXPECT_EQ(&source.asset_store(), &files->asset_store);
    EXPECT_FALSE(source.xmodel_by_name("a"));
    EXPECT_FALSE(source.xanim_by_name("a"));
}

TEST(FileSetListing, AnIwdFileSetIsCod2) {
    brov::testing::TempDir game;
    archive(game / "main/iw_00.iwd", {{"maps/mp/a.gsc", "a"}});
    auto r = mount_game_dir(game / "main", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    FileSetSource source(std::shared_ptr<FileSet>(std::move(*r)));
    EXPECT_EQ(source.game_kind(), GameKind::Cod2);
    auto bytes = source.read_file("maps/mp/a.gsc");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 1u);
}

class ListedSource final : public AssetSource {
public:
    explicit ListedSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    GameKind game_kind() const override { return GameKind::Cod4; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view) const override { return std::nullopt; }
    bool has_file(std::string_view) const override { return false; }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return paths_; }
    AssetStore& asset_store() const override { return store_; }

private:
    std::vector<std::string> paths_;
    mutable AssetStore store_;
};

TEST(DefaultListDir, KeepsOnlyFilesDirectlyInTheDirectory) {
    ListedSource source({"maps/a.gsc", "maps/mp/b.gsc", "maps//c.gsc"});
    EXPECT_EQ(source.list_dir("maps", ".gsc"), (std::vector<std::string>{"maps/a.gsc", "maps//c.gsc"}));
    EXPECT_EQ(source.list_dir("maps///", ".gsc"), (std::vector<std::string>{"maps/a.gsc", "maps//c.gsc"}));
    EXPECT_EQ(retain_with_suffix({"a.gsc", "b.GSC", "gsc", "c.txt"}, "gsc"),
              (std::vector<std::string>{"a.gsc", "gsc"}));
    EXPECT_EQ(retain_with_suffix({"a", "b"}, "").size(), 2u);
}

}  // namespace
}  // namespace brov::fs
