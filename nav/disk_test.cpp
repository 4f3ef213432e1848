/*
 * Checks that a nav graph stored as bytes comes back equal, that damaged bytes are refused with a
 * warning, and that saving leaves its directory in order. The bytes have two layers: a payload
 * holding the graph, and a container around it that adds a key, lengths and a checksum. Sound
 * graphs come from one fixture, while faulty payloads are put together by hand from editable
 * parts. Container faults are made by changing good file bytes at known offsets. Failed saves show
 * through the captured log and through what is left on disk.
 */
#include "nav/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "base/disk_writes.h"
#include "nav/graph_testing.h"
#include "nav/rows.h"
#include "testing/counting_allocator.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::nav {
namespace {

// Its length goes into the container offsets below: with 7 bytes the payload length starts at 12 +
// 7 = 19 and the payload at 27.
const std::vector<std::uint8_t> DISK_TEST_KEY = {1, 0, 0, 0, 'k', 'e', 'y'};

// A finished graph with every stored part: flags, aims, points, floorless
// nodes, repeated seed nodes, an empty cell and boxes.
NavGraph disk_test_graph(bool reversed = false) {
    // Six nodes, ids 0 to 5. The first test counts on this when it skips the positions and walks
    // the target lists.
    NavGraph graph = testing::lattice_graph(3, 2, 40.0f);
    graph.edges[0][0].flag0 = true;
    graph.edges[0][0].waypoint = std::array<float, 2>{1.5f, -2.5f};
    // Two flags on one edge, so the same pair has to turn up in two separate flag lists.
    graph.edges[4][1].flag3 = true;
    graph.edges[4][1].flag4 = true;
    graph.edges[4][1].via_point = math::Vec3{3, 4, 5};
    graph.edges[5][0].flag1 = true;
    graph.edges[2][0].flag2 = true;
    // Deliberately unsorted, so the sorted order in the payload must come from the writer.
    const std::vector<std::uint32_t> floorless = {5, 1, 3};
    if (reversed) {
        graph.floorless_nodes.insert(floorless.rbegin(), floorless.rend());
    } else {
        graph.floorless_nodes.insert(floorless.begin(), floorless.end());
    }
    // Node 4 is listed twice to show that neither order nor repeats are lost in storage.
    graph.seed_nodes = {4, 0, 4};
    graph.ladder_boxes = {{{9, 9, 9}, {10, 10, 10}}, {{-1, -1, -1}, {0, 0, 0}}};
    if (reversed) {
        std::unordered_map<NavCell, std::vector<std::uint32_t>, NavCellHash> cells;
        // Copying the map's iteration order and inserting it backwards keeps the content equal
        // while giving the hash table another insertion history.
        std::vector<std::pair<NavCell, std::vector<std::uint32_t>>> items(graph.cells.begin(), graph.cells.end());
        for (auto it = items.rbegin(); it != items.rend(); ++it) cells.insert(*it);
        graph.cells = std::move(cells);
    }
    // A cell without nodes must survive as an entry of its own.
    graph.cells[NavCell{-7, 7}] = {};
    graph.move_variant = 2;
    graph.fall_heights = {128.0f, 300.0f};
    finish_nav_graph(graph);
    return graph;
}

// The payload has no field for these movement values, so a reader must be given them from outside.
NavGraphMovement disk_test_movement(const NavGraph& graph) {
    return {graph.move_variant, graph.fall_heights, graph.move_hook};
}

void disk_test_write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The parent directory must exist already. The stream closes on return, so the bytes are on
    // file before a caller resizes it or changes its time.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> disk_test_read(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty vector, because the iterator starts at its
    // end.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A payload written field by field, remembering where each count lies.
struct DiskTestPayload {
    std::vector<std::uint8_t> bytes;
    // Offsets of the first byte of each count, in writing order, so that a test can overwrite one
    // count at a time.
    std::vector<std::size_t> count_at;

