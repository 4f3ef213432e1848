#pragma once
// The netfield tables of the three CoD1-family protocols (1 = CoD 1.1,
// 6 = CoD 1.5, 22 = United Offensive 1.51) and the per-protocol
// `Cod1NetfieldSet` that names which tables a protocol uses. The rows are the
// wire order the retail clients decode by position, so every row stands
// exactly as the clients expect; states hold one word per row in this order.
//
// Also here: the pm_flags mappings of the protocols, the UO entity delta with
// its alternate order, and the lookups of state words by netfield name.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/codec.h"

namespace brov::net {

inline constexpr std::array<NetField, 59> ENTITY_FIELDS_COD1 = {{
    {"pos.trTime", 32, 0},
    {"pos.trBase[0]", 0, 4},
    {"pos.trBase[1]", 0, 8},
    {"pos.trDelta[1]", 0, 12},
    {"pos.trDelta[0]", 0, 16},
    {"angles2[1]", 0, 20},
    {"apos.trBase[1]", 0, 24},
    {"apos.trBase[0]", 0, 28},
    {"pos.trBase[2]", 0, 32},
    {"pos.trDelta[2]", 0, 36},
    {"eventSequence", 8, 40},
    {"eType", 8, 44},
    {"eFlags", 24, 48},
    {"groundEntityNum", 10, 52},
    {"legsAnim", 10, 56},
    {"clientNum", 8, 60},
    {"apos.trBase[2]", 0, 64},
    {"events[0]", 8, 68},
    {"index", 9, 72},
    {"events[1]", 8, 76},
    {"events[2]", 8, 80},
    {"events[3]", 8, 84},
    {"eventParm", 8, 88},
    {"torsoAnim", 10, 92},
    {"surfType", 8, 96},
    {"_union.scale", 8, 100},
    {"otherEntityNum", 10, 104},
    {"fWaistPitch", 0, 108},
    {"pos.trType", 8, 112},
    {"angles2[0]", 0, 116},
    {"fTorsoHeight", 0, 120},
    {"fTorsoPitch", 0, 124},
    {"apos.trType", 8, 128},
    {"solid", 24, 132},
    {"weapon", 6, 136},
    {"apos.trTime", 32, 140},
    {"apos.trDelta[0]", 0, 144},
    {"eventParms[0]", 8, 148},
    {"pos.trDuration", 32, 152},
    {"animMovetype", 4, 156},
    {"eventParms[1]", 8, 160},
    {"apos.trDelta[2]", 0, 164},
    {"eventParms[2]", 8, 168},
    {"eventParms[3]", 8, 172},
    {"leanf", 0, 176},
    {"apos.trDelta[1]", 0, 180},
    {"loopSound", 8, 184},
    {"attackerEntityNum", 10, 188},
    {"iHeadIcon", 4, 192},
    {"iHeadIconTeam", 2, 196},
    {"apos.trDuration", 32, 200},
    {"time", 32, 204},
    {"time2", 32, 208},
    {"origin2[0]", 0, 212},
    {"origin2[1]", 0, 216},
    {"origin2[2]", 0, 220},
    {"angles2[2]", 0, 224},
    {"constantLight", 32, 228},
    {"dmgFlags", 32, 232},
}};

// UO's entity state is 1.1's with the angles of "apos" sent as angles, a
// wider weapon, and the xmodel index before "angles2[0]"; every row from it
// on sits one word further.
inline constexpr std::array<NetField, 60> ENTITY_FIELDS_UO = [] {
    std::array<NetField, 60> rows{};
    std::size_t k = 0;
    for (const NetField& row : ENTITY_FIELDS_COD1) {
        if (row.name == "angles2[0]") rows[k++] = {"xmodel", 9, 0};
        NetField uo = row;
        if (uo.name == "apos.trBase[0]" || uo.name == "apos.trBase[1]" || uo.name == "apos.trBase[2]")
            uo.code = CODE_ANGLE;
        if (uo.name == "weapon") uo.code = 7;
        rows[k++] = uo;
    }
    if (k != rows.size()) throw "UO entity rows miscounted";  // fails the constant evaluation
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].offset = static_cast<std::uint32_t>(4 * i);
    return rows;
}();

