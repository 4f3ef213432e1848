#pragma once
// The clip map of a CoD2 map: the shared clip-map record filled from a
// validated `D3dbspMap`. Most of it is the map's collision data carried
// over; the build computes the plane types and sign bits, the brushes' side
// lists and axial materials, the brush boxes and contents, and each leaf's
// contents, bounds and brush tree. CoD2 clip maps carry no triangle mesh, so
// their traces run in the CoD2 arithmetic.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "cod2/d3dbsp/brushtree.h"
#include "cod2/d3dbsp/reader.h"
#include "world/clipmap/clip_map.h"

namespace brov::cod2 {

// The box of brush `brush` (its first six sides' positions) and the contents
// of its material without bits 0x20000000 and 0x4. The map passed
// `validate_d3dbsp`.
BrushBox d3dbsp_brush_box(const D3dbspMap& map, std::size_t brush);

// The boxes of brushes first .. end - 1; empty when end is not above first.
std::vector<BrushBox> d3dbsp_brush_boxes(const D3dbspMap& map, std::size_t first, std::size_t end);

// Plane types (0, 1, 2 for a normal component of exactly 1.0 on x, y, z, else
// 3) and sign bits.
std::vector<world::ClipPlane> convert_clip_planes(std::span<const world::BspPlane> planes);

// One clip brush per brush, with `boxes` in brush order.
std::vector<world::ClipBrush> build_clip_brushes(std::span<const D3dbspBrush> brushes, std::span<const BrushBox> boxes,
                                                 std::span<const D3dbspBrushSide> sides);

// The clip leaf of `leaf`, appending its brush tree to `tree_nodes`; the
// tree's error is the result.
Result<world::ClipLeaf> build_clip_leaf(const D3dbspMap& map, std::span<const BrushBox> boxes,
                                        std::vector<std::uint16_t>& leaf_brushes,
                                        std::vector<BrushTreeNode>& tree_nodes, const D3dbspLeaf& leaf);

// The whole clip map, with `boxes` one per brush; it has passed
// `check_clip_map_trees`. A leaf's brush tree error comes under "leaf {}".
Result<std::shared_ptr<world::SharedClipMap>> cod2_build_clip_map(const D3dbspMap& map,
                                                                  std::span<const BrushBox> boxes);

// The level load's entry: the boxes of every brush, then the build.
Result<std::shared_ptr<world::SharedClipMap>> build_clip_map_cod2_level(const D3dbspMap& map);

}  // namespace brov::cod2
