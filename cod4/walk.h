#pragma once
// The CoD4 zone walker: the state and primitives with which every asset
// walker consumes a zone's inflated image in exactly its layout order, the
// asset header walk they all share, the dispatch by asset type, and the pass
// over a zone's asset list (`walk_zone_assets_srv`).
//
// Nothing in the stream says how long anything is; only the layouts do, so
// the walk reads strictly forward and every primitive either consumes
// exactly what the layout says or fails. Failures are zone errors: the
// primitive's message, then "asset {} ({})" from the pass, then the zone's
// path from whoever opened it. A reference that resolves to nothing is no
// failure: it is counted by kind in `missing` and the field stays empty.
//
// Positions are kept per block; a packed address is block << 28 | position.
// The block stack says where data goes; popping `Temp` moves its position
// back, so each asset's `Temp` data is taken again by the next one.

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "cod4/assets/fx.h"
#include "cod4/assets/gfx_world.h"
#include "cod4/assets/image.h"
#include "cod4/assets/material.h"
#include "cod4/assets/misc.h"
#include "cod4/assets/model.h"
#include "cod4/assets/sound.h"
#include "cod4/assets/techset.h"
#include "cod4/assets/ui.h"
#include "cod4/assets/weapon.h"
#include "cod4/assets/world.h"
#include "cod4/sources.h"
#include "cod4/zone.h"

namespace brov::cod4 {

// One entry of the block stack: the block and its position when pushed.
struct Frame {
    ZoneBlock block = ZoneBlock::Temp;
    std::uint32_t saved = 0;
    bool operator==(const Frame&) const = default;
};
// "Frame { block: Temp, saved: 0 }".
std::string frame_text(const Frame& frame);

// A kept asset: its kept variant (0 to 25) and its index in that kind's list.
struct AssetHandle {
    std::int32_t variant = -1;
    std::uint32_t index = 0;
    bool operator==(const AssetHandle&) const = default;
};

// The lists of the kept kinds whose walkers are built, in walk order.
struct KeptAssets {
    std::vector<assets::misc::PhysPreset> phys_presets;
    std::vector<assets::model::XAnim> xanims;
    std::vector<assets::model::XModel> xmodels;
    std::vector<assets::material::Material> materials;
    std::vector<assets::material::TechSet> tech_sets;
    std::vector<assets::material::Image> images;
    std::vector<assets::sound::SoundAliasList> sound_alias_lists;
    std::vector<assets::sound::SndCurve> snd_curves;
    std::vector<assets::sound::LoadedSound> loaded_sounds;
    std::vector<assets::world::ClipMapSp> clip_maps_sp;
    std::vector<assets::world::ClipMap> clip_maps;
    std::vector<assets::world::ComWorld> com_worlds;
    std::vector<assets::world::GameWorldSp> game_worlds_sp;
    std::vector<assets::world::GameWorldMp> game_worlds_mp;
    std::vector<assets::world::MapEnts> map_ents;
    std::vector<assets::world::GfxWorld> gfx_worlds;
    std::vector<assets::misc::LightDef> light_defs;
    std::vector<assets::misc::Localize> localizes;
    std::vector<assets::misc::RawFile> raw_files;
    std::vector<assets::misc::StringTable> string_tables;
    std::vector<assets::ui::Font> fonts;
    std::vector<assets::ui::MenuList> menu_lists;
    std::vector<assets::ui::Menu> menus;
    std::vector<assets::weapon::Weapon> weapons;
    std::vector<assets::fx::Fx> fx;
    std::vector<assets::fx::ImpactFx> impact_fx;
};

struct RegistryKey {
    std::string kind;
    std::uint32_t address = 0;
    bool operator==(const RegistryKey&) const = default;
};
// Same kind name, byte for byte, and same address.
bool named_index_eq(const RegistryKey& a, const RegistryKey& b);
struct RegistryKeyEq {
    bool operator()(const RegistryKey& a, const RegistryKey& b) const { return named_index_eq(a, b); }
};
// The walker's maps are keyed by addresses a zone chooses (a downloaded
// user map or mod), so they hash with SipHash under a key the walker draws:
// no zone can put its addresses in one bucket.
struct ZoneAddressHash {
    SipKeys keys = next_sip_keys();
    std::size_t operator()(std::uint32_t address) const;
};
struct RegistryKeyHash {
    SipKeys keys = next_sip_keys();
    std::size_t operator()(const RegistryKey& key) const;
};
template <typename T>
using ZoneAddressMap = std::unordered_map<std::uint32_t, T, ZoneAddressHash>;

class ZoneWalker {
  public:
    // A walker over `stream` with the XFile header's block sizes; block
    // `Virtual` starts at `virtual_start` (the end of the asset list) with
    // one `Frame` of it on the stack. `keep` keeps the arrays walkers may
    // skip.
    ZoneWalker(std::unique_ptr<ZoneStream> stream, const std::array<std::uint32_t, ZONE_BLOCK_COUNT>& sizes,
               std::uint32_t virtual_start, bool keep,
               std::vector<std::optional<std::string>> script_strings);

