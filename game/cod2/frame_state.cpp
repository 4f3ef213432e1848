/*
 * Builds the flat state a CoD2 client gets in its snapshot, and turns that state to bytes and
 * back. A follower starts from a copy of the followed player's state, then gets its own follow
 * flags, vote bit and current HUD. Otherwise the movement words go in first and values from the
 * client record, the game state and the CoD2 entry are written over them. Both paths end in the
 * HUD builder, which fills records while it walks the slab and then clears older ones behind them.
 * Netfield rows and HUD cells are found by name once and kept, so the work of a frame goes by
 * number.
 */
#include "game/cod2/frame_state.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "cod2/player_state.h"
#include "game/cod2/wire.h"
#include "game/host/game_host.h"
#include "game/wire/hud_records.h"
#include "game/wire/hud_visit.h"
#include "net/codec.h"

namespace brov::game::cod2 {

namespace {

using brov::cod2::Cod2PlayerState;

// A follower is sent one of three mixes of these bits: FOLLOW alone, FOLLOW with FREE, or all
// three. The builder clears or sets each of them, so nothing from the followed player's own flags
// shows through.
constexpr std::int32_t PMF_FOLLOW = 0x400000;
constexpr std::int32_t PMF_FOLLOW_FREE = 0x1000000;
constexpr std::int32_t PMF_FOLLOW_LOCKED = 0x2000000;
constexpr std::uint32_t EF_VOTED = 0x100000;
constexpr std::uint8_t SPECTATE_FREELOOK = 0x10;
// Goes out in the fourth status word when the entry has no identified client; the health word
// after it is then 0.
constexpr std::int32_t NO_IDENTIFIED_CLIENT = 63;

// A name the table lacks ends in the internal error, so a misspelt row is caught when the rows are
// first asked for and no value is written to a wrong place.
std::size_t ps_row(std::string_view name) {
    const std::optional<std::size_t> row = net::state_field_index(brov::cod2::PLAYER_FIELDS, name);
    if (!row) internal_error("no CoD2 player netfield");
    return *row;
}

// The rows the frame state writes beside the movement state's, found once.
struct Rows {
    std::size_t pm_flags = ps_row("pm_flags");
    std::size_t eFlags = ps_row("eFlags");
    std::size_t clientNum = ps_row("clientNum");
    std::size_t cursorHintString = ps_row("cursorHintString");
    std::size_t weaponstate = ps_row("weaponstate");
    std::size_t weaponTime = ps_row("weaponTime");
    std::size_t weaponDelay = ps_row("weaponDelay");
    std::size_t grenadeTimeLeft = ps_row("grenadeTimeLeft");
    std::size_t weaponRestrictKickTime = ps_row("weaponRestrictKickTime");
    std::size_t fWeaponPosFrac = ps_row("fWeaponPosFrac");
    std::size_t adsDelayTime = ps_row("adsDelayTime");
    std::size_t weaponrechamber0 = ps_row("weaponrechamber[0]");
    std::size_t weaponrechamber1 = ps_row("weaponrechamber[1]");
    std::size_t weapon = ps_row("weapon");
    std::size_t weapons0 = ps_row("weapons[0]");
    std::size_t weapons1 = ps_row("weapons[1]");
    std::size_t weaponslots0 = ps_row("weaponslots[0]");
    std::size_t weaponslots4 = ps_row("weaponslots[4]");
    std::size_t viewmodelIndex = ps_row("viewmodelIndex");
    std::size_t offHandIndex = ps_row("offHandIndex");
    // These go out as 0 whatever the movement state holds: a shellshockTime of 9 in the record is
    // still sent as 0.
    std::array<std::size_t, 6> zero = {
        ps_row("deltaTime"),          ps_row("shellshockTime"),       ps_row("shellshockIndex"),
        ps_row("shellshockDuration"), ps_row("viewHeightLerpPosAdj"), ps_row("iCompassFriendInfo")};
    // Only the low 8 bits of these are sent, so a word of 0xFFFFFFFF goes out as 255.
    std::array<std::size_t, 4> narrow = {ps_row("damageEvent"), ps_row("damageYaw"), ps_row("damagePitch"),
                                         ps_row("viewHeightLerpDown")};
};

// The function's static is built on the first call, and later calls cost no name lookup.
const Rows& rows() {
    static const Rows r;
    return r;
}

std::uint32_t f32_word(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t i32_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The HUD cells a record reads and the one that files an element in the
// archived array, each found through the game's field lookup once for both
// arrays; `get` answers as `wire::hud_elem_cell` would.
enum class HudCell : std::uint8_t {
    // An enumerator's value is its place in both HUD_CELL_NAMES and HudCells::index_, so the order
    // here and the order of the names must change together: Color is 7, and the name at 7 is
    // "color".
    Horzalign,
    Vertalign,
    Alignx,
    Aligny,
    X,
    Y,
    Z,
    Color,
    Fontscale,
    Sort,
    Font,
    Label,
    Foreground,
    Archived
};
constexpr std::size_t HUD_CELL_COUNT = 14;
constexpr std::array<std::string_view, HUD_CELL_COUNT> HUD_CELL_NAMES = {
    "horzalign", "vertalign", "alignx", "aligny", "x",     "y",          "z",
    "color",     "fontscale", "sort",   "font",   "label", "foreground", "archived",
};

// Maps each HudCell to its index in an element's cell list. A name without a cell keeps NO_CELL
// and reads as undefined, which the records turn into 0.
class HudCells {
  public:
    explicit HudCells(const entity::FieldLookups& lookups) {
        // With no lookup to ask, each index stays NO_CELL and each read gives the undefined value.
        if (lookups.hud == nullptr || lookups.maps == nullptr) return;
        for (std::size_t k = 0; k < HUD_CELL_COUNT; ++k) {
            const entity::FieldInfo info = lookups.hud(*lookups.maps, HUD_CELL_NAMES[k]);
            // Fields of another kind are not held in the cell list, so their index must not be
            // used on it.
            if (entity::is_cell_kind(info.kind)) index_[k] = info.index;
        }
    }
    // The reference points into the element or at this object's own undefined value, so use it
    // before either goes away or the cell list is resized.
    const gsc::Value& get(const entity::HudElem& elem, HudCell k) const {
        const std::uint32_t index = index_[static_cast<std::size_t>(k)];
        // An element's list may be shorter than the index, so the length is checked on each read.
        if (index == NO_CELL || index >= elem.cells.size()) return undefined_;
        return elem.cells[index];
    }

  private:
    static constexpr std::uint32_t NO_CELL = 0xFFFFFFFFu;
    std::array<std::uint32_t, HUD_CELL_COUNT> index_ = [] {
        std::array<std::uint32_t, HUD_CELL_COUNT> none{};
        none.fill(NO_CELL);
        return none;
    }();
    gsc::Value undefined_{};
};

// The cells of `host`'s lookups. They are an answer of the lookups alone:
// the maps a host names are built once and never change (the process's and
// the test fixtures' are static), so they are found again only when a host
// with other lookups asks, not for every client of every frame.
const HudCells& hud_cells(const host::GameHost& host) {
    struct Kept {
        entity::FieldLookups lookups;
        HudCells cells;
    };
    thread_local std::optional<Kept> kept;
    const entity::FieldLookups lookups = host.field_lookups();
    // The emplace destroys the cells kept before. A reference returned earlier on this thread is
    // therefore good only until a host with other lookups asks.
    if (!kept || kept->lookups != lookups) kept.emplace(Kept{lookups, HudCells(lookups)});
    return kept->cells;
}

// A cell as `wire::hud_cell_as_int` and `wire::hud_cell_as_f32` read it,
// written here so that a record's 13 reads, each nearly always of a number,
// cost no call.
std::int32_t cell_as_int(const gsc::Value& cell) {
    if (cell.is_int()) return cell.as_int();
    // The fraction is dropped, so 0.9 reads as 0. Undefined, vectors and other values that are not
    // numbers read as 0 too.
    return cell.is_float() ? net::trunc_to_i32(cell.as_float()) : 0;
}
float cell_as_f32(const gsc::Value& cell) { return cell.is_number() ? cell.as_f32() : 0.0f; }

// Fills the 32 words of one record by their place on the wire. Floats travel as their bits and
// signed values as two's complement, so the words can be compared and sent without knowing their
// types.
Cod2HudRecord hud_record(const HudCells& cells, const entity::HudElem& elem) {
    const auto cell_i = [&](HudCell k) { return cell_as_int(cells.get(elem, k)); };
    const auto cell_f = [&](HudCell k) { return cell_as_f32(cells.get(elem, k)); };
    const entity::HudFields& f = elem.fields;
    // Vertalign takes the low three bits and horzalign those above: 2 and 3 give 2 << 3 | 3 = 19.
    const std::uint32_t align_screen = i32_word(cell_i(HudCell::Horzalign) << 3 | cell_i(HudCell::Vertalign));
    // Here the lower part is two bits wide: alignx 1 and aligny 2 give 1 << 2 | 2 = 6.
    const std::uint32_t align_org = i32_word(cell_i(HudCell::Alignx) << 2 | cell_i(HudCell::Aligny));
    Cod2HudRecord r{};
    r[0] = f32_word(cell_f(HudCell::Y));
    r[1] = cod2_hud_wire_type(f.type);
    r[2] = i32_word(cell_i(HudCell::Color));
    r[3] = f32_word(cell_f(HudCell::X));
    r[4] = align_screen;
    r[5] = f32_word(cell_f(HudCell::Fontscale));
    r[6] = i32_word(f.materialIndex);
    r[7] = i32_word(f.width);
    r[8] = i32_word(f.height);
    r[9] = i32_word(f.fadeStartTime);
    r[10] = f.fromColor;
    r[11] = i32_word(f.fadeTime);
    r[12] = f32_word(f.value);
    r[13] = i32_word(f.time);
    r[14] = f32_word(cell_f(HudCell::Z));
    r[15] = align_org;
    r[16] = f32_word(cell_f(HudCell::Sort));
    r[17] = i32_word(f.text);
    r[18] = i32_word(cell_i(HudCell::Font));
    r[19] = i32_word(f.scaleStartTime);
    r[20] = i32_word(f.scaleTime);
    r[21] = i32_word(f.fromHeight);
    r[22] = i32_word(cell_i(HudCell::Label));
    r[23] = i32_word(f.fromWidth);
    r[24] = i32_word(f.moveStartTime);
    r[25] = i32_word(f.moveTime);
    // The starting place is held as integers but sent as floats, like x and y above, so it is
    // converted first and then taken as bits.
    r[26] = f32_word(static_cast<float>(f.fromX));
    r[27] = f32_word(static_cast<float>(f.fromY));
    // The record carries both packed alignments twice, here and in words 4 and 15, with equal
    // values.
    r[28] = align_screen;
    r[29] = align_org;
    r[30] = i32_word(f.duration);
    // Any nonzero foreground becomes 1, negative values included.
    r[31] = cell_i(HudCell::Foreground) != 0 ? 1 : 0;
    return r;
}

// Each value of `in` held to the range of a short, as the word of its
// 32-bit two's complement. Every client's ammunition goes through this each
// frame, 128 values.
void clamp_to_short_words(std::span<const std::int32_t, net::PS_ARRAY_ENTRIES> in,
                          std::span<std::uint32_t, net::PS_ARRAY_ENTRIES> out) {
#if defined(__SSE2__)
    // The saturating pack is the clamp, and the arithmetic shift of each
    // short doubled into a word widens it back with its sign: eight values a
    // step, on every build's SSE2.
    static_assert(net::PS_ARRAY_ENTRIES % 8 == 0);
    for (std::size_t i = 0; i < in.size(); i += 8) {
        // The unaligned forms of load and store are used because the spans promise no more than
        // the alignment of their 4-byte values.
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i + 4));
        // Saturation takes 40000 to 32767 and -40000 to -32768, and leaves -1 as it is.
        const __m128i shorts = _mm_packs_epi32(low, high);
        // The short 0xFFFF doubled is 0xFFFFFFFF, which shifted right by 16 with its sign stays
        // 0xFFFFFFFF; the short 5 doubled is 0x00050005, which becomes 5.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i),
                         _mm_srai_epi32(_mm_unpacklo_epi16(shorts, shorts), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i + 4),
                         _mm_srai_epi32(_mm_unpackhi_epi16(shorts, shorts), 16));
    }
#else
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = i32_word(std::clamp(in[i], -32768, 32767));
#endif
}

