#pragma once
// CoD4 1.7 netfield tables and the field codec: the change code of one field
// between an old and a new word, and the wire form of one field.
//
// States are arrays of 32-bit words in the retail record layout; a row names
// its field by byte offset and the field is word offset / 4. Floats are held
// as their bit patterns, and a field counts as changed when its two words
// differ in any bit. Every table here drives the change codes, the writers,
// the angle quantisation and the tests alike; the client reads fields by
// position, so rows stay in the order given.
//
// These are writers of what the server itself holds: a row beyond its state,
// or a word index out of range, is an internal error, never outside input.

#include "base/internal_error.h"
#include "net/msg.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brov::cod4 {

// One table row. `bits` selects the wire form (see `write_field_cod4`);
// `hint` is 0 or 1 for ordinary rows, 2 for a row with no changed bit that is
// written whenever a delta reaches it, 3 for a player-state movement field.
struct NetFieldCod4 {
    std::string_view name;
    std::int32_t bits;
    std::uint16_t offset;
    std::uint8_t hint;
};

inline constexpr std::uint8_t HINT_ALWAYS = 2;
inline constexpr std::uint8_t HINT_MOVEMENT = 3;

// Sizes of the states, in words.
inline constexpr std::size_t ENTITY_STATE_WORDS_COD4 = 61;
inline constexpr std::size_t PLAYER_STATE_WORDS_COD4 = 553;
inline constexpr std::size_t CLIENT_STATE_WORDS_COD4 = 25;
inline constexpr std::size_t HUD_ELEM_WORDS_COD4 = 40;
inline constexpr std::size_t OBJECTIVE_WORDS_COD4 = 8;

// Word 0 of an entity state is its number, word 1 its eType; word 0 of a
// client state is the client number; word 0 of an objective is its state,
// and the objective rows sit at word 1 + offset / 4.
using EntityStateCod4 = std::array<std::uint32_t, ENTITY_STATE_WORDS_COD4>;
using PlayerStateSlots = std::array<std::uint32_t, PLAYER_STATE_WORDS_COD4>;
using ClientStateCod4 = std::array<std::uint32_t, CLIENT_STATE_WORDS_COD4>;
using HudElemCod4 = std::array<std::uint32_t, HUD_ELEM_WORDS_COD4>;
using ObjectiveCod4 = std::array<std::uint32_t, OBJECTIVE_WORDS_COD4>;

inline constexpr std::size_t ENTITY_NUMBER_WORD = 0;
inline constexpr std::size_t ENTITY_TYPE_WORD = 1;
inline constexpr std::size_t OBJECTIVE_STATE_WORD = 0;

// The entity tables, one per column, as one row per field: its name, its
// byte offset, the wire form it takes in most tables, and where each table
// puts it. A place is the field's position in that table (the client reads
// by position), `no` where that table has no row for it, `a(n)` for a row
// with hint 2 at position n, `b(n, bits)` for a row at n in another form
// than the field's own, `ab(n, bits)` for both. The columns are the tables
// of eTypes 0 (with 5, 10, 11, 15 and 16), 1, 2, 3, 4, 6, 7, 8, 9, 12, 13,
// 14 and 17 (and above); a table has as many rows as fields it places, and
// fills its positions from 0 up, one field each, which the build checks.
struct EntityFieldPlaceCod4 {
    static constexpr std::uint8_t NOT_SENT = 0xFF;
    // A plain position: the field's own form, hint 0.
    constexpr EntityFieldPlaceCod4(int at) : position(static_cast<std::uint8_t>(at)) {}
    constexpr EntityFieldPlaceCod4(int at, std::uint8_t h, bool own, std::int32_t b)
        : position(static_cast<std::uint8_t>(at)), hint(h), own_bits(own), bits(b) {}
    std::uint8_t position = NOT_SENT;
    std::uint8_t hint = 0;
    bool own_bits = false;
    std::int32_t bits = 0;
};

inline constexpr std::size_t ENTITY_TABLE_COLUMNS_COD4 = 13;

struct EntityFieldRowCod4 {
    std::string_view name;
    std::uint16_t offset;
    std::int32_t bits;
    std::array<EntityFieldPlaceCod4, ENTITY_TABLE_COLUMNS_COD4> places;
};