    void u32(std::uint32_t v) {
        // Lowest byte first: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Copies the bit pattern, so NaN and infinity reach the reader unchanged.
    void f32(float f) { u32(std::bit_cast<std::uint32_t>(f)); }
    void count(std::uint32_t v) {
        // The offset is taken before the four bytes are appended, so it points at the count and
        // not behind it.
        count_at.push_back(bytes.size());
        u32(v);
    }
};

// Two nodes in two cells with the edge 0 -> 1; `edit` changes the parts
// before they are written.
struct DiskTestParts {
    // The upper end of the accepted range; the payload cases below show 48 passing and 48.1
    // failing.
    float spacing = 48.0f;
    std::vector<math::Vec3> positions = {{0, 0, 0}, {48, 0, 0}};
    // One list per position. The outer size is not written, so a list too many or too few would
    // shift all that follows.
    std::vector<std::vector<std::uint32_t>> targets = {{1}, {}};
    std::vector<EdgePair> flag0;
    std::vector<std::uint32_t> node_set;
    std::vector<std::uint32_t> node_list = {0};
    std::vector<std::pair<NavCell, std::vector<std::uint32_t>>> cells = {{{0, 0}, {0}}, {{1, 0}, {1}}};
    // Number of zero bytes appended after the last field.
    std::size_t trailing = 0;
};

// Writes the fields in the order the reader expects, without going through `write_nav_payload`, so
// it can hold a repeated cell or an id out of range. The default parts give 124 bytes with 16
// counts.
DiskTestPayload disk_test_payload(const DiskTestParts& parts) {
    DiskTestPayload p;
    p.f32(parts.spacing);
    p.count(static_cast<std::uint32_t>(parts.positions.size()));
    for (const math::Vec3& v : parts.positions) {
        for (float f : v) p.f32(f);
    }
    for (const auto& targets : parts.targets) {
        p.count(static_cast<std::uint32_t>(targets.size()));
        for (std::uint32_t t : targets) p.u32(t);
    }
    for (int flag = 0; flag < 5; ++flag) {
        // Only the first of the five flag lists can be filled from the parts; the other four are
        // written as a zero count.
        const std::vector<EdgePair> none;
        const std::vector<EdgePair>& pairs = flag == 0 ? parts.flag0 : none;
        p.count(static_cast<std::uint32_t>(pairs.size()));
        for (const auto& [a, b] : pairs) {
            p.u32(a);
            p.u32(b);
        }
    }
    p.count(static_cast<std::uint32_t>(parts.node_set.size()));
    for (std::uint32_t n : parts.node_set) p.u32(n);
    p.count(0);  // aims
    p.count(0);  // points
    p.count(static_cast<std::uint32_t>(parts.node_list.size()));
    for (std::uint32_t n : parts.node_list) p.u32(n);
    p.count(static_cast<std::uint32_t>(parts.cells.size()));
    for (const auto& [cell, nodes] : parts.cells) {
        // Negative cell coordinates go out in two's complement: -5 is written as 0xFFFFFFFB.
        p.u32(static_cast<std::uint32_t>(cell.cx));
        p.u32(static_cast<std::uint32_t>(cell.cy));
        p.count(static_cast<std::uint32_t>(nodes.size()));
        for (std::uint32_t n : nodes) p.u32(n);
    }
    p.count(0);  // boxes
    p.bytes.insert(p.bytes.end(), parts.trailing, 0);
    return p;
}

// Equality is checked both on graphs and on bytes, since the bytes also fix the order in which
// unordered containers are written.
TEST(NavCacheFile, WritingReadingAndWritingAgainGivesTheSameBytes) {
    const NavGraph graph = disk_test_graph();
    const std::vector<std::uint8_t> payload = write_nav_payload(graph);
    // Hashed sets and maps filled in another order write the same bytes.
    EXPECT_EQ(write_nav_payload(disk_test_graph(true)), payload);
    const std::optional<NavGraph> read = read_nav_payload(payload, disk_test_movement(graph));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, graph);
    // Checked by value, which shows that the repeated 4 came through.
    EXPECT_EQ(read->seed_nodes, (std::vector<std::uint32_t>{4, 0, 4}));
    EXPECT_EQ(read->ladder_boxes, graph.ladder_boxes);
    EXPECT_EQ(write_nav_payload(*read), payload);

