/*
 * Turns the text of the damage table file into one multiplier per HitLocation, indexed by the
 * enum's value. The loader reads the bytes from an asset source and hands them to the parser,
 * which starts from the default table and overwrites the entries the text names. The parser gives
 * up at the first fault, and the loader then returns fresh defaults, so a half-filled table never
 * reaches the caller.
 */
#include "game/combat/lochit_table.h"

#include <vector>

#include "base/log.h"
#include "base/text.h"

namespace brov::game::combat {
namespace {

constexpr std::string_view LOG_TARGET = "brov_server::game::combat";
constexpr std::string_view HEADER = "LOCDMGTABLE";

}  // namespace

LocationDamageTable default_location_damage_table() {
    LocationDamageTable table;
    table.fill(1.0f);
    table[static_cast<std::size_t>(HitLocation::Gun)] = 0.0f;
    return table;
}

Result<LocationDamageTable> parse_lochit_damage_table(std::span<const std::uint8_t> bytes) {
    // Owns the text that the views below (text, rest, the pieces, key and value) point into, so it
    // has to outlive them.
    const std::string decoded = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string_view text = trim_white_space(decoded);
    if (!text.starts_with(HEADER)) return make_error("does not appear to be a hitloc damage table");

    std::vector<std::string_view> pieces;
    std::string_view rest = text.substr(HEADER.size());
    // Empty pieces are kept: "\head\2\" splits into "", "head", "2" and "", and the last one is
    // later taken as a key without a value.
    for (;;) {
        const std::size_t cut = rest.find('\\');
        pieces.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }

    LocationDamageTable table = default_location_damage_table();
    // The first piece is whatever stood between the header and the first
    // backslash; a well-formed file has nothing there.
    for (std::size_t i = 1; i < pieces.size(); i += 2) {
        const std::string_view key = pieces[i];
        // Checked before the name is looked up, so an unknown key at the very end is reported as
        // having no value.
        if (i + 1 >= pieces.size()) return make_error("{} has no value", key);
        const std::optional<HitLocation> location = hit_location_by_name(key);
        if (!location) return make_error("{} is not a hit location", key);
        const std::string_view value = pieces[i + 1];
        const std::optional<float> number = parse_float_strict(trim_white_space(value));
        // The message quotes the value untrimmed, as it stood in the file.
        if (!number) return make_error("{}: {} is not a number", key, value);
        table[static_cast<std::size_t>(*location)] = *number;
    }
    return table;
}

LocationDamageTable load_lochit_damage_table(const fs::AssetSource& source) {
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(LOCHIT_TABLE_PATH);
    if (!bytes) {
        log::error(LOG_TARGET, "{} not in the mounted paks; every hit location does full damage", LOCHIT_TABLE_PATH);
        return default_location_damage_table();
    }
    Result<LocationDamageTable> parsed = parse_lochit_damage_table(*bytes);
    if (!parsed) {
        log::error(LOG_TARGET, "{}: {}; every hit location does full damage", LOCHIT_TABLE_PATH,
                   parsed.error().message());
        return default_location_damage_table();
    }
    return std::move(parsed).value();
}

}  // namespace brov::game::combat