inline constexpr std::array<NetField, 60> ENTITY_ALT_FIELDS_UO = {{
    {"pos.trBase[2]", 0, 0},
    {"pos.trBase[0]", 0, 4},
    {"pos.trBase[1]", 0, 8},
    {"apos.trBase[2]", -100, 12},
    {"apos.trBase[1]", -100, 16},
    {"apos.trBase[0]", -100, 20},
    {"angles2[1]", -100, 24},
    {"time", -16, 28},
    {"time2", 6, 32},
    {"origin2[0]", 8, 36},
    {"origin2[2]", 8, 40},
    {"angles2[0]", -100, 44},
    {"origin2[1]", -100, 48},
    {"angles2[2]", -100, 52},
    {"leanf", -100, 56},
    {"loopSound", 8, 60},
    {"eType", 8, 64},
    {"eFlags", 24, 68},
    {"eventSequence", 8, 72},
    {"events[0]", 8, 76},
    {"events[1]", 8, 80},
    {"events[2]", 8, 84},
    {"events[3]", 8, 88},
    {"eventParm", 8, 92},
    {"eventParms[0]", 8, 96},
    {"eventParms[1]", 8, 100},
    {"eventParms[2]", 8, 104},
    {"eventParms[3]", 8, 108},
    {"iHeadIcon", 6, 112},
    {"iHeadIconTeam", 2, 116},
    {"animMovetype", 8, 120},
    {"index", 9, 124},
    {"torsoAnim", 10, 128},
    {"surfType", 8, 132},
    {"_union.scale", 8, 136},
    {"otherEntityNum", 10, 140},
    {"fWaistPitch", 0, 144},
    {"pos.trType", 8, 148},
    {"xmodel", 9, 152},
    {"fTorsoHeight", 0, 156},
    {"fTorsoPitch", 0, 160},
    {"apos.trType", 8, 164},
    {"solid", 24, 168},
    {"weapon", 7, 172},
    {"apos.trTime", 32, 176},
    {"apos.trDelta[0]", 0, 180},
    {"apos.trDelta[2]", 0, 184},
    {"apos.trDelta[1]", 0, 188},
    {"attackerEntityNum", 10, 192},
    {"apos.trDuration", 32, 196},
    {"constantLight", 32, 200},
    {"dmgFlags", 32, 204},
    {"pos.trTime", 32, 208},
    {"pos.trDuration", 32, 212},
    {"groundEntityNum", 10, 216},
    {"legsAnim", 10, 220},
    {"clientNum", 8, 224},
    {"pos.trDelta[1]", 0, 228},
    {"pos.trDelta[0]", 0, 232},
    {"pos.trDelta[2]", 0, 236},
}};

