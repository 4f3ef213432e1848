/*
 * Reads the bodies of a zone's assets from the inflated stream while tracking the address each
 * part gets in the zone's memory blocks. walk_zone_assets_srv goes through the asset list in order
 * and finds the walk of each type in ASSET_TYPES; the helpers here align, take bytes and resolve
 * pointer tokens. ZoneWalker holds the shared state: a stack whose top is the current block, a
 * position per block, and tables from address to what was read. Offset tokens are answered from
 * those tables, so a wrong alignment, order or unbalanced push shifts the addresses that follow.
 */
#include "cod4/walk.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"

namespace brov::cod4 {

namespace {

constexpr std::string_view WALK_LOG_TARGET = "brov_cod4::walk";
constexpr std::size_t SKIP_PIECE = 64 * 1024;

std::size_t index_of(ZoneBlock block) { return static_cast<std::size_t>(block); }

// Rounds up to a multiple of alignment, which must be a power of two for the mask to work: 5 with
// alignment 4 gives (5 + 3) & ~3 = 8. The sum needs 64 bits, as 0xFFFFFFFE with alignment 16 gives
// 0x100000000 before the cap.
std::uint32_t align_up(std::uint32_t position, std::uint32_t alignment) {
    const std::uint64_t mask = std::uint64_t{alignment} - 1;
    // Past 32 bits the size check refuses the next take anyway; saturate so
    // the position never wraps to the block's start.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>((std::uint64_t{position} + mask) & ~mask, 0xFFFFFFFFu));
}

Status no_block() { return Error("no block pushed"); }

// The size check and position update of taking `n` bytes in `block`.
Result<std::uint32_t> advance_in_block(ZoneWalker& walker, ZoneBlock block, std::uint64_t n) {
    const std::size_t b = index_of(block);
    const std::uint32_t p = walker.positions[b];
    const std::uint32_t s = walker.sizes[b];
    // The sum is 64 bits wide because p + n may pass 32 bits. A take that ends exactly at the size
    // is allowed, and a refused one leaves the position as it was.
    if (std::uint64_t{p} + n > s) {
        return make_error("{} bytes at {} {:#x} pass the block's size {:#x}", n, zone_block_name(block), p,
                          s);
    }
    const auto end = static_cast<std::uint32_t>(p + n);
    walker.positions[b] = end;
    walker.high_water[b] = std::max(walker.high_water[b], end);
    return p;
}

Status deferred_block(ZoneBlock block) {
    if (block == ZoneBlock::LargeRuntime || block == ZoneBlock::PhysicalRuntime) {
        return Error("deferred block data (no stock zone has any)");
    }
    return ok();
}

// Notes a range by its start address so that read_shared_blob_srv can tell when an offset lies in
// data already passed. An empty range holds no address and is left out.
void record(ZoneWalker& walker, std::uint32_t address, std::uint64_t n) {
    if (n != 0) walker.aliases[address] = n;
}

// Consumes `n` bytes of `block` without keeping them.
Status skip_block_bytes(ZoneWalker& walker, ZoneBlock block, std::uint64_t n) {
    BROV_TRY(advance_in_block(walker, block, n));
    // This block takes up addresses but has no bytes in the stream, so the position moves and
    // nothing is read.
    if (block == ZoneBlock::Runtime) return ok();
    BROV_TRY(deferred_block(block));
    // The walker's buffer is borrowed to reuse its memory and put back below, also when a read
    // fails. The early returns come before the move, so they leave it in place.
    std::vector<std::uint8_t> scratch = std::move(walker.scratch);
    scratch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, SKIP_PIECE)));
    std::uint64_t left = n;
    Status status;
    while (left > 0 && status) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, SKIP_PIECE));
        status = read_inflated_exact_srv(*walker.stream, std::span<std::uint8_t>(scratch.data(), piece));
        left -= piece;
    }
    walker.scratch = std::move(scratch);
    return status;
}

}  // namespace

std::string frame_text(const Frame& frame) {
    return fmt::format("Frame {{ block: {}, saved: {} }}", zone_block_name(frame.block), frame.saved);
}

bool named_index_eq(const RegistryKey& a, const RegistryKey& b) {
    return a.kind == b.kind && a.address == b.address;
}