namespace entity_places {
inline constexpr EntityFieldPlaceCod4 no{EntityFieldPlaceCod4::NOT_SENT};
constexpr EntityFieldPlaceCod4 a(int at) { return {at, HINT_ALWAYS, false, 0}; }
constexpr EntityFieldPlaceCod4 b(int at, std::int32_t bits) { return {at, 0, true, bits}; }
constexpr EntityFieldPlaceCod4 ab(int at, std::int32_t bits) { return {at, HINT_ALWAYS, true, bits}; }
}  // namespace entity_places

// clang-format off
inline constexpr auto ENTITY_FIELD_ROWS_COD4 = [] {
    using namespace entity_places;
    return std::to_array<EntityFieldRowCod4>({
    //                                             eType
    // field                            off  bits    0     1   2            3           4   6   7           8   9  12        13  14  17
    {"eType",                             4,    8, { 0,    0,  0,           0,          0,  0,  0,          0,  0,  0,        0,  0,  0}},
    {"lerp.eFlags",                       8,  -98, { 1,   10,  1,          23,         17, 33, 15,         25, 17, 36,       48, 16, 43}},
    {"lerp.pos.trBase[0]",               24,  -92, { 2, a(1),  3,           3,          2,  1,  2,          3,  2,  1, ab(1, 0),  2,  1}},
    {"lerp.pos.trBase[1]",               28,  -91, { 3, a(2),  4,           2,          1,  2,  3,          4,  3,  5, ab(2, 0),  3,  2}},
    {"lerp.pos.trBase[2]",               32,  -90, { 4,    5,  5,           1,          8,  3,  7,          6,  7,  7, ab(3, 0),  8,  3}},
    {"events[0]",                       164,  -94, { 5,   11, 20,          25,         23, 21, 18,         27, 20, 12,       13, 19, 25}},
    {"eventSequence",                   160,    8, { 6,    6, 19,          24,         12,  4, 10,         26, 12,  9,       14, 11, 35}},
    {"weapon",                          196,    7, { 7,   23, 28,          27,         21, 37, 21,         29, 23, 24,       21, 22, 13}},
    {"weaponModel",                     200,    4, { 8,   30, 29,          28,         33, 43, 22,         30, 24, 26,       22, 23, 14}},
    {"eventParms[0]",                   180,  -93, { 9,   16, 26,          26,         22, 19, 24,         28, 26, 17,       15, 25, 26}},
    {"surfType",                        132,    8, {10,   39, 37,          29,         18, 38, 12,         31, 14, 34,       23, 13,  5}},
    {"lerp.u.anonymous.data[0]",         84,   32, {11,   no, no,          31,         no, 40, no,         33, no, no,       24, no,  8}},
    {"time2",                           112,  -97, {12,   45, 44,          42,         44, 44, 40,          1, 42, 11,       25, 43, 46}},
    {"index",                           136,   10, {13,   41, 40,          16,         25,  6, 26,         20, 28, 37,     a(4), 27, 16}},
    {"solid",                           152,   24, {14,   22, 31,          21,         43, 32, 36,         23, 38, 43,       26, 39, 17}},
    {"un2",                             216,   32, {15,   54, 50,          44,   b(30, 1), 45, 39,         44, 41, 23,       27, 42, 48}},
    {"groundEntityNum",                 124,  -96, {16,   19, 14,          18,         13, 34, 16,         21, 18, 27,       28, 17, 20}},
    {"un1",                             212,    8, {17,   40, 38,          41,         35, 46, 14,          5, 16, no,       29, 15,  7}},
    {"lerp.apos.trBase[1]",              64, -100, {18,    4,  8,          10,         14,  9,  6,          8,  6,  6,    a(11),  7, 18}},
    {"lerp.apos.trBase[0]",              60, -100, {19,    7, 11,          20,          7, 18,  9,          2,  9,  2,       30, 10, 11}},
    {"clientNum",                       140,    7, {20,   28,  9,        a(9),         26, 35, 17,         14, 19, no,       31, 18, 12}},
    {"lerp.pos.trDelta[0]",              36,    0, {21,   35, 15,        a(7),          3, 13,  4,         12,  4, 29,     a(5),  4, 32}},
    {"lerp.pos.trDelta[1]",              40,    0, {22,   34, 16,           8,          4, 14,  5,         13,  5, 30,     a(6),  5, 33}},
    {"lerp.pos.trDelta[2]",              44,    0, {23,   38, 17,        a(6),          5, 10,  8,         11,  8, 31,       12,  9, 34}},
    {"events[1]",                       168,  -94, {24,   12, 21,          37,         24, 24, 19,         39, 21, 13,       16, 20, 37}},
    {"events[2]",                       172,  -94, {25,   13, 22,          38,         28, 27, 20,         40, 22, 14,       32, 21, 38}},
    {"eventParms[1]",                   184,  -93, {26,   15, 25,          34,         27, 25, 23,         36, 25, 16,       17, 24, 39}},
    {"eventParms[2]",                   188,  -93, {27,   17, 27,          35,         29, 26, 25,         37, 27, 18,       33, 26, 40}},
    {"lerp.pos.trTime",                  16,  -97, {28,   37,  2,           4,          9,  5,  1,          9,  1, 32,     a(7),  1, 36}},
    {"lerp.pos.trType",                  12,    8, {29,   25,  6,        a(5),         15,  8, 27,         10, 29, 21,     a(8), 29, 27}},
    {"eventParm",                       156,  -93, {30,   24, 34,          22,         34, 36, 47,         24, 49, 28,       20, 52,  4}},
    {"lerp.apos.trType",                 48,    8, {31,   26,  7,       a(11),         16, 12, 28,         15, 30, 22,       19, 30, 28}},
    {"events[3]",                       176,  -94, {32,   14, 23,          39,         31, 30, 29,         41, 31, 15,       34, 31, 41}},
    {"lerp.apos.trBase[2]",              68, -100, {33,   27, 12,          17,          6, 17, 30,          7, 32,  3,       35, 32, 19}},
    {"lerp.apos.trTime",                 52,   32, {34,   48, 47, ab(12, -97), b(10, -97), 22, 31, b(16, -97), 33, 39,       36, 33, 29}},
    {"lerp.apos.trDelta[0]",             72,    0, {35,   42, 41,       a(13),         11, 11, 32,         17, 34, 40,       37, 34, 30}},
    {"lerp.apos.trDelta[2]",             80,    0, {36,   44, 43,          15,         19, 16, 33,         19, 35, 41,       38, 35, 31}},
    {"eventParms[3]",                   192,  -93, {37,   18, 30,          36,         32, 29, 35,         38, 37, 19,       39, 37, 42}},
    {"lerp.pos.trDuration",              20,   32, {38,   36, 32,          19,         39,  7, 37,         22, 39, 44,     a(9), 40, 44}},
    {"lerp.apos.trDelta[1]",             76,    0, {39,   43, 42,       a(14),         37, 15, 38,         18, 40, 45,       40, 41, 45}},
    {"attackerEntityNum",               120,   10, {40,   47, 46,          40,         38, 47, 42,         42, 44, 46,       41, 45, 10}},
    {"fWaistPitch",                     224,    0, {41,   21, 33,          48,         48, 48, 43,         48, 45, 47,       42, 46, 51}},
    {"fTorsoPitch",                     220,    0, {42,   20, 24,          47,         47, 49, 44,         47, 46, 48,       43, 47, 52}},
    {"iHeadIcon",                       144,    4, {43,   31, 35,          49,         49, 50, 45,         49, 47, 51,       44, 50, 23}},
    {"iHeadIconTeam",                   148,    2, {44,   32, 36,          50,         50, 51, 46,         50, 48, 52,       45, 51, 24}},
    {"lerp.apos.trDuration",             56,   32, {45,   49, 49,          51,         51, 28, 49,         51, 50, 53,       46, 54, 54}},
    {"torsoAnim",                       208,   10, {46,    9, 13,          46,         46, 52, 34,         46, 36, 42,       47, 36, 49}},
    {"legsAnim",                        204,   10, {47,    8, 10,          45,         45, 53, 11,         45, 13, 33,       49, 12, 50}},
    {"loopSound",                       128,    8, {48,   46, 45,          43,         40, 31, 41,         43, 43, 20,       18, 44, 47}},
    {"otherEntityNum",                  116,   10, {49,   29, 39,          30,         36, 39, 13,         32, 15, 35,       50, 14,  6}},
    {"lerp.u.anonymous.data[1]",         88,   32, {50,   no, no,          32,         41, 41, 50,         34, no, no,       51, no,  9}},
    {"lerp.u.anonymous.data[2]",         92,   32, {51,   50, 51,          33,         42, 42, 51,         35, 51, no,       52, no, 15}},
    {"lerp.u.anonymous.data[3]",         96,   32, {52,   51, 52,          52,         52, 54, 52,         52, 52, no,       53, no, 53}},
    {"lerp.u.anonymous.data[4]",        100,   32, {53,   52, 53,          53,         53, 55, 53,         53, 53, no,       54, no, 21}},
    {"lerp.u.anonymous.data[5]",        104,   32, {54,   53, 54,          54,         54, 56, 54,         54, 54, no,       55, no, 22}},
    {"partBits[0]",                     228,   32, {55,   55, 55,          55,         55, 20, 55,         55, 55, 54,       56, 55, 55}},
    {"partBits[1]",                     232,   32, {56,   56, 56,          56,         56, 23, 56,         56, 56, 55,       57, 56, 56}},
    {"partBits[2]",                     236,   32, {57,   57, 57,          57,         57, 57, 57,         57, 57, 56,       58, 57, 57}},
    {"partBits[3]",                     240,   32, {58,   58, 58,          58,         58, 58, 58,         58, 58, 57,       59, 58, 58}},
    {"lerp.u.player.movementDir",        88,   -8, {no,    3, 18,          no,         no, no, no,         no, no, no,       no, no, no}},
    {"lerp.u.player.leanf",              84,    0, {no,   33, 48,          no,         no, no, no,         no, no, no,       no, no, no}},
    {"lerp.u.missile.launchTime",        84,  -97, {no,   no, no,          no,         20, no, no,         no, no, no,       no, no, no}},
    {"lerp.u.soundBlend.lerp",           84,    0, {no,   no, no,          no,         no, no, 48,         no, no, no,       no, no, no}},
    {"lerp.u.loopFx.cullDist",           84,    0, {no,   no, no,          no,         no, no, no,         no, 10, no,       no, no, no}},
    {"lerp.u.loopFx.period",             88,   32, {no,   no, no,          no,         no, no, no,         no, 11, no,       no, no, no}},
    {"lerp.u.vehicle.gunPitch",         100,    0, {no,   no, no,          no,         no, no, no,         no, no,  4,       no, 38, no}},
    {"lerp.u.vehicle.gunYaw",           104,    0, {no,   no, no,          no,         no, no, no,         no, no,  8,       no,  6, no}},
    {"un1.helicopterStage",             212,    3, {no,   no, no,          no,         no, no, no,         no, no, 10,       no, no, no}},
    {"lerp.u.vehicle.teamAndOwnerIndex", 108,    8, {no,   no, no,          no,         no, no, no,         no, no, 25,    a(10), no, no}},
    {"lerp.u.vehicle.materialTime",      96,  -97, {no,   no, no,          no,         no, no, no,         no, no, 38,       no, 28, no}},
    {"lerp.u.vehicle.bodyPitch",         84, -100, {no,   no, no,          no,         no, no, no,         no, no, 49,       no, 48, no}},
    {"lerp.u.vehicle.bodyRoll",          88, -100, {no,   no, no,          no,         no, no, no,         no, no, 50,       no, 49, no}},
    {"lerp.u.vehicle.steerYaw",          92,    0, {no,   no, no,          no,         no, no, no,         no, no, no,       no, 53, no}},
    });
}();
// clang-format on

