/*
 * Decodes technique sets from the zone stream, down through techniques and passes to each pass's
 * vertex declaration, shaders and arguments. Pointers to objects that may be shared go through
 * walk_shared_object_srv, which gets a kind name and a function that reads the object where it
 * lies inline. Those functions take bytes from the current position, so the calls must keep the
 * order of the stream. Techniques go into one list of the walker, and a set refers to them by
 * index.
 */
#include "cod4/assets/techset.h"

#include "cod4/walk.h"

namespace brov::cod4::assets::material {

namespace {

constexpr std::int32_t TECH_SET_VARIANT = 4;
constexpr std::uint32_t TECH_SET_BYTES = 148;
constexpr std::uint32_t TECHNIQUE_BYTES = 8;
constexpr std::uint32_t PASS_BYTES = 20;
constexpr std::uint32_t VERTEX_DECL_BYTES = 100;
constexpr std::uint32_t SHADER_BYTES = 16;
constexpr std::uint32_t ARG_BYTES = 8;
constexpr std::uint32_t LITERAL_BYTES = 16;

using TechsetLiteral = std::array<float, 4>;

// For types 1 and 7 the value is a pointer token to four floats; for the others it is a plain
// number and `literal` is not set. `value` keeps the raw 32 bits in both cases.
Result<ShaderArg> techset_read_arg(ZoneWalker& walker, const ZoneBytes& args, std::size_t i) {
    const std::size_t at = ARG_BYTES * i;
    ShaderArg arg;
    arg.arg_type = read_u16_at(args, at);
    arg.dest = read_u16_at(args, at + 2);
    arg.value = read_u32_at(args, at + 4);
    if (arg.arg_type == 1 || arg.arg_type == 7) {
        arg.literal = BROV_TRY(walk_shared_object_srv<TechsetLiteral>(
            walker, decode_pointer_token(arg.value), "literal", 4,
            [](ZoneWalker& w) -> Result<TechsetLiteral> {
                const ZoneBytes literal = BROV_TRY(take_recorded_bytes_srv(w, LITERAL_BYTES));
                return read_f32x4_at(literal, 0);
            }));
    }
    return arg;
}

// The order is fixed: declaration, vertex shader, pixel shader, then arguments, as each may take
// inline bytes from the stream. The counts come from the 20 record bytes already taken.
Result<TechniquePass> techset_read_pass(ZoneWalker& walker, const ZoneBytes& pass) {
    TechniquePass out;
    out.vertex_decl = BROV_TRY(walk_shared_object_srv<std::vector<std::uint8_t>>(
        walker, read_pointer_token(pass, 0), "vertex decl", 4,
        [](ZoneWalker& w) -> Result<std::vector<std::uint8_t>> {
            ZoneBytes decl = BROV_TRY(take_recorded_bytes_srv(w, VERTEX_DECL_BYTES));
            return std::move(decl.bytes);
        }));
    out.vertex_shader = BROV_TRY(read_shader_srv(walker, read_pointer_token(pass, 4), "vertex shader"));
    out.pixel_shader = BROV_TRY(read_shader_srv(walker, read_pointer_token(pass, 8), "pixel shader"));
    out.per_prim_arg_count = read_u8_at(pass, 12);
    out.per_obj_arg_count = read_u8_at(pass, 13);
    out.stable_arg_count = read_u8_at(pass, 14);
    out.custom_sampler_flags = read_u8_at(pass, 15);
    // Any token but `Null` means the array follows here, so the counts
    // alone never size it.
    if (read_pointer_token(pass, 16).kind != TokenKind::Null) {
        // Three bytes add up to at most 765 arguments, or 6120 bytes. With a null token the counts
        // are still kept, but `args` stays empty.
        const std::uint64_t count =
            std::uint64_t{out.per_prim_arg_count} + out.per_obj_arg_count + out.stable_arg_count;
        const ZoneBytes args = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, count * ARG_BYTES));
        // The whole array is taken first, as inline literals come after its last argument.
        for (std::size_t i = 0; i < count; ++i)
            out.args.push_back(BROV_TRY(techset_read_arg(walker, args, i)));
    }
    return out;
}

// An inline technique at the current, aligned position. Its name's text
// comes after the passes and all they point to.
Result<Technique> techset_read_technique(ZoneWalker& walker) {
    const ZoneBytes header = BROV_TRY(take_recorded_bytes_srv(walker, TECHNIQUE_BYTES));
    const std::uint16_t pass_count = read_u16_at(header, 6);
    // Follows the 8-byte header directly, with no alignment step between. A pass count of 3 takes
    // 60 bytes here, and what the passes point to comes after them.
    const ZoneBytes passes =
        BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{pass_count} * PASS_BYTES));
    Technique out;
    for (std::size_t p = 0; p < pass_count; ++p) {
        out.passes.push_back(BROV_TRY(techset_read_pass(walker, slice_zone_array(passes, p, PASS_BYTES))));
    }
    // Not to be moved up to the header read: an inline name would then be taken from the data of
    // the passes.
    out.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    out.flags = read_u16_at(header, 4);
    return out;
}

}  // namespace

// Vertex and pixel shaders share this code; `kind` tells their registry entries apart.
Result<std::optional<Shader>> read_shader_srv(ZoneWalker& walker, PointerToken token, std::string_view kind) {
    return walk_shared_object_srv<Shader>(walker, token, kind, 4, [](ZoneWalker& w) -> Result<Shader> {
        const ZoneBytes header = BROV_TRY(take_recorded_bytes_srv(w, SHADER_BYTES));
        Shader shader;
        shader.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
        if (read_pointer_token(header, 8).kind != TokenKind::Null) {
            // Counted in 4-byte words: 100 words take 400 bytes, and 65535, the most that 16 bits
            // hold, take 262140. With a null program pointer this count is not read.
            const std::uint64_t words = read_u16_at(header, 12);
            ZoneBytes program = BROV_TRY(take_aligned_recorded_bytes_srv(w, 4, words * 4));
            shader.program = std::move(program.bytes);
        }
        return shader;
    });
}

Result<std::optional<AssetHandle>> walk_techset_srv(ZoneWalker& walker, PointerToken token,
                                                    std::uint32_t slot, std::uint32_t flags,
                                                    std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, TECH_SET_VARIANT, TECH_SET_BYTES,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            TechSet set;
            set.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            // The 148-byte header has room for (148 - 12) / 4 = 34 slots, the last at 144;
            // TECHNIQUE_SLOTS must not exceed that.
            for (std::size_t k = 0; k < TECHNIQUE_SLOTS; ++k) {
                set.techniques[k] = BROV_TRY(walk_shared_object_srv<std::uint32_t>(
                    w, read_pointer_token(header, 12 + 4 * k), "technique", 4,
                    [](ZoneWalker& inner) -> Result<std::uint32_t> {
                        Technique technique = BROV_TRY(techset_read_technique(inner));
                        // The index is what gets shared, so slots that point to one technique
                        // don't each hold a copy of it.
                        return append_kept(inner.techniques, std::move(technique));
                    }));
            }
            // Read from the header bytes, so unlike the name and the slots it does not depend on
            // where the stream stands.
            set.world_vert_format = read_u8_at(header, 4);
            return append_kept(w.kept.tech_sets, std::move(set));
        });
}

}  // namespace brov::cod4::assets::material
