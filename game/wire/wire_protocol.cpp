/*
 * Holds one constant record per supported protocol and hands out its address, chosen by protocol
 * number or by game profile. Since the records are shared and never copied here, callers can
 * compare them by address. A weapon list pairs such a record with a text of names, and the two
 * lookups at the end go from index to name and back by counting the pieces between spaces from 1.
 * The United Offensive conversions forward to the CoD1 protocol code and are reached either
 * directly or through the pointers in record 22.
 */
#include "game/wire/wire_protocol.h"

#include "cod1/protocol.h"
#include "cod2/net/delta.h"
#include "game/game_draws.h"
#include "net/cod1_netfields.h"

namespace brov::game::wire {
namespace {

// The values are matched to the members of `WireProtocol` by position: here event base 12, 28 HUD
// words and, last, 64 weapon indexes. A member added in the middle of the struct must be added at
// the same place in all four records.
constexpr WireProtocol PROTOCOL_1{1,
                                  net::ENTITY_FIELDS_COD1,
                                  net::PLAYER_FIELDS_COD11,
                                  nullptr,
                                  nullptr,
                                  12,
                                  28,
                                  &net::COD1_NETFIELDS_1,
                                  false,
                                  64};
// Differs from protocol 1 only in its number, player table and netfield set.
constexpr WireProtocol PROTOCOL_6{6,
                                  net::ENTITY_FIELDS_COD1,
                                  net::PLAYER_FIELDS_COD15,
                                  nullptr,
                                  nullptr,
                                  12,
                                  28,
                                  &net::COD1_NETFIELDS_6,
                                  false,
                                  64};
// The one record with conversions. They are null in the others, so a caller must test the pointer
// before calling through it.
constexpr WireProtocol PROTOCOL_22{22,
                                   net::ENTITY_FIELDS_UO,
                                   net::PLAYER_FIELDS_UO,
                                   uo_convert_eflags,
                                   uo_convert_event,
                                   16,
                                   30,
                                   &net::COD1_NETFIELDS_22,
                                   false,
                                   128};
constexpr WireProtocol PROTOCOL_118{118,
                                    brov::cod2::ENTITY_FIELDS,
                                    brov::cod2::PLAYER_FIELDS,
                                    nullptr,
                                    nullptr,
                                    10,
                                    brov::cod2::HUD_WORDS,
                                    nullptr,
                                    true,
                                    128};

// The retail clients' weapon indexes, in order.
constexpr std::string_view WEAPONS_COD1 =
    "bar_mp bar_slow_mp bren_mp colt_mp enfield_mp fg42_mp fg42_semi_mp fraggrenade_mp kar98k_mp "
    "kar98k_sniper_mp luger_mp m1carbine_mp m1garand_mp mg42_bipod_duck_mp mg42_bipod_prone_mp "
    "mg42_bipod_stand_mp mk1britishfrag_mp mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp mp44_mp "
    "mp44_semi_mp panzerfaust_mp ppsh_mp ppsh_semi_mp ptrs41_antitank_rifle_mp rgd-33russianfrag_mp "
    "springfield_mp sten_mp stielhandgranate_mp thompson_mp thompson_semi_mp";
// A name's position is its index, so inserting or removing one renumbers all that follow. The
// literals are joined with nothing between them; without the space that ends each line, two names
// would merge into one and shift the rest.
constexpr std::string_view WEAPONS_UO =
    "30cal_tank_mp 50cal_tank_mp bar_mp bar_slow_mp bazooka_mp binoculars_artillery_mp binoculars_mp "
    "bren_mp colt_mp dp28_mp elefant_turret_mp enfield_mp fg42_mp fg42_semi_mp flak88_turret_mp "
    "flamethrower_mp flashgrenade_mp fraggrenade_mp gewehr43_mp kar98k_mp kar98k_sniper_mp luger_mp "
    "m1carbine_mp m1garand_mp mg30cal_mp mg34_mp mg34_tank_mp mg42_bipod_duck_mp mg42_bipod_prone_mp "
    "mg42_bipod_stand_mp mg42_tank_mp mg42_turret_mp mg50cal_tripod_stand_mp mg_sg43_stand_mp "
    "mk1britishfrag_mp mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp mp44_mp mp44_semi_mp "
    "panzerfaust_mp panzeriv_turret_mp panzerschreck_mp ppsh_mp ppsh_semi_mp ptrs41_antitank_rifle_mp "
    "rgd-33russianfrag_mp satchelcharge_mp sg43_tank_mp sg43_turret_mp sherman_turret_mp "
    "smokegrenade_mp springfield_mp sten_mp sten_silenced_mp stielhandgranate_mp su152_turret_mp "
    "svt40_mp t34_turret_mp thompson_mp thompson_semi_mp tt33_mp webley_mp";

}  // namespace

// The result is null for an unsupported number, so a number taken from outside needs a check
// before use.
const WireProtocol* wire_protocol_for(std::uint32_t protocol) {
    switch (protocol) {
        case 1: return &PROTOCOL_1;
        case 6: return &PROTOCOL_6;
        case 22: return &PROTOCOL_22;
        case 118: return &PROTOCOL_118;
        default: return nullptr;
    }
}

// Never fails: 118 and unknown numbers such as 7 also give the record of protocol 1. Use
// `wire_protocol_for` where an unsupported number must be noticed.
const WireProtocol& cod1_wire_protocol(std::uint32_t protocol) {
    if (protocol == 22) return PROTOCOL_22;
    if (protocol == 6) return PROTOCOL_6;
    return PROTOCOL_1;
}

const WireProtocol& cod2_wire_protocol() { return PROTOCOL_118; }

const WireProtocol* wire_protocol_of_profile(GameProfile profile) {
    switch (profile) {
        case GameProfile::Cod1_1_1: return &PROTOCOL_1;
        case GameProfile::Cod1_1_5: return &PROTOCOL_6;
        case GameProfile::UnitedOffensive: return &PROTOCOL_22;
        case GameProfile::Cod2: return &PROTOCOL_118;
        case GameProfile::Cod4: return nullptr;
    }
    // Reached only by a value outside the enumerators; without a default case a compiler can warn
    // when a new profile is not handled.
    return nullptr;
}

std::uint32_t uo_convert_eflags(std::uint32_t eflags) { return brov::cod1::remove_bit7(eflags); }
std::uint32_t uo_convert_event(std::uint32_t event) { return brov::cod1::map_event_uo(event); }
std::uint32_t uo_convert_event_from_wire(std::uint32_t wire_event) { return brov::cod1::unmap_event_uo(wire_event); }

WeaponList weapon_list_for(const WireProtocol& protocol) {
    // The list still points to its record, so it reports 128 weapon indexes although it names
    // none.
    if (protocol.cod2) return WeaponList{&protocol, {}};
    // Protocol 6 shares the names of protocol 1.
    return WeaponList{&protocol, protocol.number == 22 ? WEAPONS_UO : WEAPONS_COD1};
}

std::optional<std::string_view> weapon_name_by_index(const WeaponList& list, std::uint32_t index) {
    // An empty text is refused here because the walk below would return it as the name of index 1.
    // The count alone does not bound the names: index 33 of the CoD 1.1 list passes the limit of
    // 64 and fails later, when the text runs out after 32.
    if (index == 0 || index > list.weapon_count() || list.names.empty()) return std::nullopt;
    std::string_view rest = list.names;
    for (std::uint32_t n = 1;; ++n) {
        const std::size_t space = rest.find(' ');
        // Tested before the end of the text, since the last name has no space after it; `substr`
        // then takes all that remains.
        if (n == index) return rest.substr(0, space);
        if (space == std::string_view::npos) return std::nullopt;
        // Steps over exactly one space, so of two spaces in a row the second ends an empty piece
        // that takes an index of its own.
        rest.remove_prefix(space + 1);
    }
}

std::uint32_t weapon_index_by_name(const WeaponList& list, std::string_view name) {
    // An empty name would match an empty piece of the list.
    if (name.empty() || list.names.empty()) return 0;
    return static_cast<std::uint32_t>(weapon_number_in_list(list.names, name));
}

}  // namespace brov::game::wire
