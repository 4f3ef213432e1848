/*
 * Drives the HUD slab through allocation, lookup, release and its walks, and compares the
 * resulting handles and cells with literal values. Each fixture test starts from an empty slab and
 * heap, so handles can be written out as constants: the first element is (1024, 0). The last test
 * builds slabs of its own and checks the bitmap search against a plain scan while slots are placed
 * and released at random.
 */
#include "game/entity/hud_slab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "game/entity/fields_testing.h"
#include "gsc/heap.h"
#include "gsc/value.h"

namespace brov::game::entity {
namespace {

using testing::fixture_field_name_maps;

// The rule sets differ in the lookup that maps a field name to a cell and in the starting
// `fontscale`, which is 0.0 only for CoD4.
constexpr NewHudElemRules COD1_RULES{hud_field_index_cod1, 1.0f};
constexpr NewHudElemRules COD2_RULES{hud_field_index_cod2, 1.0f};
constexpr NewHudElemRules COD4_RULES{hud_field_index_cod4, 0.0f};

class HudSlabTest : public ::testing::Test {
protected:
    // A failed allocation is recorded as a test failure and yields a default handle, so the
    // calling test runs on.
    gsc::EntId alloc(const NewHudElemRules& rules = COD2_RULES) {
        auto handle = alloc_hud_elem(slab, heap, fixture_field_name_maps(), rules);
        if (!handle) {
            ADD_FAILURE() << handle.error().message();
            return gsc::EntId{};
        }
        return *handle;
    }
    // A new element belongs to every client, so the owner is written into its engine part
    // afterwards. The lookup result is used at once, which needs the allocation to have succeeded.
    gsc::EntId alloc_owned_by(std::uint32_t client) {
        gsc::EntId handle = alloc();
        slab.get(handle.number, handle.generation)->fields.clientOwner = client;
        return handle;
    }
    bool names_an_element(gsc::EntId handle) const { return slab.get(handle.number, handle.generation) != nullptr; }

    // The slab is large; keep it off the test's stack.
    std::unique_ptr<HudSlab> slab_holder = std::make_unique<HudSlab>();
    // Must stay declared after `slab_holder`: members are initialized in declaration order, and
    // this one binds to the holder's object.
    HudSlab& slab = *slab_holder;
    gsc::Heap heap;
};

TEST_F(HudSlabTest, TheLowestFreeSlotIsReusedAtOnceWithTheNextGeneration) {
    std::vector<gsc::EntId> handles;
    for (int i = 0; i < 10; ++i) handles.push_back(alloc());
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(handles[i], (gsc::EntId{1024 + i, 0}));

    // Number 1029 is slot 5. Its release moves the generation to 1, so the next allocation gives
    // (1029, 1). Slots 0 to 9 are then live again, and the one after that takes slot 10, number
    // 1034.
    slab.release(1029, 0);
    EXPECT_FALSE(names_an_element(handles[5]));
    EXPECT_EQ(alloc(), (gsc::EntId{1029, 1}));
    // The slot is occupied again here, so only the generation mismatch keeps the old handle from
    // resolving.
    EXPECT_FALSE(names_an_element(handles[5]));
    EXPECT_TRUE(names_an_element(gsc::EntId{1029, 1}));
    EXPECT_EQ(alloc(), (gsc::EntId{1034, 0}));
}

TEST_F(HudSlabTest, TheElementPastTheLastSlotIsOutOfHudelems) {
    for (std::uint32_t i = 0; i < HUD_SLOT_COUNT; ++i) ASSERT_EQ(alloc().number, 1024 + i);
    // Taken with the slab full, to show below that the refused allocation leaves no heap struct
    // behind.
    std::size_t structs = heap.structs.size();

    auto full = alloc_hud_elem(slab, heap, fixture_field_name_maps(), COD2_RULES);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "out of hudelems");
    EXPECT_EQ(heap.structs.size(), structs);
    EXPECT_EQ(slab.live_handles().size(), HUD_SLOT_COUNT);