// A slot past the span counts as free, so a followed client number can be asked about without a
// check of its range first.
bool record_live(const Cod2FrameStateWorld& world, std::size_t slot) {
    return slot < world.records.size() && world.records[slot].has_value();
}

// Little-endian words of the flat form, in its order.
class FlatWriter {
  public:
    explicit FlatWriter(Cod2FrameStateBytes& out) : out_(out) {}
    // The lowest byte goes first: 0x11223344 is stored as 44 33 22 11. The position is not
    // checked, so the words written in all must fit the array.
    void word(std::uint32_t w) {
        for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<std::uint8_t>(w >> (8 * i));
    }

  private:
    Cod2FrameStateBytes& out_;
    std::size_t at_ = 0;
};

// The reading side of FlatWriter: it steps four bytes a word and relies on the caller to read as
// many words as were written.
class FlatReader {
  public:
    explicit FlatReader(const Cod2FrameStateBytes& in) : in_(in) {}
    std::uint32_t word() {
        const std::uint32_t w = ByteCursor::load_u32(in_.data() + at_);
        at_ += 4;
        return w;
    }

  private:
    const Cod2FrameStateBytes& in_;
    std::size_t at_ = 0;
};

}  // namespace

// The order of the loops is the format, and frame_state_from_bytes must read in the same order.
// Both HUD arrays go in whole, empty records included; their extents are not part of the bytes.
Cod2FrameStateBytes frame_state_bytes(const Cod2FrameState& s) {
    Cod2FrameStateBytes out{};
    FlatWriter w(out);
    for (std::uint32_t v : s.ps_array_a) w.word(v);
    for (std::uint32_t v : s.ps_array_b) w.word(v);
    for (const Cod2HudRecord& r : s.hud_archival)
        for (std::uint32_t v : r) w.word(v);
    for (const Cod2HudRecord& r : s.hud_current)
        for (std::uint32_t v : r) w.word(v);
    for (const net::ObjectiveWire& o : s.objectives) {
        for (std::uint32_t v : o.fields) w.word(v);
        w.word(o.state);
    }
    for (std::int32_t v : s.stats) w.word(i32_word(v));
    for (std::uint32_t v : s.fields) w.word(v);
    return out;
}