    // The node set is written sorted, right after the five flag lists.
    NavRowReader reader(payload);
    // Skips the spacing (4), the node count (4) and six positions of three floats (72), 80 bytes
    // in all.
    reader.cursor.skip(4 + 4 + 12 * 6).value();
    for (std::uint32_t node = 0; node < 6; ++node) {
        const std::uint32_t count = reader.cursor.u32().value();
        // Each node has a count followed by that many 4-byte targets; only the flags behind them
        // matter here.
        reader.cursor.skip(4ull * count).value();
    }
    std::vector<EdgePair> flag_pairs;
    for (int flag = 0; flag < 5; ++flag) {
        const std::uint32_t count = reader.cursor.u32().value();
        for (std::uint32_t i = 0; i < count; ++i) {
            // The first id is read in a statement of its own, because the order in which two reads
            // in one argument list run is not fixed.
            const std::uint32_t a = reader.cursor.u32().value();
            flag_pairs.emplace_back(a, reader.cursor.u32().value());
        }
    }
    // Pairs in flag order 0 to 4. The edge carrying flags 3 and 4 gives the last two.
    EXPECT_EQ(flag_pairs, (std::vector<EdgePair>{{0, graph.edges[0][0].target},
                                                 {5, graph.edges[5][0].target},
                                                 {2, graph.edges[2][0].target},
                                                 {4, graph.edges[4][1].target},
                                                 {4, graph.edges[4][1].target}}));
    // The count 3, then the nodes inserted as 5, 1, 3 in rising order.
    EXPECT_EQ(reader.cursor.u32().value(), 3u);
    EXPECT_EQ(reader.cursor.u32().value(), 1u);
    EXPECT_EQ(reader.cursor.u32().value(), 3u);
    EXPECT_EQ(reader.cursor.u32().value(), 5u);
}

TEST(NavCacheFile, TheFileRoundTripsThroughSaveAndRead) {
    const brov::testing::TempDir dir;
    // Neither `sub` nor `sub/dir` exists yet, so the save has to create both.
    const std::filesystem::path path = dir / "sub/dir/m-0000000000000001.nav";
    const NavGraph graph = disk_test_graph();
    save_nav_cache_file(DISK_TEST_KEY, path, graph);
    const std::vector<std::uint8_t> first = disk_test_read(path);
    const std::optional<NavGraph> read = read_nav_cache_file(DISK_TEST_KEY, path, disk_test_movement(graph));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, graph);
    // This save finds a file under the final name and must replace it.
    save_nav_cache_file(DISK_TEST_KEY, path, *read);
    EXPECT_EQ(disk_test_read(path), first);
    // The file holds the container bytes and nothing more. This also rules out that the two reads
    // above matched by both being empty.
    EXPECT_EQ(first, nav_cache_file_bytes(DISK_TEST_KEY, write_nav_payload(graph)));
}