    // The last slot becomes the only free one, so the next allocation must find it at the far end
    // of the slab.
    slab.release(2047, 0);
    EXPECT_EQ(alloc(), (gsc::EntId{2047, 1}));
}

// The walk of live elements sees what a walk of every slot sees, across
// word boundaries of its occupancy and after releases and reuse.
TEST_F(HudSlabTest, TheLiveWalkVisitsTheLiveSlotsLowestFirst) {
    // 130 elements fill the first two 64-bit words and two bits of the third. The releases then
    // clear the lowest and highest bit of both full words, and one bit inside the first.
    for (std::uint32_t i = 0; i < 130; ++i) alloc();
    for (const std::uint32_t slot : {0u, 5u, 63u, 64u, 127u}) slab.release(1024 + slot, 0);
    // Takes slot 0 back at generation 1, which leaves 130 - 5 + 1 = 126 live elements with (1024,
    // 1) at the front.
    alloc();
    std::vector<gsc::EntId> walked;
    slab.for_each_live([&](std::uint32_t slot, const HudElem& elem) {
        EXPECT_EQ(&elem, slab.get(1024 + slot, slab.generation(slot)));
        walked.push_back(gsc::EntId{1024 + slot, slab.generation(slot)});
    });
    EXPECT_EQ(walked, slab.live_handles());
    EXPECT_EQ(walked.size(), 126u);
    EXPECT_EQ(walked.front(), (gsc::EntId{1024, 1}));
}

TEST_F(HudSlabTest, ANewCod2ElementHasTheDefaults) {
    std::size_t structs = heap.structs.size();
    gsc::EntId handle = alloc(COD2_RULES);
    const HudElem* elem = slab.get(handle.number, handle.generation);
    ASSERT_NE(elem, nullptr);
    EXPECT_EQ(heap.structs.size(), structs + 1);
    // The new struct's id equals the number of structs there were before the allocation.
    EXPECT_EQ(elem->script_struct, (gsc::StructId{static_cast<std::uint32_t>(structs)}));

    ASSERT_EQ(elem->cells.size(), 17u);
    for (std::uint32_t cell = 0; cell < 17; ++cell) {
        SCOPED_TRACE(cell);
        gsc::Value expected;
        // Cells 2, 6 and 9 are `fontscale`, `color` and `archived` in the CoD2 map. The other
        // cells are compared with a default Value, which is Undefined.
        if (cell == 2) expected = gsc::Value::number(1.0f);
        if (cell == 6) expected = gsc::Value::integer(-1);
        if (cell == 9) expected = gsc::Value::integer(1);
        EXPECT_EQ(elem->cells[cell], expected);
    }
    EXPECT_EQ(elem->fields.clientOwner, 1023u);
    EXPECT_EQ(elem->fields.targetEntNum, 1023u);
    EXPECT_EQ(elem->fields.type, 1u);
    EXPECT_EQ(elem->fields.teamOwner, 0u);
    EXPECT_EQ(elem->fields.text, 0);
    EXPECT_EQ(elem->fields.offscreenMaterialIdx, 0u);
}

TEST_F(HudSlabTest, DefaultCellsFollowTheGamesHudMap) {
    struct Case {
        const char* game;
        NewHudElemRules rules;
        std::uint32_t fontscale, color, archived;
        float fontscale_value;
    };
    // Only the positions and the font scale change between the games: `archived` is cell 9 on CoD1
    // and cell 16, the last of the 17, on CoD4.
    for (const Case& c : {Case{"CoD1", COD1_RULES, 2, 6, 9, 1.0f}, Case{"CoD4", COD4_RULES, 3, 9, 16, 0.0f}}) {
        SCOPED_TRACE(c.game);
        gsc::EntId handle = alloc(c.rules);
        const HudElem* elem = slab.get(handle.number, handle.generation);
        ASSERT_NE(elem, nullptr);
        std::vector<gsc::Value> expected(17);
        expected[c.fontscale] = gsc::Value::number(c.fontscale_value);
        expected[c.color] = gsc::Value::integer(-1);
        expected[c.archived] = gsc::Value::integer(1);
        EXPECT_EQ(elem->cells, expected);
        EXPECT_EQ(elem->fields.clientOwner, 1023u);
    }
}

TEST_F(HudSlabTest, AlphaAndColorReadTheSameCell) {
    for (const NewHudElemRules& rules : {COD1_RULES, COD2_RULES, COD4_RULES}) {
        gsc::EntId handle = alloc(rules);
        const HudElem* elem = slab.get(handle.number, handle.generation);
        ASSERT_NE(elem, nullptr);
        // Both names are resolved through the game's own lookup, so the check holds wherever the
        // map puts the shared cell.
        FieldInfo color = rules.hud_field_lookup(fixture_field_name_maps(), "color");
        FieldInfo alpha = rules.hud_field_lookup(fixture_field_name_maps(), "alpha");
        EXPECT_EQ(alpha.index, color.index);
        EXPECT_EQ(elem->cells.at(alpha.index), gsc::Value::integer(-1));
    }
}

TEST_F(HudSlabTest, HandlesThatNameNothing) {
    gsc::EntId live = alloc();
    // The probes are a live slot with the wrong generation, a free slot with the right one, and
    // numbers on both sides of the HUD range up to the largest 32-bit value.
    for (gsc::EntId probe : {gsc::EntId{1024, 1}, gsc::EntId{1025, 0}, gsc::EntId{1023, 0}, gsc::EntId{0, 0},
                             gsc::EntId{2048, 0}, gsc::EntId{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(probe.number);
        EXPECT_FALSE(names_an_element(probe));
        slab.release(probe.number, probe.generation);
    }
    // None of those releases touched the live element or a generation.
    EXPECT_TRUE(names_an_element(live));
    // Slot 1 is still at generation 0, so releasing (1025, 0) while the slot was free did not
    // count as a free.
    EXPECT_EQ(alloc(), (gsc::EntId{1025, 0}));

    // The second release carries a stale generation. If it counted too, the next handle would be
    // (1024, 2).
    slab.release(live.number, live.generation);
    slab.release(live.number, live.generation);
    EXPECT_EQ(alloc(), (gsc::EntId{1024, 1}));
}

TEST_F(HudSlabTest, ADisconnectReleasesOnlyThatClientsElements) {
    gsc::EntId first = alloc_owned_by(3);
    gsc::EntId everyone = alloc();
    gsc::EntId second = alloc_owned_by(3);
    gsc::EntId other = alloc_owned_by(4);

    release_client_hud_elems(slab, 3);

    EXPECT_FALSE(names_an_element(first));
    EXPECT_FALSE(names_an_element(second));
    EXPECT_EQ(slab.live_handles(), (std::vector<gsc::EntId>{everyone, other}));
    // The freed slots are 0 and 2. Reuse goes lowest first, so `first`'s number comes back before
    // `second`'s, each one generation on.
    EXPECT_EQ(alloc(), (gsc::EntId{first.number, first.generation + 1}));
    EXPECT_EQ(alloc(), (gsc::EntId{second.number, second.generation + 1}));
}

// The slot `next_live_slot` answers, found one slot at a time.
std::uint32_t next_live_by_scan(const HudSlab& slab, std::uint32_t from) {
    // A start at or past the last slot skips the loop and gives HUD_SLOT_COUNT, the same answer
    // the bitmap search must give.
    for (std::uint32_t slot = from; slot < HUD_SLOT_COUNT; ++slot) {
        if (slab.get(HUD_FIRST_NUMBER + slot, slab.generation(slot)) != nullptr) return slot;
    }
    return HUD_SLOT_COUNT;
}

// Over seeded runs of elements placed in any free slot and released, the
// next live slot is the one a scan of every slot finds, from each word
// boundary, from random slots, and from the end and past it.
TEST_F(HudSlabTest, TheNextLiveSlotIsTheOneAScanFindsOverSeededRuns) {
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The standard fixes the output of mt19937 but not that of its distributions, so a plain
        // remainder keeps a seed's run the same on each platform.
        const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        auto fresh = std::make_unique<HudSlab>();
        HudSlab& s = *fresh;
        const auto check = [&] {
            for (std::uint32_t from :
                 {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 960u, 1023u, 1024u, 1025u, 5000u}) {
                ASSERT_EQ(s.next_live_slot(from), next_live_by_scan(s, from)) << from;
            }
            for (int k = 0; k < 8; ++k) {
                // Draws 0 to 1025, so a random start can also fall on the end of the slab or just
                // past it.
                const std::uint32_t from = draw(HUD_SLOT_COUNT + 2);
                ASSERT_EQ(s.next_live_slot(from), next_live_by_scan(s, from)) << from;
            }
        };
        // On the empty slab each start must give HUD_SLOT_COUNT.
        check();
        // Some runs keep the slab sparse, some nearly full.
        const std::uint32_t place_share = 20 + seed % 4 * 20;
        for (int step = 0; step < 1500; ++step) {
            const std::uint32_t slot = draw(HUD_SLOT_COUNT);
            // The share is 20, 40, 60 or 80 percent: seed 4 gives 20, seed 1 gives 40.
            if (draw(100) < place_share) {
                // Placing into a live slot is an internal error, so the slot is checked first. The
                // release below needs no such check, since it does nothing on a free slot.
                if (s.get(HUD_FIRST_NUMBER + slot, s.generation(slot)) == nullptr) s.place(slot, HudElem{});
            } else {
                s.release(HUD_FIRST_NUMBER + slot, s.generation(slot));
            }
            check();
            // A failed ASSERT inside the lambda returns only from the lambda, so the test itself
            // has to stop here.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace brov::game::entity