    std::vector<Frame> stack;
    std::vector<std::uint8_t> scratch;
    KeptAssets kept;
    // Every technique read, once per zone address; technique sets hold
    // indices into it.
    std::vector<assets::material::Technique> techniques;
    std::vector<std::optional<std::string>> script_strings;
    std::unique_ptr<ZoneStream> stream;
    // One key pair for all the maps of this walker.
    SipKeys hash_keys = next_sip_keys();
    ZoneAddressMap<AssetHandle> slots;
    ZoneAddressMap<AssetHandle> headers;
    ZoneAddressMap<std::string> strings;
    // Each value holds a `std::shared_ptr<const T>` of the kind's type.
    std::unordered_map<RegistryKey, std::any, RegistryKeyHash, RegistryKeyEq> registry;
    std::unordered_map<std::string, std::map<std::uint32_t, SharedBytes>> blobs;
    std::map<std::string, std::uint32_t, std::less<>> missing;
    std::int32_t inside = 0;
    std::map<std::uint32_t, std::uint64_t> aliases;
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> positions{};
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> high_water{};
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> sizes{};
    bool keep = false;

    std::uint32_t& position(ZoneBlock block) { return positions[static_cast<std::size_t>(block)]; }
};

// The value, or a zone error with `message`.
template <typename T>
Result<T> ok_or_zone_error_srv(std::optional<T> value, std::string_view message) {
    if (!value) return Error(std::string(message));
    return std::move(*value);
}

void push_block_srv(ZoneWalker& walker, ZoneBlock block);
// Removes the top frame; a `Temp` frame puts the `Temp` position back.
// "block stack underflow" on an empty stack.
Status pop_block_srv(ZoneWalker& walker);
// The top frame's block, or "no block pushed".
Result<ZoneBlock> current_block_srv(const ZoneWalker& walker);
Result<std::uint32_t> current_block_address_srv(const ZoneWalker& walker);
// Rounds the current position up to `alignment` (a power of two).
Status align_current_srv(ZoneWalker& walker, std::uint32_t alignment);
// For any token but `Null`: aligns and returns true; `Null` changes nothing.
Result<bool> align_block_position_srv(ZoneWalker& walker, PointerToken token, std::uint32_t alignment);

// Takes `n` bytes at the current position: zeros in `Runtime`, "deferred
// block data (no stock zone has any)" in the two deferred blocks, the stream
// elsewhere; "{} bytes at {} {:#x} pass the block's size {:#x}" past the
// block's size.
Result<std::vector<std::uint8_t>> take_block_bytes_srv(ZoneWalker& walker, std::uint64_t n);
// As `take_block_bytes_srv`, recording the range (when `n` is not 0).
Result<ZoneBytes> take_recorded_bytes_srv(ZoneWalker& walker, std::uint64_t n);
Result<ZoneBytes> take_aligned_recorded_bytes_srv(ZoneWalker& walker, std::uint32_t alignment,
                                                  std::uint64_t n);
// An array its walker may skip: kept with the keep flag, else consumed in
// pieces of at most 64 KiB through the scratch buffer and dropped.
Result<std::optional<std::vector<std::uint8_t>>> read_block_array_srv(ZoneWalker& walker,
                                                                      std::uint32_t alignment,
                                                                      std::uint64_t n);
// For a field of `structure` at `offset` whose token is not `Null`:
// reserves `n` bytes in `Runtime` without reading anything.
Status reserve_in_block_srv(ZoneWalker& walker, const ZoneBytes& structure, std::size_t offset,
                            std::uint32_t alignment, std::uint64_t n);
// A new 4-byte pointer slot in `Virtual`, which exists only in memory.
Result<std::uint32_t> reserve_insert_slot_srv(ZoneWalker& walker);

// `Null`, `Inline` (after aligning) or the `Offset` as it stands; "-2 token
// on a plain pointer" for `Insert`.
Result<PointerToken> decode_plain_pointer_srv(ZoneWalker& walker, PointerToken token,
                                              std::uint32_t alignment);
// An inline string (Latin-1, entered in the string map) or an earlier one by
// address; an unknown address counts a missing "string".
Result<std::optional<std::string>> read_zone_string_srv(ZoneWalker& walker, PointerToken token);
// `read_zone_string_srv` of the token in the field of `structure` at `offset`.
Result<std::optional<std::string>> read_zone_string_at_srv(ZoneWalker& walker, const ZoneBytes& structure,
                                                           std::size_t offset);
Result<std::vector<std::optional<std::string>>> read_string_array_srv(ZoneWalker& walker,
                                                                      const ZoneBytes& structure,
                                                                      std::size_t first, std::uint64_t count);

struct SharedBlob {
    std::uint32_t address = 0;
    SharedBytes bytes;  // none when skipped or unresolved
};
Result<SharedBlob> read_shared_blob_srv(ZoneWalker& walker, PointerToken token, std::uint32_t alignment,
                                        std::uint64_t length, std::string_view kind, bool skippable);
void register_alias_name_srv(ZoneWalker& walker, std::string_view kind, std::uint32_t address,
                             SharedBytes bytes);
void count_missing_reference_srv(ZoneWalker& walker, std::string_view kind);

template <typename T>
void registry_store(ZoneWalker& walker, std::string_view kind, std::uint32_t address, T value) {
    walker.registry[RegistryKey{std::string(kind), address}] = std::make_shared<const T>(std::move(value));
}
// The stored value when one of type T is stored under the key.
template <typename T>
std::shared_ptr<const T> registry_fetch(const ZoneWalker& walker, std::string_view kind,
                                        std::uint32_t address) {
    auto found = walker.registry.find(RegistryKey{std::string(kind), address});
    if (found == walker.registry.end()) return nullptr;
    const auto* value = std::any_cast<std::shared_ptr<const T>>(&found->second);
    return value != nullptr ? *value : nullptr;
}

// A sub-object of `kind` that follows inline or was entered earlier under
// its address: an inline one is read by `read` at the current position
// aligned to `alignment` and entered under that address (replacing what
// was there); an `Offset` gives a copy of the entry of type T there, or
// counts `kind` missing and gives none; `Insert` is "-2 token on a plain
// pointer".
template <typename T, typename Read>
Result<std::optional<T>> walk_shared_object_srv(ZoneWalker& walker, PointerToken token, std::string_view kind,
                                                std::uint32_t alignment, Read&& read) {
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<T>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset:
            if (auto found = registry_fetch<T>(walker, kind, token.address)) return std::optional<T>(*found);
            count_missing_reference_srv(walker, kind);
            return std::optional<T>();
        case TokenKind::Inline:
            break;
    }
    BROV_TRY(align_current_srv(walker, alignment));
    const std::uint32_t address = BROV_TRY(current_block_address_srv(walker));
    T value = BROV_TRY(read(walker));
    registry_store(walker, kind, address, value);
    return std::optional<T>(std::move(value));
}