// A file of exactly the cap is still read and one byte more is refused by size. A missing file or
// a directory gives no graph and no warning.
TEST(NavCacheFile, TheCapAndMissingFiles) {
    const brov::testing::TempDir dir;
    const brov::testing::LogCapture log("nav_disk_cap.log", "warn");
    const std::filesystem::path at_cap = dir / "cap.nav";
    const std::filesystem::path past_cap = dir / "past.nav";
    disk_test_write(at_cap, {});
    // Growing an empty file fills it with zero bytes without building a buffer of the cap's size
    // in the test.
    std::filesystem::resize_file(at_cap, NAV_CACHE_FILE_CAP);
    disk_test_write(past_cap, {});
    std::filesystem::resize_file(past_cap, NAV_CACHE_FILE_CAP + 1);
    EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, at_cap, {}), std::nullopt);
    EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, past_cap, {}), std::nullopt);
    EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, dir / "missing.nav", {}), std::nullopt);
    EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, dir.path(), {}), std::nullopt);
    const std::string text = log.text();
    // The file at the cap was read: its bytes are not a graph.
    EXPECT_NE(text.find(at_cap.string() + ": not a graph for this map and build; rebuilding"), std::string::npos);
    // The number is the cap plus one, 268435456 + 1, so a change of the cap must change this text
    // too.
    EXPECT_NE(text.find(past_cap.string() + ": 268435457 bytes, past the cap; rebuilding"), std::string::npos);
    EXPECT_NE(text.find("brov_server::nav::disk"), std::string::npos);
    EXPECT_EQ(text.find("missing"), std::string::npos);
    // Warnings about files inside the directory have a slash after its path, so the colon singles
    // out a warning about the directory itself.
    EXPECT_EQ(text.find(dir.path().string() + ":"), std::string::npos);
}

// Makes one change per case to a good file. The layout behind the offsets is 8 bytes of magic, a
// 4-byte key length, the key, an 8-byte payload length, the payload and the checksum.
TEST(NavCacheFile, EveryContainerFaultIsRefused) {
    const std::vector<std::uint8_t> payload = write_nav_payload(disk_test_graph());
    const std::vector<std::uint8_t> good = nav_cache_file_bytes(DISK_TEST_KEY, payload);
    const std::size_t k = DISK_TEST_KEY.size();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Seven of the eight magic bytes.
    cases.push_back({"short magic", {good.begin(), good.begin() + 7}});
    cases.push_back({"magic", good});
    cases.back().bytes[7] = 1;
    cases.push_back({"key length", good});
    cases.back().bytes[8] += 1;
    cases.push_back({"key bytes", good});
    // The last key byte, so a comparison that stops early would miss it.
    cases.back().bytes[12 + k - 1] ^= 1;
    // Ends one byte before the key does, although the stated key length is right.
    cases.push_back({"short key", {good.begin(), good.begin() + 12 + static_cast<std::ptrdiff_t>(k) - 1}});
    cases.push_back({"payload length", good});
    cases.back().bytes[12 + k] += 1;
    // Seven of the eight bytes of the payload length.
    cases.push_back({"short payload length", {good.begin(), good.begin() + 12 + static_cast<std::ptrdiff_t>(k) + 7}});
    cases.push_back({"trailing byte", good});
    cases.back().bytes.push_back(0);
    cases.push_back({"short checksum", {good.begin(), good.end() - 1}});
    cases.push_back({"checksum", good});
    cases.back().bytes.back() ^= 1;
    cases.push_back({"payload byte", good});
    // Payload byte 5 is the second byte of the node count, so the flip turns 6 into 6 + 256 = 262.
    cases.back().bytes[20 + k + 5] ^= 1;
    // The unchanged file is accepted, so each refusal below comes from its own edit.
    EXPECT_TRUE(nav_cache_file_payload(good, DISK_TEST_KEY).has_value());

    const brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "m.nav";
    for (const Case& c : cases) {
        // A new capture per case: the path stays the same, so an earlier warning would otherwise
        // satisfy the search.
        const brov::testing::LogCapture log("nav_disk_container.log", "warn");
        disk_test_write(path, c.bytes);
        EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, path, {}), std::nullopt) << c.what;
        EXPECT_NE(log.text().find(path.string() + ": not a graph for this map and build; rebuilding"),
                  std::string::npos)
            << c.what;
    }
}

