/*
 * Checks the byte layout the map writer produces: the header with its directory, one leaf record,
 * and the overrides applied after the layout. Each test starts from the box room, writes it or
 * encodes one lump, and reads little-endian words back at fixed offsets, so a moved field shows up
 * as a wrong number.
 */
#include "tools/lib/bsp59.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brov::tools {
namespace {

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(Bsp59Writer, HeaderIsMagicVersionThenLengthBeforeOffset) {
    const Bsp59Map map = scene_box_room();
    const std::vector<std::uint8_t> file = write_bsp59(map);
    ASSERT_GE(file.size(), BSP_HEADER_SIZE);
    EXPECT_EQ(std::memcmp(file.data(), "IBSP", 4), 0);
    EXPECT_EQ(word(file, 4), 59u);
    // Lumps follow the header in index order without padding.
    std::uint32_t offset = BSP_HEADER_SIZE;
    for (std::size_t i = 0; i < BSP_LUMP_COUNT; ++i) {
        SCOPED_TRACE(i);
        // Directory entries take eight bytes each after the two header words: lump 5 has its
        // length at 48 and its offset at 52.
        const std::uint32_t length = word(file, 8 + 8 * i);
        EXPECT_EQ(length, encode_bsp59_lump(map, i).size());
        EXPECT_EQ(word(file, 12 + 8 * i), offset);
        offset += length;
    }
    EXPECT_EQ(offset, file.size());
    // Six walls of six 8-byte sides; a 36-byte leaf record per leaf.
    EXPECT_EQ(word(file, 8 + 8 * LUMP_BRUSH_SIDES), 36u * 8);
    EXPECT_EQ(word(file, 8 + 8 * LUMP_LEAFS), 2u * 36);
}

TEST(Bsp59Writer, LeafRecordFieldOffsets) {
    Bsp59Map map = scene_box_room();
    map.record.leaf_areas = {{3, 4, -7}};
    map.record.leaf_lists = {{10, 11, 12, 13}};
    map.record.leaf_extra = {{14, 15}};
    const std::vector<std::uint8_t> leaf = encode_bsp59_lump(map, LUMP_LEAFS);
    ASSERT_EQ(leaf.size(), 36u);
    // The second pair of leaf_lists comes before the first, and the signed -7 is compared as its
    // two's complement bit pattern.
    const std::uint32_t expected[9] = {3, 4, 12, 13, 10, 11, 0xFFFFFFF9u, 14, 15};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(word(leaf, 4 * i), expected[i]) << i;
}

TEST(Bsp59Writer, MutationHooks) {
    const Bsp59Map map = scene_box_room();
    const std::vector<std::uint8_t> plain = write_bsp59(map);
    Bsp59Map edited = map;
    edited.lump_offset[5] = 77;
    edited.lump_length[5] = 3;
    edited.truncate_to = 300;
    const std::vector<std::uint8_t> file = write_bsp59(edited);
    ASSERT_EQ(file.size(), 300u);
    EXPECT_EQ(word(file, 8 + 8 * 5), 3u);
    EXPECT_EQ(word(file, 12 + 8 * 5), 77u);
    // Byte 56 is the first after entry 5, so the rest of the directory and the 28 lump bytes kept
    // by the cut at 300 must match the plain file.
    EXPECT_TRUE(std::equal(file.begin() + 56, file.end(), plain.begin() + 56));
}

}  // namespace
}  // namespace brov::tools
