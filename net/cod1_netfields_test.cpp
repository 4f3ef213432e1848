/*
 * Pins the netfield tables of protocols 1, 6 and 22 and checks the code that finds, remaps and
 * writes their rows. The table tests compare sizes, digests and single codes with fixed numbers,
 * so a deliberate table change has to change the expectation with it. The entity delta tests write
 * a message into a `MsgBuf` and read it back bit by bit, which fixes the order of the bits on the
 * wire. The by-name tests fill a state with words that tell their row, then check that each lookup
 * returns the word of the right row.
 */
#include "net/cod1_netfields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/codec_testing.h"
#include "net/entity_core_fields.h"
#include "net/trajectory.h"

namespace brov::net {
namespace {

using testing::read_bit;

TEST(Cod1Netfields, RowCounts) {
    struct Case { const Cod1NetfieldSet* set; std::size_t entity, alt, player, client, hud_max, hud_bits, hud_fields; };
    // Protocols 1 and 6 have no alternate entity order, hence their count of 0. A HUD count of up
    // to 31 needs 5 bits, one of up to 63 needs 6.
    for (const Case& c : {Case{&COD1_NETFIELDS_1, 59, 0, 103, 22, 31, 5, 28},
                          Case{&COD1_NETFIELDS_6, 59, 0, 103, 22, 31, 5, 28},
                          Case{&COD1_NETFIELDS_22, 60, 60, 114, 22, 63, 6, 30}}) {
        SCOPED_TRACE(c.set->protocol);
        EXPECT_EQ(c.set->entity.size(), c.entity);
        EXPECT_EQ(c.set->entity_alt.size(), c.alt);
        EXPECT_EQ(c.set->entity_alt_map.size(), c.alt);
        EXPECT_EQ(c.set->player.size(), c.player);
        EXPECT_EQ(c.set->client.size(), c.client);
        EXPECT_EQ(c.set->max_hud_elems, c.hud_max);
        EXPECT_EQ(c.set->hud_count_bits, c.hud_bits);
        EXPECT_EQ(c.set->hud_fields_in_use, c.hud_fields);
        // Compares addresses, so the lookup has to return the shared set itself and not an equal
        // copy.
        EXPECT_EQ(cod1_netfield_set(static_cast<std::uint32_t>(c.set->protocol)), c.set);
        EXPECT_EQ(c.set->player[PM_FLAGS_ROW].name, "pm_flags");
        // With offset 4 * i, entity row i is also word i of the state. The tests below rely on
        // this when they use a row number from `find_row` as an index into the words.
        for (std::size_t i = 0; i < c.set->entity.size(); ++i) EXPECT_EQ(c.set->entity[i].offset, 4 * i);
    }
    EXPECT_EQ(HUD_CODES_COD1.size(), 30u);
    // A protocol without a set gives null, so a caller has to check before it dereferences.
    EXPECT_EQ(cod1_netfield_set(5), nullptr);
}

// Every row of a table, in wire order, folded into one 64-bit FNV-1a digest:
// the clients decode by position, so a row moved, dropped or given another
// code or word changes what they read.
std::uint64_t table_digest(NetFieldTable rows) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto fold = [&h](std::string_view text) {
        // The loop variable is unsigned, so a byte of 0x80 or above is not sign-extended before
        // the xor.
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    };
    // The separators keep neighbouring numbers apart: without them code 1 with offset 23 and code
    // 12 with offset 3 would both fold as "123".
    for (const NetField& row : rows)
        fold(std::string(row.name) + ':' + std::to_string(row.code) + ':' + std::to_string(row.offset) + ';');
    return h;
}

TEST(Cod1Netfields, EveryRowStandsAsTheClientsDecodeIt) {
    struct Case {
        std::string_view what;
        NetFieldTable rows;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"entity 1.1", ENTITY_FIELDS_COD1, 0x2a39f8f9402fbe84ull},
        {"entity UO", ENTITY_FIELDS_UO, 0x47b3e74910367809ull},
        {"entity UO alternate", ENTITY_ALT_FIELDS_UO, 0xe6300c4386e13199ull},
        {"player 1.1", PLAYER_FIELDS_COD11, 0x4c6cf9c3435a83dfull},
        {"player 1.5", PLAYER_FIELDS_COD15, 0x2f141758744d6740ull},
        {"player UO", PLAYER_FIELDS_UO, 0x85ed1fa675057b11ull},
        {"client", CLIENT_FIELDS_COD1, 0x945e219d6c622a69ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A mismatch names the table through the trace but not the row; the tests below narrow it
        // down for the rows they check.
        EXPECT_EQ(table_digest(c.rows), c.digest);
    }
}

TEST(Cod1Netfields, Protocol6DiffersOnlyInPmFlags) {
    // Stops the test on unequal sizes, because the loop indexes both tables by the first one's
    // size.
    ASSERT_EQ(PLAYER_FIELDS_COD11.size(), PLAYER_FIELDS_COD15.size());
    for (std::size_t i = 0; i < PLAYER_FIELDS_COD11.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PLAYER_FIELDS_COD11[i].name, PLAYER_FIELDS_COD15[i].name);
        EXPECT_EQ(PLAYER_FIELDS_COD11[i].offset, PLAYER_FIELDS_COD15[i].offset);
        if (i == PM_FLAGS_ROW) {
            // For a plain integer field the code is its width in bits, so this width has to hold
            // what the protocol's flag mapping returns: 19 bits for 0x7FFFF, and 21 bits for a
            // result below 1 << 21.
            EXPECT_EQ(PLAYER_FIELDS_COD11[i].code, 19);
            EXPECT_EQ(PLAYER_FIELDS_COD15[i].code, 21);
        } else {
            EXPECT_EQ(PLAYER_FIELDS_COD11[i].code, PLAYER_FIELDS_COD15[i].code);
        }
    }
    EXPECT_EQ(PLAYER_FIELDS_UO[PM_FLAGS_ROW].code, 24);
}

