#pragma once
// Values the CoD4 game code computes once per process and then only reads:
// where named fields sit inside a CoD4 entity state of each eType (so the
// frame reads words by index rather than looking names up in the netfield
// tables every time), and a 64-bit hash of the running program's own file
// (folded into the navigation cache key).
//
// Each value is built on its first use under a one-time initialisation;
// concurrent first users wait for the one that builds, and later reads take
// no lock, from any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <span>

#include "cod4/net/delta.h"

namespace brov::cod4 {

// For one eType, the word indexes of "solid", "lerp.eFlags", "index",
// "lerp.pos.trBase[0..2]" and "lerp.apos.trBase[0..2]", in that order; none
// where the eType's table has no such row.
inline constexpr std::array<std::string_view, 9> ENTITY_WORD_NAMES_COD4{
    "solid",           "lerp.eFlags",     "index",
    "lerp.pos.trBase[0]", "lerp.pos.trBase[1]", "lerp.pos.trBase[2]",
    "lerp.apos.trBase[0]", "lerp.apos.trBase[1]", "lerp.apos.trBase[2]"};
struct Cod4EntityWords {
    std::array<std::optional<std::uint32_t>, ENTITY_WORD_NAMES_COD4.size()> words{};

    friend bool operator==(const Cod4EntityWords&, const Cod4EntityWords&) = default;
};

inline constexpr std::size_t ENTITY_TYPES_COD4 = 18;

// The words of one netfield table.
Cod4EntityWords entity_words_of_table(std::span<const NetFieldCod4> table);
// The words of one eType; an eType above 17 uses the table of 17.
Cod4EntityWords update_field_cache_entry(std::uint32_t etype);
// The words of eTypes 0 to 17, built once.
const std::array<Cod4EntityWords, ENTITY_TYPES_COD4>& cod4_entity_words();

// The common CoD4 entity-state field list, in its order.
inline constexpr std::array<std::string_view, 59> COMMON_STATE_FIELDS_COD4{
    "pos.trTime",    "pos.trBase[1]",   "pos.trBase[0]",  "pos.trDelta[0]",   "pos.trDelta[1]",  "angles2[1]",
    "apos.trBase[1]", "pos.trDelta[2]", "pos.trBase[2]",  "apos.trBase[0]",   "eventSequence",   "legsAnim",
    "eType",         "eFlags",          "otherEntityNum", "surfType",         "eventParm",       "scale",
    "clientNum",     "torsoAnim",       "groundEntityNum", "events[0]",       "events[1]",       "events[2]",
    "angles2[0]",    "events[3]",       "apos.trBase[2]", "pos.trType",       "fWaistPitch",     "fTorsoPitch",
    "apos.trTime",   "solid",           "apos.trDelta[0]", "apos.trType",     "animMovetype",    "fTorsoHeight",
    "apos.trDelta[2]", "weapon",        "index",          "apos.trDelta[1]",  "eventParms[0]",   "eventParms[1]",
    "eventParms[2]", "eventParms[3]",   "iHeadIcon",      "pos.trDuration",   "iHeadIconTeam",   "time",
    "leanf",         "attackerEntityNum", "time2",        "loopSound",        "origin2[2]",      "origin2[0]",
    "origin2[1]",    "angles2[2]",      "constantLight",  "apos.trDuration",  "dmgFlags"};

// The per-eType tables' name for a column of the common list: "lerp."
// before the "eFlags" and the "pos." and "apos." trajectory columns, "leanf"
// as "lerp.u.player.leanf", the other event, animation, index and owner
// columns as they are. None for every other column (the twelve the CoD4
// client has no use for, and "eType", which is mapped by kind apart) and for
// a name outside the list.
std::optional<std::string> cod4_state_field_name(std::string_view common_name);

inline constexpr std::uint8_t STATE_FIELD_FOUND = 0;
inline constexpr std::uint8_t STATE_FIELD_TRAJECTORY_TYPE = 1;
inline constexpr std::uint8_t STATE_FIELD_ABSENT = 2;

// One entry per common field: found (0), found and a ".trType" field (1),
// or absent from the eType's table (2, the word then meaningless).
struct StateFieldEntry {
    std::uint8_t tag = STATE_FIELD_ABSENT;
    std::uint32_t word = 0;

    friend bool operator==(const StateFieldEntry&, const StateFieldEntry&) = default;
};
using Cod4StateTranslation = std::array<StateFieldEntry, COMMON_STATE_FIELDS_COD4.size()>;

inline constexpr std::size_t TRANSLATED_ENTITY_TYPES_COD4 = 12;
struct Cod4StateTranslations {
    // eTypes 0 to 11.
    std::array<Cod4StateTranslation, TRANSLATED_ENTITY_TYPES_COD4> lists{};
    // The word of "eType" in an entity state.
    std::optional<std::uint32_t> etype_word;
};

// The translation of one eType's table, through `translate` (the per-eType
// name of a common field, or none).
using StateFieldNamer = std::optional<std::string> (*)(std::string_view);
Cod4StateTranslation state_translation_for(std::uint32_t etype, StateFieldNamer translate);
// The lists of eTypes 0 to 11 through `cod4_state_field_name`, built once.
const Cod4StateTranslations& cod4_state_translations();

}  // namespace brov::cod4