inline constexpr std::array<NetField, 103> PLAYER_FIELDS_COD11 = {{
    {"commandTime", 32, 0},
    {"origin[1]", 0, 4},
    {"origin[0]", 0, 8},
    {"origin[2]", 0, 12},
    {"viewangles[1]", 0, 16},
    {"viewangles[0]", 0, 20},
    {"iCompassFriendInfo", 32, 24},
    {"eFlags", 24, 28},
    {"bobCycle", 8, 32},
    {"viewHeightCurrent", 0, 36},
    {"eventSequence", 8, 40},
    {"legsAnim", 10, 44},
    {"pm_flags", 19, 48},
    {"delta_angles[1]", 16, 52},
    {"velocity[1]", 0, 56},
    {"velocity[0]", 0, 60},
    {"speed", 16, 64},
    {"mins[0]", 0, 68},
    {"mins[1]", 0, 72},
    {"maxs[0]", 0, 76},
    {"maxs[1]", 0, 80},
    {"maxs[2]", 0, 84},
    {"proneViewHeight", -8, 88},
    {"crouchViewHeight", -8, 92},
    {"standViewHeight", -8, 96},
    {"deadViewHeight", -8, 100},
    {"walkSpeedScale", 0, 104},
    {"runSpeedScale", 0, 108},
    {"proneSpeedScale", 0, 112},
    {"crouchSpeedScale", 0, 116},
    {"strafeSpeedScale", 0, 120},
    {"backSpeedScale", 0, 124},
    {"leanSpeedScale", 0, 128},
    {"friction", 0, 132},
    {"groundEntityNum", 10, 136},
    {"viewHeightTarget", -8, 140},
    {"events[0]", 8, 144},
    {"weapons[0]", 32, 148},
    {"weaponslots[0]", 32, 152},
    {"gravity", 16, 156},
    {"serverCursorHintString", -8, 160},
    {"viewmodelIndex", 8, 164},
    {"events[1]", 8, 168},
    {"events[2]", 8, 172},
    {"events[3]", 8, 176},
    {"delta_angles[0]", 16, 180},
    {"weapon", 6, 184},
    {"movementDir", 8, 188},
    {"viewHeightLerpTarget", -8, 192},
    {"weaponslots[4]", 32, 196},
    {"proneDirection", 0, 200},
    {"aimSpreadScale", 0, 204},
    {"weapAnim", 10, 208},
    {"jumpTime", 32, 212},
    {"velocity[2]", 0, 216},
    {"weaponTime", -16, 220},
    {"proneTorsoPitch", 0, 224},
    {"proneDirectionPitch", 0, 228},
    {"fTorsoPitch", 0, 232},
    {"fWaistPitch", 0, 236},
    {"fTorsoHeight", 0, 240},
    {"weaponstate", 4, 244},
    {"torsoTimer", 16, 248},
    {"torsoAnim", 10, 252},
    {"eventParms[0]", 8, 256},
    {"vLadderVec[0]", 0, 260},
    {"eventParms[3]", 8, 264},
    {"viewHeightLerpDown", 1, 268},
    {"weaponDelay", -16, 272},
    {"eventParms[1]", 8, 276},
    {"viewHeightLerpTime", 32, 280},
    {"eventParms[2]", 8, 284},
    {"vLadderVec[1]", 0, 288},
    {"fWeaponPosFrac", 0, 292},
    {"pm_type", 8, 296},
    {"legsTimer", 16, 300},
    {"fJumpPeak", 0, 304},
    {"leanf", 0, 308},
    {"damageEvent", 8, 312},
    {"damageYaw", 8, 316},
    {"damagePitch", 8, 320},
    {"damageCount", 7, 324},
    {"weaponrechamber[0]", 32, 328},
    {"grenadeTimeLeft", -16, 332},
    {"pm_time", -16, 336},
    {"iFoliageSoundTime", 32, 340},
    {"deltaTime", 32, 344},
    {"serverCursorHint", 8, 348},
    {"serverCursorHintVal", 8, 352},
    {"shellshockIndex", 4, 356},
    {"shellshockTime", 32, 360},
    {"shellshockDuration", 16, 364},
    {"delta_angles[2]", 16, 368},
    {"vLadderVec[2]", 0, 372},
    {"clientNum", 8, 376},
    {"weapons[1]", 32, 380},
    {"weaponrechamber[1]", 32, 384},
    {"viewangles[2]", 0, 388},
    {"viewHeightLerpPosAdj", 0, 392},
    {"mins[2]", 0, 396},
    {"viewlocked", 8, 400},
    {"viewlocked_entNum", 16, 404},
    {"gunfx", 8, 408},
}};

// Row index of "pm_flags" in every CoD1-family player-state table.
inline constexpr std::size_t PM_FLAGS_ROW = 12;
static_assert(PLAYER_FIELDS_COD11[PM_FLAGS_ROW].name == "pm_flags");

// CoD 1.5 reads 1.1's player state but for a wider pm_flags (see
// `pm_flags_for_protocol_6`).
inline constexpr std::array<NetField, 103> PLAYER_FIELDS_COD15 = [] {
    std::array<NetField, 103> rows = PLAYER_FIELDS_COD11;
    rows[PM_FLAGS_ROW].code = 21;
    return rows;
}();

