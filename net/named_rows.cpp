/*
 * Keeps the list of known tables and translates between a table and its slot, the index under
 * which `named_rows` stores resolved rows.
 */
#include "net/named_rows.h"

#include "net/cod1_netfields.h"

namespace brov::net {
namespace {

constexpr std::array<NetFieldTable, KNOWN_TABLE_COUNT> NAMED_ROWS_KNOWN = {
    ENTITY_FIELDS_COD1,  ENTITY_FIELDS_UO,    ENTITY_ALT_FIELDS_UO, PLAYER_FIELDS_COD11,
    PLAYER_FIELDS_COD15, PLAYER_FIELDS_UO,    CLIENT_FIELDS_COD1,
};

}  // namespace

// `at` throws for a slot past the list.
NetFieldTable known_table(std::size_t slot) { return NAMED_ROWS_KNOWN.at(slot); }

std::optional<std::size_t> known_table_slot(NetFieldTable table) {
    for (std::size_t slot = 0; slot < KNOWN_TABLE_COUNT; ++slot) {
        const NetFieldTable known = NAMED_ROWS_KNOWN[slot];
        // The size counts too, since a front part of a table shares its address.
        if (known.data() == table.data() && known.size() == table.size()) return slot;
    }
    return std::nullopt;
}

}  // namespace brov::net