// Mirrors frame_state_bytes loop for loop. A part added to one must be added to the other at the
// same place, or all the values after it shift.
Cod2FrameState frame_state_from_bytes(const Cod2FrameStateBytes& bytes) {
    Cod2FrameState s;
    FlatReader r(bytes);
    for (std::uint32_t& v : s.ps_array_a) v = r.word();
    for (std::uint32_t& v : s.ps_array_b) v = r.word();
    for (Cod2HudRecord& h : s.hud_archival)
        for (std::uint32_t& v : h) v = r.word();
    for (Cod2HudRecord& h : s.hud_current)
        for (std::uint32_t& v : h) v = r.word();
    for (net::ObjectiveWire& o : s.objectives) {
        for (std::uint32_t& v : o.fields) v = r.word();
        o.state = r.word();
    }
    for (std::int32_t& v : s.stats) v = static_cast<std::int32_t>(r.word());
    for (std::uint32_t& v : s.fields) v = r.word();
    return s;
}

// Each test looks at the type passed in, so 14 becomes 3 and is not then taken on to 6. Types 4
// and 9 become 7 and 12, and 10 stays 10. Zero comes only from zero, which lets zero_hud_tail take
// a nonzero type as the mark of a written record.
std::uint32_t cod2_hud_wire_type(std::uint32_t type) {
    if (type == 3) return 6;
    if (type == 14) return 3;
    if (type >= 4 && type <= 9) return type + 3;
    return type;
}

