#pragma once
// The stock cvars of the retail games: the retail server's cvars with their
// defaults and flags, which scripts, browsers and clients expect to find.
// CoD1-family stores are seeded by protocol; the CoD2 and CoD4 server records
// add their lists on top of a CoD 1.1 store.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/text.h"
#include "engine/cvars.h"

namespace brov::engine {

// The flag bits of a letter text: S SERVERINFO, U USERINFO, R ROM, I INIT,
// A ARCHIVE, L LATCH, C CHEAT, each wherever it appears; any other character
// (lower-case letters included) adds nothing.
std::uint32_t parse_cvar_flags(std::string_view letters);

// A new store holding the stock cvars of protocol 1 (CoD 1.1), 6 (CoD 1.5) or
// 22 (UO 1.51); any other number seeds as 1.
CvarStore seed_retail_cvars_cod1(std::int32_t protocol);

// The CoD2 additions: the set pairs (registered, then set, so they count as
// explicit) and the CoD2 mirrored set.
void apply_cod2_stock_cvars(CvarStore& store);

// The CoD4 additions: the set pairs, the CoD4 mirrored set, then `ARCHIVE`
// on exactly the archived names (which also take their listed spelling).
void apply_cod4_stock_cvars(CvarStore& store);

// The lists themselves, for the hosts and the tests.
std::span<const CvarPair> cod2_mirrored_cvars();
std::span<const CvarPair> cod4_mirrored_cvars();
std::span<const std::string_view> cod4_archived_cvars();

}  // namespace brov::engine
