#include "fs/script_overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::fs {
namespace {

class FakeSource : public AssetSource {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    mutable std::vector<std::string> asked;
    mutable AssetStore store;

    GameKind game_kind() const override { return GameKind::Cod4; }
    bool has_file(std::string_view path) const override { return files.count(std::string(path)) != 0; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        asked.emplace_back(path);
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    AssetStore& asset_store() const override { return store; }

    void put(const std::string& path, std::string_view text) {
        files[path] = std::vector<std::uint8_t>(text.begin(), text.end());
    }
};

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

TEST(ScriptOverlay, PrefersTheDirectory) {
    brov::testing::TempDir dir;
    write_file(dir / "maps/mp/gametypes/dm.gsc", "main() { loose(); }");
    FakeSource source;
    source.put("maps/mp/gametypes/dm.gsc", "main() { zone(); }");
    const ScriptSourceOverlay overlay{dir.path(), &source};
    EXPECT_EQ(read_script_source_overlay(overlay, "maps/mp/gametypes/dm"), "main() { loose(); }");
    EXPECT_TRUE(source.asked.empty());
}

TEST(ScriptOverlay, FallsBackToTheAssetSource) {
    brov::testing::TempDir dir;
    FakeSource source;
    source.put("maps/mp/gametypes/dm.gsc", "main() { zone(); }");
    // Absent from the directory, and a directory in the file's place.
    std::filesystem::create_directories(dir / "maps/mp/gametypes/tdm.gsc");
    source.put("maps/mp/gametypes/tdm.gsc", "tdm");
    const ScriptSourceOverlay overlay{dir.path(), &source};
    EXPECT_EQ(read_script_source_overlay(overlay, "maps/mp/gametypes/dm"), "main() { zone(); }");
    EXPECT_EQ(read_script_source_overlay(overlay, "maps/mp/gametypes/tdm"), "tdm");
    EXPECT_EQ(read_script_source_overlay(overlay, "maps/mp/gametypes/sd"), std::nullopt);
    EXPECT_EQ(source.asked, (std::vector<std::string>{"maps/mp/gametypes/dm.gsc", "maps/mp/gametypes/tdm.gsc",
                                                      "maps/mp/gametypes/sd.gsc"}));

    const ScriptSourceOverlay no_dir{std::nullopt, &source};
    EXPECT_EQ(read_script_source_overlay(no_dir, "maps/mp/gametypes/dm"), "main() { zone(); }");
    const ScriptSourceOverlay nothing{std::nullopt, nullptr};
    EXPECT_EQ(read_script_source_overlay(nothing, "maps/mp/gametypes/dm"), std::nullopt);
}

TEST(ScriptOverlay, UnsafeNamesNeverReachTheDirectory) {
    brov::testing::TempDir root;
    const auto dir = root / "scripts";
    write_file(root / "secret.gsc", "outside");
    write_file(dir / "inside.gsc", "inside");
    FakeSource source;
    source.put("../secret.gsc", "from the source");
    const ScriptSourceOverlay overlay{dir, &source};
    for (const char* name : {"../secret", "/secret", "\\secret", "c:secret", "a..b/inside"}) {
        SCOPED_TRACE(name);
        const auto text = read_script_source_overlay(overlay, name);
        EXPECT_NE(text, "outside");
        EXPECT_NE(text, "inside");
    }
    // The refused name still goes to the game data, which judges its own paths.
    EXPECT_EQ(read_script_source_overlay(overlay, "../secret"), "from the source");
    EXPECT_EQ(read_script_source_overlay(overlay, "./inside"), "inside");
}

TEST(ScriptOverlay, ReplacesInvalidUtf8) {
    brov::testing::TempDir dir;
    write_file(dir / "a.gsc", std::string_view("x\xFFy\xC3", 4));
    FakeSource source;
    source.put("b.gsc", std::string_view("\x80z", 2));
    const ScriptSourceOverlay overlay{dir.path(), &source};
    EXPECT_EQ(read_script_source_overlay(overlay, "a"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(read_script_source_overlay(overlay, "b"), "\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace brov::fs