// `value()` throws when the name has no row, so a misspelled name fails the test instead of
// reading an arbitrary row.
std::int32_t code_of(NetFieldTable rows, std::string_view name) { return rows[find_row(rows, name).value()].code; }

TEST(Cod1Netfields, UoAddsXmodelAndWidensWeapon) {
    EXPECT_FALSE(find_row(ENTITY_FIELDS_COD1, "xmodel"));
    EXPECT_EQ(code_of(ENTITY_FIELDS_UO, "xmodel"), 9);
    EXPECT_EQ(find_row(ENTITY_FIELDS_UO, "xmodel"), 29u);
    // One more bit doubles the range: 6 bits carry weapon numbers up to 63, 7 bits up to 127.
    EXPECT_EQ(code_of(ENTITY_FIELDS_COD1, "weapon"), 6);
    EXPECT_EQ(code_of(ENTITY_FIELDS_UO, "weapon"), 7);
    for (std::string_view name : {"apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]"}) {
        EXPECT_EQ(code_of(ENTITY_FIELDS_COD1, name), 0);
        EXPECT_EQ(code_of(ENTITY_FIELDS_UO, name), -100);
    }
    for (std::string_view name : {"viewangles[0]", "viewangles[1]", "viewangles[2]"}) {
        EXPECT_EQ(code_of(PLAYER_FIELDS_COD11, name), 0);
        EXPECT_EQ(code_of(PLAYER_FIELDS_UO, name), -100);
    }
}

TEST(Cod1Netfields, AlternateOrderMapsByName) {
    for (std::size_t k = 0; k < ENTITY_ALT_FIELDS_UO.size(); ++k) {
        SCOPED_TRACE(ENTITY_ALT_FIELDS_UO[k].name);
        // The map takes a position in the alternate order to the row in the entity order where the
        // word is stored. A wrong entry would send another field's word under this row's code.
        EXPECT_EQ(ENTITY_FIELDS_UO[ENTITY_ALT_MAP_UO[k]].name, ENTITY_ALT_FIELDS_UO[k].name);
    }
    EXPECT_EQ(ENTITY_ALT_MAP_UO[0], find_row(ENTITY_FIELDS_UO, "pos.trBase[2]"));
    EXPECT_EQ(code_of(ENTITY_ALT_FIELDS_UO, "time"), -16);
    EXPECT_EQ(code_of(ENTITY_ALT_FIELDS_UO, "time2"), 6);
    EXPECT_EQ(code_of(ENTITY_ALT_FIELDS_UO, "origin2[0]"), 8);
    EXPECT_EQ(code_of(ENTITY_ALT_FIELDS_UO, "leanf"), -100);
}