namespace {

// Zeroes the records of `out` from `first` on, writing only where they are
// not zero already, and sets its extent to `first`; `known` is the extent
// the array had before the build wrote its records. The arrays are built
// over the ones a snapshot kept, whose extent nearly always is known: then
// only the records between the two builds' counts are cleared, and nothing
// past them is read. Else past the records the last build wrote (each of a
// type, so not zero) the rest nearly always is zero, and one compare tells
// it without storing 4 KB again.
void zero_hud_tail(Cod2HudArray& out, std::size_t first, std::size_t known) {
    // An extent equal to the array's size means that nothing is known about where the zero records
    // begin.
    if (known < out.size()) {
#if !defined(NDEBUG)
        // A checked build proves the extent it trusts, past the records
        // this build wrote.
        for (std::size_t k = std::max(known, first); k < out.size(); ++k) {
            if (std::as_const(out)[k] != Cod2HudRecord{})
                internal_error("a HUD record past its array's extent");
        }
#endif
        // With 10 records before and 4 now, records 4 to 9 are cleared. With as many as before or
        // more, the new records have covered the old ones and nothing is left to clear.
        if (first < known) std::fill(out.begin() + first, out.begin() + known, Cod2HudRecord{});
        // Set after the fill, because writing through the array gives its extent up.
        out.set_extent(first);
        return;
    }
    // Steps over old records while they have a type. The reads go through as_const so that they do
    // not count as writes to the array.
    std::size_t typed = first;
    while (typed < out.size() && std::as_const(out)[typed][brov::cod2::HUD_TYPE_ROW] != 0) ++typed;
    std::fill(out.begin() + first, out.begin() + typed, Cod2HudRecord{});
    static_assert(sizeof(Cod2HudRecord) == brov::cod2::HUD_WORDS * sizeof(std::uint32_t));
    static constexpr std::array<Cod2HudRecord, brov::cod2::HUD_ELEMS> ZERO{};
    const std::size_t from = typed * sizeof(Cod2HudRecord);
    const std::size_t bytes = out.size() * sizeof(Cod2HudRecord);
    const auto* held = reinterpret_cast<const unsigned char*>(std::as_const(out).data());
    const auto* zero = reinterpret_cast<const unsigned char*>(ZERO.data());
    // Storage that held something else may have nonzero words past a record of type 0, where the
    // scan stopped; the compare finds them and the whole rest is then cleared. When the scan
    // reached the end, nothing is left to compare.
    if (from < bytes && std::memcmp(held + from, zero + from, bytes - from) != 0)
        std::fill(out.begin() + typed, out.end(), Cod2HudRecord{});
    out.set_extent(first);
}

}  // namespace