namespace detail {
consteval std::size_t entity_table_rows_cod4(std::size_t column) {
    std::size_t rows = 0;
    for (const EntityFieldRowCod4& field : ENTITY_FIELD_ROWS_COD4)
        rows += field.places[column].position != EntityFieldPlaceCod4::NOT_SENT ? 1 : 0;
    return rows;
}

// The table of one column in position order. A position taken twice or
// beyond the column's row count fails the constant evaluation.
template <std::size_t COLUMN>
consteval auto entity_table_cod4() {
    constexpr std::size_t N = entity_table_rows_cod4(COLUMN);
    std::array<NetFieldCod4, N> rows{};
    std::array<bool, N> taken{};
    for (const EntityFieldRowCod4& field : ENTITY_FIELD_ROWS_COD4) {
        const EntityFieldPlaceCod4& place = field.places[COLUMN];
        if (place.position == EntityFieldPlaceCod4::NOT_SENT) continue;
        if (place.position >= N || taken[place.position])
            throw "entity table position beyond the table or taken twice";
        taken[place.position] = true;
        rows[place.position] = {field.name, place.own_bits ? place.bits : field.bits, field.offset, place.hint};
    }
    return rows;
}
}  // namespace detail

inline constexpr auto ENTITY_FIELDS_COD4_DEFAULT = detail::entity_table_cod4<0>();
inline constexpr auto ENTITY_FIELDS_COD4_ET1 = detail::entity_table_cod4<1>();
inline constexpr auto ENTITY_FIELDS_COD4_ET2 = detail::entity_table_cod4<2>();
inline constexpr auto ENTITY_FIELDS_COD4_ET3 = detail::entity_table_cod4<3>();
inline constexpr auto ENTITY_FIELDS_COD4_ET4 = detail::entity_table_cod4<4>();
inline constexpr auto ENTITY_FIELDS_COD4_ET6 = detail::entity_table_cod4<5>();
inline constexpr auto ENTITY_FIELDS_COD4_ET7 = detail::entity_table_cod4<6>();
inline constexpr auto ENTITY_FIELDS_COD4_ET8 = detail::entity_table_cod4<7>();
inline constexpr auto ENTITY_FIELDS_COD4_ET9 = detail::entity_table_cod4<8>();
inline constexpr auto ENTITY_FIELDS_COD4_ET12 = detail::entity_table_cod4<9>();
inline constexpr auto ENTITY_FIELDS_COD4_ET13 = detail::entity_table_cod4<10>();
inline constexpr auto ENTITY_FIELDS_COD4_ET14 = detail::entity_table_cod4<11>();
inline constexpr auto ENTITY_FIELDS_COD4_ET17 = detail::entity_table_cod4<12>();