TEST(PmFlags, Mappings) {
    struct Case { std::uint32_t (*map)(std::uint32_t); std::uint32_t in, out; };
    // These two bits are mapped as a pair, not one by one. For protocol 6 both together give bit
    // 16, bit 16 alone gives 5 << 16 (bits 16 and 18), and bit 17 alone gives 0. Protocol 22
    // places the same results two bits higher, so bit 16 alone gives 5 << 18.
    constexpr std::uint32_t B16 = 1u << 16, B17 = 1u << 17;
    for (const Case& c : {
             // The single-bit cases show which bits move and which are dropped. Protocol 1 cuts
             // off bit 19, protocol 6 moves bit 18 down to 17, and protocol 22 moves it up to 19
             // because bits 24 and 25 take places 16 and 17.
             Case{pm_flags_for_protocol_1, 0x7FFFFu, 0x7FFFFu}, Case{pm_flags_for_protocol_1, 1u << 19, 0},
             Case{pm_flags_for_protocol_6, 0xFFFFu, 0xFFFFu}, Case{pm_flags_for_protocol_6, B16 | B17, 1u << 16},
             Case{pm_flags_for_protocol_6, B16, 5u << 16}, Case{pm_flags_for_protocol_6, B17, 0},
             Case{pm_flags_for_protocol_6, 1u << 18, 1u << 17}, Case{pm_flags_for_protocol_6, 1u << 21, 1u << 20},
             Case{pm_flags_for_protocol_6, 1u << 22, 0},
             Case{pm_flags_for_protocol_22, 1u << 24, 1u << 16}, Case{pm_flags_for_protocol_22, 1u << 25, 1u << 17},
             Case{pm_flags_for_protocol_22, 1u << 18, 1u << 19}, Case{pm_flags_for_protocol_22, 1u << 21, 1u << 22},
             Case{pm_flags_for_protocol_22, 1u << 22, 0}, Case{pm_flags_for_protocol_22, 1u << 26, 1u << 23},
             Case{pm_flags_for_protocol_22, B16 | B17, 1u << 18}, Case{pm_flags_for_protocol_22, B16, 5u << 18},
             Case{pm_flags_for_protocol_22, 0xFFFFFFFFu, 0xFFFFFFu},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.map(c.in), c.out);
    }
    // Even with every input bit set the result fits the 21 bits of the protocol 6 row, so the
    // writer cuts nothing off.
    EXPECT_LT(pm_flags_for_protocol_6(0xFFFFFFFFu), 1u << 21);
}

// One zero word for each entity row, so every row number of the set is a valid index.
std::vector<std::uint32_t> zeros(const Cod1NetfieldSet& set) { return std::vector<std::uint32_t>(set.entity.size()); }

TEST(EntityDeltaCod1, UoSwitchesToAlternateOrderInTheSameMessage) {
    const auto& set = COD1_NETFIELDS_22;
    const auto old_words = zeros(set);
    auto new_words = old_words;
    // An eType of 12 in the new state is what selects the alternate order here.
    new_words[*find_row(set.entity, "eType")] = 12;
    MsgBuf msg;
    write_entity_delta_cod1(msg, set, old_words, Words(new_words));
    MsgReader r(msg.bytes);
    EXPECT_EQ(read_bit(r), 1u);  // alternate order
    EXPECT_EQ(read_bit(r), 0u);  // not removed
    EXPECT_EQ(read_bit(r), 1u);  // delta
    // The byte is one past the last changed row, counted in the order being sent: row 16 gives 17.
    EXPECT_EQ(msg_read_byte(r), 17u);  // "eType" is alternate row 16
    // Rows 0 to 15 are unchanged and take a single 0 bit each.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(read_bit(r), 0u);
    // The first 1 says the row changed, the second that its new value is not zero; a change to
    // zero would end after a 0 here.
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(msg_read_byte(r), 12u);
    EXPECT_FALSE(r.overflowed());

    // Leaving eType 12 goes back to the entity order at once.
    MsgBuf back;
    // The old state still has eType 12 and the new one has 0, so a choice made from the old state
    // would show up as a 1 in the first bit.
    write_entity_delta_cod1(back, set, new_words, Words(old_words));
    MsgReader rb(back.bytes);
    EXPECT_EQ(read_bit(rb), 0u);
    EXPECT_EQ(read_bit(rb), 0u);
    EXPECT_EQ(read_bit(rb), 1u);
    // The same field now gets its row number from the entity order, again plus one.
    EXPECT_EQ(msg_read_byte(rb), *find_row(set.entity, "eType") + 1);
}

