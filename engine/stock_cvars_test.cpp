/*
 * Pins down what the seeding and add-on functions leave in a store, from single flag letters up to
 * a digest of five finished stores. Each test builds its own stores with `seed_retail_cvars_cod1`;
 * the CoD2 and CoD4 cases then apply their additions in place on a protocol 1 seed, so the seed
 * has to come first. The early tests look up chosen names and so say which rule broke. The last
 * one compares row counts and digests, which also catches changes in rows that no other test
 * names.
 */
#include "engine/stock_cvars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace brov::engine {
namespace {

TEST(StockCvars, FlagLetters) {
    struct Case {
        const char* letters;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"SAL", CVAR_SERVERINFO | CVAR_ARCHIVE | CVAR_LATCH},
        {"RA", CVAR_ROM | CVAR_ARCHIVE},
        {"sal", 0},
        {"", 0},
        {"UIC-x", CVAR_USERINFO | CVAR_INIT | CVAR_CHEAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(parse_cvar_flags(c.letters), c.flags);
    }
}

TEST(StockCvars, VersionCvarsByProtocol) {
    struct Case {
        std::int32_t protocol;
        const char* shortversion;
        const char* gamename;
    };
    const Case cases[] = {{1, "1.1", "main"}, {6, "1.5", "Call of Duty"}, {22, "1.51", "CoD:United Offensive"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        const CvarStore store = seed_retail_cvars_cod1(c.protocol);
        // The braced list only deduces if its pairs share one type, so the values are wrapped in
        // `std::string` to match what `std::to_string` returns.
        for (const auto& [name, value] :
             {std::pair{"protocol", std::to_string(c.protocol)}, std::pair{"shortversion", std::string(c.shortversion)},
              std::pair{"gamename", std::string(c.gamename)}}) {
            SCOPED_TRACE(name);
            const Cvar* cvar = cvar_find(store, name);
            // Ends the test on a missing cvar, since the lines below dereference the pointer.
            ASSERT_NE(cvar, nullptr);
            EXPECT_EQ(cvar->value, value);
            EXPECT_EQ(cvar->flags, CVAR_SERVERINFO | CVAR_ROM);
        }
        const bool v11 = c.protocol == 1;
        for (const char* stance : {"bg_duck2prone_time", "bg_prone2duck_time", "bg_prone_softyawedge"}) {
            SCOPED_TRACE(stance);
            const Cvar* cvar = cvar_find(store, stance);
            // Null is the expected answer for protocols 6 and 22, which is why the mirrored check
            // below is guarded.
            EXPECT_EQ(cvar != nullptr, v11);
            if (cvar) {
                EXPECT_TRUE(cvar->mirrored);
            }
        }
        const Cvar* timescale = cvar_find(store, "timescale");
        ASSERT_NE(timescale, nullptr);
        EXPECT_EQ(timescale->mirrored, !v11);
        EXPECT_TRUE(timescale->flags & CVAR_CHEAT);
        // Compared for equality, so a stray extra flag fails too: protocol 1 has `INIT` alone, 6
        // and 22 add `SERVERINFO`.
        EXPECT_EQ(cvar_find(store, "fs_game")->flags, v11 ? CVAR_INIT : (CVAR_SERVERINFO | CVAR_INIT));
    }
}

TEST(StockCvars, UoTablesAndSysteminfo) {
    const CvarStore store = seed_retail_cvars_cod1(22);
    ASSERT_NE(cvar_find(store, "g_timeoutsallowed"), nullptr);
    ASSERT_NE(cvar_find(store, "scr_allow_jeeps"), nullptr);
    for (const char* name : {"sv_night", "sv_obituary", "sv_allowDownload", "ui_killcam"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(cvar_find(store, name)->flags & CVAR_SYSTEMINFO);
    }
    // A mirrored value beats a table row of the same name; the row adds its flags.
    const Cvar* lmg = cvar_find(store, "bg_lmg_yawcap");
    EXPECT_EQ(lmg->value, "55");
    EXPECT_TRUE(lmg->mirrored);
    EXPECT_EQ(cvar_find(store, "bg_nofatigue")->flags, CVAR_CHEAT);
    // The UO row replaces the 1.5 row of the same name.
    EXPECT_EQ(cvar_find(store, "version")->value, "CODUO MP 1.51 build 1466 Feb 10 2005 15:43:53 linux-i386");
    EXPECT_EQ(cvar_find(store, "fs_basegame")->value, "uo");
    const CvarStore v11 = seed_retail_cvars_cod1(1);
    // The same name carries `SYSTEMINFO` in the UO store above; here `ARCHIVE` must be its sole
    // flag.
    EXPECT_EQ(cvar_find(v11, "sv_allowDownload")->flags, CVAR_ARCHIVE);
    EXPECT_EQ(cvar_find(v11, "sv_master1")->value, brov::cod1::DEFAULT_MASTER_SERVER);
    EXPECT_EQ(cvar_find(v11, "sv_hostname")->value, "CoDHost");
    EXPECT_EQ(cvar_find(v11, "g_password")->value, "");
    EXPECT_EQ(cvar_find(v11, "developer")->value, "0");
    EXPECT_EQ(cvar_find(v11, "g_ScoresBanner_Spectators")->value, "gfx/hud/hud@mpflag_spectator.tga");
}

TEST(StockCvars, Cod2Lists) {
    CvarStore store = seed_retail_cvars_cod1(1);
    apply_cod2_stock_cvars(store);
    EXPECT_EQ(cvar_find(store, "gamename")->value, "Call of Duty 2");
    EXPECT_TRUE(cvar_find(store, "gamename")->explicit_set);
    EXPECT_EQ(cvar_find(store, "protocol")->value, "118");
    std::size_t mirrored = 0;
    // Counts over the whole store rather than the list, so a mirrored mark left by the 1.1 seed on
    // an unlisted name would push the total above the list's size.
    for (const auto& entry : store) mirrored += entry.second.mirrored ? 1 : 0;
    EXPECT_EQ(mirrored, cod2_mirrored_cvars().size());
    EXPECT_EQ(mirrored, 62u);
    EXPECT_FALSE(cvar_find(store, "bg_viewheight_prone")->mirrored);
}

TEST(StockCvars, Cod4ArchivesExactlyTheListedNames) {
    CvarStore store = seed_retail_cvars_cod1(1);
    apply_cod4_stock_cvars(store);
    std::vector<std::string> archived;
    for (const auto& entry : store) {
        if (entry.second.flags & CVAR_ARCHIVE) archived.push_back(entry.second.name);
    }
    std::vector<std::string> listed(cod4_archived_cvars().begin(), cod4_archived_cvars().end());
    // `archived` comes out in store order, so the list is sorted by folded name to line up with
    // it; a plain sort would put capitals before lower-case letters. The names themselves are then
    // compared as written, so a wrong spelling fails as well.
    std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return fold_name(a) < fold_name(b);
    });
    EXPECT_EQ(archived, listed);
    EXPECT_EQ(archived.size(), 40u);
    EXPECT_EQ(cvar_find(store, "sv_floodprotect")->name, "sv_floodprotect");
    EXPECT_EQ(cvar_find(store, "sv_floodprotect")->value, "4");
    EXPECT_EQ(cvar_find(store, "ui_hostname")->value, "CoD4Host");
}

// Every cvar of a finished store in the store's order (name as written,
// value, default, flags, whether set explicitly, whether mirrored), folded
// into one 64-bit FNV-1a digest: what browsers, scripts and the mirror read.
std::uint64_t store_digest(const CvarStore& store) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto fold = [&h](std::string_view text) {
        // The cast to `unsigned char` keeps bytes above 127 from being sign-extended into the
        // hash. The multiplication wraps modulo 2^64, as FNV-1a expects.
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    };
    for (const auto& entry : store) {
        const Cvar& c = entry.second;
        // The separators keep neighbouring fields apart: a cvar `x` with value 1, default 0, no
        // flags, not set but mirrored folds as `x=1/0/0//mirrored;`. Flags go in as a decimal
        // number, so renumbering a `CVAR_` bit changes the digests.
        fold(c.name + '=' + c.value + '/' + c.reset_value + '/' + std::to_string(c.flags) +
             (c.explicit_set ? "/set" : "/") + (c.mirrored ? "/mirrored;" : "/;"));
    }
    return h;
}

TEST(StockCvars, EveryStoreHoldsItsRowsAsTheRetailServer) {
    // Each game gets a fresh 1.1 seed because the additions modify the store they are given.
    CvarStore cod2 = seed_retail_cvars_cod1(1);
    apply_cod2_stock_cvars(cod2);
    CvarStore cod4 = seed_retail_cvars_cod1(1);
    apply_cod4_stock_cvars(cod4);
    struct Case {
        std::string_view what;
        CvarStore store;
        std::size_t size;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"CoD 1.1", seed_retail_cvars_cod1(1), 162, 0x0796f25f1a02d7baull},
        {"CoD 1.5", seed_retail_cvars_cod1(6), 214, 0x820ae9d3e575034cull},
        {"UO", seed_retail_cvars_cod1(22), 236, 0x077f4156c01dc698ull},
        {"CoD2", cod2, 223, 0x87fd7a4b8efc1bbdull},
        {"CoD4", cod4, 294, 0x68051af846839db2ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A wrong size points to added or lost rows; a right size with a wrong digest points to a
        // changed name, value, default, flag or mark.
        EXPECT_EQ(c.store.size(), c.size);
        EXPECT_EQ(store_digest(c.store), c.digest);
    }
}

}  // namespace
}  // namespace brov::engine