inline constexpr std::array<NetField, 114> PLAYER_FIELDS_UO = {{
    {"commandTime", 32, 0},
    {"origin[1]", 0, 4},
    {"origin[0]", 0, 8},
    {"origin[2]", 0, 12},
    {"viewangles[1]", -100, 16},
    {"viewangles[0]", -100, 20},
    {"iCompassFriendInfo", 32, 24},
    {"eFlags", 24, 28},
    {"bobCycle", 8, 32},
    {"viewHeightCurrent", 0, 36},
    {"eventSequence", 8, 40},
    {"legsAnim", 10, 44},
    {"pm_flags", 24, 48},
    {"delta_angles[1]", 16, 52},
    {"velocity[1]", 0, 56},
    {"velocity[0]", 0, 60},
    {"iCompassTankInfo", 32, 64},
    {"speed", 16, 68},
    {"mins[0]", 0, 72},
    {"mins[1]", 0, 76},
    {"maxs[0]", 0, 80},
    {"maxs[1]", 0, 84},
    {"maxs[2]", 0, 88},
    {"proneViewHeight", -8, 92},
    {"crouchViewHeight", -8, 96},
    {"standViewHeight", -8, 100},
    {"deadViewHeight", -8, 104},
    {"walkSpeedScale", 0, 108},
    {"runSpeedScale", 0, 112},
    {"sprintSpeedScale", 0, 116},
    {"proneSpeedScale", 0, 120},
    {"crouchSpeedScale", 0, 124},
    {"strafeSpeedScale", 0, 128},
    {"backSpeedScale", 0, 132},
    {"leanSpeedScale", 0, 136},
    {"fatigueScale", 0, 140},
    {"lastSprintTime", 0, 144},
    {"friction", 0, 148},
    {"groundEntityNum", 10, 152},
    {"viewHeightTarget", -8, 156},
    {"events[0]", 8, 160},
    {"weapons[0]", 32, 164},
    {"weaponslots[0]", 32, 168},
    {"gravity", 16, 172},
    {"serverCursorHintString", -8, 176},
    {"viewmodelIndex", 8, 180},
    {"events[1]", 8, 184},
    {"events[2]", 8, 188},
    {"events[3]", 8, 192},
    {"delta_angles[0]", 16, 196},
    {"weapon", 7, 200},
    {"movementDir", 8, 204},
    {"viewHeightLerpTarget", -8, 208},
    {"weaponslots[4]", 32, 212},
    {"proneDirection", 0, 216},
    {"aimSpreadScale", 0, 220},
    {"weapAnim", 10, 224},
    {"jumpTime", 32, 228},
    {"velocity[2]", 0, 232},
    {"weaponTime", -16, 236},
    {"proneTorsoPitch", 0, 240},
    {"proneDirectionPitch", 0, 244},
    {"fTorsoPitch", 0, 248},
    {"fWaistPitch", 0, 252},
    {"fTorsoHeight", 0, 256},
    {"weaponstate", 4, 260},
    {"torsoTimer", 16, 264},
    {"torsoAnim", 10, 268},
    {"eventParms[0]", 8, 272},
    {"vLadderVec[0]", 0, 276},
    {"eventParms[3]", 8, 280},
    {"viewHeightLerpDown", 1, 284},
    {"weaponDelay", -16, 288},
    {"eventParms[1]", 8, 292},
    {"viewHeightLerpTime", 32, 296},
    {"eventParms[2]", 8, 300},
    {"vLadderVec[1]", 0, 304},
    {"fWeaponPosFrac", 0, 308},
    {"pm_type", 8, 312},
    {"legsTimer", 16, 316},
    {"fJumpPeak", 0, 320},
    {"leanf", 0, 324},
    {"damageEvent", 8, 328},
    {"damageYaw", 8, 332},
    {"damagePitch", 8, 336},
    {"damageCount", 7, 340},
    {"weaponrechamber[0]", 32, 344},
    {"grenadeTimeLeft", -16, 348},
    {"pm_time", -16, 352},
    {"iFoliageSoundTime", 32, 356},
    {"iFatigueSoundTime", 32, 360},
    {"deltaTime", 32, 364},
    {"serverCursorHint", 8, 368},
    {"serverCursorHintVal", 8, 372},
    {"shellshockIndex", 4, 376},
    {"shellshockTime", 32, 380},
    {"shellshockDuration", 16, 384},
    {"delta_angles[2]", 16, 388},
    {"vLadderVec[2]", 0, 392},
    {"clientNum", 8, 396},
    {"weapons[1]", 32, 400},
    {"weaponrechamber[1]", 32, 404},
    {"viewangles[2]", -100, 408},
    {"viewHeightLerpPosAdj", 0, 412},
    {"mins[2]", 0, 416},
    {"viewlocked", 8, 420},
    {"viewlocked_entNum", 16, 424},
    {"vehPos", 4, 428},
    {"vehType", 4, 432},
    {"vehMotion", 2, 436},
    {"weapons[2]", 32, 440},
    {"weapons[3]", 32, 444},
    {"weaponrechamber[2]", 32, 448},
    {"weaponrechamber[3]", 32, 452},
}};