TEST(EntityDeltaCod1, RemovalAndNoAlternateBit) {
    {
        MsgBuf msg;
        write_entity_delta_cod1(msg, COD1_NETFIELDS_22, zeros(COD1_NETFIELDS_22), std::nullopt);
        EXPECT_EQ(msg.bit_cursor, 2u);
        // Bits fill a byte from its low end: the order bit 0 comes first, then the removal bit 1,
        // which makes 0b10.
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0b10});
    }
    for (const Cod1NetfieldSet* set : {&COD1_NETFIELDS_1, &COD1_NETFIELDS_6}) {
        SCOPED_TRACE(set->protocol);
        MsgBuf removed;
        write_entity_delta_cod1(removed, *set, zeros(*set), std::nullopt);
        // Without an order bit a removal is one bit long.
        EXPECT_EQ(removed.bit_cursor, 1u);
        EXPECT_EQ(removed.bytes, std::vector<std::uint8_t>{1});
        auto words = zeros(*set);
        words[*find_row(set->entity, "eType")] = 12;  // no alternate order outside UO
        MsgBuf same;
        write_entity_delta_cod1(same, *set, words, Words(words));
        // Two 0 bits, not removed and not changed. An order bit would make it three, and eType 12
        // would set it.
        EXPECT_EQ(same.bit_cursor, 2u);
        EXPECT_EQ(same.bytes, std::vector<std::uint8_t>{0});
    }
}

TEST(NetfieldByName, UnionScaleMatchesItsOwnRow) {
    for (const Cod1NetfieldSet* set : {&COD1_NETFIELDS_1, &COD1_NETFIELDS_6, &COD1_NETFIELDS_22}) {
        SCOPED_TRACE(set->protocol);
        std::vector<std::uint32_t> words(set->entity.size());
        // Each word is 100 plus its row, so a returned value tells which row it came from.
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(100 + i);
        const auto row = find_row(set->entity, "_union.scale");
        // Stops here if the row is missing, since the next check dereferences it.
        ASSERT_TRUE(row);
        EXPECT_EQ(netfield_get_i32(*set, words, "_union.scale"), static_cast<std::int32_t>(100 + *row));
        // A prefixed name without its own row falls back to the rest of it.
        EXPECT_EQ(netfield_get_i32(*set, words, "_union.eType"),
                  static_cast<std::int32_t>(100 + *find_row(set->entity, "eType")));
        // A name without a row reads as 0, which a caller can't tell from a field that holds 0.
        EXPECT_EQ(netfield_get_i32(*set, words, "nosuch"), 0);
        EXPECT_EQ(netfield_get_i32(*set, words, "_union."), 0);
        const auto pos = netfield_get_pos_base(*set, words);
        // The base comes back as raw words, not converted to floats, so it compares directly with
        // the fill.
        EXPECT_EQ(pos[1], 100 + *find_row(set->entity, "pos.trBase[1]"));
        const auto apos = netfield_get_apos_base(*set, words);
        EXPECT_EQ(apos[2], 100 + *find_row(set->entity, "apos.trBase[2]"));
    }
}

