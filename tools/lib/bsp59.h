#pragma once
// Test support: builds CoD1/UO map files (IBSP version 59) in memory. A
// `Bsp59Map` is a loaded-map record plus the few things a file holds that the
// record does not (the header words, lump 23's raw numbers) and the mutation
// hooks the fault tests need: replaced lump bytes, a directory entry's offset
// or length, and a truncated file. No product code depends on this.
//
// `write_bsp59` lays the lumps out in index order right after the 272-byte
// header, with no padding, so the last non-empty lump ends at the file's end.
// Lump 24 is written from `partition_refs` in order (terrain records with
// kind byte 1, patches with 0); lump 23 from `leaf_partitions`, each mapped
// back to its position in `partition_refs`, unless raw numbers are given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bsp.h"
#include "common/error.h"

namespace brov::tools {

struct Bsp59Map {
    BspFileV59 record;
    std::array<char, 4> magic{'I', 'B', 'S', 'P'};
    std::int32_t version = BSP_VERSION_COD1;
    // Lump 23 as written; when absent it is derived from `record.leaf_partitions`.
    std::optional<std::vector<std::uint32_t>> leaf_partition_numbers;
    // Replaces a lump's bytes as written (by lump index).
    std::map<std::size_t, std::vector<std::uint8_t>> lump_bytes;
    // Overrides of the directory after the layout, by lump index.
    std::array<std::optional<std::uint32_t>, BSP_LUMP_COUNT> lump_offset{};
    std::array<std::optional<std::uint32_t>, BSP_LUMP_COUNT> lump_length{};
    // Cuts the written file to this many bytes.
    std::optional<std::size_t> truncate_to;
};

// One lump's bytes as `write_bsp59` writes them (before `lump_bytes`).
std::vector<std::uint8_t> encode_bsp59_lump(const Bsp59Map& map, std::size_t lump);

// The whole file. A record whose references cannot be written back (a leaf
// partition naming no record of lump 24) raises the internal error.
std::vector<std::uint8_t> write_bsp59(const Bsp59Map& map);

// A copy of `map` changed by `edit`: the fault tables' mutation hook.
Bsp59Map mutated(Bsp59Map map, const std::function<void(Bsp59Map&)>& edit);

// The f32 bit pattern of a brush's bound side.
std::uint32_t bsp_float_bits(float value);

// Appends a box brush (six bound sides, no planes) with `material` and
// returns its index; the model ranges are the caller's.
std::uint32_t add_box_brush(BspFileV59& record, const Float3& mins, const Float3& maxs, std::uint16_t material);

// ---------------------------------------------------------------------------
// Canned scenes. Each loads with `load_bsp_v59`.

// A closed room inside -256..256 on x and y and 0..256 on z, built from six
// 16-unit wall brushes of model 0; one node (x = 0) over two leafs of cluster
// 0 and area 0 that each list the six walls; entities "worldspawn" and one
// "info_player_start" at (0, 0, 8).
Bsp59Map scene_box_room();

// The room plus a "func_door" with model "*1" (one brush at (100..120,
// -32..32, 0..128)) and a "trigger_multiple" with model "*2" (one brush at
// (-120..-100, -32..32, 0..64), content flags of a trigger).
Bsp59Map scene_room_with_door_and_trigger();

// The room plus one 3x3 patch partition (a flat grid at z = 32 over
// -64..64 on x and y) in the world model and both leafs.
Bsp59Map scene_room_with_patch();

// The room plus one terrain partition (two triangles over -64..64 at z = 16)
// in the world model and both leafs.
Bsp59Map scene_room_with_terrain();

// A node and leaf tree with three areas and three clusters and a PVS: node 0
// splits at x = 0 (front: leaf 0, cluster 0, area 0; back: node 1), node 1
// splits at x = -100 (front: leaf 1, cluster 1, area 1; back: leaf 2,
// cluster 2, area 2). Cluster 0 sees 0 and 1, 1 sees all, 2 sees 1 and 2.
Bsp59Map scene_area_tree();

// Writes `bytes` as the archive `path` holding one entry `entry_name`
// ("maps/mp/mp_x.bsp").
Status write_bsp59_pk3(const std::filesystem::path& path, const std::string& entry_name,
                       const std::vector<std::uint8_t>& bytes);

}  // namespace brov::tools