inline constexpr std::array<NetField, 22> CLIENT_FIELDS_COD1 = {{
    {"team", 2, 0},
    {"name[0]", 32, 4},
    {"name[4]", 32, 8},
    {"attachModelIndex[0]", 8, 12},
    {"attachModelIndex[2]", 8, 16},
    {"attachModelIndex[3]", 8, 20},
    {"modelindex", 8, 24},
    {"attachModelIndex[1]", 8, 28},
    {"name[8]", 32, 32},
    {"name[12]", 32, 36},
    {"attachModelIndex[4]", 8, 40},
    {"name[16]", 32, 44},
    {"attachTagIndex[0]", 5, 48},
    {"attachTagIndex[1]", 5, 52},
    {"attachTagIndex[2]", 5, 56},
    {"attachTagIndex[3]", 5, 60},
    {"attachTagIndex[4]", 5, 64},
    {"attachModelIndex[5]", 8, 68},
    {"attachTagIndex[5]", 5, 72},
    {"name[20]", 32, 76},
    {"name[24]", 32, 80},
    {"name[28]", 32, 84},
}};

// HUD element codes by position, the same for the three protocols; an
// element is 30 words in this order (protocols 1 and 6 keep the last two 0).
inline constexpr std::array<std::int32_t, 30> HUD_CODES_COD1 = {
    32, 4, 0, 10, 10, 2, 2, 32, 4, 8, 8, 10, 10, 0, 32, 32, 16, 32, 16, 10, 0, 8, 10, 32, 16, 10, 10, 32, 32, 32};

// The server's pm_flags word as the CoD 1.1 client reads it: the low 19 bits.
constexpr std::uint32_t pm_flags_for_protocol_1(std::uint32_t w) { return w & 0x7FFFFu; }

// Bits 16 and 17 of the server's word as the 3-bit code of the 1.5 and UO
// clients: 0 when bit 16 is clear, 1 when both are set, 5 when only bit 16 is.
constexpr std::uint32_t pm_flags_stance_code(std::uint32_t w) {
    if ((w & (1u << 16)) == 0) return 0;
    return (w & (1u << 17)) ? 1u : 5u;
}

// CoD 1.5: low 16 bits kept; bits 18 to 21 down one place; the code of bits
// 16 and 17 or-ed in at bits 16 to 18. The result fits 21 bits.
constexpr std::uint32_t pm_flags_for_protocol_6(std::uint32_t w) {
    return (w & 0xFFFFu) | (((w >> 18) & 0xFu) << 17) | (pm_flags_stance_code(w) << 16);
}

// UO: low 16 bits kept; bits 24 and 25 to bits 16 and 17; bits 18 and up one
// place up, kept below bit 23; bit 26 to bit 23; the code of bits 16 and 17
// or-ed in at bits 18 to 20. The result fits 24 bits.
constexpr std::uint32_t pm_flags_for_protocol_22(std::uint32_t w) {
    return (w & 0xFFFFu) | (((w >> 24) & 3u) << 16) | (((w >> 18) & 0xFu) << 19) | (((w >> 26) & 1u) << 23) |
           (pm_flags_stance_code(w) << 18);
}

namespace detail {
template <std::size_t A, std::size_t E>
consteval std::array<std::uint8_t, A> build_alt_map(const std::array<NetField, A>& alt,
                                                    const std::array<NetField, E>& entity) {
    std::array<std::uint8_t, A> map{};
    for (std::size_t k = 0; k < A; ++k) {
        bool found = false;
        for (std::size_t i = 0; i < E && !found; ++i) {
            if (alt[k].name == entity[i].name) {
                map[k] = static_cast<std::uint8_t>(i);
                found = true;
            }
        }
        if (!found) throw "alternate row without an entity row";  // fails the constant evaluation
    }
    return map;
}
}  // namespace detail

