/*
 * Holds the three protocol profiles as constant records and the functions that convert
 * entity-state words between 1.1's and United Offensive's numbering. A profile carries pointers to
 * its conversions, so a caller applies them without checking the protocol number; the classic
 * profiles use the identity. The functions keep no state, and the two event functions must be
 * changed together because their ranges mirror each other.
 */
#include "cod1/protocol.h"

namespace brov::cod1 {
namespace {

constexpr std::string_view DIRS_MAIN[] = {"main"};
constexpr std::string_view DIRS_UO[] = {"main", "uo"};
constexpr std::string_view PREFIXES_CLASSIC[] = {"pak", "mp_pak", "sp_pak"};
constexpr std::string_view PREFIXES_UO[] = {"pak", "pakuo", "pakuo0", "mp_pak"};
constexpr std::string_view SUFFIXES_11[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
constexpr std::string_view SUFFIXES_HEX[] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                             "8", "9", "a", "b", "c", "d", "e", "f"};

constexpr std::array<CsRange, 11> KINDS_CLASSIC = {{
    {21, 28}, {29, 43}, {109, 139}, {269, 523}, {525, 779}, {781, 843},
    {845, 1099}, {1101, 1115}, {1180, 1211}, {1245, 1499}, {1501, 1627},
}};
constexpr std::array<CsRange, 11> KINDS_UO = {{
    {22, 37}, {38, 52}, {118, 148}, {406, 660}, {662, 916}, {918, 996},
    {998, 1252}, {1254, 1268}, {1333, 1364}, {1398, 1652}, {1654, 1908},
}};

// Order of the entries: eFlags insert, eFlags remove, event map, event unmap.
constexpr Cod1ValueMaps MAPS_CLASSIC{same_value, same_value, same_value, same_value};
constexpr Cod1ValueMaps MAPS_UO{insert_bit7, remove_bit7, map_event_uo, unmap_event_uo};

const Cod1Protocol PROTOCOL_11{
    {std::nullopt, KINDS_CLASSIC}, 1, "1.1", std::nullopt, DIRS_MAIN, PREFIXES_CLASSIC, SUFFIXES_11,
    "cgame_mp_x86.dll", "ui_mp_x86.dll", MAPS_CLASSIC,
};
const Cod1Protocol PROTOCOL_15{
    {1628, KINDS_CLASSIC}, 6, "1.5", std::nullopt, DIRS_MAIN, PREFIXES_CLASSIC, SUFFIXES_HEX,
    "cgame_mp_x86.dll", "ui_mp_x86.dll", MAPS_CLASSIC,
};
const Cod1Protocol PROTOCOL_UO{
    {1909, KINDS_UO}, 22, "1.51", Cod1Master{DEFAULT_MASTER_SERVER, 20610}, DIRS_UO, PREFIXES_UO, SUFFIXES_HEX,
    "uo_cgame_mp_x86.dll", "uo_ui_mp_x86.dll", MAPS_UO,
};

}  // namespace

std::uint32_t same_value(std::uint32_t v) { return v; }

// The old bit 31 is shifted out, so remove_bit7 restores v only when its bits 30 and 31 are equal.
std::uint32_t insert_bit7(std::uint32_t v) { return (v & 0x7Fu) | ((v & ~0x7Fu) << 1); }

std::uint32_t remove_bit7(std::uint32_t v) {
    // The signed cast makes the shift copy the top bit: 0x80000000 becomes 0xC0000000.
    auto shifted = static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> 1);
    return (v & 0x7Fu) | (shifted & ~0x7Fu);
}

std::uint32_t map_event_uo(std::uint32_t n) {
    // Tested first, since a flagged number is above every range below and would otherwise be
    // returned with its flag.
    if ((n & 0x1000u) != 0) return n & ~0x1000u;
    if (n <= 139) return n;
    if (n <= 157) return n + 2;
    if (n <= 160) return n + 4;
    if (n <= 172) return n + 5;
    // 173 and 174 share 178, so unmap_event_uo cannot pick one and flags 178 instead.
    if (n <= 174) return 178;
    if (n <= 177) return n + 4;
    if (n <= 179) return 185;
    if (n <= 182) return n + 6;  // 180, 181, 182 -> 186, 187, 188
    if (n <= 184) return n + 2;  // 183, 184 -> 185, 186
    if (n <= 193) return n + 4;
    if (n <= 195) return n + 6;  // 194, 195 -> 200, 201
    if (n <= 200) return n + 7;
    if (n == 201) return 209;
    return n;
}

// Covers just the UO numbers that a single 1.1 number maps to. 186 is left out, for instance,
// because both 180 and 184 lead to it.
std::uint32_t unmap_event_uo(std::uint32_t n) {
    if (n <= 139) return n;
    if (n >= 142 && n <= 159) return n - 2;
    if (n >= 162 && n <= 164) return n - 4;
    if (n >= 166 && n <= 177) return n - 5;
    if (n >= 179 && n <= 181) return n - 4;
    if (n == 187 || n == 188) return n - 6;
    if (n >= 189 && n <= 197) return n - 4;
    if (n == 200 || n == 201) return n - 6;
    if (n >= 203 && n <= 207) return n - 7;
    if (n == 209) return 201;
    // 178 becomes 0x10B2 here, and map_event_uo turns that back into 178.
    return n | 0x1000u;
}

const Cod1Protocol& cod1_protocol_1_1() { return PROTOCOL_11; }
const Cod1Protocol& cod1_protocol_1_5() { return PROTOCOL_15; }
const Cod1Protocol& cod1_protocol_uo() { return PROTOCOL_UO; }

// The pointers refer to the same static records the accessors above return, so they stay valid and
// the caller does not free them.
const Cod1Protocol* cs_layout_for_protocol(std::uint32_t protocol) {
    switch (protocol) {
        case 1: return &PROTOCOL_11;
        case 6: return &PROTOCOL_15;
        case 22: return &PROTOCOL_UO;
        default: return nullptr;
    }
}

}  // namespace brov::cod1