// Player state
inline constexpr std::array<NetFieldCod4, 141> PLAYER_STATE_FIELDS_COD4{{
    {"commandTime", -97, 0, 0},
    {"viewangles[1]", -87, 268, 0},
    {"viewangles[0]", -87, 264, 0},
    {"viewangles[2]", -87, 272, 0},
    {"origin[0]", -88, 28, 3},
    {"origin[1]", -88, 32, 3},
    {"bobCycle", 8, 8, 3},
    {"velocity[1]", -88, 44, 3},
    {"velocity[0]", -88, 40, 3},
    {"movementDir", -8, 172, 3},
    {"eventSequence", 8, 180, 0},
    {"legsAnim", 10, 140, 0},
    {"origin[2]", -88, 36, 3},
    {"weaponTime", -16, 60, 0},
    {"aimSpreadScale", -88, 1576, 0},
    {"torsoTimer", 16, 144, 0},
    {"pm_flags", 21, 12, 0},
    {"weapAnim", 10, 1572, 0},
    {"weaponstate", 5, 236, 0},
    {"velocity[2]", -88, 48, 3},
    {"events[0]", 8, 184, 0},
    {"events[1]", 8, 188, 0},
    {"events[2]", 8, 192, 0},
    {"events[3]", 8, 196, 0},
    {"eventParms[0]", 8, 200, 0},
    {"eventParms[1]", 8, 204, 0},
    {"eventParms[2]", 8, 208, 0},
    {"eventParms[3]", 8, 212, 0},
    {"torsoAnim", 10, 148, 0},
    {"holdBreathScale", -88, 1492, 0},
    {"eFlags", -98, 176, 0},
    {"viewHeightCurrent", -88, 280, 0},
    {"fWeaponPosFrac", -88, 244, 0},
    {"legsTimer", 16, 136, 0},
    {"viewHeightTarget", -8, 276, 0},
    {"sprintState.lastSprintStart", -97, 1472, 0},
    {"sprintState.lastSprintEnd", -97, 1476, 0},
    {"weapon", 7, 232, 0},
    {"weaponDelay", -16, 64, 0},
    {"sprintState.sprintStartMaxLength", 14, 1480, 0},
    {"weapFlags", 9, 16, 0},
    {"groundEntityNum", 10, 112, 0},
    {"damageTimer", 10, 160, 0},
    {"weapons[0]", 32, 1372, 0},
    {"weapons[1]", 32, 1376, 0},
    {"weaponold[0]", 32, 1388, 0},
    {"delta_angles[1]", -100, 104, 0},
    {"offHandIndex", 7, 224, 0},
    {"pm_time", -16, 24, 0},
    {"otherFlags", 5, 20, 0},
    {"moveSpeedScaleMultiplier", 0, 1500, 0},
    {"perks", 32, 1532, 0},
    {"killCamEntity", 10, 2208, 0},
    {"throwBackGrenadeOwner", 10, 72, 0},
    {"actionSlotType[2]", 2, 1544, 0},
    {"delta_angles[0]", -100, 100, 0},
    {"speed", 16, 96, 0},
    {"viewlocked_entNum", 16, 1436, 0},
    {"gravity", 16, 88, 0},
    {"actionSlotType[0]", 2, 1536, 0},
    {"dofNearBlur", 0, 1608, 0},
    {"dofFarBlur", 0, 1612, 0},
    {"clientNum", 8, 220, 0},
    {"damageEvent", 8, 312, 0},
    {"viewHeightLerpTarget", -8, 288, 0},
    {"damageYaw", 8, 316, 0},
    {"viewmodelIndex", 9, 260, 0},
    {"damageDuration", 16, 164, 0},
    {"damagePitch", 8, 320, 0},
    {"flinchYawAnim", 2, 168, 0},
    {"weaponShotCount", 3, 240, 0},
    {"viewHeightLerpDown", 1, 292, 2},
    {"cursorHint", 8, 1440, 0},
    {"cursorHintString", -8, 1444, 0},
    {"cursorHintEntIndex", 10, 1448, 0},
    {"viewHeightLerpTime", 32, 284, 0},
    {"offhandSecondary", 1, 228, 2},
    {"radarEnabled", 1, 1456, 2},
    {"pm_type", 8, 4, 0},
    {"fTorsoPitch", 0, 1484, 0},
    {"holdBreathTimer", 16, 1496, 0},
    {"actionSlotParam[2]", 7, 1560, 0},
    {"jumpTime", 32, 128, 0},
    {"mantleState.flags", 5, 1516, 0},
    {"fWaistPitch", 0, 1488, 0},
    {"grenadeTimeLeft", -16, 68, 0},
    {"proneDirection", 0, 1420, 0},
    {"mantleState.timer", 32, 1508, 0},
    {"damageCount", 7, 324, 0},
    {"shellshockTime", -97, 1584, 0},
    {"shellshockDuration", 16, 1588, 2},
    {"sprintState.sprintButtonUpRequired", 1, 1464, 2},
    {"shellshockIndex", 4, 1580, 0},
    {"proneTorsoPitch", 0, 1428, 0},
    {"sprintState.sprintDelay", 1, 1468, 2},
    {"actionSlotParam[3]", 7, 1564, 0},
    {"weapons[3]", 32, 1384, 0},
    {"actionSlotType[3]", 2, 1548, 0},
    {"proneDirectionPitch", 0, 1424, 0},
    {"jumpOriginZ", 0, 132, 0},
    {"mantleState.yaw", 0, 1504, 0},
    {"mantleState.transIndex", 4, 1512, 0},
    {"weaponrechamber[0]", 32, 1404, 0},
    {"throwBackGrenadeTimeLeft", -16, 76, 0},
    {"weaponold[3]", 32, 1400, 0},
    {"weaponold[1]", 32, 1392, 0},
    {"foliageSoundTime", -97, 84, 0},
    {"vLadderVec[0]", 0, 116, 0},
    {"viewlocked", 2, 1432, 0},
    {"deltaTime", 32, 2204, 0},
    {"viewAngleClampRange[1]", 0, 308, 0},
    {"viewAngleClampBase[1]", 0, 300, 0},
    {"viewAngleClampRange[0]", 0, 304, 0},
    {"vLadderVec[1]", 0, 120, 0},
    {"locationSelectionInfo", 8, 1460, 0},
    {"meleeChargeTime", -97, 1528, 0},
    {"meleeChargeYaw", -100, 1520, 0},
    {"meleeChargeDist", 8, 1524, 0},
    {"iCompassPlayerInfo", 32, 1452, 0},
    {"weapons[2]", 32, 1380, 0},
    {"actionSlotType[1]", 2, 1540, 0},
    {"weaponold[2]", 32, 1396, 0},
    {"vLadderVec[2]", 0, 124, 0},
    {"weaponRestrictKickTime", -16, 80, 0},
    {"delta_angles[2]", -100, 108, 0},
    {"spreadOverride", 6, 252, 0},
    {"spreadOverrideState", 2, 256, 0},
    {"actionSlotParam[0]", 7, 1552, 0},
    {"actionSlotParam[1]", 7, 1556, 0},
    {"dofNearStart", 0, 1592, 0},
    {"dofNearEnd", 0, 1596, 0},
    {"dofFarStart", 0, 1600, 0},
    {"dofFarEnd", 0, 1604, 0},
    {"dofViewmodelStart", 0, 1616, 0},
    {"dofViewmodelEnd", 0, 1620, 0},
    {"viewAngleClampBase[0]", 0, 296, 0},
    {"weaponrechamber[1]", 32, 1408, 0},
    {"weaponrechamber[2]", 32, 1412, 0},
    {"weaponrechamber[3]", 32, 1416, 0},
    {"leanf", 0, 92, 0},
    {"adsDelayTime", 32, 248, 0},
}};

