/*
 * Converts a zone's materials, and the model levels drawn with them, into the lists of one map
 * build. build_map_model runs build_model_lod_surfaces for each level, which decodes vertices and
 * indices and then hands the surface's material handle to register_map_material; a handle met for
 * the first time goes on to build_map_material. The registry and the material list are shared by
 * these calls and must be passed as a pair, because the registry stores positions in that list. A
 * surface that lacks data is passed over, but a wrong index count or an index past the vertices
 * ends the level with an error.
 */
#include "cod4/map_material.h"

#include <algorithm>
#include <bit>

namespace brov::cod4 {

namespace {

// Removes one comma at most, so ",,x" becomes ",x" and "," becomes empty. The result is a view
// into the argument's characters, so callers copy it before the source can go away.
std::string_view map_strip_comma(std::string_view name) {
    if (!name.empty() && name.front() == ',') name.remove_prefix(1);
    return name;
}

// An unlisted hash gives none rather than an error; the texture still carries its raw hash.
std::optional<std::string> map_texture_slot_name(std::uint32_t hash) {
    switch (hash) {
        case 0xA0AB1041: return std::string("colorMap");
        case 0xEB529B4D: return std::string("detailMap");
        case 0x59D30D0F: return std::string("normalMap");
        case 0x34ECCCB3: return std::string("specularMap");
        default: return std::nullopt;
    }
}

// Only a present record whose two arrays hold exactly M x N entries each.
std::optional<MapWater> map_material_water(const assets::material::MaterialWater& water) {
    if (!water.grid_pairs || !water.grid_terms) return std::nullopt;
    // Widened before multiplying: 65536 x 65536 would be 0 in 32 bits, and two empty arrays would
    // then pass the size check.
    const std::uint64_t cells = std::uint64_t{water.m} * water.n;
    // A cell takes two floats (8 bytes) and one 32-bit term, so a 1 x 2 grid needs exactly 16 and
    // 8 bytes. The loops below rely on this to step without a check for a partial last record.
    if (water.grid_pairs->size() != cells * 8 || water.grid_terms->size() != cells * 4) return std::nullopt;
    MapWater out;
    out.water_m = water.m;
    out.water_n = water.n;
    const std::span<const std::uint8_t> pairs(*water.grid_pairs);
    for (std::size_t at = 0; at < pairs.size(); at += 8) out.water_pairs.push_back({map_f32(pairs, at), map_f32(pairs, at + 4)});
    const std::span<const std::uint8_t> terms(*water.grid_terms);
    for (std::size_t at = 0; at < terms.size(); at += 4) out.water_terms.push_back(map_u32(terms, at));
    return out;
}

// Fields 1 to 10 become 0 to 9. Anything else, 0 and 11 to 15 included, becomes 1, the same result
// as field 2.
std::uint8_t map_blend_factor(std::uint32_t field) { return field >= 1 && field <= 10 ? static_cast<std::uint8_t>(field - 1) : 1; }

}  // namespace

MapVec3 decode_packed_unit_vector(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The fourth byte sets the scale. With 63 it is 255 / 32385 = 1/127, so a component byte of
    // 254 gives 1, 127 gives 0 and 0 gives -1.
    const float s = (static_cast<float>(map_u8(bytes, offset + 3)) + 192.0f) / 32385.0f;
    MapVec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = static_cast<float>(static_cast<int>(map_u8(bytes, offset + i)) - 127) * s;
    return out;
}

float decode_texture_half(std::uint16_t h) {
    // Without this return, the exponent offset below would turn zero into 2^-15.
    if (h == 0) return 0.0f;
    // The sign moves from bit 15 to bit 31 and the rest shifts up by 13; the addition then raises
    // the exponent by 112, the difference between the two biases (127 - 15). For 0x3C00 that is
    // 0x07800000 + 0x38000000 = 0x3F800000, or 1.0.
    const std::uint32_t bits = ((std::uint32_t{h} & 0x8000u) << 16 | (std::uint32_t{h} & 0x7FFFu) << 13) + 0x38000000u;
    return std::bit_cast<float>(bits);
}

ModelVertex decode_model_vertex(std::span<const std::uint8_t> bytes) {
    ModelVertex v;
    v.position = map_vec3(bytes, 0);
    v.binormal_sign = map_f32(bytes, 12);
    // The bytes are stored blue, green, red, alpha and reordered here to red first.
    v.colour = {map_u8(bytes, 18), map_u8(bytes, 17), map_u8(bytes, 16), map_u8(bytes, 19)};
    // The second coordinate is stored first, at byte 20, hence the swapped offsets.
    v.texcoord = {decode_texture_half(map_u16(bytes, 22)), decode_texture_half(map_u16(bytes, 20))};
    v.normal = decode_packed_unit_vector(bytes, 24);
    v.tangent = decode_packed_unit_vector(bytes, 28);
    return v;
}

MaterialState decode_state_bits(const std::array<std::uint32_t, 2>& entry) {
    const std::uint32_t l = entry[0];
    const std::uint32_t h = entry[1];
    MaterialState s;
    s.depth_write = (h & 1) != 0;
    s.colour_write_rgb = (l >> 27 & 1) != 0;
    s.colour_write_alpha = (l >> 28 & 1) != 0;
    const bool cull_14 = (l >> 14 & 1) != 0;
    const bool cull_15 = (l >> 15 & 1) != 0;
    // Bit 15 alone gives 1 and both bits give 2; bit 14 alone counts as neither and gives 0.
    s.cull = cull_14 && cull_15 ? 2 : cull_15 ? 1 : 0;
    // The mask includes bit 11, so a value such as 0x2800 matches no case and falls to 255.
    switch (l & 0x3800) {
        case 0x1000: s.alpha_test = 0; break;
        case 0x2000: s.alpha_test = 1; break;
        case 0x3000: s.alpha_test = 2; break;
        default: s.alpha_test = 255; break;
    }
    // Bit 1 overrides the two-bit field above it. With bit 1 clear the result runs from 1 to 4, so
    // 0 is left to mean that bit alone.
    s.depth_test = (h & 2) != 0 ? 0 : static_cast<std::uint8_t>(1 + (h >> 2 & 3));
    const std::uint32_t op = l >> 8 & 7;
    if (op >= 1 && op <= 5) {
        s.blend_op = static_cast<std::uint8_t>(op - 1);
        // For a low word of 0x132, op 1 becomes 0, source 2 becomes 1 and destination 3 becomes 2,
        // packed as 0x0201.
        s.blend_factors = static_cast<std::uint16_t>(map_blend_factor(l & 15) | map_blend_factor(l >> 4 & 15) << 8);
    } else {
        s.blend_op = 255;
    }
    s.polygon_offset = static_cast<std::uint8_t>(h >> 4 & 3);
    return s;
}

std::pair<std::optional<MaterialState>, std::optional<MaterialState>> select_material_states(
    std::span<const std::uint8_t> entry, std::span<const std::array<std::uint32_t, 2>> state_bits) {
    // Guards both lookups: the byte list may be too short to hold position i, and the byte found
    // there may point past the state entries.
    const auto usable = [&](std::size_t i) { return i < entry.size() && entry[i] < state_bits.size(); };
    std::optional<MaterialState> main;
    // The order is a preference: byte 7 first, then 4, then 5, and the first usable one wins.
    for (const std::size_t i : {7, 4, 5}) {
        if (usable(i)) {
            main = decode_state_bits(state_bits[entry[i]]);
            break;
        }
    }
    std::optional<MaterialState> aux;
    // Byte 3 has no fallback, so the auxiliary state can be present without a main one, and the
    // reverse.
    if (usable(3)) aux = decode_state_bits(state_bits[entry[3]]);
    return {main, aux};
}

std::optional<std::string> map_image_name(const ZoneAssets& zone, const std::optional<std::uint32_t>& handle) {
    if (!handle) return std::nullopt;
    return std::string(map_strip_comma(at(zone.kept.images, *handle).name));
}

MapMaterial build_map_material(const ZoneAssets& zone, std::uint32_t handle) {
    const assets::material::Material& m = at(zone.kept.materials, handle);
    MapMaterial out;
    out.name = m.name;
    out.draw.material_name = m.name;
    for (const assets::material::MaterialConstant& c : m.constant_table) {
        out.draw.material_consts.emplace_back(c.name_hash, c.literal);
        out.constants.push_back({c.name_hash, c.literal});
    }
    out.draw.game_flag_1 = (m.game_flags >> 1 & 1) != 0;
    out.draw.game_flag_6 = (m.game_flags >> 6 & 1) != 0;
    out.draw.sort_key = m.sort_key;
    out.draw.state_flag_3 = (m.state_flags >> 3 & 1) != 0;
    out.draw.state_flags = m.state_flags;
    out.draw.mode = 3;
    out.second_flags = m.sort_key;
    if (m.technique_set) {
        const assets::material::TechSet& set = at(zone.kept.tech_sets, *m.technique_set);
        out.techset_name = std::string(map_strip_comma(set.name));
        out.techset_info = classify_techset_name(*out.techset_name);
        // A set whose technique slots are all empty adds no draw surfaces, though its name and
        // class are already recorded.
        const bool drawn = std::any_of(set.techniques.begin(), set.techniques.end(),
                                       [](const std::optional<std::uint32_t>& t) { return t.has_value(); });
        if (drawn) build_draw_surfaces_cod4(out.draw, zone.techniques, set);
    }
    for (const assets::material::MaterialTexture& t : m.texture_table) {
        out.textures.push_back({map_image_name(zone, t.image), map_texture_slot_name(t.name_hash), t.name_hash,
                                t.sampler_state});
    }
    for (const assets::material::MaterialStateBits& bits : m.state_bits_table) out.state_bits.push_back(bits.load_bits);
    out.state_bits_entry.assign(m.state_bits_entry.begin(), m.state_bits_entry.end());
    // Must follow the two copies above, since it selects from the lists already in the output.
    std::tie(out.main_state, out.aux_state) = select_material_states(out.state_bits_entry, out.state_bits);
    // Takes the first water record whose sizes fit; one that does not fit leaves the search going.
    for (const assets::material::MaterialTexture& t : m.texture_table) {
        if (!t.water) continue;
        out.water = map_material_water(*t.water);
        if (out.water) break;
    }
    return out;
}

std::uint32_t register_map_material(MaterialRegistry& registry, std::vector<MapMaterial>& materials,
                                    const ZoneAssets& zone, std::uint32_t handle) {
    if (const auto found = registry.find(handle); found != registry.end()) return found->second;
    // Read before the append, so it is the index the new material will get.
    const auto position = static_cast<std::uint32_t>(materials.size());
    materials.push_back(build_map_material(zone, handle));
    registry.emplace(handle, position);
    return position;
}

Result<std::vector<ModelSurface>> build_model_lod_surfaces(const ZoneAssets& zone,
                                                           const assets::model::XModel& model, std::size_t lod,
                                                           MaterialRegistry& registry,
                                                           std::vector<MapMaterial>& materials) {
    std::vector<ModelSurface> out;
    // A level the model does not have is an empty result, not an error.
    if (lod >= model.lod_count || lod >= model.lods.size()) return out;
    // The second count is the first surface and the first count is how many follow.
    const std::uint64_t first = model.lods[lod].counts[1];
    const std::uint64_t count = model.lods[lod].counts[0];
    for (std::uint64_t s = first; s < first + count; ++s) {
        if (s >= model.surfaces.size() || s >= model.materials.size() || !model.materials[s]) continue;
        const assets::model::XModelSurface& surface = model.surfaces[s];
        if (!surface.verts0 || !surface.tris) continue;
        ModelSurface kept;
        const std::span<const std::uint8_t> verts(*surface.verts0);
        kept.vertices.reserve(verts.size() / 32);
        // A tail shorter than 32 bytes is dropped: 100 bytes give 3 vertices.
        for (std::size_t at = 0; at + 32 <= verts.size(); at += 32) kept.vertices.push_back(decode_model_vertex(verts.subspan(at, 32)));
        kept.indices = map_u16_list(*surface.tris);
        if (kept.indices.size() != 3 * std::uint64_t{surface.triangle_count}) {
            return make_error("{} surface {}: {} indices for {} triangles", model.name, s, kept.indices.size(),
                              surface.triangle_count);
        }
        // On an empty list max_element returns the end iterator, which must not be dereferenced.
        if (!kept.indices.empty()) {
            const std::uint16_t largest = *std::max_element(kept.indices.begin(), kept.indices.end());
            if (largest >= kept.vertices.size()) {
                return make_error("{} surface {}: index {} of {} vertices", model.name, s, largest,
                                  kept.vertices.size());
            }
        }
        // Registered only after the checks, so a skipped or rejected surface adds no material.
        kept.material = register_map_material(registry, materials, zone, *model.materials[s]);
        out.push_back(std::move(kept));
    }
    return out;
}

Result<std::optional<MapModel>> build_map_model(const ZoneAssets& zone, const assets::model::XModel& model,
                                                MaterialRegistry& registry, std::vector<MapMaterial>& materials) {
    MapModel out;
    out.lod0 = BROV_TRY(build_model_lod_surfaces(zone, model, 0, registry, materials));
    const std::size_t n = std::min<std::size_t>(model.lod_count, model.lods.size());
    // Later levels are built before level 0 is tested for emptiness, so their materials are
    // registered, and their errors reported, even when no model results.
    for (std::size_t lod = 1; lod < n; ++lod) {
        out.lods.push_back(BROV_TRY(build_model_lod_surfaces(zone, model, lod, registry, materials)));
    }
    if (out.lod0.empty()) return std::optional<MapModel>();
    out.name = model.name;
    // Covers level 0 as well, so a returned model has one more distance than it has entries in
    // `lods`.
    for (std::size_t lod = 0; lod < n; ++lod) out.lod_distances.push_back(model.lods[lod].dist);
    return std::optional<MapModel>(std::move(out));
}

}  // namespace brov::cod4
