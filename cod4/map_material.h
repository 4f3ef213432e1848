#pragma once
// The CoD4 map's one material list and one model list. Every material a
// surface, the graphics world or a static model's xmodel names is converted
// once, at its first mention, through the registry (material handle to list
// position); every xmodel a static model names is converted once through
// the model cache (xmodel handle to its list position, or none when its
// first level of detail draws nothing). Both live for one map build.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "cod4/drawsurf.h"
#include "cod4/map_bytes.h"
#include "cod4/techset.h"
#include "cod4/walk.h"

namespace brov::cod4 {

// One state-bits entry decoded. 255 in `alpha_test` and `blend_op` means
// none; `blend_factors` (source low byte, destination high byte) means
// nothing without blending.
struct MaterialState {
    bool depth_write = false;
    bool colour_write_rgb = false;
    bool colour_write_alpha = false;
    std::uint8_t cull = 0;
    std::uint8_t alpha_test = 255;
    std::uint8_t depth_test = 0;
    std::uint8_t blend_op = 255;
    std::uint16_t blend_factors = 0;
    std::uint8_t polygon_offset = 0;
    bool operator==(const MaterialState&) const = default;
};

struct MapTexture {
    std::optional<std::string> image_name;
    std::optional<std::string> slot_name;  // from the four known name hashes
    std::uint32_t name_hash = 0;
    std::uint8_t sampler_state = 0;
    bool operator==(const MapTexture&) const = default;
};

struct MapMaterialConstant {
    std::uint32_t name_hash = 0;
    std::array<float, 4> values{};
    bool operator==(const MapMaterialConstant&) const = default;
};

struct MapWater {
    std::vector<std::array<float, 2>> water_pairs;
    std::vector<std::uint32_t> water_terms;
    std::uint32_t water_m = 0;
    std::uint32_t water_n = 0;
    bool operator==(const MapWater&) const = default;
};

struct MapMaterial {
    std::string name;
    std::optional<std::string> techset_name;
    std::optional<TechsetClass> techset_info;
    DrawSurf draw;
    std::vector<MapTexture> textures;
    std::vector<std::array<std::uint32_t, 2>> state_bits;  // low word first
    std::vector<std::uint8_t> state_bits_entry;
    std::optional<MaterialState> main_state;
    std::optional<MaterialState> aux_state;
    std::vector<MapMaterialConstant> constants;
    std::optional<MapWater> water;
    std::uint8_t second_flags = 0;
};

struct ModelVertex {
    std::array<float, 2> texcoord{};
    MapVec3 position{};
    float binormal_sign = 0;
    std::array<std::uint8_t, 4> colour{};  // red, green, blue, alpha
    MapVec3 normal{};
    MapVec3 tangent{};
    bool operator==(const ModelVertex&) const = default;
};

struct ModelSurface {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t material = 0;  // position in the map's material list
    bool operator==(const ModelSurface&) const = default;
};

struct MapModel {
    std::string name;
    std::vector<ModelSurface> lod0;
    std::vector<float> lod_distances;
    std::vector<std::vector<ModelSurface>> lods;  // levels 1 to n - 1
};

using MaterialRegistry = std::unordered_map<std::uint32_t, std::uint32_t>;
using ModelCache = std::unordered_map<std::uint32_t, std::optional<std::uint32_t>>;

// The handle's position in `materials`, converting and appending the
// material at its first mention. A handle outside the zone's materials is
// an internal error.
std::uint32_t register_map_material(MaterialRegistry& registry, std::vector<MapMaterial>& materials,
                                    const ZoneAssets& zone, std::uint32_t handle);
MapMaterial build_map_material(const ZoneAssets& zone, std::uint32_t handle);

// None when level 0 draws nothing (its materials stay registered);
// otherwise the model, appended to `models` by the caller.
Result<std::optional<MapModel>> build_map_model(const ZoneAssets& zone, const assets::model::XModel& model,
                                                MaterialRegistry& registry, std::vector<MapMaterial>& materials);
// The usable surfaces of level `lod`; "{} surface {}: {} indices for {}
// triangles" and "{} surface {}: index {} of {} vertices".
Result<std::vector<ModelSurface>> build_model_lod_surfaces(const ZoneAssets& zone,
                                                           const assets::model::XModel& model, std::size_t lod,
                                                           MaterialRegistry& registry,
                                                           std::vector<MapMaterial>& materials);

// `bytes` holds at least 32 bytes.
ModelVertex decode_model_vertex(std::span<const std::uint8_t> bytes);
MaterialState decode_state_bits(const std::array<std::uint32_t, 2>& entry);
// The main and auxiliary states that the per-technique bytes select among
// the state-bits entries.
std::pair<std::optional<MaterialState>, std::optional<MaterialState>> select_material_states(
    std::span<const std::uint8_t> entry, std::span<const std::array<std::uint32_t, 2>> state_bits);
// A packed unit vector: ((x - 127) s, (y - 127) s, (z - 127) s) with
// s = (w + 192) / 32385 in single precision.
MapVec3 decode_packed_unit_vector(std::span<const std::uint8_t> bytes, std::size_t offset);
// A 16-bit half as the map build widens it (0 gives 0.0).
float decode_texture_half(std::uint16_t h);
// The name of the image `handle` names, one leading "," removed; none for
// no image.
std::optional<std::string> map_image_name(const ZoneAssets& zone, const std::optional<std::uint32_t>& handle);

}  // namespace brov::cod4
