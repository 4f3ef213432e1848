#pragma once
// Netfield rows found once for a fixed list of field names. Code that writes
// many fields by name each frame names them through a `FieldNames` list:
// the name becomes the list position at compile time (a name missing from
// the list does not compile), and a `NamedRows` gives each position its row
// in one table, resolved with `state_field_index` as a lookup by name would
// be. The project's own CoD1-family tables are resolved once per list; any
// other table is resolved when asked for. Nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/internal_error.h"
#include "net/codec.h"

namespace brov::net {

template <std::size_t N>
struct FieldNames {
    std::array<std::string_view, N> names;

    static constexpr std::size_t size() { return N; }

    // The position of `name`; a name the list lacks fails the constant
    // evaluation.
    consteval std::size_t id(std::string_view name) const {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == name) return i;
        throw "a field name missing from its list";
    }
    // The position of "`stem`[0]", whose "[1]" and "[2]" follow it.
    consteval std::size_t triple(std::string_view stem) const {
        const std::size_t first = id_of_element(stem, '0');
        if (id_of_element(stem, '1') != first + 1 || id_of_element(stem, '2') != first + 2)
            throw "the three elements of a field do not follow each other";
        return first;
    }

private:
    constexpr std::size_t id_of_element(std::string_view stem, char digit) const {
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view n = names[i];
            if (n.size() == stem.size() + 3 && n.substr(0, stem.size()) == stem && n[stem.size()] == '[' &&
                n[stem.size() + 1] == digit && n[stem.size() + 2] == ']')
                return i;
        }
        throw "a field element missing from its list";
    }
};

// A field of the list `NAMES`, found when the code is compiled; a name
// literal converts to it, so that writes through it read as writes by name.
template <const auto& NAMES>
struct FieldOf {
    std::size_t id;
    template <std::size_t L>
    consteval FieldOf(const char (&name)[L]) : id(NAMES.id({name, L - 1})) {}
};
// The three elements "stem[0]" to "stem[2]" of the list `NAMES`.
template <const auto& NAMES>
struct TripleOf {
    std::size_t first;
    template <std::size_t L>
    consteval TripleOf(const char (&stem)[L]) : first(NAMES.triple({stem, L - 1})) {}
};

inline constexpr std::int16_t NO_ROW = -1;

// Each listed name's row in one table, `NO_ROW` where the table has none.
template <std::size_t N>
struct NamedRows {
    std::array<std::int16_t, N> rows{};

    std::optional<std::size_t> row(std::size_t id) const {
        const std::int16_t r = rows[id];
        if (r == NO_ROW) return std::nullopt;
        return static_cast<std::size_t>(r);
    }
    // Writes `word` to the row of `id`; false, and nothing written, where
    // the table has none. The words are sized from the same table, so a row
    // past them is the caller's fault.
    template <typename Words>
    bool set(Words& words, std::size_t id, std::uint32_t word) const {
        const std::int16_t r = rows[id];
        if (r == NO_ROW) return false;
        at(words, static_cast<std::size_t>(r)) = word;
        return true;
    }
    template <typename Words>
    std::optional<std::uint32_t> get(const Words& words, std::size_t id) const {
        const std::int16_t r = rows[id];
        if (r == NO_ROW) return std::nullopt;
        return at(words, static_cast<std::size_t>(r));
    }
};

template <std::size_t N>
NamedRows<N> resolve_named_rows(NetFieldTable table, const FieldNames<N>& names) {
    NamedRows<N> out;
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<std::size_t> r = state_field_index(table, names.names[i]);
        out.rows[i] = r ? static_cast<std::int16_t>(*r) : NO_ROW;
    }
    return out;
}

// The CoD1-family tables whose rows are resolved once: the two entity
// tables, UO's alternate order, the three player tables and the client
// table.
inline constexpr std::size_t KNOWN_TABLE_COUNT = 7;
NetFieldTable known_table(std::size_t slot);
// The slot of `table` when it is one of those tables (the same rows, not an
// equal copy); none otherwise.
std::optional<std::size_t> known_table_slot(NetFieldTable table);

// The rows of `NAMES` in `table`: for a known table, resolved once on first
// use (thread-safe); for any other, resolved now.
template <const auto& NAMES>
NamedRows<NAMES.size()> named_rows(NetFieldTable table) {
    using Rows = NamedRows<NAMES.size()>;
    static const std::array<Rows, KNOWN_TABLE_COUNT> resolved = [] {
        std::array<Rows, KNOWN_TABLE_COUNT> out{};
        for (std::size_t slot = 0; slot < KNOWN_TABLE_COUNT; ++slot)
            out[slot] = resolve_named_rows(known_table(slot), NAMES);
        return out;
    }();
    // A thread asks for one table's rows state after state, so the last
    // known table it asked for is checked before the list of them.
    thread_local const NetField* last_data = nullptr;
    thread_local std::size_t last_size = 0;
    thread_local const Rows* last_rows = nullptr;
    if (last_rows != nullptr && table.data() == last_data && table.size() == last_size) return *last_rows;
    if (const std::optional<std::size_t> slot = known_table_slot(table)) {
        last_data = table.data();
        last_size = table.size();
        last_rows = &resolved[*slot];
        return resolved[*slot];
    }
    return resolve_named_rows(table, NAMES);
}

// `named_rows` for a caller that also reads a table of its own game's
// (`TABLE`, a table with static storage the list above does not know):
// that table's rows are resolved once, matched by identity as above.
template <const auto& NAMES, const auto& TABLE>
NamedRows<NAMES.size()> named_rows_with(NetFieldTable table) {
    static const NamedRows<NAMES.size()> resolved = resolve_named_rows(NetFieldTable(TABLE), NAMES);
    if (table.data() == std::data(TABLE) && table.size() == std::size(TABLE)) return resolved;
    return named_rows<NAMES>(table);
}

}  // namespace brov::net