// For each UO alternate row, the entity row (and so the state word) it carries.
inline constexpr std::array<std::uint8_t, 60> ENTITY_ALT_MAP_UO =
    detail::build_alt_map(ENTITY_ALT_FIELDS_UO, ENTITY_FIELDS_UO);

struct Cod1NetfieldSet {
    std::int32_t protocol = 0;
    NetFieldTable entity;
    // UO only: the order used for entities whose eType is 12, and the entity
    // row each alternate row carries.
    NetFieldTable entity_alt;
    std::span<const std::uint8_t> entity_alt_map;
    NetFieldTable player;
    NetFieldTable client;
    // The server's pm_flags word to the protocol's (row `PM_FLAGS_ROW`).
    std::uint32_t (*pm_flags_map)(std::uint32_t) = nullptr;
    std::size_t max_hud_elems = 0;
    unsigned hud_count_bits = 0;
    // 28 for protocols 1 and 6: the HUD builder keeps fields 29 and 30 at 0.
    std::size_t hud_fields_in_use = 0;
};

inline constexpr Cod1NetfieldSet COD1_NETFIELDS_1{1,  ENTITY_FIELDS_COD1, {}, {}, PLAYER_FIELDS_COD11,
                                                  CLIENT_FIELDS_COD1, pm_flags_for_protocol_1, 31, 5, 28};
inline constexpr Cod1NetfieldSet COD1_NETFIELDS_6{6,  ENTITY_FIELDS_COD1, {}, {}, PLAYER_FIELDS_COD15,
                                                  CLIENT_FIELDS_COD1, pm_flags_for_protocol_6, 31, 5, 28};
inline constexpr Cod1NetfieldSet COD1_NETFIELDS_22{22, ENTITY_FIELDS_UO, ENTITY_ALT_FIELDS_UO, ENTITY_ALT_MAP_UO,
                                                   PLAYER_FIELDS_UO, CLIENT_FIELDS_COD1, pm_flags_for_protocol_22,
                                                   63, 6, 30};

// The set of protocol 1, 6 or 22; nullptr for any other number.
const Cod1NetfieldSet* cod1_netfield_set(std::uint32_t protocol);

// One CoD1-family entity against its table. Without alternate rows this is
// `write_state_delta`. With them (UO) a first bit says whether the new state
// is present with eType 12; such a state goes in the alternate order.
void write_entity_delta_cod1(MsgBuf& msg, const Cod1NetfieldSet& set, Words old_words,
                             std::optional<Words> new_words);
// Whether a present entity state goes in the alternate order: a set with
// alternate rows and a state whose eType is 12.
bool entity_goes_alternate_cod1(const Cod1NetfieldSet& set, Words new_words);
void write_entity_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, Words old_words,
                             std::optional<Words> new_words);

// Lookups by netfield name, byte for byte, first matching row; a name with
// no row (or a row beyond the words) gives 0.
//
// The entity word of the named row; a name with no row that begins with
// "_union." is looked up again without that prefix.
std::int32_t netfield_get_i32(const Cod1NetfieldSet& set, Words entity_words, std::string_view name);
// The words of "pos.trBase[0..2]" and "apos.trBase[0..2]".
std::array<std::uint32_t, 3> netfield_get_pos_base(const Cod1NetfieldSet& set, Words entity_words);
std::array<std::uint32_t, 3> netfield_get_apos_base(const Cod1NetfieldSet& set, Words entity_words);
std::uint32_t ps_netfield_word(const Cod1NetfieldSet& set, Words ps_words, std::string_view name);
float ps_netfield_f32(const Cod1NetfieldSet& set, Words ps_words, std::string_view name);
// "events[i]:eventParms[i]" for i = 0 to 3, each word in signed decimal.
std::array<std::string, 4> ps_event_pairs(const Cod1NetfieldSet& set, Words ps_words);

}  // namespace brov::net