// A kind's walker, as the type dispatch calls it.
using AssetWalker = Result<std::optional<AssetHandle>>(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name);

// The flags of the asset header walk.
inline constexpr std::uint32_t PUSH_TEMP = 0x1;
inline constexpr std::uint32_t ALLOW_INSERT = 0x100;
inline constexpr std::uint32_t BY_SLOT = 0x10000;
inline constexpr std::uint32_t REFERENCE_FLAGS = PUSH_TEMP | ALLOW_INSERT | BY_SLOT;

namespace detail {
struct HeaderWalk {
    bool walks_body = false;
    ZoneBytes header;
    std::optional<std::uint32_t> insert_slot;
    std::optional<AssetHandle> found;
};
Result<HeaderWalk> begin_asset_header(ZoneWalker& walker, PointerToken token, std::uint32_t flags,
                                      std::string_view short_name, std::uint32_t header_size);
Result<std::optional<AssetHandle>> end_asset_header(ZoneWalker& walker, const HeaderWalk& walk,
                                                    std::optional<AssetHandle> made, std::uint32_t slot,
                                                    std::uint32_t flags);
}  // namespace detail

// The protocol every asset walker follows. For an `Inline` header (or an
// allowed `Insert`, which first reserves a slot) the header is taken aligned
// and recorded, `body` runs with `Virtual` pushed and returns the index of
// the record it appended; an `Offset` is looked up in the slot or header
// map (a miss counts under `short_name`); `Null` is no asset.
template <typename Body>
Result<std::optional<AssetHandle>> walk_asset_header_srv(ZoneWalker& walker, PointerToken token,
                                                         std::uint32_t slot, std::uint32_t flags,
                                                         std::string_view short_name, std::int32_t variant,
                                                         std::uint32_t header_size, Body&& body) {
    detail::HeaderWalk walk =
        BROV_TRY(detail::begin_asset_header(walker, token, flags, short_name, header_size));
    std::optional<AssetHandle> made;
    if (walk.walks_body) {
        const std::uint32_t index = BROV_TRY(body(walker, walk.header));
        made = AssetHandle{variant, index};
    }
    return detail::end_asset_header(walker, walk, made, slot, flags);
}