// Client state
inline constexpr std::array<NetFieldCod4, 24> CLIENT_STATE_FIELDS_COD4{{
    {"modelindex", 9, 8, 0},
    {"name[0]", 32, 60, 0},
    {"rank", 8, 80, 0},
    {"prestige", 8, 84, 0},
    {"team", 2, 4, 0},
    {"attachedVehEntNum", 10, 92, 0},
    {"name[4]", 32, 64, 0},
    {"attachModelIndex[0]", 9, 12, 0},
    {"name[8]", 32, 68, 0},
    {"perks", 32, 88, 0},
    {"name[12]", 32, 72, 0},
    {"attachModelIndex[1]", 9, 16, 0},
    {"maxSprintTimeMultiplier", 0, 76, 0},
    {"attachedVehSlotIndex", 2, 96, 0},
    {"attachTagIndex[5]", 5, 56, 0},
    {"attachTagIndex[0]", 5, 36, 0},
    {"attachTagIndex[1]", 5, 40, 0},
    {"attachTagIndex[2]", 5, 44, 0},
    {"attachTagIndex[3]", 5, 48, 0},
    {"attachTagIndex[4]", 5, 52, 0},
    {"attachModelIndex[2]", 9, 20, 0},
    {"attachModelIndex[3]", 9, 24, 0},
    {"attachModelIndex[4]", 9, 28, 0},
    {"attachModelIndex[5]", 9, 32, 0},
}};

