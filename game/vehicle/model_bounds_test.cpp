/*
 * Runs the box cache against a real archive with one small model, watching which files get read.
 * The fixture keeps an access log current for the whole test, and `noted` returns what was added
 * since it was last called. An empty result is therefore the proof that an answer came from the
 * cache.
 */
#include "game/vehicle/model_bounds.h"

#include <gtest/gtest.h>

#include <memory>

#include "fs/asset_source.h"
#include "fs/mount_testing.h"
#include "game/host/game_host_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/xmodel_writer.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::vehicle {
namespace {

// Member order matters: `guard` needs `log` to exist before it, and `files` is released before
// `dir`, the folder holding the mounted archive.
struct BoundsFixture : host::testing::HostFixture {
    BoundsFixture() : HostFixture(RULES_UO) {
        tools::XModelSpec spec;
        spec.mins = {-1, -2, -3};
        spec.maxs = {4, 5, 6};
        const auto written = tools::write_zip(dir / "main/pak0.pk3", {{"xmodel/box", tools::write_xmodel(spec)}});
        EXPECT_TRUE(written) << written.error().message();
        auto mounted = fs::testing::mount_pk3_fixture(dir / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << mounted.error().message();
        files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        // This is a plain pointer, so `files` has to keep the set alive while the host uses it.
        host->assets.file_set = files.get();
        host->assets.source = std::make_shared<fs::FileSetSource>(files);
    }
    // The paths the requests between two calls noted in the thread's log.
    std::vector<std::string> noted() {
        std::vector<std::string> paths = log->paths();
        // `seen` is the log's length at the last call. The log is never cleared, so the new paths
        // are its tail.
        std::vector<std::string> fresh(paths.begin() + static_cast<std::ptrdiff_t>(seen), paths.end());
        seen = paths.size();
        return fresh;
    }
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    fs::SharedAccessLog log = std::make_shared<fs::AccessLog>();
    fs::AccessLogGuard guard{log};
    std::size_t seen = 0;
};

TEST(ModelBounds, AnswersFromTheCacheAndKeepsTheReadFiles) {
    BoundsFixture fx;
    const std::optional<world::ModelBounds> box = model_bounds(*fx.host, "xmodel/box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(box->maxs, (math::Vec3{4, 5, 6}));
    // The load ran under the cache's own log, so this shows that its paths reached the outer one.
    EXPECT_EQ(fx.noted(), (std::vector<std::string>{"xmodel/box"}));
    ASSERT_TRUE(fx.host->assets.model_bounds.recorded_files.contains("xmodel/box"));
    EXPECT_EQ(*fx.host->assets.model_bounds.recorded_files.at("xmodel/box"), (std::vector<std::string>{"xmodel/box"}));
    // A cached answer reads nothing.
    EXPECT_TRUE(model_bounds(*fx.host, "xmodel/box"));
    EXPECT_TRUE(fx.noted().empty());
}

// A failure is an answer as well: the key is present with an empty value, and the second request
// reads nothing.
TEST(ModelBounds, AMissingModelIsLoadedOnce) {
    BoundsFixture fx;
    EXPECT_FALSE(model_bounds(*fx.host, "xmodel/gone"));
    EXPECT_TRUE(fx.host->assets.model_bounds.bounds.contains("xmodel/gone"));
    (void)fx.noted();
    EXPECT_FALSE(model_bounds(*fx.host, "xmodel/gone"));
    EXPECT_TRUE(fx.noted().empty());
    EXPECT_FALSE(model_bounds(*fx.host, ""));
    // The empty path is turned away before the cache and leaves no entry.
    EXPECT_FALSE(fx.host->assets.model_bounds.bounds.contains(""));
}

TEST(ModelBounds, PathsAreExactKeys) {
    BoundsFixture fx;
    ASSERT_TRUE(model_bounds(*fx.host, "xmodel/box"));
    EXPECT_FALSE(model_bounds(*fx.host, "xmodel\\box"));
    EXPECT_FALSE(model_bounds(*fx.host, "XMODEL/box"));
    EXPECT_FALSE(model_bounds(*fx.host, "box"));
    // One hit and three misses: each spelling has its own entry, as case and slashes are not
    // evened out.
    EXPECT_EQ(fx.host->assets.model_bounds.bounds.size(), 4u);
}

TEST(ModelBounds, AReplayListIsReadOnce) {
    BoundsFixture fx;
    ASSERT_TRUE(model_bounds(*fx.host, "xmodel/box"));
    // Clears the mark left by the first load, so the count of 1 below can come from the replay
    // alone.
    fs::reset_for_level(*fx.files);
    ASSERT_EQ(fx.files->referenced.at(0).load(), 0u);
    fx.host->assets.model_bounds.replay_files["xmodel/box"] =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"xmodel/box"});
    (void)fx.noted();
    EXPECT_TRUE(model_bounds(*fx.host, "xmodel/box"));
    EXPECT_EQ(fx.files->referenced.at(0).load(), 1u);
    EXPECT_EQ(fx.noted(), (std::vector<std::string>{"xmodel/box"}));
    EXPECT_FALSE(fx.host->assets.model_bounds.replay_files.contains("xmodel/box"));
    // The list is gone by now, so this request reads nothing and notes nothing.
    EXPECT_TRUE(model_bounds(*fx.host, "xmodel/box"));
    EXPECT_TRUE(fx.noted().empty());
}

}  // namespace
}  // namespace brov::game::vehicle