// Each case edits the accepted default parts in one place. With N = 2 nodes the valid ids are 0
// and 1, so id 2 tests the first value out of range.
TEST(NavCacheFile, EveryPayloadFaultIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        DiskTestParts parts;
        bool accepted;
    };
    std::vector<Case> cases;
    const auto with = [&](const char* what, bool accepted, auto edit) {
        // Every case starts from fresh defaults, so edits do not add up.
        DiskTestParts parts;
        edit(parts);
        cases.push_back({what, parts, accepted});
    };
    with("plain", true, [](DiskTestParts&) {});
    with("spacing 32", true, [](DiskTestParts& p) { p.spacing = 32.0f; });
    with("spacing 31.9", false, [](DiskTestParts& p) { p.spacing = 31.9f; });
    with("spacing 48.1", false, [](DiskTestParts& p) { p.spacing = 48.1f; });
    // NaN compares false with both limits, so a check that only asks for "below" or "above" would
    // let it pass.
    with("spacing NaN", false, [&](DiskTestParts& p) { p.spacing = nan; });
    // The last coordinate of the last node; the next case takes the first of the first, so both
    // ends of the list are covered.
    with("position infinite", false, [&](DiskTestParts& p) { p.positions[1][2] = inf; });
    with("position NaN", false, [&](DiskTestParts& p) { p.positions[0][0] = nan; });
    with("repeated target", false, [](DiskTestParts& p) { p.targets[0] = {1, 1}; });
    with("target N", false, [](DiskTestParts& p) { p.targets[1] = {2}; });
    // The only edge is 0 -> 1, so its reverse has nothing to carry the flag.
    with("flag on a missing edge", false, [](DiskTestParts& p) { p.flag0 = {{1, 0}}; });
    // Setting the same flag twice changes nothing and is accepted, unlike a repeated target.
    with("flag pair twice", true, [](DiskTestParts& p) { p.flag0 = {{0, 1}, {0, 1}}; });
    with("flag from node N", false, [](DiskTestParts& p) { p.flag0 = {{2, 1}}; });
    // Refused even though the second entry is empty: what counts is the repeated coordinate.
    with("second entry for a cell", false, [](DiskTestParts& p) { p.cells.push_back({{0, 0}, {}}); });
    with("empty cell", true, [](DiskTestParts& p) { p.cells.push_back({{5, -5}, {}}); });
    with("cell node N", false, [](DiskTestParts& p) { p.cells[1].second = {2}; });
    with("node set N", false, [](DiskTestParts& p) { p.node_set = {2}; });
    with("node set N-1", true, [](DiskTestParts& p) { p.node_set = {1}; });
    with("node list N", false, [](DiskTestParts& p) { p.node_list = {0, 2}; });
    with("bytes left over", false, [](DiskTestParts& p) { p.trailing = 1; });
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> payload = disk_test_payload(c.parts).bytes;
        // The reader is tried directly first, so a wrong result can be told apart from one caused
        // by the container.
        EXPECT_EQ(read_nav_payload(payload, {}).has_value(), c.accepted) << c.what;
        // Through the whole file too, with its warning.
        const brov::testing::TempDir dir;
        const brov::testing::LogCapture log("nav_disk_payload.log", "warn");
        disk_test_write(dir / "m.nav", nav_cache_file_bytes(DISK_TEST_KEY, payload));
        EXPECT_EQ(read_nav_cache_file(DISK_TEST_KEY, dir / "m.nav", {}).has_value(), c.accepted) << c.what;
        // The warning must appear exactly when the payload is refused, so a stray warning on an
        // accepted file fails as well.
        EXPECT_EQ(log.text().find("not a graph for this map and build") != std::string::npos, !c.accepted)
            << c.what;
    }
}

TEST(NavCacheFile, AHugeCountFailsWithoutAllocatingForIt) {
    DiskTestParts parts;
    // One flag pair and one set node give those lists real items behind their counts. The payload
    // is then 124 + 8 + 4 = 136 bytes.
    parts.flag0 = {{0, 1}};
    parts.node_set = {1};
    parts.cells[0].second = {0};
    const DiskTestPayload p = disk_test_payload(parts);
    // Without this check, the refusals below could come from a payload that was bad from the
    // start.
    ASSERT_TRUE(read_nav_payload(p.bytes, {}).has_value());
    for (std::size_t at : p.count_at) {
        std::vector<std::uint8_t> bytes = p.bytes;
        // The count becomes 4294967295. Even at 4 bytes an item that is about 16 GiB, which 136
        // bytes cannot hold.
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = 0xFF;
        // Taken after the copy of the payload, so that the copy's own allocation is not counted.
        const std::size_t before = brov::testing::thread_allocations();
        EXPECT_FALSE(read_nav_payload(bytes, {}).has_value()) << at;
        // A handful for the few rows read before the fault, never one per
        // counted item.
        EXPECT_LT(brov::testing::thread_allocations() - before, 64u) << at;
    }
}