void cod2_build_hud_arrays_into(const host::GameHost& host, std::uint32_t client, std::uint32_t team,
                                Cod2HudArray* archived_out, Cod2HudArray& current_out) {
    // The records go straight where they are kept, in the walk that chooses
    // their elements, rather than through lists of the elements.
    static_assert(wire::HUD_RECORDS_PER_ARRAY == brov::cod2::HUD_ELEMS);
    const HudCells& cells = hud_cells(host);
    std::size_t archived = 0;
    std::size_t current = 0;
    // Taken before the first record goes in, which gives them up.
    const std::size_t archived_known = archived_out ? archived_out->extent() : brov::cod2::HUD_ELEMS;
    const std::size_t current_known = current_out.extent();
    // The two counters below are not checked against the arrays. They stay in range because the
    // walk hands out at most HUD_RECORDS_PER_ARRAY elements for each, which the assertion above
    // ties to the arrays' size.
    wire::for_each_visible_hud_elem(
        host.table().hud_slab(), client, team, true,
        [&](const entity::HudElem& elem) {
            return wire::hud_cell_as_int(cells.get(elem, HudCell::Archived)) != 0;
        },
        [&](bool in_archive, const entity::HudElem& elem) {
            // With no archived array, archived elements are passed over and do not land in the
            // current one.
            if (!in_archive) {
                current_out[current++] = hud_record(cells, elem);
            } else if (archived_out) {
                (*archived_out)[archived++] = hud_record(cells, elem);
            }
        });
    // The tails wait for the end of the walk, when both counts are final.
    if (archived_out) zero_hud_tail(*archived_out, archived, archived_known);
    zero_hud_tail(current_out, current, current_known);
}

std::pair<Cod2HudArray, Cod2HudArray> cod2_build_hud_arrays(const host::GameHost& host, std::uint32_t client,
                                                            std::uint32_t team) {
    std::pair<Cod2HudArray, Cod2HudArray> out{};
    cod2_build_hud_arrays_into(host, client, team, &out.first, out.second);
    return out;
}

// All the movement words are replaced, also in rows that the full builder takes from other
// records, so weapon and ammunition rows written before this call do not survive in `fields`.
Cod2FrameState cod2_fill_ps_netfields(const Cod2FrameState& base, const Cod2PlayerState& ps) {
    Cod2FrameState out = base;
    out.fields = brov::cod2::player_state_words(ps);
    return out;
}