// The entity fields read with their rows found once answer as the same
// names looked up one by one: on each protocol's own table, on a copy of it
// (resolved when asked), and on words that end before some of the rows.
TEST(NetfieldByName, CoreFieldsAnswerAsTheirNames) {
    for (const Cod1NetfieldSet* known : {&COD1_NETFIELDS_1, &COD1_NETFIELDS_6, &COD1_NETFIELDS_22}) {
        // The same rows in other storage, so that the lookup can't pass merely by recognising a
        // known table.
        const std::vector<NetField> copied(known->entity.begin(), known->entity.end());
        Cod1NetfieldSet copy = *known;
        copy.entity = copied;
        // The cast gives both list elements one pointer type, without which the list's type can't
        // be deduced.
        for (const Cod1NetfieldSet* set : {known, static_cast<const Cod1NetfieldSet*>(&copy)}) {
            // For a table of 59 rows the sizes are 59, 29 and 0, so the short states leave some or
            // all rows without a word.
            for (const std::size_t size : {set->entity.size(), set->entity.size() / 2, std::size_t{0}}) {
                SCOPED_TRACE(::testing::Message()
                             << known->protocol << (set == known ? " own" : " copy") << " " << size);
                std::vector<std::uint32_t> words(size);
                // The words are distinct and never 0, so neither a neighbouring row nor a default
                // of 0 can pass for the right word.
                for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(1000 + 7 * i);
                EXPECT_EQ(netfield_get_core(*set, words, EntityCoreField::EType),
                          static_cast<std::uint32_t>(netfield_get_i32(*set, words, "eType")));
                EXPECT_EQ(netfield_get_core(*set, words, EntityCoreField::Solid),
                          static_cast<std::uint32_t>(netfield_get_i32(*set, words, "solid")));
                EXPECT_EQ(netfield_get_core(*set, words, EntityCoreField::Index),
                          static_cast<std::uint32_t>(netfield_get_i32(*set, words, "index")));
                for (const bool apos : {false, true}) {
                    const std::array<std::uint32_t, 9> found = netfield_get_trajectory(*set, words, apos);
                    for (std::size_t m = 0; m < found.size(); ++m) {
                        // Member m of the result has to match name m of `TRAJECTORY_MEMBERS`, so
                        // the order of that list is part of what is checked.
                        const std::string name =
                            std::string(apos ? "apos." : "pos.") + std::string(TRAJECTORY_MEMBERS[m]);
                        EXPECT_EQ(found[m], static_cast<std::uint32_t>(netfield_get_i32(*set, words, name))) << name;
                    }
                    const auto base = apos ? netfield_get_apos_base(*set, words) : netfield_get_pos_base(*set, words);
                    // The base vector starts at the fourth of the nine trajectory words.
                    EXPECT_EQ(base[0], found[3]);
                    EXPECT_EQ(base[2], found[5]);
                }
            }
        }
    }
}

TEST(NetfieldByName, PlayerStateWordsAndEventPairs) {
    const auto& set = COD1_NETFIELDS_6;
    std::vector<std::uint32_t> ps(set.player.size());
    ps[*find_row(set.player, "events[0]")] = 5;
    // Event words print as signed numbers: all bits set gives -1, and 0x80000000 below gives
    // -2147483648.
    ps[*find_row(set.player, "eventParms[0]")] = 0xFFFFFFFFu;
    ps[*find_row(set.player, "events[3]")] = 0x80000000u;
    ps[*find_row(set.player, "eventParms[2]")] = 77;
    // Stores the float's bit pattern, which has to read back as exactly -0.25.
    ps[*find_row(set.player, "leanf")] = float_to_word(-0.25f);
    const auto pairs = ps_event_pairs(set, ps);
    EXPECT_EQ(pairs[0], "5:-1");
    EXPECT_EQ(pairs[1], "0:0");
    // A parameter is kept even where its event is 0, so the two halves of a pair are read
    // independently.
    EXPECT_EQ(pairs[2], "0:77");
    EXPECT_EQ(pairs[3], "-2147483648:0");
    EXPECT_EQ(ps_netfield_f32(set, ps, "leanf"), -0.25f);
    EXPECT_EQ(ps_netfield_word(set, ps, "nosuch"), 0u);
}

}  // namespace
}  // namespace brov::net
