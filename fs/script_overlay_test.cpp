/*
 * Lays a temporary script directory over an in-memory asset source and reads scripts by name
 * through the pair. Where both sides hold a script their texts differ, so the result tells which
 * side answered. The source also records the names it was asked for in `asked`, which shows
 * whether and in what order the fallback ran.
 */
#include "fs/script_overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::fs {
namespace {

using FakeSource = testing::MemorySource;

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
    // The overlay keeps only a pointer to the source, so the source must outlive it.
    const ScriptSourceOverlay overlay{dir.path(), &source};
    EXPECT_EQ(read_script_source_overlay(overlay, "maps/mp/gametypes/dm"), "main() { loose(); }");
    // A hit in the directory must not consult the source at all.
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
    // Each name was asked for once, with .gsc added, and sd was asked for even though the source
    // lacks it.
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
        // An empty result also passes here: it differs from both strings, and the aim is only that
        // neither disk file is read.
        EXPECT_NE(text, "outside");
        EXPECT_NE(text, "inside");
    }
    // The refused name still goes to the game data, which judges its own paths.
    EXPECT_EQ(read_script_source_overlay(overlay, "../secret"), "from the source");
    // A single dot is dropped when the name is split, so this one stays acceptable and reads from
    // the directory.
    EXPECT_EQ(read_script_source_overlay(overlay, "./inside"), "inside");
}

// A script saved in Latin-1 keeps its accented letters, from the directory
// and from the game data; a UTF-8 script stands as written.
TEST(ScriptOverlay, ReadsAFileThatIsNotUtf8AsLatin1) {
    brov::testing::TempDir dir;
    // One stray byte makes the whole file Latin-1. 0xFF becomes U+00FF, written C3 BF, and the
    // final 0xC3, which lacks its second byte, becomes U+00C3, written C3 83.
    write_file(dir / "a.gsc", std::string_view("x\xFFy\xC3", 4));
    write_file(dir / "u.gsc", "caf\xC3\xA9");
    FakeSource source;
    source.put("b.gsc", std::string_view("\x80z", 2));
    source.put("c.gsc", "iprintln(\"caf\xE9\");");
    const ScriptSourceOverlay overlay{dir.path(), &source};
    EXPECT_EQ(read_script_source_overlay(overlay, "a"), "x\xC3\xBFy\xC3\x83");
    EXPECT_EQ(read_script_source_overlay(overlay, "u"), "caf\xC3\xA9");
    EXPECT_EQ(read_script_source_overlay(overlay, "b"), "\xC2\x80z");
    EXPECT_EQ(read_script_source_overlay(overlay, "c"), "iprintln(\"caf\xC3\xA9\");");
}

}  // namespace
}  // namespace brov::fs