net::ObjectiveWire cod2_objective_to_wire(const objective::Objective& objective) {
    // Every client's snapshot carries all its objectives each frame, so the
    // rows are settled when the server is compiled.
    constexpr std::size_t ORIGIN_0 = cod2_netfield_row(net::OBJECTIVE_FIELDS, "origin[0]");
    constexpr std::size_t ORIGIN_1 = cod2_netfield_row(net::OBJECTIVE_FIELDS, "origin[1]");
    constexpr std::size_t ORIGIN_2 = cod2_netfield_row(net::OBJECTIVE_FIELDS, "origin[2]");
    constexpr std::size_t ICON = cod2_netfield_row(net::OBJECTIVE_FIELDS, "icon");
    constexpr std::size_t ENT_NUM = cod2_netfield_row(net::OBJECTIVE_FIELDS, "entNum");
    constexpr std::size_t TEAM_NUM = cod2_netfield_row(net::OBJECTIVE_FIELDS, "teamNum");
    net::ObjectiveWire out;
    // Positions go as float bits; icon, entity and team go as plain integers. The state has its
    // own word beside the six fields.
    out.fields[ORIGIN_0] = f32_word(objective.position[0]);
    out.fields[ORIGIN_1] = f32_word(objective.position[1]);
    out.fields[ORIGIN_2] = f32_word(objective.position[2]);
    out.fields[ICON] = objective.icon;
    out.fields[ENT_NUM] = objective.entity;
    out.fields[TEAM_NUM] = objective.team;
    out.state = static_cast<std::uint32_t>(objective.state);
    return out;
}

std::optional<Cod2FrameState> cod2_build_player_state(const Cod2FrameStateWorld& world, std::size_t a,
                                                      std::uint32_t team) {
    // The state is made inside the optional and filled there, which spares a copy of a large
    // record.
    std::optional<Cod2FrameState> out(std::in_place);
    if (!cod2_build_player_state_into(world, a, team, *out)) return std::nullopt;
    return out;
}

