/*
 * Checks the two-list merge by turning its sequence of visits into a string and comparing that
 * with a literal. The first test runs a table of list pairs through one helper, whose visitor also
 * checks the pointers it is handed. The second feeds equal data as maps and as plain arrays, so
 * both ways of finding a state's number must give the same walk.
 */
#include "net/merge_by_number.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brov::net {
namespace {

// The default `StateNumber` finds `number` by its name; `side` records which list a state was put
// in.
struct State {
    std::uint32_t number = 0;
    char side = 0;
};

std::vector<State> states(std::initializer_list<std::uint32_t> numbers, char side) {
    std::vector<State> out;
    for (std::uint32_t n : numbers) out.push_back({n, side});
    return out;
}

// One token per visit: the number, then '=' for both sides, '-' for the old
// side only, '+' for the new side only.
std::string visits_of(const std::vector<State>& old_states, const std::vector<State>& new_states) {
    std::string out;
    merge_by_number(old_states, new_states, [&](std::uint32_t number, const State* o, const State* n) {
        EXPECT_TRUE(o || n);
        if (o) {
            // Numbers alone would not reveal old and new pointers passed in swapped order; the
            // side mark does.
            EXPECT_EQ(o->side, 'o');
            EXPECT_EQ(o->number, number);
        }
        if (n) {
            EXPECT_EQ(n->side, 'n');
            EXPECT_EQ(n->number, number);
        }
        if (!out.empty()) out += ' ';
        out += std::to_string(number) + (o && n ? "=" : o ? "-" : "+");
    });
    return out;
}

TEST(MergeByNumber, VisitsEveryNumberOnceInOrder) {
    struct Case {
        const char* name;
        std::vector<State> old_states;
        std::vector<State> new_states;
        std::string visits;
    };
    // In the unsorted row, 1 is below 5, so the new 1 goes first; the new list is then used up,
    // and 5 and 1 follow as old only, unpaired. The highest-numbers row holds because the ends are
    // found by iterator, not by a reserved number.
    const Case cases[] = {
        {"both empty", {}, {}, ""},
        {"new only", {}, states({0, 4}, 'n'), "0+ 4+"},
        {"old only", states({2, 1022}, 'o'), {}, "2- 1022-"},
        {"same numbers", states({1, 2, 3}, 'o'), states({1, 2, 3}, 'n'), "1= 2= 3="},
        {"interleaved", states({1, 3, 5}, 'o'), states({2, 3, 6}, 'n'), "1- 2+ 3= 5- 6+"},
        {"new list runs out first", states({0, 7, 9}, 'o'), states({0}, 'n'), "0= 7- 9-"},
        {"old list runs out first", states({8}, 'o'), states({1, 8, 9, 10}, 'n'), "1+ 8= 9+ 10+"},
        {"highest numbers", states({0xFFFFFFFE}, 'o'), states({0xFFFFFFFF}, 'n'), "4294967294- 4294967295+"},
        // Unsorted lists still visit each state once.
        {"unsorted old list", states({5, 1}, 'o'), states({1}, 'n'), "1+ 5- 1-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visits_of(c.old_states, c.new_states), c.visits);
    }
}

TEST(MergeByNumber, MapKeysAndProjectedNumbersWalkTheSameWay) {
    const std::map<std::uint32_t, int> old_map = {{1, 10}, {3, 30}, {5, 50}};
    const std::map<std::uint32_t, int> new_map = {{2, 20}, {3, 31}, {6, 60}};
    std::string from_maps;
    merge_by_number(old_map, new_map,
                    [&](std::uint32_t number, const std::pair<const std::uint32_t, int>* o,
                        const std::pair<const std::uint32_t, int>* n) {
                        from_maps += std::to_string(number) + ":" + (o ? std::to_string(o->second) : "-") + "/" +
                                     (n ? std::to_string(n->second) : "-") + " ";
                    });
    // Each visit appends a trailing space, so the expected text ends in one too.
    EXPECT_EQ(from_maps, "1:10/- 2:-/20 3:30/31 5:50/- 6:-/60 ");

    // Word 0 holds the number, as in the CoD4 states.
    using Words = std::array<std::uint32_t, 2>;
    // Same numbers and values as the maps. An array is neither a pair nor has a `number` member,
    // so the call must pass its own projection.
    const std::vector<Words> old_words = {{1, 10}, {3, 30}, {5, 50}};
    const std::vector<Words> new_words = {{2, 20}, {3, 31}, {6, 60}};
    std::string from_words;
    merge_by_number(
        old_words, new_words,
        [&](std::uint32_t number, const Words* o, const Words* n) {
            from_words += std::to_string(number) + ":" + (o ? std::to_string((*o)[1]) : "-") + "/" +
                          (n ? std::to_string((*n)[1]) : "-") + " ";
        },
        [](const Words& w) { return w[0]; });
    EXPECT_EQ(from_words, from_maps);
}

}  // namespace
}  // namespace brov::net
