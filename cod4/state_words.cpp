/*
 * Turns the netfield tables, which are searched by name, into word indexes that can be read
 * directly. One path looks up a fixed set of names for an eType; the other takes the common field
 * list, renames each column to the per-eType spelling and records where that row sits. Both end in
 * the same row search, and their results are kept in function-local statics.
 */
#include "cod4/state_words.h"

#include <mutex>

#include "base/hash.h"
#include "cod4/net/delta.h"
#include "fs/install.h"

namespace brov::cod4 {
namespace {

// The first row named `name`, byte for byte.
std::optional<std::uint32_t> word_of(std::span<const NetFieldCod4> table, std::string_view name) {
    for (const NetFieldCod4& row : table) {
        // Offsets count bytes and a word is four bytes, so offset 152 becomes word 38.
        if (row.name == name) return static_cast<std::uint32_t>(row.offset >> 2U);
    }
    return std::nullopt;
}

// "apos." is tested apart because it does not begin with "pos.".
bool is_trajectory_field(std::string_view name) {
    return name.starts_with("pos.") || name.starts_with("apos.");
}

}  // namespace

Cod4EntityWords update_field_cache_entry(std::uint32_t etype) {
    return entity_words_of_table(entity_fields_cod4(etype));
}

Cod4EntityWords entity_words_of_table(std::span<const NetFieldCod4> table) {
    Cod4EntityWords out;
    for (std::size_t i = 0; i < ENTITY_WORD_NAMES_COD4.size(); ++i) out.words[i] = word_of(table, ENTITY_WORD_NAMES_COD4[i]);
    return out;
}

const std::array<Cod4EntityWords, ENTITY_TYPES_COD4>& cod4_entity_words() {
    static const std::array<Cod4EntityWords, ENTITY_TYPES_COD4> words = [] {
        std::array<Cod4EntityWords, ENTITY_TYPES_COD4> w{};
        for (std::uint32_t e = 0; e < ENTITY_TYPES_COD4; ++e) w[e] = update_field_cache_entry(e);
        return w;
    }();
    return words;
}

std::optional<std::string> cod4_state_field_name(std::string_view name) {
    // The columns named in neither list (the secondary angles and origin,
    // scale, the animation extras, time, constant light, damage flags) carry
    // nothing a CoD4 client reads, and `eType` is mapped by kind apart.
    static constexpr std::array<std::string_view, 18> KEPT{
        "time2",          "index",          "solid",          "weapon",        "surfType",
        "legsAnim",       "loopSound",      "clientNum",      "iHeadIcon",     "eventParm",
        "torsoAnim",      "fTorsoPitch",    "fWaistPitch",    "iHeadIconTeam", "eventSequence",
        "otherEntityNum", "groundEntityNum", "attackerEntityNum"};
    if (name.starts_with("eFlags") || is_trajectory_field(name)) return "lerp." + std::string(name);
    if (name == "leanf") return std::string("lerp.u.player.leanf");
    // Whole names are compared, so "time" is not let through by "time2".
    for (std::string_view kept : KEPT) {
        if (kept == name) return std::string(name);
    }
    // The bracket is part of the prefix, so any index passes, while plain "eventParm" is matched
    // by the list above.
    if (name.starts_with("events[") || name.starts_with("eventParms[")) return std::string(name);
    return std::nullopt;
}

Cod4StateTranslation state_translation_for(std::uint32_t etype, StateFieldNamer translate) {
    const std::span<const NetFieldCod4> table = entity_fields_cod4(etype);
    // Entries start out absent with word 0, so both skips below leave a column marked absent:
    // either it has no translated name, or this eType's table has no such row.
    Cod4StateTranslation out{};
    for (std::size_t i = 0; i < COMMON_STATE_FIELDS_COD4.size(); ++i) {
        const std::optional<std::string> name = translate(COMMON_STATE_FIELDS_COD4[i]);
        if (!name) continue;
        const std::optional<std::uint32_t> word = word_of(table, *name);
        if (!word) continue;
        // The suffix is tested on the translated name: "lerp.pos.trType" gets tag 1,
        // "lerp.pos.trBase[0]" tag 0.
        out[i] = {name->ends_with(".trType") ? STATE_FIELD_TRAJECTORY_TYPE : STATE_FIELD_FOUND, *word};
    }
    return out;
}

const Cod4StateTranslations& cod4_state_translations() {
    static const Cod4StateTranslations translations = [] {
        Cod4StateTranslations t;
        for (std::uint32_t e = 0; e < TRANSLATED_ENTITY_TYPES_COD4; ++e) {
            t.lists[e] = state_translation_for(e, cod4_state_field_name);
        }
        // eType is the first row of every table and sits at the same word.
        t.etype_word = word_of(entity_fields_cod4(0), "eType");
        return t;
    }();
    return translations;
}

}  // namespace brov::cod4
