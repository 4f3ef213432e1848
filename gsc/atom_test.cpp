/*
 * Checks the atom table from the outside: interning with and without case, temporary atoms and
 * their sweep, pinning, copies, and joins. Simple cases work on one small table with slot numbers
 * and byte counts that can be worked out by hand. The join cases drive two tables side by side,
 * one joining parts and one interning whole texts, and expect equal atoms. That comparison works
 * because both tables see the same calls in the same order, so equal texts land in equal slots.
 * Both must therefore be changed in step.
 */
#include "gsc/atom.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/internal_error.h"

namespace brov::gsc {
namespace {

// "Foo" comes first, so its slot is the canonical one for all spellings used here. Exact interning
// of "FOO" makes a second slot that links back to it, while "fOo" through `intern_atom` makes
// none, which is why the exact probe for it stays empty.
TEST(AtomTable, CaseInsensitiveInterningKeepsTheFirstSpelling) {
    AtomTable t;
    Atom foo = t.intern_atom("Foo");
    EXPECT_EQ(t.intern_atom("foo"), foo);
    EXPECT_EQ(t.text(foo), "Foo");
    EXPECT_EQ(t.folded_text(foo), "foo");
    EXPECT_EQ(t.canonical(foo), foo);

    Atom upper = t.intern_exact("FOO");
    EXPECT_NE(upper, foo);
    EXPECT_EQ(t.text(upper), "FOO");
    EXPECT_EQ(t.canonical(upper), foo);
    EXPECT_EQ(t.intern_atom("fOo"), foo);
    EXPECT_EQ(t.intern_exact("Foo"), foo);
    EXPECT_EQ(t.lookup_folded("FOO"), foo);
    EXPECT_EQ(t.lookup_exact("FOO"), upper);
    EXPECT_FALSE(t.lookup_exact("fOO").has_value());
}

// The empty text gets a slot like other texts, and being its own folded form it is both the exact
// and the canonical atom.
TEST(AtomTable, EmptyTextIsAnAtom) {
    AtomTable t;
    Atom e = t.intern_atom("");
    EXPECT_EQ(t.text(e), "");
    EXPECT_EQ(t.intern_exact(""), e);
}

TEST(AtomTable, BytesFrom0x80AreNotFolded) {
    AtomTable t;
    // Latin-1 and UTF-8 forms of an accented capital and its small letter.
    struct Case {
        const char* upper;
        const char* lower;
    };
    // The letter t after each escape is not a hex digit, so it ends the escape and the bytes stay
    // separate.
    const Case cases[] = {{"\xC9t\xE9", "\xE9t\xE9"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_NE(t.intern_atom(c.upper), t.intern_atom(c.lower));
    }
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so a range that is off by one at either
    // end shows up here.
    EXPECT_EQ(fold_text("AZaz@[\x80\xFF"), "azaz@[\x80\xFF");
}

TEST(AtomTable, UnreferencedTemporaryIsSweptAndItsSlotReused) {
    AtomTable t;
    // Permanent, so it survives the sweep below unmarked and holds slot 0. The two temporaries
    // take slots 1 and 2.
    t.intern_atom("level");
    Atom a = t.intern_temporary("made at run time");
    Atom b = t.intern_temporary("another one");
    EXPECT_TRUE(t.is_temporary(a));
    EXPECT_EQ(t.temp_bytes_since_sweep(), 16u + 11u);
    const auto total = t.total_bytes();

    // `sweep` resizes this to three zero bytes itself, so an empty vector means that no slot is
    // referenced.
    std::vector<std::uint8_t> marks;  // nothing referenced
    t.sweep(marks);
    EXPECT_EQ(t.life(a), AtomLife::Free);
    EXPECT_EQ(t.life(b), AtomLife::Free);
    EXPECT_EQ(t.text(a), "");
    EXPECT_FALSE(t.lookup_exact("made at run time").has_value());
    EXPECT_FALSE(t.lookup_folded("another one").has_value());
    // 16 bytes of "made at run time" and 11 of "another one" leave the total; the 5 bytes of
    // "level" remain.
    EXPECT_EQ(t.total_bytes(), total - 27);
    EXPECT_EQ(t.temp_bytes_since_sweep(), 0u);
    EXPECT_EQ(t.live_temp_bytes(), 0u);

    // The lowest free slot goes first.
    EXPECT_EQ(t.intern_atom("next"), a);
    EXPECT_EQ(t.intern_exact("after"), b);
    // Both new texts went into freed slots 1 and 2, so the table did not grow past its three
    // slots.
    EXPECT_EQ(t.slot_count(), 3u);
}

TEST(AtomTable, ReferencedTemporaryVariantKeepsItsTemporaryCanonical) {
    AtomTable t;
    Atom canon = t.intern_temporary("abc");
    Atom variant = t.intern_temporary("ABC");
    EXPECT_EQ(t.canonical(variant), canon);
    std::vector<std::uint8_t> marks(t.slot_count(), 0);
    // Just the variant is marked. The sweep has to carry the mark over to "abc", or the variant
    // would link to a freed slot.
    marks[variant.id] = 1;
    t.sweep(marks);
    EXPECT_EQ(t.life(canon), AtomLife::Temporary);
    EXPECT_EQ(t.life(variant), AtomLife::Temporary);
    EXPECT_EQ(t.text(canon), "abc");
    // Both three-byte texts are still alive and still temporary, hence 6.
    EXPECT_EQ(t.live_temp_bytes(), 6u);
}

TEST(AtomTable, InternTemporaryOfExistingAtomNeitherPinsNorCounts) {
    AtomTable t;
    Atom a = t.intern_temporary("xyz");
    EXPECT_EQ(t.temp_bytes_since_sweep(), 3u);
    // The second call finds the atom, so the counter stays at the 3 bytes of the first.
    EXPECT_EQ(t.intern_temporary("xyz"), a);
    EXPECT_TRUE(t.is_temporary(a));
    EXPECT_EQ(t.temp_bytes_since_sweep(), 3u);
}

TEST(AtomTable, PinningWalksToTheCanonicalAtom) {
    AtomTable t;
    Atom canon = t.intern_temporary("abc");
    Atom variant = t.intern_temporary("aBc");
    // `contains` pins what it finds, and the walk goes on from "aBc" to its canonical "abc", so
    // both become permanent.
    EXPECT_TRUE(t.contains("aBc"));
    EXPECT_EQ(t.life(variant), AtomLife::Permanent);
    EXPECT_EQ(t.life(canon), AtomLife::Permanent);
    EXPECT_FALSE(t.contains("nope"));

    Atom other = t.intern_temporary("other");
    // Exact interning of a text that is already a temporary atom keeps the slot and makes it
    // permanent.
    EXPECT_EQ(t.intern_exact("other"), other);
    EXPECT_FALSE(t.is_temporary(other));
    // "abc" and "aBc" share this folded form, but an exact probe does not fold.
    EXPECT_TRUE(t.lookup_exact("ABC") == std::nullopt);
}

// Numbers come from a rising counter, so a copy made later has a greater number than its source.
// Moving is not copying: the table keeps its number, and caches keyed by it stay valid.
TEST(AtomTable, CopiesTakeNewTableNumbers) {
    AtomTable a;
    a.intern_atom("x");
    a.vector_text_numbers = 1;
    AtomTable b = a.clone_table();
    AtomTable c = a.clone_table();
    EXPECT_NE(a.table_number(), b.table_number());
    EXPECT_NE(b.table_number(), c.table_number());
    EXPECT_NE(a.table_number(), c.table_number());
    EXPECT_GT(c.table_number(), a.table_number());
    EXPECT_EQ(b.lookup_exact("x"), a.lookup_exact("x"));
    EXPECT_EQ(b.vector_text_numbers, 1);
    const auto n = c.table_number();
    AtomTable moved = std::move(c);
    EXPECT_EQ(moved.table_number(), n);
}

TEST(AtomTable, AtomOutsideTheTableIsAnInternalError) {
    AtomTable t;
    // The table is empty, so slot 5 is past `slot_count()`. Accessor and pin must both raise the
    // error and not index the vectors.
    EXPECT_THROW((void)t.text(Atom{5}), InternalError);
    EXPECT_THROW(t.pin(Atom{5}), InternalError);
}

TEST(AtomTable, SeedChangesHashesButNotInterning) {
    EXPECT_NE(word_hash("player", 1), word_hash("player", 2));
    AtomTable a(1);
    AtomTable b(2);
    // Repeated spellings exercise both indexes, and the last text spans several 8-byte words, so
    // the seed reaches the long path of the hash too.
    const char* texts[] = {"Foo", "foo", "bar", "BAR", "", "a longer text than eight bytes"};
    for (const char* s : texts) {
        SCOPED_TRACE(s);
        EXPECT_EQ(a.intern_atom(s), b.intern_atom(s));
        EXPECT_EQ(a.intern_exact(s), b.intern_exact(s));
    }
}

// A joined run-time string is the same atom as interning the whole text:
// found when it exists (exactly, not by folding), made temporary with the
// same canonical atom otherwise, whatever the split and however the parts
// sit across 8-byte words.
TEST(AtomTable, JoinedTextInternsLikeTheWholeText) {
    struct Case {
        const char* first;
        const char* second;
    };
    // The splits aim at word edges: "seven b" has 7 bytes, so one more completes a word; "eight
    // by" has 8, so the tail starts a new one. Others put the first upper-case letter in the head
    // or only in the tail, where the folded hash parts from the exact one.
    const Case cases[] = {
        {"", ""},         {"", "abc"},          {"abc", ""},           {"seven b", "y"},
        {"eight by", "tes"}, {"a text of more", " than one word"}, {"MiXeD", "case Text Of 17"},
        {"lower", "ONLY UPPER AT THE END"}, {"\xC9t\xE9 ", "And More"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        const std::string whole = std::string(c.first) + c.second;
        AtomTable joined_table(7);
        AtomTable whole_table(7);
        for (AtomTable* t : {&joined_table, &whole_table}) {
            t->intern_atom(fold_text(whole) + "!");  // an unrelated atom before
            t->intern_atom(whole + "?");
        }
        const Atom first = joined_table.intern_exact(c.first);
        // Not needed for its result: it keeps the slot numbers of the two tables equal, so that
        // the atoms compared below can match.
        whole_table.intern_exact(c.first);
        const std::optional<Atom> j = joined_table.join_temporary(first, c.second, UINT64_MAX);
        const Atom w = whole_table.intern_temporary(whole);
        ASSERT_TRUE(j.has_value());
        EXPECT_EQ(*j, w);
        EXPECT_EQ(joined_table.text(*j), whole);
        EXPECT_EQ(joined_table.folded_text(*j), fold_text(whole));
        EXPECT_EQ(joined_table.canonical(*j), whole_table.canonical(w));
        // Not always temporary: with an empty tail the joined text is `first` itself, which
        // `intern_exact` made permanent.
        EXPECT_EQ(joined_table.life(*j), whole_table.life(w));
        EXPECT_EQ(joined_table.temp_bytes_since_sweep(), whole_table.temp_bytes_since_sweep());
        // Found again by every probe, joined or not, and by its folded form.
        EXPECT_EQ(joined_table.join_temporary(c.first, c.second, UINT64_MAX), *j);
        EXPECT_EQ(joined_table.join_temporary(first, c.second, UINT64_MAX), *j);
        EXPECT_EQ(joined_table.lookup_exact(whole), *j);
        EXPECT_EQ(joined_table.lookup_folded(whole), joined_table.canonical(*j));
        const std::string upper = [&] {
            std::string u = whole;
            for (char& ch : u) {
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
            }
            return u;
        }();
        // The probe folds its argument, so an upper-cased spelling that was never interned still
        // leads to the canonical atom.
        EXPECT_EQ(joined_table.lookup_folded(upper), joined_table.canonical(*j));
    }
}

// Over the cap a join finds an existing text and makes no new one.
TEST(AtomTable, JoinOverTheCapOnlyFindsExistingTexts) {
    AtomTable t;
    const Atom head = t.intern_exact("head");
    const Atom known = t.intern_exact("head tail");
    // The cap equals what is in use, 4 + 9 = 13 bytes, so there is no room for even one more byte.
    const std::uint64_t cap = t.total_bytes();
    EXPECT_EQ(t.join_temporary(head, " tail", cap), known);
    EXPECT_EQ(t.join_temporary(head, " other", cap), std::nullopt);
    EXPECT_EQ(t.join_temporary("head", " other", cap), std::nullopt);
    EXPECT_EQ(t.total_bytes(), cap);
    EXPECT_EQ(t.temp_bytes_since_sweep(), 0u);
    // "head other" has 10 bytes, so the total lands exactly on the cap of 23, which is still
    // allowed.
    const std::optional<Atom> made = t.join_temporary(head, " other", cap + 10);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(t.text(*made), "head other");
    EXPECT_TRUE(t.is_temporary(*made));
}

// Many atoms made and swept in turn: every live text stays findable while
// the index grows and entries leave it.
TEST(AtomTable, LookupsHoldAcrossGrowthAndSweeps) {
    AtomTable t(3);
    std::vector<Atom> kept;
    for (int round = 0; round < 4; ++round) {
        std::vector<Atom> made;
        for (int i = 0; i < 300; ++i) made.push_back(t.intern_temporary("Text " + std::to_string(round * 1000 + i)));
        std::vector<std::uint8_t> marks(t.slot_count(), 0);
        // Each round keeps 100 of its 300 texts and frees 200 slots, which the next round fills
        // first. The index thus loses entries and gains new ones for the same slots.
        for (std::size_t i = 0; i < made.size(); i += 3) marks[made[i].id] = 1;
        // Atoms from earlier rounds are still temporary, so they must be marked again before each
        // sweep.
        for (Atom a : kept) marks[a.id] = 1;
        for (std::size_t i = 0; i < made.size(); i += 3) kept.push_back(made[i]);
        t.sweep(marks);
    }
    for (Atom a : kept) {
        EXPECT_EQ(t.lookup_exact(t.text(a)), a);
        EXPECT_EQ(t.lookup_folded(t.text(a)), t.canonical(a));
    }
    EXPECT_EQ(t.lookup_exact("Text 1"), std::nullopt);
    // Index 0 is a multiple of 3 and was kept first; index 1 was released in round 0.
    EXPECT_EQ(t.lookup_exact("Text 0"), kept.front());
}

// Texts built by joins that extend, branch off and join onto themselves, with
// pins and sweeps between them, give the same atoms, texts, canonical atoms,
// lives and byte counts as interning each whole text.
TEST(AtomTable, JoinsInAnyOrderInternLikeTheirWholeTexts) {
    // A fixed seed makes the sequence repeatable, so a failing step number can be reached again.
    std::mt19937 rng(124);
    const char* pieces[] = {"ab", "7", "", "Mixed Case", "_", "0123456789abcdefghij", "Z", "\xC9t\xE9"};
    AtomTable joined(5);
    AtomTable whole(5);
    std::uint64_t cap = UINT64_MAX;
    // Pairs of the same text's atom in `joined` and in `whole`. Every step picks its operands from
    // here, and a sweep must drop what it releases.
    std::vector<std::pair<Atom, Atom>> held;
    for (AtomTable* t : {&joined, &whole}) t->intern_exact("");
    held.emplace_back(joined.intern_exact(""), whole.intern_exact(""));
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        const auto [j, w] = held[rng() % held.size()];
        const int what = static_cast<int>(rng() % 100);
        if (what < 2) {
            std::vector<std::uint8_t> jm(joined.slot_count(), 0);
            std::vector<std::uint8_t> wm(whole.slot_count(), 0);
            std::vector<std::pair<Atom, Atom>> kept;
            for (const auto& h : held) {
                if (rng() % 2 == 0 && kept.size() + 1 < held.size()) continue;
                jm[h.first.id] = 1;
                wm[h.second.id] = 1;
                kept.push_back(h);
            }
            held = kept;
            joined.sweep(jm);
            whole.sweep(wm);
            EXPECT_EQ(joined.live_temp_bytes(), whole.live_temp_bytes());
            EXPECT_EQ(joined.free_slot_count(), whole.free_slot_count());
        } else if (what < 4) {
            joined.pin(j);
            whole.pin(w);
        } else if (what < 5) {
            // Near the cap only texts that exist already can be made.
            cap = cap == UINT64_MAX ? whole.total_bytes() + 200 : UINT64_MAX;
        } else if (what < 7) {
            // The folded text with a capital at its end gives a permanent atom that needs a
            // separate folded form.
            const std::string upper = fold_text(joined.text(j)) + "Q";
            EXPECT_EQ(joined.intern_atom(upper), whole.intern_atom(upper));
        } else {
            // A tail read in place from the table itself, as a join of two
            // script strings passes it, or a copy.
            const Atom other = held[rng() % held.size()].first;
            // Values 7 to 10 pass a view into the table, 11 to 14 a copy of such a text, and 15 to
            // 99 one of the fixed pieces. `tail_text` holds the same bytes in each case.
            const std::string tail_text =
                what < 15 ? std::string(joined.text_view(other)) : pieces[rng() % 8];
            const std::string_view tail = what < 11 ? joined.text_view(other) : std::string_view(tail_text);
            // Joining long texts onto each other can double them at each step, so the length is
            // bounded.
            if (joined.text_view(j).size() + tail.size() > 3000) continue;
            // Built before the join, because a view taken from the table may no longer be valid
            // after it.
            const std::string text = std::string(whole.text(w)) + tail_text;
            const std::optional<Atom> a = joined.join_temporary(j, tail, cap);
            std::optional<Atom> b = whole.lookup_exact(text);
            // `intern_temporary` does not look at the cap, so the rule of `join_temporary` is
            // applied here by hand: an existing text is found regardless, a new one must fit.
            if (!b && whole.total_bytes() + text.size() <= cap) b = whole.intern_temporary(text);
            ASSERT_EQ(a, b);
            if (!a) continue;
            // `text_view` leaves the slot's own string unfilled, so later joins still run on texts
            // held in buffers. `text` is first asked of all held atoms after the loop.
            EXPECT_EQ(joined.text_view(*a), text);
            EXPECT_EQ(joined.canonical(*a), whole.canonical(*b));
            held.emplace_back(*a, *b);
        }
        // A fatal check, so the run stops at the first step where the tables part and does not
        // report its consequences.
        ASSERT_EQ(joined.total_bytes(), whole.total_bytes());
        ASSERT_EQ(joined.temp_bytes_since_sweep(), whole.temp_bytes_since_sweep());
        ASSERT_EQ(joined.slot_count(), whole.slot_count());
    }
    for (const auto& [j, w] : held) {
        EXPECT_EQ(joined.text(j), whole.text(w));
        EXPECT_EQ(joined.folded_text(j), whole.folded_text(w));
        EXPECT_EQ(joined.life(j), whole.life(w));
    }
    // A copy reads the same texts and goes on joining in place of its own.
    AtomTable copy = joined.clone_table();
    for (const auto& [j, w] : held) EXPECT_EQ(copy.text_view(j), whole.text_view(w));
    const Atom last = held.back().first;
    // Copied out before the join below, which ends the life of the view.
    const std::string extended = std::string(copy.text_view(last)) + "copy";
    const std::optional<Atom> c = copy.join_temporary(last, "copy", UINT64_MAX);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(copy.text(*c), extended);
    // Extending the copy's buffer must not reach the original: the new text is unknown there, and
    // the head it grew from reads as before.
    EXPECT_EQ(joined.lookup_exact(extended), std::nullopt);
    EXPECT_EQ(joined.text_view(last), whole.text_view(held.back().second));
}

TEST(FoldNames, InsertsFoldedCopies) {
    std::unordered_set<std::string> set;
    fold_names_into_set({"Main", "INIT", "x"}, set);
    EXPECT_EQ(set, (std::unordered_set<std::string>{"main", "init", "x"}));
}

}  // namespace
}  // namespace brov::gsc