// Two failures at different stages, before the temporary file can be written and when it is moved;
// each must end in a warning that names the final path.
TEST(NavCacheFile, SavingCreatesTheDirectoryAndKeepsTheGraphOnFailure) {
    const brov::testing::TempDir dir;
    const NavGraph graph = disk_test_graph();
    {
        // The directory cannot be made: a file stands in its place.
        const brov::testing::LogCapture log("nav_disk_save.log", "warn");
        disk_test_write(dir / "file", {1});
        const std::filesystem::path path = dir / "file/m.nav";
        save_nav_cache_file(DISK_TEST_KEY, path, graph);
        EXPECT_NE(log.text().find("keeping the nav graph in " + path.string() + ": "), std::string::npos);
    }
    {
        // The move fails: a directory holds the final name.
        const brov::testing::LogCapture log("nav_disk_move.log", "warn");
        const std::filesystem::path path = dir / "moved/m.nav";
        // Creating `inside` makes `m.nav` itself a directory, and a file cannot be renamed over a
        // directory.
        std::filesystem::create_directories(path / "inside");
        save_nav_cache_file(DISK_TEST_KEY, path, graph);
        EXPECT_NE(log.text().find("keeping the nav graph in " + path.string() + ": "), std::string::npos);
        std::filesystem::path temporary = path;
        // Rebuilds the name the save writes to first: `m.nav` becomes `m.tmp` followed by this
        // process's pid.
        temporary.replace_extension("tmp" + std::to_string(::getpid()));
        // The failed move must not leave the temporary behind.
        EXPECT_FALSE(std::filesystem::exists(temporary));
    }
}

// A saved graph is a file change of this process: the count that drops
// kept file texts moves.
TEST(NavCacheFile, SavingMovesTheDiskWriteCount) {
    const brov::testing::TempDir dir;
    const std::uint64_t before = disk_write_count();
    save_nav_cache_file(DISK_TEST_KEY, dir / "m.nav", disk_test_graph());
    EXPECT_TRUE(std::filesystem::exists(dir / "m.nav"));
    // Only a rise is required, so a save may count more than one change.
    EXPECT_GT(disk_write_count(), before);
}