std::size_t ZoneAddressHash::operator()(std::uint32_t address) const {
    const std::array<std::uint8_t, 4> bytes = {
        static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
        static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
    return static_cast<std::size_t>(siphash13(keys, bytes.data(), bytes.size()));
}

// Hashes the same two fields that named_index_eq compares, so keys equal by that test hash alike.
std::size_t RegistryKeyHash::operator()(const RegistryKey& key) const {
    // The address first, then the kind name: one pass over a small buffer.
    std::array<std::uint8_t, 64> small{};
    const std::size_t size = 4 + key.kind.size();
    std::vector<std::uint8_t> large;
    std::uint8_t* bytes = small.data();
    if (size > small.size()) {
        large.resize(size);
        bytes = large.data();
    }
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(key.address >> (8 * i));
    std::memcpy(bytes + 4, key.kind.data(), key.kind.size());
    return static_cast<std::size_t>(siphash13(keys, bytes, size));
}

// The tables' hashers read hash_keys as they are built, so the keys must have their values before
// that. The Virtual block starts at virtual_start instead of 0, and a first Virtual frame makes
// sure there is a current block; check_block_stack_end_srv takes that frame off.
ZoneWalker::ZoneWalker(std::unique_ptr<ZoneStream> stream_in,
                       const std::array<std::uint32_t, ZONE_BLOCK_COUNT>& sizes_in,
                       std::uint32_t virtual_start, bool keep_in,
                       std::vector<std::optional<std::string>> script_strings_in)
    : script_strings(std::move(script_strings_in)),
      stream(std::move(stream_in)),
      slots(0, ZoneAddressHash{hash_keys}),
      headers(0, ZoneAddressHash{hash_keys}),
      strings(0, ZoneAddressHash{hash_keys}),
      registry(0, RegistryKeyHash{hash_keys}),
      sizes(sizes_in),
      keep(keep_in) {
    position(ZoneBlock::Virtual) = virtual_start;
    high_water[index_of(ZoneBlock::Virtual)] = virtual_start;
    stack.push_back({ZoneBlock::Virtual, virtual_start});
}

void push_block_srv(ZoneWalker& walker, ZoneBlock block) {
    walker.stack.push_back({block, walker.position(block)});
}

Status pop_block_srv(ZoneWalker& walker) {
    if (walker.stack.empty()) return Error("block stack underflow");
    const Frame top = walker.stack.back();
    walker.stack.pop_back();
    // Temp memory is reused once its frame ends: pushed at 0x40 and advanced to 0x90, it goes back
    // to 0x40. The other blocks keep their positions, so a pop does not hand out their addresses
    // again.
    if (top.block == ZoneBlock::Temp) walker.position(ZoneBlock::Temp) = top.saved;
    return ok();
}

Result<ZoneBlock> current_block_srv(const ZoneWalker& walker) {
    if (walker.stack.empty()) return no_block().error();
    return walker.stack.back().block;
}

Result<std::uint32_t> current_block_address_srv(const ZoneWalker& walker) {
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    return packed_address(block, walker.positions[index_of(block)]);
}

// Moves the position only; no padding is read from the stream. The block's size is checked at the
// next take.
Status align_current_srv(ZoneWalker& walker, std::uint32_t alignment) {
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    std::uint32_t& p = walker.position(block);
    p = align_up(p, alignment);
    return ok();
}

Result<bool> align_block_position_srv(ZoneWalker& walker, PointerToken token, std::uint32_t alignment) {
    if (token.kind == TokenKind::Null) return false;
    BROV_TRY(align_current_srv(walker, alignment));
    return true;
}

Result<std::vector<std::uint8_t>> take_block_bytes_srv(ZoneWalker& walker, std::uint64_t n) {
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    BROV_TRY(advance_in_block(walker, block, n));
    // There are no stream bytes for this block, so the caller gets n zeros.
    if (block == ZoneBlock::Runtime) return std::vector<std::uint8_t>(static_cast<std::size_t>(n));
    BROV_TRY(deferred_block(block));
    return read_inflated_vec_srv(*walker.stream, n);
}

Result<ZoneBytes> take_recorded_bytes_srv(ZoneWalker& walker, std::uint64_t n) {
    const std::uint32_t address = BROV_TRY(current_block_address_srv(walker));
    record(walker, address, n);
    std::vector<std::uint8_t> bytes = BROV_TRY(take_block_bytes_srv(walker, n));
    return ZoneBytes{std::move(bytes), address};
}

Result<ZoneBytes> take_aligned_recorded_bytes_srv(ZoneWalker& walker, std::uint32_t alignment,
                                                  std::uint64_t n) {
    BROV_TRY(align_current_srv(walker, alignment));
    return take_recorded_bytes_srv(walker, n);
}

// Passes over an array and returns its bytes only if the walker keeps data. Without keep the
// result is empty, but the position, the record and the stream move just as far, so later
// addresses are the same in both modes.
Result<std::optional<std::vector<std::uint8_t>>> read_block_array_srv(ZoneWalker& walker,
                                                                      std::uint32_t alignment,
                                                                      std::uint64_t n) {
    BROV_TRY(align_current_srv(walker, alignment));
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    record(walker, packed_address(block, walker.position(block)), n);
    if (walker.keep) {
        std::vector<std::uint8_t> bytes = BROV_TRY(take_block_bytes_srv(walker, n));
        return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
    }
    BROV_TRY(skip_block_bytes(walker, block, n));
    return std::optional<std::vector<std::uint8_t>>();
}

// Sets aside n bytes in the Runtime block for the pointer field at offset in structure. Nothing is
// read from the stream, but the range is recorded so that later offsets into it are recognised. A
// null pointer neither aligns nor reserves.
Status reserve_in_block_srv(ZoneWalker& walker, const ZoneBytes& structure, std::size_t offset,
                            std::uint32_t alignment, std::uint64_t n) {
    push_block_srv(walker, ZoneBlock::Runtime);
    if (read_pointer_token(structure, offset).kind == TokenKind::Null) return pop_block_srv(walker);
    BROV_TRY(align_current_srv(walker, alignment));
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    if (block != ZoneBlock::Runtime) return Error("reserve outside block 1");
    record(walker, packed_address(block, walker.position(block)), n);
    BROV_TRY(advance_in_block(walker, block, n));
    return pop_block_srv(walker);
}

// Takes a 4-byte slot in Virtual whatever block is current, without reading the stream. From
// position 0x102 it aligns to 0x104, returns that address and leaves 0x108; the pop does not undo
// this, as only Temp goes back.
Result<std::uint32_t> reserve_insert_slot_srv(ZoneWalker& walker) {
    push_block_srv(walker, ZoneBlock::Virtual);
    BROV_TRY(align_current_srv(walker, 4));
    const std::uint32_t at = BROV_TRY(advance_in_block(walker, ZoneBlock::Virtual, 4));
    BROV_TRY(pop_block_srv(walker));
    return packed_address(ZoneBlock::Virtual, at);
}

// An inline token means the data comes next in the stream, so the current block is aligned for it.
// An offset is handed back for the caller to resolve.
Result<PointerToken> decode_plain_pointer_srv(ZoneWalker& walker, PointerToken token,
                                              std::uint32_t alignment) {
    switch (token.kind) {
        case TokenKind::Null:
        case TokenKind::Offset:
            return token;
        case TokenKind::Inline:
            BROV_TRY(align_current_srv(walker, alignment));
            return token;
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
    }
    internal_error("pointer token of no kind");
}

// Gives the string a token stands for; inline text is read now and remembered by its address for
// later offsets. An empty optional means a null token, or an offset that is not the start of a
// string read before, which is also counted as missing.
Result<std::optional<std::string>> read_zone_string_srv(ZoneWalker& walker, PointerToken token) {
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<std::string>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset: {
            auto found = walker.strings.find(token.address);
            if (found != walker.strings.end()) return std::optional<std::string>(found->second);
            count_missing_reference_srv(walker, "string");
            return std::optional<std::string>();
        }
        case TokenKind::Inline:
            break;
    }
    const ZoneBlock block = BROV_TRY(current_block_srv(walker));
    const std::uint32_t p = walker.position(block);
    const std::uint32_t s = walker.sizes[index_of(block)];
    // Leaves one byte for the terminator: at position 0x10 in a block of 0x20, at most 15
    // characters fit. With p at or past s this is 0, and the advance below then refuses the
    // terminator.
    const std::uint64_t max = p < s ? s - p - 1 : 0;
    const std::vector<std::uint8_t> bytes = BROV_TRY(read_inflated_cstring_srv(*walker.stream, max));
    // Counts the raw bytes and not the converted text, which can be longer: byte 0xE9 becomes two
    // bytes in UTF-8.
    BROV_TRY(advance_in_block(walker, block, std::uint64_t{bytes.size()} + 1));
    std::string text = latin1_to_utf8(bytes);
    walker.strings[packed_address(block, p)] = text;
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::string>> read_zone_string_at_srv(ZoneWalker& walker, const ZoneBytes& structure,
                                                           std::size_t offset) {
    return read_zone_string_srv(walker, read_pointer_token(structure, offset));
}

Result<std::vector<std::optional<std::string>>> read_string_array_srv(ZoneWalker& walker,
                                                                      const ZoneBytes& structure,
                                                                      std::size_t first,
                                                                      std::uint64_t count) {
    std::vector<std::optional<std::string>> texts;
    // Inline strings are read from the stream as their tokens come up, so the order must stay
    // first to last. Tokens are 4 bytes wide: with first at 8, token 2 is at offset 16.
    for (std::uint64_t i = 0; i < count; ++i) {
        texts.push_back(
            BROV_TRY(read_zone_string_at_srv(walker, structure, first + 4 * static_cast<std::size_t>(i))));
    }
    return texts;
}

// Resolves a token to length bytes of the given kind, sharing an existing buffer when start and
// size match. The result can have an address but null data: when the bytes were skipped, when the
// offset lies in a recorded range with no matching blob, or when nothing is found.
Result<SharedBlob> read_shared_blob_srv(ZoneWalker& walker, PointerToken token, std::uint32_t alignment,
                                        std::uint64_t length, std::string_view kind, bool skippable) {
    switch (token.kind) {
        case TokenKind::Null:
            return SharedBlob{};
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Inline: {
            BROV_TRY(align_current_srv(walker, alignment));
            const ZoneBlock block = BROV_TRY(current_block_srv(walker));
            const std::uint32_t address = packed_address(block, walker.position(block));
            // Skipped data is still recorded, so a later offset to it is found through aliases and
            // not counted as missing.
            if (skippable && !walker.keep) {
                record(walker, address, length);
                BROV_TRY(skip_block_bytes(walker, block, length));
                return SharedBlob{address, nullptr};
            }
            record(walker, address, length);
            std::vector<std::uint8_t> bytes = BROV_TRY(take_block_bytes_srv(walker, length));
            auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
            walker.blobs[std::string(kind)][address] = shared;
            return SharedBlob{address, shared};
        }
        case TokenKind::Offset:
            break;
    }
    const std::uint32_t d = token.address;
    if (auto of_kind = walker.blobs.find(std::string(kind)); of_kind != walker.blobs.end()) {
        // The entry before upper_bound is the nearest blob that starts at or before d.
        auto above = of_kind->second.upper_bound(d);
        if (above != of_kind->second.begin()) {
            const auto& [u, blob] = *std::prev(above);
            if (u == d && blob->size() == length) return SharedBlob{d, blob};
            // The request may be part of a larger blob: with u at 0x100 holding 64 bytes, d at
            // 0x110 and length 16, 16 + 16 <= 64 holds and bytes 16 to 31 are copied. A shorter
            // request from the blob's own start is copied too, but not counted as inside.
            if (std::uint64_t{d - u} + length <= blob->size()) {
                const auto from = blob->begin() + static_cast<std::ptrdiff_t>(d - u);
                auto copy = std::make_shared<const std::vector<std::uint8_t>>(
                    from, from + static_cast<std::ptrdiff_t>(length));
                if (d != u) ++walker.inside;
                return SharedBlob{d, copy};
            }
        }
    }
    // No stored blob covers the request, so the recorded ranges are tried. Their end is exclusive:
    // 16 bytes at 0x200 cover 0x20F but not 0x210.
    auto above = walker.aliases.upper_bound(d);
    if (above != walker.aliases.begin()) {
        const auto& [u, n] = *std::prev(above);
        if (std::uint64_t{d} < std::uint64_t{u} + n) {
            ++walker.inside;
            return SharedBlob{d, nullptr};
        }
    }
    count_missing_reference_srv(walker, kind);
    return SharedBlob{d, nullptr};
}

// Lets later offset tokens find bytes through read_shared_blob_srv, replacing an entry already at
// that kind and address.
void register_alias_name_srv(ZoneWalker& walker, std::string_view kind, std::uint32_t address,
                             SharedBytes bytes) {
    walker.blobs[std::string(kind)][address] = std::move(bytes);
}

void count_missing_reference_srv(ZoneWalker& walker, std::string_view kind) {
    auto found = walker.missing.find(kind);
    if (found == walker.missing.end()) {
        walker.missing.emplace(std::string(kind), 1);
    } else {
        ++found->second;
    }
}

namespace detail {

// First half of an asset walk. A null or offset token returns with walks_body false; an inline or
// insert token reads the header and leaves a Virtual frame for the body. A Temp frame pushed here
// stays on the stack in both cases, so end_asset_header must follow with the same flags.
Result<HeaderWalk> begin_asset_header(ZoneWalker& walker, PointerToken token, std::uint32_t flags,
                                      std::string_view short_name, std::uint32_t header_size) {
    if ((flags & PUSH_TEMP) != 0) push_block_srv(walker, ZoneBlock::Temp);
    HeaderWalk walk;
    switch (token.kind) {
        case TokenKind::Null:
            return walk;
        case TokenKind::Offset: {
            // Slots are keyed by the address of a pointer to an asset, headers by the address of
            // the asset's own header.
            const auto& map = (flags & BY_SLOT) != 0 ? walker.slots : walker.headers;
            auto found = map.find(token.address);
            if (found != map.end()) {
                walk.found = found->second;
            } else {
                count_missing_reference_srv(walker, short_name);
            }
            return walk;
        }
        case TokenKind::Insert:
            if ((flags & ALLOW_INSERT) == 0) return make_error("-2 token on a {} handle", short_name);
            break;
        case TokenKind::Inline:
            break;
    }
    // The order here sets the addresses: align, insert slot, header. If Virtual is current, the
    // slot lies right before the header, and its 4 bytes keep the header aligned.
    BROV_TRY(align_current_srv(walker, 4));
    if (token.kind == TokenKind::Insert) walk.insert_slot = BROV_TRY(reserve_insert_slot_srv(walker));
    walk.header = BROV_TRY(take_recorded_bytes_srv(walker, header_size));
    push_block_srv(walker, ZoneBlock::Virtual);
    walk.walks_body = true;
    return walk;
}

// Second half of an asset walk: pops the body's Virtual frame and then the Temp frame, the reverse
// of the pushes. made must hold a handle when walks_body is true; otherwise it is ignored and the
// handle found by offset is used.
Result<std::optional<AssetHandle>> end_asset_header(ZoneWalker& walker, const HeaderWalk& walk,
                                                    std::optional<AssetHandle> made, std::uint32_t slot,
                                                    std::uint32_t flags) {
    std::optional<AssetHandle> result = walk.found;
    if (walk.walks_body) {
        BROV_TRY(pop_block_srv(walker));
        // Temp addresses are used again after the pop, so a later header at the same address
        // replaces this entry.
        walker.headers[walk.header.address] = *made;
        if (walk.insert_slot) walker.slots[*walk.insert_slot] = *made;
        result = made;
    }
    if ((flags & PUSH_TEMP) != 0) BROV_TRY(pop_block_srv(walker));
    // A handle reached by offset is stored under its own slot too, so later tokens may name either
    // slot.
    if (result) walker.slots[slot] = *result;
    return result;
}

}  // namespace detail

namespace {

// One asset type. variant is the tag carried by its kept handles, or -1, with a null walk, for a
// type that is not kept.
struct AssetTypeRow {
    std::string_view name;
    std::int32_t variant;
    std::string_view kept_type;
    AssetWalker* walk;
};

// A row's place is its type number, so rows must not be moved. Variants count the kept types alone
// and fall behind: font is type 19 but variant 17, since rows 0 and 18 have none.
constexpr std::array<AssetTypeRow, MAX_ASSET_TYPE + 1> ASSET_TYPES = {{
    {"xmodelpieces", -1, "", nullptr},
    {"physpreset", 0, "brov_cod4::assets::misc::PhysPreset", assets::misc::walk_physpreset_srv},
    {"xanim", 1, "brov_cod4::assets::model::XAnim", assets::model::walk_xanim_srv},
    {"xmodel", 2, "brov_cod4::assets::model::XModel", assets::model::walk_xmodel_srv},
    {"material", 3, "brov_cod4::assets::material::Material", assets::material::walk_material_srv},
    {"techset", 4, "brov_cod4::assets::material::TechSet", assets::material::walk_techset_srv},
    {"image", 5, "brov_cod4::assets::material::Image", assets::material::walk_image_srv},
    {"sound", 6, "brov_cod4::assets::sound::SoundAliasList", assets::sound::walk_sound_srv},
    {"sndcurve", 7, "brov_cod4::assets::sound::SndCurve", assets::sound::walk_sndcurve_srv},
    {"loaded_sound", 8, "brov_cod4::assets::sound::LoadedSound", assets::sound::walk_loaded_sound_srv},
    {"col_map_sp", 9, "brov_cod4::assets::world::ClipMapSp", assets::world::walk_col_map_sp_srv},
    {"col_map_mp", 10, "brov_cod4::assets::world::ClipMap", assets::world::walk_col_map_mp_srv},
    {"com_map", 11, "brov_cod4::assets::world::ComWorld", assets::world::walk_com_map_srv},
    {"game_map_sp", 12, "brov_cod4::assets::world::GameWorldSp", assets::world::walk_game_map_sp_srv},
    {"game_map_mp", 13, "brov_cod4::assets::world::GameWorldMp", assets::world::walk_game_map_mp_srv},
    {"map_ents", 14, "brov_cod4::assets::world::MapEnts", assets::world::walk_map_ents_srv},
    {"gfx_map", 15, "brov_cod4::assets::world::GfxWorld", assets::world::walk_gfx_map_srv},
    {"lightdef", 16, "brov_cod4::assets::misc::LightDef", assets::misc::walk_lightdef_srv},
    {"ui_map", -1, "", nullptr},
    {"font", 17, "brov_cod4::assets::ui::Font", assets::ui::walk_font_srv},
    {"menufile", 18, "brov_cod4::assets::ui::MenuList", assets::ui::walk_menufile_srv},
    {"menu", 19, "brov_cod4::assets::ui::Menu", assets::ui::walk_menu_srv},
    {"localize", 20, "brov_cod4::assets::misc::Localize", assets::misc::walk_localize_srv},
    {"weapon", 21, "brov_cod4::assets::weapon::Weapon", assets::weapon::walk_weapon_srv},
    {"snddriverglobals", -1, "", nullptr},
    {"fx", 22, "brov_cod4::assets::fx::Fx", assets::fx::walk_fx_srv},
    {"impactfx", 23, "brov_cod4::assets::fx::ImpactFx", assets::fx::walk_impactfx_srv},
    {"aitype", -1, "", nullptr},
    {"mptype", -1, "", nullptr},
    {"character", -1, "", nullptr},
    {"xmodelalias", -1, "", nullptr},
    {"rawfile", 24, "brov_cod4::assets::misc::RawFile", assets::misc::walk_rawfile_srv},
    {"stringtable", 25, "brov_cod4::assets::misc::StringTable", assets::misc::walk_stringtable_srv},
}};

constexpr std::uint8_t STRING_TABLE_TYPE = 32;

// The typed walk of `type`, which has a kept variant.
Result<std::optional<std::uint32_t>> typed_walk(std::uint8_t type, ZoneWalker& walker, PointerToken token,
                                                std::uint32_t slot, std::uint32_t flags) {
    const AssetTypeRow& row = brov::at(ASSET_TYPES, type);
    const std::string_view short_name = short_type_name_srv(row.kept_type);
    const std::optional<AssetHandle> handle = BROV_TRY(row.walk(walker, token, slot, flags, short_name));
    if (!handle) return std::optional<std::uint32_t>();
    // The slot and header tables are shared by the asset types, so an offset can lead to an asset
    // of another type. A material found where a model is wanted gives "XModel handle names a
    // material".
    if (handle->variant != row.variant) {
        return make_error("{} handle names a {}", short_name,
                          asset_type_name(kept_variant_type_srv(handle->variant)));
    }
    return std::optional<std::uint32_t>(handle->index);
}

}  // namespace

std::string_view asset_type_name(std::uint8_t type) { return brov::at(ASSET_TYPES, type).name; }

std::int32_t asset_type_variant(std::uint8_t type) { return brov::at(ASSET_TYPES, type).variant; }

std::uint8_t kept_variant_type_srv(std::int32_t variant) {
    for (std::size_t type = 0; type < ASSET_TYPES.size(); ++type) {
        // The sign test keeps -1 from matching the first row that is not kept.
        if (ASSET_TYPES[type].variant == variant && variant >= 0) return static_cast<std::uint8_t>(type);
    }
    internal_error("no asset type keeps this variant");
}

std::string_view short_type_name_srv(std::string_view full_name) {
    const std::size_t last = full_name.rfind("::");
    return last == std::string_view::npos ? full_name : full_name.substr(last + 2);
}

Result<std::optional<AssetHandle>> walk_asset_by_type_srv(ZoneWalker& walker, std::uint8_t type,
                                                          PointerToken token, std::uint32_t slot) {
    const AssetTypeRow& row = brov::at(ASSET_TYPES, type);
    if (row.variant < 0) return std::optional<AssetHandle>();
    // With no flags, begin_asset_header pushes no Temp block, finds offsets by header address and
    // refuses an insert token.
    const std::uint32_t flags = type == STRING_TABLE_TYPE ? 0 : REFERENCE_FLAGS;
    const std::optional<std::uint32_t> index = BROV_TRY(typed_walk(type, walker, token, slot, flags));
    if (!index) return std::optional<AssetHandle>();
    return std::optional<AssetHandle>(AssetHandle{row.variant, *index});
}

// Defines the walk of one type number for callers that know the type. The numbers below are rows
// of ASSET_TYPES; 0, 18, 24 and 27 to 30 are left out because their walk is null, and typed_walk
// calls it without a check.
#define BROV_TYPED_WALK(name, type)                                                                       \
    Result<std::optional<std::uint32_t>> name(ZoneWalker& walker, PointerToken token, std::uint32_t slot, \
                                              std::uint32_t flags) {                                      \
        return typed_walk(type, walker, token, slot, flags);                                              \
    }

BROV_TYPED_WALK(walk_asset_phys_preset_srv, 1)
BROV_TYPED_WALK(walk_asset_xanim_srv, 2)
BROV_TYPED_WALK(walk_asset_xmodel_srv, 3)
BROV_TYPED_WALK(walk_asset_material_srv, 4)
BROV_TYPED_WALK(walk_asset_tech_set_srv, 5)
BROV_TYPED_WALK(walk_asset_image_srv, 6)
BROV_TYPED_WALK(walk_asset_sound_alias_list_srv, 7)
BROV_TYPED_WALK(walk_asset_snd_curve_srv, 8)
BROV_TYPED_WALK(walk_asset_loaded_sound_srv, 9)
BROV_TYPED_WALK(walk_asset_clip_map_sp_srv, 10)
BROV_TYPED_WALK(walk_asset_clip_map_srv, 11)
BROV_TYPED_WALK(walk_asset_com_world_srv, 12)
BROV_TYPED_WALK(walk_asset_game_world_sp_srv, 13)
BROV_TYPED_WALK(walk_asset_game_world_mp_srv, 14)
BROV_TYPED_WALK(walk_asset_map_ents_srv, 15)
BROV_TYPED_WALK(walk_asset_gfx_world_srv, 16)
BROV_TYPED_WALK(walk_asset_light_def_srv, 17)
BROV_TYPED_WALK(walk_asset_font_srv, 19)
BROV_TYPED_WALK(walk_asset_menu_list_srv, 20)
BROV_TYPED_WALK(walk_asset_menu_srv, 21)
BROV_TYPED_WALK(walk_asset_localize_srv, 22)
BROV_TYPED_WALK(walk_asset_weapon_srv, 23)
BROV_TYPED_WALK(walk_asset_fx_srv, 25)
BROV_TYPED_WALK(walk_asset_impact_fx_srv, 26)
BROV_TYPED_WALK(walk_asset_raw_file_srv, 31)
BROV_TYPED_WALK(walk_asset_string_table_srv, 32)

#undef BROV_TYPED_WALK

ZoneRawFile ZoneAssets::raw_file(std::size_t index) const {
    const assets::misc::RawFile& file = brov::at(kept.raw_files, index);
    // The name is a view into the kept file, so it must not be used after this ZoneAssets lets go
    // of the file. A file without a name gives an empty view.
    return ZoneRawFile{file.name ? std::string_view(*file.name) : std::string_view(), file.data};
}

// Takes off the frame pushed by the ZoneWalker constructor. Frames still left come from a push
// without its pop and are listed from the bottom up.
Status check_block_stack_end_srv(ZoneWalker& walker) {
    BROV_TRY(pop_block_srv(walker));
    if (walker.stack.empty()) return ok();
    std::vector<std::string> frames;
    for (const Frame& frame : walker.stack) frames.push_back(frame_text(frame));
    return make_error("block stack left [{}]", fmt::join(frames, ", "));
}

// Walks the assets in list order, then checks that the block stack is balanced and the stream used
// up, and moves the walker's results out last. The stream passes from header to the walker and
// back, since finish_zone_stream_srv takes it as part of the header.
Result<ZoneAssets> walk_zone_assets_srv(FastfileHeader header, bool keep) {
    ZoneWalker walker(std::move(header.stream), header.block_sizes, header.asset_list_end, keep,
                      header.script_strings);
    const std::uint64_t count = header.assets.size();
    ZoneAssets result;
    for (std::size_t i = 0; i < header.assets.size(); ++i) {
        const AssetEntry& entry = header.assets[i];
        // The list ends at asset_list_end with 8 bytes per entry, and the slot is 4 bytes into the
        // entry. With 3 entries ending at 0x100 the slots are 0xEC, 0xF4 and 0xFC.
        const auto slot =
            static_cast<std::uint32_t>(std::uint64_t{header.asset_list_end} - 8 * count + 8 * i + 4);
        auto handle = walk_asset_by_type_srv(walker, entry.asset_type, entry.header,
                                             packed_address(ZoneBlock::Virtual, slot));
        if (!handle) {
            return std::move(handle).error().context(
                fmt::format("asset {} ({})", i, asset_type_name(entry.asset_type)));
        }
        // An empty handle is stored too, so entries keeps the same indexes as header.assets.
        result.entries.push_back(*handle);
    }
    BROV_TRY(check_block_stack_end_srv(walker));
    // Noted before the stream is finished; if the two ends differ, the bodies did not use up
    // exactly what the stream holds.
    const std::uint64_t body_end = walker.stream->inflated();
    header.stream = std::move(walker.stream);
    const std::uint64_t stream_end = BROV_TRY(finish_zone_stream_srv(std::move(header)));
    if (body_end != stream_end) {
        return make_error("last body ends at {:#x}, stream at {:#x}", body_end, stream_end);
    }
    result.kept = std::move(walker.kept);
    result.techniques = std::move(walker.techniques);
    result.script_strings = std::move(walker.script_strings);
    result.missing = std::move(walker.missing);
    result.positions = walker.positions;
    result.high_water = walker.high_water;
    result.inside = walker.inside;
    result.inflated_end = stream_end;
    if (log::enabled(WALK_LOG_TARGET, log::Level::Debug)) {
        std::uint32_t unresolved = 0;
        for (const auto& [kind, n] : result.missing) unresolved += n;
        log::debug(WALK_LOG_TARGET, "walked {} assets to inflated offset {:#x}, {} unresolved references",
                   result.entries.size(), stream_end, unresolved);
    }
    return result;
}

}  // namespace brov::cod4