// The list index a walker's body returns for a record it appended.
template <typename T>
std::uint32_t append_kept(std::vector<T>& list, T record) {
    list.push_back(std::move(record));
    return static_cast<std::uint32_t>(list.size() - 1);
}

// Asset types 0 to 32: the name messages print and the kept variant (-1
// for the types that are not walked).
std::string_view asset_type_name(std::uint8_t type);
std::int32_t asset_type_variant(std::uint8_t type);
// The type number of kept variant 0 to 25; another variant is an internal
// error.
std::uint8_t kept_variant_type_srv(std::int32_t variant);
// The text after the last "::", or the whole name.
std::string_view short_type_name_srv(std::string_view full_name);

// Walks one asset of `type` from its header token, with the flags the asset
// list uses (`REFERENCE_FLAGS`; 0 for string tables). Types that are not
// walked give no asset and read nothing.
Result<std::optional<AssetHandle>> walk_asset_by_type_srv(ZoneWalker& walker, std::uint8_t type,
                                                          PointerToken token, std::uint32_t slot);

// The typed walks: the index of a kept asset of their own kind, none, or
// "{} handle names a {}" when a reference resolves to another kind.
using TypedWalk = Result<std::optional<std::uint32_t>>(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags);
TypedWalk walk_asset_phys_preset_srv;
TypedWalk walk_asset_xanim_srv;
TypedWalk walk_asset_xmodel_srv;
TypedWalk walk_asset_material_srv;
TypedWalk walk_asset_tech_set_srv;
TypedWalk walk_asset_image_srv;
TypedWalk walk_asset_sound_alias_list_srv;
TypedWalk walk_asset_snd_curve_srv;
TypedWalk walk_asset_loaded_sound_srv;
TypedWalk walk_asset_clip_map_sp_srv;
TypedWalk walk_asset_clip_map_srv;
TypedWalk walk_asset_com_world_srv;
TypedWalk walk_asset_game_world_sp_srv;
TypedWalk walk_asset_game_world_mp_srv;
TypedWalk walk_asset_map_ents_srv;
TypedWalk walk_asset_gfx_world_srv;
TypedWalk walk_asset_light_def_srv;
TypedWalk walk_asset_font_srv;
TypedWalk walk_asset_menu_list_srv;
TypedWalk walk_asset_menu_srv;
TypedWalk walk_asset_localize_srv;
TypedWalk walk_asset_weapon_srv;
TypedWalk walk_asset_fx_srv;
TypedWalk walk_asset_impact_fx_srv;
TypedWalk walk_asset_raw_file_srv;
TypedWalk walk_asset_string_table_srv;

// What the pass keeps of one zone. Its raw files, in zone order, serve the
// CoD4 file source.
struct ZoneAssets final : ZoneRawFiles {
    KeptAssets kept;
    // The techniques the kept technique sets index.
    std::vector<assets::material::Technique> techniques;
    std::vector<std::optional<std::string>> script_strings;
    // The handle (or none) of every asset entry, in entry order.
    std::vector<std::optional<AssetHandle>> entries;
    std::map<std::string, std::uint32_t, std::less<>> missing;
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> positions{};
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> high_water{};
    std::int32_t inside = 0;
    // The inflated offset where the walk ended: the end of the XFile.
    std::uint64_t inflated_end = 0;

    std::size_t raw_file_count() const override { return kept.raw_files.size(); }
    ZoneRawFile raw_file(std::size_t index) const override;
};

// The end of a walk: pops the initial frame ("block stack underflow") and
// fails with "block stack left [...]" when frames remain.
Status check_block_stack_end_srv(ZoneWalker& walker);

// Walks every entry of an opened fastfile's asset list in order, then checks
// that the stack is back to empty and that the walk ended where the stream
// does ("last body ends at {:#x}, stream at {:#x}"). Consumes the fastfile.
Result<ZoneAssets> walk_zone_assets_srv(FastfileHeader header, bool keep);

}  // namespace brov::cod4