// Places a link at the exact name the save will use, pointing to a file in another directory. The
// save must give up with a warning and not write through it.
TEST(NavCacheFile, ALinkAtTheTemporaryNameIsNotFollowed) {
    const brov::testing::TempDir dir;
    const brov::testing::TempDir outside;
    const std::filesystem::path victim = outside / "victim";
    disk_test_write(victim, {'v'});
    // The link is made before the save runs, so the directory cannot be left for the save to
    // create.
    std::filesystem::create_directories(dir / "cache");
    const std::filesystem::path path = dir / "cache/m-00.nav";
    std::filesystem::path temporary = path;
    temporary.replace_extension("tmp" + std::to_string(::getpid()));
    std::filesystem::create_symlink(victim, temporary);
    const brov::testing::LogCapture log("nav_disk_link.log", "warn");
    save_nav_cache_file(DISK_TEST_KEY, path, disk_test_graph());
    // Writing through the link would have replaced this single byte.
    EXPECT_EQ(disk_test_read(victim), (std::vector<std::uint8_t>{'v'}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(log.text().find("keeping the nav graph in " + path.string() + ": "), std::string::npos);
}

TEST(NavCacheFile, SavingPrunesTheDirectoryToTheNewest64) {
    const brov::testing::TempDir dir;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 64; ++i) {
        const std::filesystem::path file = dir / ("old" + std::to_string(i) + ".nav");
        disk_test_write(file, {});
        // Ages run from 100 hours for `old0` down to 37 for `old63`, all distinct, so the order of
        // removal is settled.
        std::filesystem::last_write_time(file, now - std::chrono::hours(100 - i));
    }
    // These are older than every graph file and would go first if they counted. Only names with
    // the exact lower-case `.nav` extension do.
    for (const char* other : {"other.txt", "a.NAV", "x-1.tmp99", "nav"}) {
        disk_test_write(dir / other, {});
        std::filesystem::last_write_time(dir / other, now - std::chrono::hours(1000));
    }
    save_nav_cache_file(DISK_TEST_KEY, dir / "new.nav", disk_test_graph());
    // The new file makes 65, one over the limit, so just the oldest goes.
    EXPECT_FALSE(std::filesystem::exists(dir / "old0.nav"));
    EXPECT_TRUE(std::filesystem::exists(dir / "old1.nav"));
    EXPECT_TRUE(std::filesystem::exists(dir / "new.nav"));
    for (const char* other : {"other.txt", "a.NAV", "x-1.tmp99", "nav"}) EXPECT_TRUE(std::filesystem::exists(dir / other));
    EXPECT_EQ(list_nav_files(dir.path()).size(), 64u);
}

// Above any pid the kernel hands out (its limit is 2^22), so no process runs
// under it.
constexpr const char* NO_PROCESS_PID = "999999999";

// A temporary goes when its pid is this process's own or belongs to no running process, or when it
// is older than the given time.
TEST(NavCacheFile, StaleTemporariesArePrunedAndRunningSavesSpared) {
    const brov::testing::TempDir dir;
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::string own = std::to_string(::getpid());
    // The parent serves as another process that is running during the test.
    const std::string parent = std::to_string(::getppid());
    struct Case {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    // The cutoff used below is one hour ago. Both parent rows carry a live pid and differ only in
    // age: 0 hours stays, 3 hours goes. The last four rows do not end in `.tmp` plus digits, so
    // their age does not matter.
    const std::vector<Case> cases = {
        {std::string("dead.tmp") + NO_PROCESS_PID, std::chrono::hours(0), true},
        {"own.tmp" + own, std::chrono::hours(0), true},
        {"running.tmp" + parent, std::chrono::hours(0), false},
        {"before_the_build.tmp" + parent, std::chrono::hours(3), true},
        {"graph.nav", std::chrono::hours(3), false},
        {"letters.tmp12x", std::chrono::hours(3), false},
        {"bare.tmp", std::chrono::hours(3), false},
        {"ban.txt.tmp", std::chrono::hours(3), false},
    };
    for (const Case& c : cases) {
        disk_test_write(dir / c.name, {'x'});
        // Set after writing, since writing moves the file's time to the present.
        std::filesystem::last_write_time(dir / c.name, now - c.age);
    }
    // A directory stays even when its name fits and its pid is dead.
    std::filesystem::create_directory(dir / (std::string("folder.tmp") + NO_PROCESS_PID));
    prune_stale_nav_temporaries(dir.path(), now - std::chrono::hours(1));
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / (std::string("folder.tmp") + NO_PROCESS_PID)));

    // With no build time, only the pid decides.
    disk_test_write(dir / ("old.tmp" + parent), {'x'});
    // 1000 hours old, yet it must stay, since there is no cutoff and the parent is running.
    std::filesystem::last_write_time(dir / ("old.tmp" + parent), now - std::chrono::hours(1000));
    prune_stale_nav_temporaries(dir.path(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(dir / ("old.tmp" + parent)));
    // A directory that is not there is no fault.
    prune_stale_nav_temporaries(dir / "missing", std::nullopt);
}

}  // namespace
}  // namespace brov::nav