// HUD element
inline constexpr std::array<NetFieldCod4, 40> HUD_ELEM_FIELDS_COD4{{
    {"color.rgba", -85, 36, 0},
    {"fadeStartTime", -97, 44, 0},
    {"fromColor.rgba", -85, 40, 0},
    {"y", -91, 8, 0},
    {"type", 4, 0, 0},
    {"materialIndex", 8, 64, 0},
    {"height", 10, 60, 0},
    {"width", 10, 56, 0},
    {"x", -92, 4, 0},
    {"fadeTime", 16, 48, 0},
    {"z", -90, 12, 0},
    {"value", 0, 120, 0},
    {"alignScreen", 6, 32, 0},
    {"sort", 0, 128, 0},
    {"alignOrg", 4, 28, 0},
    {"offscreenMaterialIdx", 8, 68, 0},
    {"fontScale", -86, 20, 0},
    {"text", 9, 124, 0},
    {"font", 4, 24, 0},
    {"scaleStartTime", -97, 80, 0},
    {"scaleTime", 16, 84, 0},
    {"fromWidth", 10, 72, 0},
    {"fromHeight", 10, 76, 0},
    {"targetEntNum", 10, 16, 0},
    {"glowColor.rgba", -85, 132, 0},
    {"fxBirthTime", -97, 136, 0},
    {"soundID", 5, 152, 0},
    {"fxLetterTime", 12, 140, 0},
    {"fxDecayStartTime", 16, 144, 0},
    {"fxDecayDuration", 16, 148, 0},
    {"flags", 3, 156, 0},
    {"label", 9, 52, 0},
    {"time", -97, 112, 0},
    {"moveStartTime", -97, 104, 0},
    {"moveTime", 16, 108, 0},
    {"fromX", -99, 88, 0},
    {"fromY", -99, 92, 0},
    {"fromAlignScreen", 6, 100, 0},
    {"fromAlignOrg", 4, 96, 0},
    {"duration", 32, 116, 0},
}};

