/*
 * Pins the exact results of helpers that convert between Latin-1 and UTF-8, fold and look up
 * names, parse lenient and strict numbers, and split or trim configuration text. Many tests walk a
 * table of inputs and expected results, with a scoped trace naming the row that fails. The name
 * tests build a store, probe it under several spellings and compare what comes back; keys are
 * folded to lower case on insertion and the probe is folded on lookup. The later tests put one
 * store through an ordered series of changes, so a step there relies on the entries left by the
 * steps before it.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/counting_allocator.h"

namespace brov {
namespace {

// Widening the characters to bytes lets encoder output be compared with the byte vectors in the
// tables; on a mismatch the bytes are printed as numbers.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

TEST(Latin1, DecodesEachByteAsItsCodePoint) {
    // 0xE9 is 11101001 in binary: its top two bits go into 0xC0 | 3 = 0xC3 and its low six into
    // 0x80 | 0x29 = 0xA9.
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0xE9}), "\xC3\xA9");
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0x41, 0x80}), "A\xC2\x80");
    // The expected string needs its length of 4 spelt out, because construction from a plain
    // literal would stop at the embedded zero byte.
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0xFF, 0x00, 0x7F}), std::string("\xC3\xBF\x00\x7F", 4));
    EXPECT_EQ(latin1_to_utf8(std::string_view("plain")), "plain");
    EXPECT_EQ(latin1_to_utf8(std::string_view()), "");
    // Appending keeps what was there; ASCII runs on both sides of a high byte.
    std::string out = "ab";
    latin1_to_utf8_append(out, std::vector<std::uint8_t>{0x63, 0xE9, 0x64, 0x65});
    // The literal is split because d and e are hex digits and would otherwise be read as part of
    // the \xA9 escape.
    EXPECT_EQ(out, "abc\xC3\xA9" "de");
}

TEST(Latin1, EncodesOneBytePerCharacterForTheWire) {
    struct Case {
        const char* in;
        std::vector<std::uint8_t> out;
    };
    // The number of dots depends on how far a sequence stays well formed. E2 82 is a proper
    // beginning, so both bytes become one dot, while C0 can begin nothing and AF cannot stand
    // alone, which makes two dots for C0 AF.
    const Case cases[] = {
        {"abc", {0x61, 0x62, 0x63}},
        {"\xC3\xA9", {0xE9}},                // U+00E9
        {"\xC2\x80\xC3\xBF", {0x80, 0xFF}},  // the ends of the upper half
        {"\xE2\x82\xAC", {0x2E}},            // U+20AC is beyond 8 bits
        {"\xF0\x9F\x98\x80x", {0x2E, 0x78}}, // a 4-byte character is one '.'
        {"\xFFz", {0x2E, 0x7A}},             // an ill-formed byte is one character
        {"\xE2\x82z", {0x2E, 0x7A}},         // a truncated sequence is one character
        {"\xC0\xAF", {0x2E, 0x2E}},          // overlong forms are not decoded
        {"\xED\xA0\x80", {0x2E, 0x2E, 0x2E}},// a surrogate is not a character
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes_of(encode_latin1(c.in)), c.out);
        // The leading 0x01 stands for output already in the buffer; the append form must leave it
        // in place and write after it.
        std::vector<std::uint8_t> appended{0x01};
        encode_latin1_append(c.in, appended);
        std::vector<std::uint8_t> expected{0x01};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(appended, expected);
    }
}

TEST(Latin1, RoundTripsEveryByte) {
    std::vector<std::uint8_t> all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    // The 128 bytes from 0x80 up take two bytes each in UTF-8, so 256 bytes grow to 384 and must
    // shrink back to the same 256.
    EXPECT_EQ(bytes_of(encode_latin1(latin1_to_utf8(all))), all);
}

TEST(Utf8Valid, TellsIllFormedText) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"ok \xC3\xA9", true},
        {"\xEF\xBF\xBD", true},  // a spelt-out replacement character
        {"a\xFF" "b", false},
        {"\xE2\x82", false},       // truncated
        {"\xC0\xAF", false},       // overlong
        {"\xED\xA0\x80", false},   // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        // PrintToString escapes bytes that are not printable, so the trace stays readable for
        // ill-formed input.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(Utf8Lossy, ReplacesIllFormedSequences) {
    EXPECT_EQ(utf8_lossy("ok \xC3\xA9 \xEF\xBF\xBD"), "ok \xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
    // After F4 only 80 to 8F may follow, so F4 90 is no beginning of a character and each of the
    // four bytes gets its own replacement. The truncated E2 82 above is a proper prefix and gets a
    // single one.
    EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A valid UTF-8 file keeps its text; any other file is Latin-1 throughout,
// so its bytes come back unchanged from the wire encoder.
TEST(FileText, ValidUtf8StandsAndAnyOtherFileIsLatin1) {
    struct Case {
        std::string_view bytes, text;
    };
    // In the row that mixes a valid pair with a lone E9, the pair C3 A9 is read as two Latin-1
    // characters, giving C3 83 and C2 A9. The last row passes explicit lengths so that the zero
    // byte stays inside the text.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xC3\xA9"},
        // One byte that is not UTF-8 makes the whole file Latin-1, the
        // valid-looking pair included.
        {"\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
        {std::string_view("a\0\xFF", 3), std::string_view("a\0\xC3\xBF", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(file_text(c.bytes), c.text);
        const std::vector<std::uint8_t> raw(c.bytes.begin(), c.bytes.end());
        // The span overload must give the same text as the string_view one for the same bytes.
        EXPECT_EQ(file_text(std::span<const std::uint8_t>(raw)), c.text);
        // The way back is checked just for ill-formed input: a valid C3 A9 stays one character and
        // would encode to the single byte E9, not to the two bytes it came from.
        if (!is_valid_utf8(c.bytes)) {
            EXPECT_EQ(encode_latin1(file_text(c.bytes)), c.bytes);
        }
    }
}

TEST(NameMap, FindsNamesIgnoringAsciiCaseOnly) {
    CvarStore store;
    store.insert_or_assign("sv_hostname", Cvar{"brov", 0});
    // Folding lowers S, V and the other ASCII capitals but leaves the bytes C3 89 alone, which is
    // why a probe ending in C3 A9 misses below.
    store.insert_or_assign("SV_HOSTNAM\xC3\x89", Cvar{"accented", 0});  // stored as sv_hostnam + É
    struct Case {
        const char* probe;
        const char* value;  // null: not found
    };
    const Case cases[] = {
        {"SV_HOSTNAME", "brov"},
        {"sv_hostname", "brov"},
        {"Sv_HostName", "brov"},
        {"sv_hostnam\xC3\x89", "accented"},
        {"SV_HOSTNAM\xC3\x89", "accented"},
        {"sv_hostnam\xC3\xA9", nullptr},  // é is not É
        {"sv_hostnam", nullptr},
        {"sv_hostname ", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        const Cvar* found = cvar_find(store, c.probe);
        if (c.value == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // ASSERT_NE leaves the test on failure, so the next line never reads through a null
            // pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->value, c.value);
        }
    }
}

TEST(NameMap, LongProbesFindTheirFoldedKeys) {
    NameMap<int> map;
    const std::string upper(65, 'Q');
    // Lengths 64 and 65 sit on either side of the size up to which a probe is folded without a
    // heap buffer. The two keys differ in length alone, so a folded copy cut short would find the
    // wrong value.
    map.insert_or_assign(upper, 65);
    map.insert_or_assign(std::string(64, 'Q'), 64);
    // Looking into the underlying storage shows that the key itself is kept in lower case, which a
    // lookup through the map could not prove.
    EXPECT_EQ(map.storage().count(std::string(65, 'q')), 1u);
    ASSERT_NE(map.find(upper), nullptr);
    EXPECT_EQ(*map.find(upper), 65);
    ASSERT_NE(map.find(std::string(64, 'Q')), nullptr);
    EXPECT_EQ(*map.find(std::string(64, 'Q')), 64);
    // Mixed case past the word loop's tail, with bytes around the letters.
    const std::string mixed = "@[`{" + std::string(61, 'q') + "Q";
    // The characters @ [ ` { are the direct neighbours of A-Z and a-z in ASCII, so a range check
    // that is off by one would change them. The string is 4 + 61 + 1 = 66 bytes long and its one
    // capital is the last byte.
    map.insert_or_assign(mixed, 7);
    EXPECT_EQ(map.storage().count("@[`{" + std::string(62, 'q')), 1u);
}

TEST(NameMap, FoldingTouchesOnlyAsciiCapitals) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string expected = all;
    for (auto& c : expected) {
        // The comparison holds whether char is signed or not: bytes from 0x80 up are either
        // negative or above 'Z', and both fall outside the range.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    EXPECT_EQ(fold_name(all), expected);
    EXPECT_TRUE(has_ascii_upper(all));
    EXPECT_FALSE(has_ascii_upper(expected));
    // The capital visits each of the 40 positions, so a scan that takes several bytes at a time is
    // tried at every offset.
    for (std::size_t i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        std::string s(40, 'x');
        s[i] = 'Z';
        EXPECT_TRUE(has_ascii_upper(s));
        // 0xDA is 0x5A, the code of 'Z', with 0x80 added; a check that masks off the high bit
        // would wrongly report a capital here.
        s[i] = '\xDA';  // 'Z' with the high bit
        EXPECT_FALSE(has_ascii_upper(s));
    }
}

TEST(NameMap, LowerCaseProbeIsNotCopied) {
    const std::string probe = "sv_hostname";
    const char* seen = nullptr;
    // The callback receives the name in folded form. Equal data pointers show that a name without
    // capitals is passed through as it is, with no copy made.
    with_folded_name(probe, [&](std::string_view folded) {
        seen = folded.data();
        return 0;
    });
    EXPECT_EQ(seen, probe.data());
    const std::string capital = "Sv_hostname";
    with_folded_name(capital, [&](std::string_view folded) {
        EXPECT_EQ(folded, "sv_hostname");
        seen = folded.data();
        return 0;
    });
    // The folded text had to be written somewhere else, leaving the caller's string untouched. The
    // pointer is only compared here, since the view is meant for use inside the callback.
    EXPECT_NE(seen, capital.data());
}

TEST(NameMap, ProbesUpToSixtyFourBytesDoNotAllocate) {
    CvarStore store;
    store.insert_or_assign(std::string(64, 'a'), Cvar{"64", 0});
    store.insert_or_assign(std::string(65, 'a'), Cvar{"65", 0});
    HashedNameMap<int> hashed;
    hashed.insert_or_assign(std::string(64, 'a'), 64);
    // The probes are built before the first reading of the counter, because strings of this length
    // allocate and would be counted as the lookup's own.
    const std::string lower64(64, 'a');
    const std::string upper64(64, 'A');
    const std::string lower65(65, 'a');
    const std::string upper65(65, 'A');
    const std::size_t before = brov::testing::thread_allocations();
    const Cvar* a = cvar_find(store, lower64);
    const Cvar* b = cvar_find(store, upper64);
    // A probe of 65 bytes without capitals needs no folded copy, so its length does not matter.
    const Cvar* c = cvar_find(store, lower65);
    const int* d = hashed.find(upper64);
    // The counter is read before any expectation runs, so that allocations made by the test macros
    // cannot enter the count.
    const std::size_t after = brov::testing::thread_allocations();
    EXPECT_EQ(after, before);
    ASSERT_TRUE(a && b && c && d);
    // Both spellings must lead to the same stored entry, hence the comparison of pointers and not
    // of values.
    EXPECT_EQ(a, b);
    EXPECT_EQ(c->value, "65");
    EXPECT_EQ(*d, 64);
    // A long probe with capitals takes a heap buffer, and still finds its key.
    const std::size_t before_long = brov::testing::thread_allocations();
    const Cvar* e = cvar_find(store, upper65);
    EXPECT_GT(brov::testing::thread_allocations(), before_long);
    EXPECT_EQ(e, c);
}

TEST(NameMap, OrderedStoreIteratesInFoldedByteOrder) {
    CvarStore store;
    for (const char* name : {"b", "A_b", "a", "Ab", "\xC3\x89", "_x"}) store.insert_or_assign(name, Cvar{});
    std::vector<std::string> keys;
    for (const auto& [key, value] : store) keys.push_back(key);
    // Order follows the folded bytes taken as unsigned: '_' is 0x5F and precedes 'a' at 0x61, so
    // "_x" comes first and "a_b" comes before "ab". The key beginning with 0xC3 comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"_x", "a", "a_b", "ab", "b", "\xC3\x89"}));
    // The mutable lookup points into the store, so what is written through it shows up in the
    // later const lookups.
    Cvar* writable = cvar_find_mut(store, "AB");
    ASSERT_NE(writable, nullptr);
    writable->value = "set";
    writable->flags = 4;
    EXPECT_EQ(cvar_find(store, "ab")->value, "set");
    EXPECT_EQ(cvar_find(store, "ab")->flags, 4u);
    EXPECT_TRUE(store.erase("A_B"));
    // The second erase finds nothing and says so, which leaves five of the six names inserted.
    EXPECT_FALSE(store.erase("A_B"));
    EXPECT_EQ(store.size(), 5u);
}

TEST(NameMap, ExactLookupComparesBytes) {
    ExactNameTable<std::uint32_t> table{{"tag_head", 3}, {"J_Spine", 5}};
    EXPECT_EQ(*find_exact(table, "tag_head"), 3u);
    EXPECT_EQ(find_exact(table, "TAG_HEAD"), nullptr);
    EXPECT_EQ(find_exact(table, "j_spine"), nullptr);
    const std::vector<std::string_view> names{"J_Spine", "tag_head", "j_spine", ""};
    // Results stand at the same index as the names asked for, and a name that is absent, the empty
    // one included, gives an empty optional and not a shorter list.
    const auto hits = name_index_lookup(names, table);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0], std::optional<std::uint32_t>(5));
    EXPECT_EQ(hits[1], std::optional<std::uint32_t>(3));
    EXPECT_EQ(hits[2], std::nullopt);
    EXPECT_EQ(hits[3], std::nullopt);
    // The folded lookup over the same kind of table folds only the probe.
    HashedNameMap<int> folded;
    folded.insert_or_assign("J_Spine", 1);
    // The map stored the key as "j_spine" on insertion. Since the lookup folds the probe and not
    // the keys, a table filled with mixed-case keys would not be matched this way.
    EXPECT_EQ(*find_folded(folded.storage(), "J_SPINE"), 1);
}

TEST(Lenient, ParseInt) {
    struct Case {
        const char* in;
        std::int32_t out;
    };
    // Parsing skips white space, takes at most one sign, then reads digits until the first other
    // character; no digits means 0. Values out of range clamp to the nearest limit. The minimum is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    const Case cases[] = {
        {"  42abc", 42},
        {"-17", -17},
        {"+8", 8},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"99999999999", 2147483647},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"-2147483648", -2147483647 - 1},
        {"-2147483647", -2147483647},
        {"", 0},
        {"abc", 0},
        {"\t\n\v\f\r 7", 7},
        {"\xE3\x80\x80" "12", 12},            // U+3000
        {"\xC2\xA0\xE2\x80\xAF" "3", 3},      // U+00A0, U+202F
        {"\xE2\x80\x8B" "3", 0},              // U+200B is not white space
        {"0x10", 0},
        {"007", 7},
        {"4 2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parse_int_lenient(c.in), c.out);
    }
}

TEST(Lenient, ParseFloat) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* in;
        double out;
    };
    // An exponent counts only if it has digits, so "1e+" is 1, and without mantissa digits the
    // result is 0 whatever follows. A sign survives on a real zero ("-0") but not when no number
    // was read ("-." and "-e5"). The exponent of twenty nines does not fit in 64 bits and must
    // still end in infinity.
    const Case cases[] = {
        {"3.5xyz", 3.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.25", -0.25},
        {"1e3", 1000.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2E-", 2.0},
        {"1.5E-2x", 0.015},
        {"e5", 0.0},
        {".e5", 0.0},
        {"-e5", 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"1e99999999999999999999", inf},
        {"0e99999", 0.0},
        {"-0", -0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"", 0.0},
        {"+", 0.0},
        {".", 0.0},
        {"-.", 0.0},
        {"  +7.25", 7.25},
        {"\xE3\x80\x80" "2", 2.0},
        {"0.1", 0.1},
        {"1.5.5", 1.5},
        {"1e5.5", 100000.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const double got = parse_float_lenient(c.in);
        EXPECT_EQ(got, c.out);
        // Comparing values cannot tell 0.0 from -0.0, since they are equal, so the sign bit is
        // checked separately.
        EXPECT_EQ(std::signbit(got), std::signbit(c.out));
    }
    // A mantissa of 400 digits is still a finite double.
    EXPECT_EQ(parse_float_lenient("1" + std::string(300, '0')), 1e300);
    // 10 to the power 400 is beyond the largest double, about 1.8e308, so it becomes infinity.
    EXPECT_EQ(parse_float_lenient("1" + std::string(400, '0')), inf);
    // The value is 1e-401, far below the smallest subnormal of about 4.9e-324, so it rounds to
    // zero.
    EXPECT_EQ(parse_float_lenient("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ChecksumTokens, EachTokenGivesItsLowThirtyTwoBits) {
    const std::vector<std::string_view> tokens{
        "-1", "4294967295", " +4294967295", "12x", "x12", "99999999999999999999", "", "+", "-",
        "9223372036854775807", "-9223372036854775808", "9223372036854775808", "4294967296", "-4294967296",
        "\xE3\x80\x80" "5", "305419896",
    };
    // A token is read as a signed 64-bit number and cut to its low 32 bits: -1 gives 0xFFFFFFFF
    // and 4294967296 gives 0. One that does not fit in 64 bits gives 0; clamping to the maximum
    // would have produced 0xFFFFFFFF instead.
    const std::vector<std::uint32_t> expected{
        0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 12, 0, 0, 0, 0, 0,
        0xFFFFFFFF, 0, 0, 0, 0,
        5, 0x12345678,
    };
    EXPECT_EQ(parse_checksum_tokens(tokens), expected);
    const std::vector<std::string> owned{"-2", "7"};
    EXPECT_EQ(parse_checksum_tokens(owned), (std::vector<std::uint32_t>{0xFFFFFFFE, 7}));
}

TEST(Text, I32ToString) {
    EXPECT_EQ(i32_to_string(0), "0");
    EXPECT_EQ(i32_to_string(118), "118");
    EXPECT_EQ(i32_to_string(-5), "-5");
    // The minimum has no positive counterpart in 32 bits, so a conversion that negates first and
    // prints digits after would go wrong here.
    EXPECT_EQ(i32_to_string(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(i32_to_string(std::numeric_limits<std::int32_t>::max()), "2147483647");
}

TEST(Text, LeadingLetters) {
    EXPECT_EQ(leading_letters("ENGLISH_PAK0"), "ENGLISH");
    // Only ASCII letters count, so the two bytes of an accented capital end the run at once.
    EXPECT_EQ(leading_letters("\xC3\x89" "1"), "");
    EXPECT_EQ(leading_letters("_X"), "");
    EXPECT_EQ(leading_letters("german"), "german");
    EXPECT_EQ(leading_letters("ab\xC3\xA9"), "ab");
    EXPECT_EQ(leading_letters(""), "");
}

TEST(Text, WhiteSpaceTrim) {
    // The ends hold U+0085, U+2029 and U+1680 besides the ASCII white space; the space between x
    // and y is inside the text and stays.
    EXPECT_EQ(trim_white_space(" \t\xC2\x85x y\xE2\x80\xA9\xE1\x9A\x80\r\n"), "x y");
    EXPECT_EQ(trim_white_space("\xE2\x80\x80\xE2\x80\x8A\xE2\x81\x9F"), "");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B stays
    EXPECT_EQ(trim_white_space_start("  a "), "a ");
    EXPECT_EQ(trim_white_space_end("  a "), "  a");
    // U+00A0 is the pair C2 A0. Trimming from the end must recognise whole characters, or this
    // single byte would be taken for a no-break space.
    EXPECT_EQ(trim_white_space_end("\xA0"), "\xA0");  // a lone continuation byte
}

TEST(KeyValueLine, QuotedPairs) {
    struct Case {
        const char* line;
        std::optional<std::pair<std::string, std::string>> out;
    };
    using P = std::pair<std::string, std::string>;
    // The first two quotes enclose the key and the next two the value; text outside them is
    // ignored. Without a fourth quote the value runs to the end of the line, but without a third
    // there is no pair at all. A backslash escapes nothing, so the value of "message" ends at the
    // quote after it.
    const Case cases[] = {
        {"\"classname\" \"worldspawn\"", P{"classname", "worldspawn"}},
        {" \t\"classname\"\t\"worldspawn\"  \t", P{"classname", "worldspawn"}},
        {"\"origin\" \"0 0 64", P{"origin", "0 0 64"}},  // no fourth quote
        {"\"a\"\"b\"", P{"a", "b"}},
        {"x\"key\" junk \"value\" \"more\" \"x\"", P{"key", "value"}},
        {"\"message\" \"say \\\"hi\\\" there\"", P{"message", "say \\"}},
        {"\"\" \"\"", P{"", ""}},
        {"\"only\"", std::nullopt},
        {"\"only\" \"", P{"only", ""}},
        {"no quotes", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(keyvalue_line_parse(c.line), c.out);
    }
}

TEST(Cvars, ValuePairsFollowTheNames) {
    CvarStore store;
    store.insert_or_assign("sv_referencedIwds", Cvar{"1 2", 0});
    const std::vector<std::string_view> names{"sv_referencedIwdNames", "SV_REFERENCEDIWDS"};
    const auto pairs = cvar_value_pairs(names, store);
    using P = std::pair<std::string, std::string>;
    // The pairs keep the order and spelling of the request, not the folded key, and a cvar that is
    // not set yields an empty value.
    EXPECT_EQ(pairs, (std::vector<P>{{"sv_referencedIwdNames", ""}, {"SV_REFERENCEDIWDS", "1 2"}}));
}

TEST(Cvars, Truth) {
    CvarStore store;
    // "tiny" and "small" show that truth is decided in single precision: 1e-50 would be non-zero
    // as a double but becomes 0 as a float, while 1e-40 survives as a subnormal. "big" overflows
    // to infinity, which counts as true.
    const std::pair<const char*, const char*> values[] = {
        {"one", "1"}, {"zero", "0.0"}, {"empty", ""}, {"text", "abc"}, {"tiny", "1e-50"},
        {"small", "1e-40"}, {"neg", "-2"}, {"big", "1e400"},
    };
    for (const auto& [name, value] : values) store.insert_or_assign(name, Cvar{value, 0});
    struct Case {
        const char* name;
        bool cod2;
    };
    const Case cases[] = {
        {"", true},       {"one", true},   {"zero", false}, {"empty", false}, {"text", false},
        {"tiny", false},  {"small", true}, {"neg", true},   {"big", true},    {"missing", false},
        {"ONE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allow_cvar_set(store, c.name), c.cod2);
        // The two functions share their expected result except for the empty name, which is
        // therefore left out here and checked after the loop.
        if (*c.name != '\0') {
            EXPECT_EQ(cvar_truth_cod1(&store, c.name), c.cod2);
        }
        // With no store at all the answer is true for whatever name is asked, even one that a
        // store would report as missing.
        EXPECT_TRUE(cvar_truth_cod1(nullptr, c.name));
    }
    EXPECT_FALSE(cvar_truth_cod1(&store, ""));  // the empty name is an absent cvar there
}

TEST(FileSetLists, FlagMainDirs) {
    const std::vector<std::filesystem::path> dirs{"/cod/main", "/cod/MAIN/", "/cod/Main", "/cod/mod", "/cod/mainx",
                                                  "main", "/"};
    // The last component decides, compared without regard to case and with a trailing slash
    // allowed. "mainx" shows that a prefix is not enough, and the root has no name to match.
    EXPECT_EQ(flag_main_dirs(dirs, PureKind::Cod4),
              (std::vector<bool>{true, true, true, false, false, true, false}));
    for (PureKind kind : {PureKind::Vanilla, PureKind::Cod11, PureKind::Cod15, PureKind::Cod2}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Other kinds flag nothing, yet the result still has one entry per directory, so it can be
        // indexed alongside the list.
        EXPECT_EQ(flag_main_dirs(dirs, kind), std::vector<bool>(dirs.size(), false));
    }
    // This fixes the numeric value of the enumerator, so reordering the enumeration fails here.
    EXPECT_EQ(static_cast<int>(PureKind::Cod4), 4);
}

TEST(FileSetLists, ArchiveDirIndex) {
    const std::vector<std::filesystem::path> dirs{"/cod/main", "/cod/uo", "/cod/main"};
    const std::vector<ArchiveLocation> archives{
        {"/cod/uo/pakuo00.pk3", false},
        {"/cod/main/pak0.pk3", false},
        {"/cod/main/localized_english_pak0.pk3", true},
        {"pak0.pk3", false},
        {"/cod/other/x.pk3", false},
        {"/cod//main/pak1.pk3", false},
    };
    // An archive is matched by its parent directory. "/cod/main" is listed twice and the first
    // index, 0, wins. The third archive lies in a listed directory but has its flag set and gets
    // no index; a bare file name has no directory to match. Doubled separators make no difference.
    const auto index = archive_dir_index(archives, dirs);
    ASSERT_EQ(index.size(), archives.size());
    EXPECT_EQ(index[0], std::optional<std::size_t>(1));
    EXPECT_EQ(index[1], std::optional<std::size_t>(0));
    EXPECT_EQ(index[2], std::nullopt);
    EXPECT_EQ(index[3], std::nullopt);
    EXPECT_EQ(index[4], std::nullopt);
    EXPECT_EQ(index[5], std::optional<std::size_t>(0));
}

TEST(SetEntries, NameValueAndTrim) {
    EXPECT_EQ(set_entry_name("a=b=c"), "a");
    // The split is at the first '=', so later ones belong to the value.
    EXPECT_EQ(set_entry_value("a=b=c"), "b=c");
    EXPECT_EQ(set_entry_value("a"), "");
    // Names match without regard to ASCII case and the last entry wins, so a later setting
    // overrides an earlier one.
    EXPECT_EQ(last_set_value({"NET_IP=1", "x=2", "net_ip=3"}, "net_ip"), "3");
    EXPECT_EQ(last_set_value({"x=2"}, "net_ip"), std::nullopt);
    EXPECT_EQ(trim_white_space(" \t\xc2\xa0 v a\xe3\x80\x80\r\n"), "v a");
    EXPECT_EQ(trim_white_space("\xe2\x80\x8b"), "\xe2\x80\x8b");  // zero width space is no white space
}

TEST(ParseI32Strict, TakesASignAndDigitsOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> want;
    };
    // Unlike the lenient parser, this one requires the whole text to be one optional sign and
    // digits. White space, trailing characters and values out of range give an empty optional,
    // written {} here, where the lenient form would skip, stop or clamp.
    const Case cases[] = {
        {"0", 0},           {"-0", 0},          {"1", 1},          {"+1", 1},
        {"-5", -5},         {"2147483647", 2147483647},            {"-2147483648", INT32_MIN},
        {"2147483648", {}}, {"99999999999", {}}, {"", {}},          {"+", {}},
        {"-", {}},          {"+-5", {}},        {"++5", {}},       {"--5", {}},
        {"1x", {}},         {" 1", {}},         {"1 ", {}},        {"2.0", {}},
        {"0x10", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_i32_strict(c.text), c.want) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace brov

namespace brov {
namespace {

// Every call that can change a name map gives it a fresh revision; reading
// it does not, and no two maps nor two states of one map share a revision.
template <typename Map>
void check_revisions() {
    using Value = typename Map::mapped_type;
    Map map;
    map.insert_or_assign("Seed", Value{});
    // The list collects the revision after each change, and its last element is the one the map
    // should have now.
    std::vector<std::uint64_t> seen = {map.revision()};
    EXPECT_NE(seen.back(), 0u);
    const auto expect_fresh = [&](const char* what) {
        SCOPED_TRACE(what);
        const std::uint64_t now = map.revision();
        // Comparing with the whole history, and not just the previous value, also catches a
        // revision that returns to an earlier number.
        for (std::uint64_t before : seen) EXPECT_NE(now, before);
        seen.push_back(now);
        // Asking for the revision must not itself move it.
        EXPECT_EQ(map.revision(), now);
    };
    const auto expect_same = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(map.revision(), seen.back());
    };
    // Going through a const reference selects the const overloads. The mutable ones hand out
    // access that could be used to write, so they count as changes even if nothing is written.
    const Map& read = map;
    EXPECT_NE(read.find("seed"), nullptr);
    EXPECT_TRUE(read.contains("SEED"));
    EXPECT_EQ(read.size(), 1u);
    EXPECT_FALSE(read.empty());
    for (const auto& entry : read) EXPECT_EQ(entry.first, "seed");
    EXPECT_EQ(read.storage().size(), 1u);
    const Map copy_of_it(map);
    expect_same("const lookups, walks and a copy made from it");

    map.insert_or_assign("A", Value{});
    expect_fresh("insert_or_assign");
    // The name folds to the key just inserted, so nothing is added, yet the revision must still
    // move.
    map.try_emplace("a", Value{});
    expect_fresh("try_emplace of a name it holds");
    map.try_emplace("b", Value{});
    expect_fresh("try_emplace");
    map.find("nothing");
    expect_fresh("a mutable lookup, found or not");
    map.erase("nothing");
    expect_fresh("erase, removing or not");
    map.erase("B");
    expect_fresh("erase");
    map.begin();
    expect_fresh("a mutable walk's begin");
    map.end();
    expect_fresh("a mutable walk's end");
    // The map takes over the entries of the source but not its revision, since two maps may not
    // share one.
    map = copy_of_it;
    expect_fresh("copy assignment");
    Map other(copy_of_it);
    map = std::move(other);
    expect_fresh("move assignment");
    EXPECT_NE(other.revision(), seen.back());
    Map moved(std::move(map));
    // Being moved from changes what a map holds, so the source needs a new revision as well as the
    // target.
    expect_fresh("the map moved from");
    EXPECT_NE(moved.revision(), seen.back());
    map.clear();
    expect_fresh("clear");
    // Maps made anew and copies have revisions of their own.
    const Map fresh_map;
    const Map copy(map);
    EXPECT_NE(fresh_map.revision(), map.revision());
    EXPECT_NE(copy.revision(), map.revision());
    EXPECT_NE(copy.revision(), fresh_map.revision());
    expect_same("copies made from it");
}

TEST(NameMapRevision, EveryChangeGivesAFreshRevision) {
    // The check builds values only with Value{}, so it fits any of these maps whose mapped type
    // can be made that way.
    check_revisions<NameMap<int>>();
    check_revisions<HashedNameMap<std::string>>();
    check_revisions<CvarStore>();
}

// The keys revision moves when the set of entries may have changed and only
// then: a value written in place, a mutable lookup or walk keep it.
template <typename Map>
void check_keys_revisions() {
    using Value = typename Map::mapped_type;
    Map map;
    map.insert_or_assign("Seed", Value{});
    std::vector<std::uint64_t> seen = {map.keys_revision()};
    EXPECT_NE(seen.back(), 0u);
    struct Step {
        const char* what;
        bool fresh;
        std::function<void(Map&)> run;
    };
    // A step below captures this copy by reference, so it has to outlive the list. It holds just
    // the "seed" entry.
    Map kept(map);
    // The steps run in this order on one map and depend on it: "A" must be in before the repeat
    // with "a", and "b" before the lookup that writes through the pointer found for "B".
    // Assignments count as changes even when the keys end up the same, as with a map assigned from
    // its own copy.
    const std::vector<Step> steps = {
        {"insert_or_assign of a name it holds", false, [](Map& m) { m.insert_or_assign("SEED", Value{}); }},
        {"insert_or_assign", true, [](Map& m) { m.insert_or_assign("A", Value{}); }},
        {"try_emplace of a name it holds", false, [](Map& m) { m.try_emplace("a", Value{}); }},
        {"try_emplace", true, [](Map& m) { m.try_emplace("b", Value{}); }},
        {"a mutable lookup", false, [](Map& m) { *m.find("B") = Value{}; }},
        {"a mutable walk", false, [](Map& m) { for (auto& e : m) e.second = Value{}; }},
        {"erase of a name it lacks", false, [](Map& m) { m.erase("nothing"); }},
        {"erase", true, [](Map& m) { m.erase("B"); }},
        {"copy assignment", true, [&kept](Map& m) { m = kept; }},
        {"move assignment", true, [](Map& m) { m = Map(m); }},
        {"clear", true, [](Map& m) { m.clear(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(map);
        const std::uint64_t now = map.keys_revision();
        if (step.fresh) {
            for (std::uint64_t before : seen) EXPECT_NE(now, before);
            seen.push_back(now);
        } else {
            EXPECT_EQ(now, seen.back());
        }
        EXPECT_EQ(map.keys_revision(), now);
    }
    // The map was just cleared; putting an entry in gives the move something to carry away.
    map.insert_or_assign("c", Value{});
    const std::uint64_t before_move = map.keys_revision();
    Map moved(std::move(map));
    // After the move both sides must differ from the earlier revision and from each other, so
    // neither can be mistaken for the map as it was.
    EXPECT_NE(map.keys_revision(), before_move);
    EXPECT_NE(moved.keys_revision(), before_move);
    EXPECT_NE(moved.keys_revision(), map.keys_revision());
    const Map copy(moved);
    EXPECT_NE(copy.keys_revision(), moved.keys_revision());
}

TEST(NameMapRevision, KeysRevisionMovesOnlyWithTheEntries) {
    check_keys_revisions<NameMap<int>>();
    check_keys_revisions<HashedNameMap<std::string>>();
    check_keys_revisions<CvarStore>();
}

// A lookup answers from what the store holds now, however often the same
// names were asked before: after insertions and removals, from a reused
// probe buffer holding other text, from another store with the same names,
// and from a new store made where a destroyed one stood.
TEST(CvarFind, AnswersFollowTheStoreAcrossRepeatedLookups) {
    // The optional allows the store to be destroyed and built again at the same address further
    // down.
    std::optional<CvarStore> store(std::in_place);
    store->insert_or_assign("g_gametype", Cvar{.value = "dm"});
    CvarStore other;
    other.insert_or_assign("g_gametype", Cvar{.value = "tdm"});
    // Repeating the questions checks answers that might be remembered from an earlier round. Both
    // stores hold the same name with different values, so an answer remembered by name alone would
    // be wrong for one of them.
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(cvar_find(*store, "g_gametype"), nullptr);
        EXPECT_EQ(cvar_find(*store, "g_gametype")->value, "dm");
        EXPECT_EQ(cvar_find(*store, "G_GameType")->value, "dm");
        EXPECT_EQ(cvar_find(other, "g_gametype")->value, "tdm");
        EXPECT_EQ(cvar_find(*store, "sv_fps"), nullptr);
    }
    store->insert_or_assign("sv_fps", Cvar{.value = "20"});
    // The name was looked up without success in each round above; that earlier miss must not hide
    // the new entry.
    ASSERT_NE(cvar_find(*store, "sv_fps"), nullptr);
    EXPECT_EQ(cvar_find(*store, "sv_fps")->value, "20");
    cvar_find_mut(*store, "sv_fps")->value = "30";
    EXPECT_EQ(cvar_find(*store, "sv_fps")->value, "30");
    EXPECT_TRUE(store->erase("SV_FPS"));
    EXPECT_EQ(cvar_find(*store, "sv_fps"), nullptr);
    store->insert_or_assign("sv_fps", Cvar{.value = "40"});
    // The entry was erased and inserted again, so a pointer kept from before the erase would no
    // longer refer to it.
    EXPECT_EQ(cvar_find(*store, "sv_fps")->value, "40");

    // One buffer, its text rewritten between lookups.
    char probe[16] = "sv_fps";
    EXPECT_EQ(cvar_find(*store, std::string_view(probe, 6))->value, "40");
    // Address and length of the probe stay the same while one letter changes, so recognising a
    // name by its pointer would return the old answer.
    std::memcpy(probe, "sv_fpz", 6);
    EXPECT_EQ(cvar_find(*store, std::string_view(probe, 6)), nullptr);
    std::memcpy(probe, "g_gametype", 10);
    EXPECT_EQ(cvar_find(*store, std::string_view(probe, 10))->value, "dm");
    // The first six bytes now read "g_game", which is just a prefix of a stored name and must not
    // match.
    EXPECT_EQ(cvar_find(*store, std::string_view(probe, 6)), nullptr);

    // Names longer than a remembered one are looked up too.
    const std::string long_name(80, 'x');
    store->insert_or_assign(long_name, Cvar{.value = "long"});
    for (int round = 0; round < 2; ++round) EXPECT_EQ(cvar_find(*store, long_name)->value, "long");
    EXPECT_EQ(cvar_find(*store, ""), nullptr);

    // A store made anew in the same place holds other entries.
    const CvarStore* where = &*store;
    store.reset();
    store.emplace();
    // The rest of the test means something only if the new store really stands where the old one
    // did, so this is asserted first.
    ASSERT_EQ(&*store, where);
    EXPECT_EQ(cvar_find(*store, "g_gametype"), nullptr);
    store->insert_or_assign("g_gametype", Cvar{.value = "sd"});
    EXPECT_EQ(cvar_find(*store, "g_gametype")->value, "sd");
    *store = other;
    // Assignment replaces the entries while the address stays the same: the value moves from "sd"
    // to the "tdm" of the other store.
    EXPECT_EQ(cvar_find(*store, "g_gametype")->value, "tdm");
    EXPECT_EQ(cvar_find(*store, "sv_fps"), nullptr);
}

}  // namespace
}  // namespace brov