bool cod2_build_player_state_into(const Cod2FrameStateWorld& world, std::size_t a, std::uint32_t team,
                                  Cod2FrameState& out) {
    host::GameHost& host = world.host;
    const cod2::Cod2HostState& state = cod2_host_state(host);
    if (!record_live(world, a)) return false;
    const Cod2ClientRecord& rec = *world.records[a];
    const auto number = static_cast<std::uint32_t>(a);
    const host::ClientGameState* client = host.client_record(number);
    // The vote bit is the viewer's own on both paths, also when the rest of the view is another
    // player's.
    const std::uint32_t voted = client != nullptr && client->voted ? EF_VOTED : 0;
    const Rows& r = rows();

    // A client that follows itself falls through to its own view.
    if (rec.follow_mode != FOLLOW_NONE && rec.followed_client != a) {
        std::optional<Cod2FrameState> source;
        const std::size_t k = static_cast<std::size_t>(rec.followed_client);
        // Held bytes come before the live record, so the view goes on after the followed slot is
        // freed.
        if (rec.followed_frame_state) {
            source = frame_state_from_bytes(*rec.followed_frame_state);
        } else if (record_live(world, k) && world.records[k]->follow_mode == FOLLOW_NONE) {
            // The followed client must follow nobody, so this call goes one level deep at most.
            // Its archived HUD is chosen for followed_team, not for the viewer's team.
            source = cod2_build_player_state(world, k, rec.followed_team);
            if (!source) return false;
        }
        if (source) {
            out = *source;
            // Starts from the followed player's flags without the in-play bit: 0x4 with
            // PMF_IN_PLAY becomes 0x4, and the last case below makes that 0x3400004.
            const std::int32_t g =
                static_cast<std::int32_t>(out.fields[r.pm_flags]) & ~(PMF_FOLLOW | PMF_IN_PLAY);
            std::int32_t flags = 0;
            const std::uint8_t spectate = brov::at(host.clients.records, a).spectate_forbidden;
            if ((rec.follow_mode & 0x1) != 0) {
                flags = (g | PMF_FOLLOW) & ~(PMF_FOLLOW_FREE | PMF_FOLLOW_LOCKED);
            } else if ((spectate & SPECTATE_FREELOOK) != 0) {
                flags = (g | PMF_FOLLOW | PMF_FOLLOW_FREE) & ~PMF_FOLLOW_LOCKED;
            } else {
                flags = g | PMF_FOLLOW | PMF_FOLLOW_FREE | PMF_FOLLOW_LOCKED;
            }
            out.fields[r.pm_flags] = i32_word(flags);
            out.fields[r.eFlags] = (out.fields[r.eFlags] & ~EF_VOTED) | voted;
            // The null archived array leaves the followed player's archived elements in place,
            // while the current ones are chosen anew for the viewer's number and team.
            cod2_build_hud_arrays_into(host, number, team, nullptr, out.hud_current);
            return true;
        }
    }

    // Every part of `out` is written below, whatever it held.
    const Cod2PlayerState& ps = rec.ps;
    // Must come first: it writes all the player words, and the lines below replace some of them.
    brov::cod2::player_state_words_into(ps, out.fields);
    std::array<std::uint32_t, brov::cod2::PLAYER_WORDS>& f = out.fields;
    f[r.eFlags] = (f[r.eFlags] & ~EF_VOTED) | voted;
    f[r.clientNum] = number;
    if (ps.pm_type == PM_SPECTATOR || ps.pm_type == PM_INTERMISSION) f[r.cursorHintString] = 0;
    const Cod2WeaponState& w = rec.weapons;
    f[r.weaponstate] = i32_word(w.weaponstate);
    f[r.weaponTime] = i32_word(w.weaponTime);
    f[r.weaponDelay] = i32_word(w.weaponDelay);
    f[r.grenadeTimeLeft] = i32_word(w.grenadeTimeLeft);
    f[r.weaponRestrictKickTime] = i32_word(w.weaponRestrictKickTime);
    f[r.fWeaponPosFrac] = f32_word(w.fWeaponPosFrac);
    f[r.adsDelayTime] = i32_word(w.adsDelayTime);
    f[r.weaponrechamber0] = w.weaponrechamber[0];
    f[r.weaponrechamber1] = w.weaponrechamber[1];
    for (std::size_t row : r.narrow) f[row] &= 0xFFu;
    for (std::size_t row : r.zero) f[row] = 0;
    f[r.weapon] = client ? client->weapon & 0xFFu : 0;
    // The 64 weapon bits are split over two rows, low half first: 0x100000002 gives 2 and 1.
    f[r.weapons0] = client ? static_cast<std::uint32_t>(client->weapons) : 0;
    f[r.weapons1] = client ? static_cast<std::uint32_t>(client->weapons >> 32) : 0;
    // Eight slot bytes are packed four to a word.
    f[r.weaponslots0] = client ? ByteCursor::load_u32(client->weapon_slots.data()) : 0;
    f[r.weaponslots4] = client ? ByteCursor::load_u32(client->weapon_slots.data() + 4) : 0;
    f[r.viewmodelIndex] = client ? i32_word(client->view_model) : 0;
    const cod2::Cod2ClientEntry& entry = brov::at(state.client_entries, a);
    f[r.offHandIndex] = entry.offhand & 0xFFu;
    if (client) {
        static_assert(sizeof(client->ammo) == sizeof(out.ps_array_a));
        clamp_to_short_words(client->ammo, out.ps_array_a);
        clamp_to_short_words(client->ammo_in_clip, out.ps_array_b);
    } else {
        out.ps_array_a = {};
        out.ps_array_b = {};
    }
    // Relies on the order of the pm_type values: those up to PM_UFO have health to show, and those
    // from PM_DEAD on show dead_view. A spectator lies between and gets 0 for both.
    const bool alive = ps.pm_type <= PM_UFO;
    out.stats[0] = alive && client ? client->health : 0;
    out.stats[1] = ps.pm_type >= PM_DEAD ? rec.dead_view : 0;
    out.stats[2] = alive && client ? client->max_health : 0;
    out.stats[3] = entry.identify.present ? entry.identify.client : NO_IDENTIFIED_CLIENT;
    out.stats[4] = entry.identify.present ? entry.identify.health : 0;
    out.stats[5] = static_cast<std::int32_t>(entry.spawn_counter);
    cod2_build_hud_arrays_into(host, number, team, &out.hud_archival, out.hud_current);
    // The objectives list may be shorter than the records; a slot past its end gets zero
    // objectives, which also clears what `out` held.
    if (client && a < world.objectives.size()) {
        for (std::size_t i = 0; i < out.objectives.size(); ++i)
            out.objectives[i] = cod2_objective_to_wire(world.objectives[a][i]);
    } else {
        out.objectives = {};
    }
    return true;
}

}  // namespace brov::game::cod2