// Objective
inline constexpr std::array<NetFieldCod4, 6> OBJECTIVE_FIELDS_COD4{{
    {"origin[0]", 0, 4, 0},
    {"origin[1]", 0, 8, 0},
    {"origin[2]", 0, 12, 0},
    {"icon", 12, 24, 0},
    {"entNum", 10, 16, 0},
    {"teamNum", 4, 20, 0},
}};

// Entity tables by eType 0 to 17; 0, 5, 10, 11, 15 and 16 share the first.
inline constexpr std::array<std::span<const NetFieldCod4>, 18> ENTITY_TABLES_COD4{
    ENTITY_FIELDS_COD4_DEFAULT, ENTITY_FIELDS_COD4_ET1,     ENTITY_FIELDS_COD4_ET2,     ENTITY_FIELDS_COD4_ET3,
    ENTITY_FIELDS_COD4_ET4,     ENTITY_FIELDS_COD4_DEFAULT, ENTITY_FIELDS_COD4_ET6,     ENTITY_FIELDS_COD4_ET7,
    ENTITY_FIELDS_COD4_ET8,     ENTITY_FIELDS_COD4_ET9,     ENTITY_FIELDS_COD4_DEFAULT, ENTITY_FIELDS_COD4_DEFAULT,
    ENTITY_FIELDS_COD4_ET12,    ENTITY_FIELDS_COD4_ET13,    ENTITY_FIELDS_COD4_ET14,    ENTITY_FIELDS_COD4_DEFAULT,
    ENTITY_FIELDS_COD4_DEFAULT, ENTITY_FIELDS_COD4_ET17,
};

