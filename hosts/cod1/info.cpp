/*
 * Builds the texts a CoD1-family server starts its configstring table with.
 * initial_configstrings_cod1 writes the serverinfo and systeminfo into entries 0 and 1 and then
 * adds the fixed texts of the version. The systeminfo is made in a loop: gather and sort the
 * pairs, format them, measure the result, and drop one pak entry before trying again. Whether
 * `extra` holds a value decides between the CoD 1.1 form and the later one, in the pairs as well
 * as in the stock archive lookup. The state kept between calls is the flag that limits the
 * trimming warning to once per process.
 */
#include "hosts/cod1/info.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/float_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod1/archives.h"
#include "fs/safe_path.h"

namespace brov::hosts::cod1 {
namespace {

// One text with names parted by single blanks. Each literal except the last ends in a blank, since
// adjacent literals are joined as they stand and two names would otherwise run together.
constexpr std::string_view WEAPONS_11 =
    "bar_mp bar_slow_mp bren_mp colt_mp enfield_mp fg42_mp fg42_semi_mp fraggrenade_mp kar98k_mp kar98k_sniper_mp "
    "luger_mp m1carbine_mp m1garand_mp mg42_bipod_duck_mp mg42_bipod_prone_mp mg42_bipod_stand_mp mk1britishfrag_mp "
    "mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp mp44_mp mp44_semi_mp panzerfaust_mp ppsh_mp ppsh_semi_mp "
    "ptrs41_antitank_rifle_mp rgd-33russianfrag_mp springfield_mp sten_mp stielhandgranate_mp thompson_mp "
    "thompson_semi_mp";
constexpr std::string_view WEAPONS_UO =
    "30cal_tank_mp 50cal_tank_mp bar_mp bar_slow_mp bazooka_mp binoculars_artillery_mp binoculars_mp bren_mp colt_mp "
    "dp28_mp elefant_turret_mp enfield_mp fg42_mp fg42_semi_mp flak88_turret_mp flamethrower_mp flashgrenade_mp "
    "fraggrenade_mp gewehr43_mp kar98k_mp kar98k_sniper_mp luger_mp m1carbine_mp m1garand_mp mg30cal_mp mg34_mp "
    "mg34_tank_mp mg42_bipod_duck_mp mg42_bipod_prone_mp mg42_bipod_stand_mp mg42_tank_mp mg42_turret_mp "
    "mg50cal_tripod_stand_mp mg_sg43_stand_mp mk1britishfrag_mp mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp "
    "mp44_mp mp44_semi_mp panzerfaust_mp panzeriv_turret_mp panzerschreck_mp ppsh_mp ppsh_semi_mp "
    "ptrs41_antitank_rifle_mp rgd-33russianfrag_mp satchelcharge_mp sg43_tank_mp sg43_turret_mp sherman_turret_mp "
    "smokegrenade_mp springfield_mp sten_mp sten_silenced_mp stielhandgranate_mp su152_turret_mp svt40_mp "
    "t34_turret_mp thompson_mp thompson_semi_mp tt33_mp webley_mp";

// Atomic because it is shared by the whole process: exchange hands the old value to one caller at
// a time, so just one of several concurrent builds logs.
std::atomic<bool> trim_warned{false};

bool folded_less(const std::string& a, const std::string& b) { return fold_name(a) < fold_name(b); }

// The later form serves both 1.5 and UO, so an archive known to either counts as stock there.
bool is_stock_for(const std::string& name, bool later_versions) {
    if (later_versions) return brov::cod1::find_pak_name(name, brov::cod1::cod1_protocol_1_5()) || brov::cod1::find_pak_name(name, brov::cod1::cod1_protocol_uo());
    return brov::cod1::find_pak_name(name, brov::cod1::cod1_protocol_1_1());
}

InfoPairs systeminfo_pairs(std::uint8_t server_id, float min_height, float max_height, std::uint8_t cheats,
                           const PakSummary& paks, const std::optional<InfoPairs>& extra) {
    InfoPairs pairs;
    pairs.emplace_back("bg_fallDamageMaxHeight", float_text(max_height));
    pairs.emplace_back("bg_fallDamageMinHeight", float_text(min_height));
    pairs.emplace_back("g_synchronousClients", "0");
    pairs.emplace_back("pmove_fixed", "0");
    pairs.emplace_back("pmove_msec", "8");
    // to_string widens the small integer and prints digits, so 1 becomes "1" and not a control
    // character.
    pairs.emplace_back("sv_cheats", std::to_string(cheats));
    pairs.emplace_back("sv_pure", std::to_string(paks.pure));
    pairs.emplace_back("sv_serverid", std::to_string(server_id));
    if (!paks.fs_game.empty()) pairs.emplace_back("fs_game", paks.fs_game);
    if (!paks.paks.empty()) {
        // The checksums come first in the returned pair although the names are added first below;
        // swapping the two bindings would put checksums under sv_pakNames. An empty list adds
        // neither key.
        auto [sums, names] = pak_list_texts(paks.paks);
        pairs.emplace_back("sv_pakNames", std::move(names));
        pairs.emplace_back("sv_paks", std::move(sums));
    }
    if (!paks.referenced_paks.empty()) {
        auto [sums, names] = pak_list_texts(paks.referenced_paks);
        pairs.emplace_back("sv_referencedPakNames", std::move(names));
        pairs.emplace_back("sv_referencedPaks", std::move(sums));
    }
    if (extra) {
        pairs.insert(pairs.end(), extra->begin(), extra->end());
    } else {
        pairs.emplace_back("timescale", "1");
    }
    // Sorting last lets the pairs be added in any order: fs_game, added after sv_serverid, ends up
    // before g_synchronousClients. The stable sort keeps a pair from `extra` behind a built-in
    // pair whose name folds to the same text.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return folded_less(a.first, b.first); });
    return pairs;
}

// Removes one pak entry; false when nothing is left to remove.
bool shorten(PakSummary& paks, bool later_versions) {
    // With no references left, the pure list shrinks from its end. False comes back only when both
    // lists are empty, and every other call removes exactly one entry, which is what ends the loop
    // in systeminfo_cod1.
    if (paks.referenced_paks.empty()) {
        if (paks.paks.empty()) return false;
        paks.paks.pop_back();
        return true;
    }
    // Searches from the end, with i one past the entry under test because an unsigned index cannot
    // drop below zero. For main/pak0, a mod archive and main/pak1, pak1 goes first and pak0 on the
    // next call.
    for (std::size_t i = paks.referenced_paks.size(); i > 0; --i) {
        if (is_stock_for(paks.referenced_paks[i - 1].name, later_versions)) {
            paks.referenced_paks.erase(paks.referenced_paks.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return true;
        }
    }
    // No stock reference is left, so the longer list gives way, and a tie costs a reference. With
    // 1 reference and 30 paks, 29 calls shorten the paks to 1, the next removes the reference, and
    // one more removes the last pak.
    if (paks.referenced_paks.size() < paks.paks.size()) {
        paks.paks.pop_back();
    } else {
        paks.referenced_paks.pop_back();
    }
    return true;
}

}  // namespace

std::pair<std::string, std::string> pak_list_texts(const std::vector<PakEntry>& paks) {
    std::string sums;
    std::string names;
    for (const PakEntry& p : paks) {
        sums += std::to_string(p.checksum);
        sums += ' ';
        // The address test covers an empty first name: for "" and "b" the names text is still
        // empty at the second entry, but the blank is added and the result is " b", so the names
        // stay in step with the checksums.
        if (!names.empty() || &p != &paks.front()) names += ' ';
        names += p.name;
    }
    return {sums, names};
}

net::InfoString serverinfo_cod1(const ServerSettings& settings) {
    net::InfoString info;
    net::info_put_str(info, "g_gametype", settings.gametype);
    net::info_put_str(info, "gamename", "main");
    net::info_put_str(info, "mapname", settings.map);
    net::info_put_i32(info, "protocol", 1);
    net::info_put_str(info, "shortversion", "1.1");
    net::info_put_i32(info, "sv_allowAnonymous", 0);
    net::info_put_i32(info, "sv_floodProtect", 1);
    net::info_put_str(info, "sv_hostname", settings.hostname);
    net::info_put_u64(info, "sv_maxclients", settings.max_clients);
    for (const char* key : {"sv_maxPing", "sv_maxRate", "sv_minPing", "sv_privateClients", "sv_pure"}) {
        net::info_put_i32(info, key, 0);
    }
    return info;
}

// `paks` is taken by value because trimming eats into it; the caller's lists stay whole. A text of
// exactly `limit` characters fits. If both lists run out first, the text is returned even though
// it is still too long.
net::InfoString systeminfo_cod1(std::size_t limit, std::uint8_t server_id, float min_height, float max_height,
                                std::uint8_t cheats, PakSummary paks, const std::optional<InfoPairs>& extra) {
    for (;;) {
        net::InfoString info;
        for (const auto& [key, value] : systeminfo_pairs(server_id, min_height, max_height, cheats, paks, extra)) {
            net::info_put_str(info, key, value);
        }
        if (net::format_info_string(info).size() <= limit) return info;
        if (!trim_warned.exchange(true)) {
            log::warn("brov_server::configstrings", "systeminfo over {} chars: trimming the pak lists", limit);
        }
        if (!shorten(paks, extra.has_value())) return info;
    }
}

engine::ConfigStrings initial_configstrings_cod1(const ServerSettings& settings, std::uint8_t server_id, float min_height,
                                         float max_height, std::uint8_t cheats, const PakSummary& paks,
                                         const std::optional<InfoPairs>& extra, const engine::ConfigStringLayout& layout) {
    engine::ConfigStrings cs(layout.table_length);
    net::InfoString serverinfo = serverinfo_cod1(settings);
    // Replaces the 0 that serverinfo_cod1 puts under sv_pure with the real flag.
    net::info_put_u8(serverinfo, "sv_pure", paks.pure);
    brov::at(cs.table, 0) = net::format_info_string(serverinfo);
    // What counts is that `extra` is present, not that it has entries: an empty list still selects
    // the 8191 limit.
    brov::at(cs.table, 1) = net::format_info_string(
        systeminfo_cod1(extra ? 8191 : 1023, server_id, min_height, max_height, cheats, paks, extra));
    // Compares addresses, so UO is recognised only when the caller passes the very object
    // cs_layout_uo() returns; a copy with equal contents would get the 1.1/1.5 texts.
    const bool uo = &layout == &engine::cs_layout_uo();
    // A fresh string moved in, not a literal assigned in place: g++ 12 at -O3
    // reports a false overlap (-Wrestrict) in the in-place copy.
    const auto put = [&cs](std::size_t index, std::string_view text) { brov::at(cs.table, index) = std::string(text); };
    put(2, "cod");
    brov::at(cs.table, 7) = std::string(uo ? WEAPONS_UO : WEAPONS_11);
    put(13, "0");
    // UO has a second "0" at 14 and its winner text one entry later, at 21 instead of 20. The
    // table must reach index 1369 here and 1213 in the other branch.
    if (uo) {
        put(14, "0");
        put(21, "\\winner\\0");
        put(1365, "CGAME_USEMG42");
        put(1366, "CGAME_USEflak88");
        put(1367, "GMI_CGAME_USE50CAL");
        put(1368, "GMI_CGAME_USESG43");
        put(1369, "CGAME_USEPTRS41");
    } else {
        put(20, "\\winner\\0");
        put(1212, "CGAME_USEMG42");
        put(1213, "CGAME_USEPTRS41");
    }
    return cs;
}

std::string set_pure_in_info_text(std::string_view text, std::uint8_t pure) {
    // Both backslashes belong to the marker, so a longer key that merely starts with sv_pure does
    // not match.
    constexpr std::string_view MARKER = "\\sv_pure\\";
    const std::size_t at = text.find(MARKER);
    if (at == std::string_view::npos) return std::string(text);
    const std::size_t value = at + MARKER.size();
    std::string out(text.substr(0, value));
    out += std::to_string(pure);
    // The old value ends at the next backslash or at the end of the text, whatever its length. For
    // "\sv_pure\1\b\2" the value starts at 9 and the next backslash is at 10, so "\b\2" is carried
    // over unchanged.
    const std::size_t next = text.find('\\', value);
    if (next != std::string_view::npos) out += text.substr(next);
    return out;
}

void rearm_systeminfo_trim_warning_cod1() { trim_warned.store(false); }

}  // namespace brov::hosts::cod1