// The entity table chosen by an eType: 0, 5, 10, 11, 15 and 16 (and any value
// without a table of its own below 17) share the first table, values of 17 and
// above (taken unsigned) use the table of 17.
constexpr std::span<const NetFieldCod4> entity_fields_cod4(std::uint32_t etype) {
    return ENTITY_TABLES_COD4[etype < ENTITY_TABLES_COD4.size() ? etype : ENTITY_TABLES_COD4.size() - 1];
}

// The largest row count of any entity or client-state table.
inline constexpr std::size_t MAX_STATE_ROWS_COD4 = 60;

// The word a row addresses (offset / 4, plus `base`). A row beyond the state is
// an internal error.
// Inline: the snapshot writers read every row of every entity through it.
inline std::uint32_t field_word(std::span<const std::uint32_t> state, const NetFieldCod4& row, std::size_t base = 0) {
    const std::size_t index = base + row.offset / 4;
    if (index >= state.size()) internal_error("netfield row beyond its state");
    return state[index];
}
inline std::uint32_t& field_word_mut(std::span<std::uint32_t> state, const NetFieldCod4& row, std::size_t base = 0) {
    const std::size_t index = base + row.offset / 4;
    if (index >= state.size()) internal_error("netfield row beyond its state");
    return state[index];
}

// Change codes: 0 unchanged, 1 changed, 2 a colour whose alpha alone flipped
// between 0 and 255.
inline constexpr std::uint8_t CHANGE_NONE = 0;
inline constexpr std::uint8_t CHANGE_SET = 1;
inline constexpr std::uint8_t CHANGE_ALPHA_FLIP = 2;

// Change code of one field. Angles compare by their 16-bit wire value, the
// divided integer by its quotient, origins by their rounded integer.
std::uint8_t change_code(const NetFieldCod4& row, std::uint32_t old_word, std::uint32_t new_word);

// The colour rule alone: 2 when the low 24 bits agree and the alpha byte goes
// between 0 and 255 either way, else 1. For codes other than the colour, 1.
std::uint8_t nonzero_change_code(const NetFieldCod4& row, std::uint32_t old_word, std::uint32_t new_word);

// What one message is written against.
struct WireContextCod4 {
    std::uint32_t server_time = 0;
    std::array<float, 3> reference_origin{};
    // Every origin field as a whole 32-bit value.
    bool full_origin = false;
};

// One field: unless the row has hint 2, the changed bit first (stopping when
// `code` is 0); then the form of the row's bits code.
void write_field_cod4(net::MsgBuf& msg, const WireContextCod4& ctx, const NetFieldCod4& row,
                      std::uint32_t old_word, std::uint32_t new_word, std::uint8_t code);

// Bits code -89: a float without a zero bit, small integers in 13 bits. No
// table uses it, so it is reached through `write_field_cod4` with a row of
// that code only.
inline constexpr std::int32_t BITS_FLOAT_NO_ZERO_BIT = -89;

// Saturating conversions the wire forms are defined by; none is undefined for
// any input.
// Truncation toward zero; NaN gives 0, out-of-range values the nearest bound.
std::int32_t saturate_to_i32(double value);
// Truncation toward zero; NaN and values of 2^31 or more in size give the most
// negative integer (the processor's "integer indefinite").
std::int32_t truncate_or_indefinite(double value);

// The 16-bit wire value of an angle as the change code compares it.
std::uint16_t angle_change_key(std::uint32_t word);
// The 16-bit value the angle form writes.
std::uint16_t angle_wire_value(std::uint32_t word);
// An origin field's rounded integer: floor(value + 0.5), saturating.
std::int32_t origin_round(std::uint32_t word);

}  // namespace brov::cod4
