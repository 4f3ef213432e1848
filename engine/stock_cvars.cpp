/*
 * Builds the starting cvars of a server for each game. For the CoD1 family it makes a whole store,
 * chosen by protocol number and handed out as a copy; for CoD2 and CoD4 it applies pairs to a
 * store the caller owns. The pair lists are cut at compile time from two tables whose rows carry a
 * mask of games, and an assertion checks their names. The other CoD1 rows come from a base table
 * whose rows later versions replace by exact name, with flags spelled as letters that
 * parse_cvar_flags turns into bits.
 */
#include "engine/stock_cvars.h"

#include "base/internal_error.h"
#include "cod1/protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brov::engine {
namespace {

// One cvar of the CoD1 tables below. `flags` holds letters read by parse_cvar_flags, as in "SAL"
// for server info, archive and latch; an empty text adds no flag.
struct CvarRow {
    std::string_view name;
    std::string_view flags;
    std::string_view value;
};

// The rows by the games that take them. Their names stay in this namespace:
// the files of one unity batch share the anonymous one.
namespace stock_rows {

// The games and versions a row is for.
enum GameBit : std::uint8_t {
    // One bit for each game, so that a row can name several at once and pairs_for can test for one
    // with a mask. The bits must stay distinct and fit the eight of `games`.
    COD11 = 1 << 0,
    COD15 = 1 << 1,
    UO = 1 << 2,
    COD2 = 1 << 3,
    COD4 = 1 << 4,
};
// 1 | 2 | 4 = 7: rows marked with it go to the lists of 1.1, 1.5 and UO alike, while a row for the
// later two alone says COD15 | UO.
constexpr std::uint8_t COD1_FAMILY = COD11 | COD15 | UO;

// A name and value with the games that take it; a name whose value differs
// between games has a row per value.
struct GameCvarRow {
    std::string_view name;
    std::string_view value;
    // A mask of GameBit values: COD2 | COD4 is 8 + 16 = 24, and such a row lands in the lists of
    // both games. Two rows of one name in a table must share no bit, or names_differ fails the
    // build.
    std::uint8_t games;
};

// The mirrored set of each game. CoD 1.5 and UO dropped three stance cvars
// of 1.1.
constexpr GameCvarRow MIRRORED[] = {
    {"bg_aimSpreadMoveSpeedThreshold", "11", COD2 | COD4},
    {"bg_bobAmplitudeDucked", "0.0075", COD2},
    {"bg_bobAmplitudeDucked", "0.0075 0.0075", COD4},
    {"bg_bobAmplitudeProne", "0.02 0.005", COD4},
    {"bg_bobAmplitudeProne", "0.03", COD2},
    {"bg_bobAmplitudeSprinting", "0.02 0.014", COD4},
    {"bg_bobAmplitudeStanding", "0.007", COD2},
    {"bg_bobAmplitudeStanding", "0.007 0.007", COD4},
    {"bg_bobMax", "8", COD2 | COD4},
    {"bg_duck2prone_time", "400", COD11},
    {"bg_fallDamageMaxHeight", "300", COD4},
    {"bg_fallDamageMaxHeight", "480", COD2},
    {"bg_fallDamageMinHeight", "128", COD4},
    {"bg_fallDamageMinHeight", "256", COD2},
    {"bg_foliagesnd_fastinterval", "500", COD1_FAMILY | COD2 | COD4},
    {"bg_foliagesnd_maxspeed", "180", COD1_FAMILY | COD2 | COD4},
    {"bg_foliagesnd_minspeed", "40", COD1_FAMILY | COD2 | COD4},
    {"bg_foliagesnd_resetinterval", "500", COD1_FAMILY | COD2 | COD4},
    {"bg_foliagesnd_slowinterval", "1500", COD1_FAMILY | COD2 | COD4},
    {"bg_ladder_yawcap", "100", COD1_FAMILY | COD2 | COD4},
    {"bg_lmg_yawcap", "55", UO},
    {"bg_maxGrenadeIndicatorSpeed", "20", COD4},
    {"bg_nofatigue", "0", UO},
    {"bg_prone2duck_time", "400", COD11},
    {"bg_prone_softyawedge", "1", COD11},
    {"bg_prone_yawcap", "85", COD1_FAMILY | COD2 | COD4},
    {"bg_viewheight_crouched", "40", COD1_FAMILY},
    {"bg_viewheight_prone", "11", COD1_FAMILY},
    {"bg_viewheight_standing", "60", COD1_FAMILY},
    {"cg_bobAmplitudeDucked", "0.0075", COD15 | UO},
    {"cg_bobAmplitudeProne", "0.03", COD15 | UO},
    {"cg_bobAmplitudeStanding", "0.007", COD15 | UO},
    {"cg_bobMax", "8", COD15 | UO},
    {"cg_hudcompassMaxRange", "0", UO},
    {"friction", "5.5", COD2 | COD4},
    {"g_ScoresBanner_Allies", "gfx/hud/hud@mpflag_american.tga", COD1_FAMILY},
    {"g_ScoresBanner_Allies", "mpflag_american", COD2},
    {"g_ScoresBanner_Axis", "gfx/hud/hud@mpflag_german.tga", COD1_FAMILY},
    {"g_ScoresBanner_Axis", "mpflag_german", COD2},
    {"g_ScoresBanner_None", "gfx/hud/hud@mpflag_none.tga", COD1_FAMILY},
    {"g_ScoresBanner_None", "mpflag_none", COD2},
    {"g_ScoresBanner_Spectators", "gfx/hud/hud@mpflag_spectator.tga", COD1_FAMILY},
    {"g_ScoresBanner_Spectators", "mpflag_spectator", COD2},
    {"g_ScoresColor_Allies", "0.6 0.639216 0.690196 0", COD4},
    {"g_ScoresColor_Axis", "0.65098 0.568627 0.411765 0", COD4},
    {"g_ScoresColor_EnemyTeam", "0.690196 0.0705882 0.0509804 1", COD4},
    {"g_ScoresColor_Free", "0.760784 0.780392 0.101961 0", COD4},
    {"g_ScoresColor_MyTeam", "0.25098 0.721569 0.25098 1", COD4},
    {"g_ScoresColor_Spectator", "0.25098 0.25098 0.25098 0", COD4},
    {"g_TeamColor_Allies", "0.5 0.5 1", COD1_FAMILY},
    {"g_TeamColor_Allies", "0.5 0.5 1 1", COD2},
    {"g_TeamColor_Allies", "0.6 0.639216 0.690196 0", COD4},
    {"g_TeamColor_Axis", "0.65098 0.568627 0.411765 0", COD4},
    {"g_TeamColor_Axis", "1 0.5 0.5", COD1_FAMILY},
    {"g_TeamColor_Axis", "1 0.5 0.5 1", COD2},
    {"g_TeamColor_EnemyTeam", "1 0.45098 0.501961 0", COD4},
    {"g_TeamColor_Free", "0.74902 0.25098 0.25098 1", COD4},
    {"g_TeamColor_MyTeam", "0.6 0.8 0.6 0", COD4},
    {"g_TeamColor_Spectator", "0.25098 0.25098 0.25098 1", COD4},
    {"g_TeamIcon_Allies", "faction_128_usmc", COD4},
    {"g_TeamIcon_Axis", "faction_128_arab", COD4},
    {"g_TeamIcon_Free", "", COD4},
    {"g_TeamIcon_Spectator", "", COD4},
    {"g_TeamName_Allies", "GAME_ALLIES", COD1_FAMILY | COD2},
    {"g_TeamName_Allies", "MPUI_MARINES_SHORT", COD4},
    {"g_TeamName_Axis", "GAME_AXIS", COD1_FAMILY | COD2},
    {"g_TeamName_Axis", "MPUI_OPFOR_SHORT", COD4},
    {"inertiaAngle", "0", COD2 | COD4},
    {"inertiaDebug", "0", COD2 | COD4},
    {"inertiaMax", "50", COD2 | COD4},
    {"jump_height", "39", COD2 | COD4},
    {"jump_ladderPushVel", "128", COD2 | COD4},
    {"jump_slowdownEnable", "1", COD2 | COD4},
    {"jump_spreadAdd", "64", COD2 | COD4},
    {"jump_stepSize", "18", COD2 | COD4},
    {"mantle_check_angle", "60", COD2 | COD4},
    {"mantle_check_radius", "0.1", COD2 | COD4},
    {"mantle_check_range", "20", COD2 | COD4},
    {"mantle_debug", "0", COD2 | COD4},
    {"mantle_enable", "1", COD2 | COD4},
    {"mantle_view_yawcap", "60", COD2 | COD4},
    {"player_adsExitDelay", "0", COD2 | COD4},
    {"player_backSpeedScale", "0.7", COD2 | COD4},
    {"player_breath_fire_delay", "0", COD2 | COD4},
    {"player_breath_gasp_lerp", "6", COD2 | COD4},
    {"player_breath_gasp_scale", "4.5", COD2 | COD4},
    {"player_breath_gasp_time", "1", COD2 | COD4},
    {"player_breath_hold_lerp", "1", COD4},
    {"player_breath_hold_lerp", "4", COD2},
    {"player_breath_hold_time", "4.5", COD2 | COD4},
    {"player_breath_snd_delay", "1", COD2 | COD4},
    {"player_breath_snd_lerp", "2", COD2 | COD4},
    {"player_debugHealth", "0", COD4},
    {"player_dmgtimer_flinchTime", "500", COD2 | COD4},
    {"player_dmgtimer_maxTime", "750", COD2 | COD4},
    {"player_dmgtimer_minScale", "0", COD2 | COD4},
    {"player_dmgtimer_stumbleTime", "500", COD2 | COD4},
    {"player_dmgtimer_timePerPoint", "100", COD2 | COD4},
    {"player_footstepsThreshhold", "0", COD2 | COD4},
    {"player_lean_rotate_crouch_left", "0.8", COD4},
    {"player_lean_rotate_crouch_right", "0.3", COD4},
    {"player_lean_rotate_left", "0.8", COD4},
    {"player_lean_rotate_right", "0.4", COD4},
    {"player_lean_shift_crouch_left", "4", COD4},
    {"player_lean_shift_crouch_right", "15", COD4},
    {"player_lean_shift_left", "5", COD4},
    {"player_lean_shift_right", "9", COD4},
    {"player_moveThreshhold", "10", COD2 | COD4},
    {"player_scopeExitOnDamage", "0", COD2 | COD4},
    {"player_spectateSpeedScale", "1", COD4},
    {"player_spectateSpeedScale", "2", COD2},
    {"player_sprintCameraBob", "0.5", COD4},
    {"player_sprintForwardMinimum", "105", COD4},
    {"player_sprintMinTime", "1", COD4},
    {"player_sprintRechargePause", "0", COD4},
    {"player_sprintSpeedScale", "1.5", COD4},
    {"player_sprintStrafeSpeedScale", "0.667", COD4},
    {"player_sprintTime", "4", COD4},
    {"player_strafeAnimCosAngle", "0.5", COD4},
    {"player_strafeSpeedScale", "0.8", COD2 | COD4},
    {"player_toggleBinoculars", "1", COD2},
    {"player_turnAnims", "0", COD2 | COD4},
    {"player_view_pitch_down", "85", COD2 | COD4},
    {"player_view_pitch_up", "85", COD2 | COD4},
    {"scr_allies", "usmc", COD4},
    {"scr_axis", "arab", COD4},
    {"scr_oldschool", "0", COD4},
    {"stopspeed", "100", COD2 | COD4},
    {"timescale", "1", COD15 | UO},
    {"ui_allow_classchange", "", COD4},
    {"ui_allow_teamchange", "", COD4},
    {"ui_allowvote", "1", COD4},
    {"ui_bomb_timer", "0", COD4},
    {"ui_friendlyfire", "0", COD4},
    {"ui_hostname", "CoD4Host", COD4},
    {"ui_hud_hardcore", "0", COD4},
    {"ui_motd", "", COD4},
    {"ui_scorelimit", "750", COD4},
    {"ui_timelimit", "10", COD4},
    {"ui_uav_allies", "0", COD4},
    {"ui_uav_axis", "0", COD4},
};

// The pairs CoD2 and CoD4 register and then set, so that they count as set
// explicitly.
constexpr GameCvarRow SET[] = {
    {"bg_fallDamageMaxHeight", "300", COD4},
    {"bg_fallDamageMaxHeight", "480", COD2},
    {"bg_fallDamageMinHeight", "128", COD4},
    {"bg_fallDamageMinHeight", "256", COD2},
    {"com_introPlayed", "0", COD4},
    {"com_maxfps", "85", COD4},
    {"com_timescale", "1", COD4},
    {"con_gameMsgWindow0Filter", "gamenotify obituary", COD4},
    {"con_gameMsgWindow1Filter", "boldgame", COD4},
    {"con_gameMsgWindow2Filter", "subtitle", COD4},
    {"con_gameMsgWindow3Filter", "", COD4},
    {"dedicated", "1", COD2 | COD4},
    {"fs_basepath", "", COD2 | COD4},
    {"fs_game", "", COD2 | COD4},
    {"fs_homepath", "", COD4},
    {"g_allowVote", "1", COD4},
    {"g_antilag", "1", COD2},
    {"g_banIPs", "", COD4},
    {"g_clonePlayerMaxVelocity", "80", COD4},
    {"g_compassShowEnemies", "0", COD4},
    {"g_deadChat", "1", COD4},
    {"g_dropForwardSpeed", "10", COD4},
    {"g_dropHorzSpeedRand", "100", COD4},
    {"g_dropUpSpeedBase", "10", COD4},
    {"g_dropUpSpeedRand", "5", COD4},
    {"g_inactivity", "0", COD4},
    {"g_log", "games_mp.log", COD4},
    {"g_logSync", "0", COD4},
    {"g_oldVoting", "1", COD4},
    {"g_password", "", COD2 | COD4},
    {"g_playerCollisionEjectSpeed", "25", COD4},
    {"g_redCrosshairs", "1", COD4},
    {"g_synchronousClients", "0", COD2 | COD4},
    {"g_useholdspawndelay", "500", COD4},
    {"g_voiceChatTalkingDuration", "500", COD2 | COD4},
    {"g_voteAbstainWeight", "0.5", COD4},
    {"gamename", "Call of Duty 2", COD2},
    {"gamename", "Call of Duty 4", COD4},
    {"loc_forceEnglish", "0", COD4},
    {"loc_language", "0", COD4},
    {"perk_parabolicAngle", "180", COD4},
    {"perk_parabolicRadius", "400", COD4},
    {"protocol", "118", COD2},
    {"protocol", "6", COD4},
    {"rcon_password", "", COD2 | COD4},
    {"scr_friendlyfire", "0", COD2},
    {"scr_game_allowkillcam", "1", COD4},
    {"scr_killcam", "1", COD2},
    {"scr_team_fftype", "0", COD4},
    {"shortversion", "1.3", COD2},
    {"shortversion", "1.7", COD4},
    {"sv_allowAnonymous", "0", COD2 | COD4},
    {"sv_allowDownload", "1", COD2 | COD4},
    {"sv_cheats", "0", COD2 | COD4},
    {"sv_clientArchive", "1", COD4},
    {"sv_clientSideBullets", "1", COD4},
    {"sv_connectTimeout", "45", COD4},
    {"sv_disableClientConsole", "0", COD2 | COD4},
    {"sv_floodProtect", "1", COD2},
    {"sv_floodprotect", "4", COD4},
    {"sv_fps", "20", COD4},
    {"sv_kickBanTime", "300", COD2 | COD4},
    {"sv_mapRotation", "", COD4},
    {"sv_mapRotationCurrent", "", COD4},
    {"sv_master1", "", COD4},
    {"sv_maxPing", "0", COD2 | COD4},
    {"sv_maxRate", "0", COD2},
    {"sv_maxRate", "5000", COD4},
    {"sv_minPing", "0", COD2 | COD4},
    {"sv_privateClients", "0", COD2 | COD4},
    {"sv_privatePassword", "", COD2},
    {"sv_punkbuster", "0", COD2 | COD4},
    {"sv_pure", "1", COD2 | COD4},
    {"sv_reconnectlimit", "3", COD2 | COD4},
    {"sv_timeout", "240", COD2 | COD4},
    {"sv_voice", "0", COD2 | COD4},
    {"sv_voiceQuality", "1", COD2},
    {"sv_voiceQuality", "3", COD4},
    {"sv_wwwBaseURL", "", COD2 | COD4},
    {"sv_wwwDlDisconnected", "0", COD2 | COD4},
    {"sv_wwwDownload", "0", COD2 | COD4},
    {"sv_zombietime", "2", COD2 | COD4},
    {"timescale", "1", COD2 | COD4},
    {"ui_maxclients", "32", COD4},
    {"voice_deadChat", "0", COD2 | COD4},
    {"voice_global", "0", COD2 | COD4},
    {"voice_localEcho", "0", COD2 | COD4},
};

// The rows of `ROWS` one game takes, in table order.
template <const auto& ROWS, std::uint8_t GAME>
constexpr auto pairs_for() {
    // Counts first, because the size of an array is part of its type and must be a constant; the
    // second pass then fills exactly that many places. Both passes must use the same test: a
    // looser one in the second would write past the end, which a constant expression does not
    // allow.
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const GameCvarRow& row : ROWS) n += (row.games & GAME) != 0 ? 1 : 0;
        return n;
    }();
    std::array<CvarPair, count> pairs{};
    // The next free place, which moves on only for a row that is taken, so the list has no gaps.
    std::size_t k = 0;
    for (const GameCvarRow& row : ROWS)
        if ((row.games & GAME) != 0) pairs[k++] = {row.name, row.value};
    return pairs;
}

constexpr auto MIRRORED_11 = pairs_for<MIRRORED, COD11>();
constexpr auto MIRRORED_15 = pairs_for<MIRRORED, COD15>();
constexpr auto MIRRORED_UO = pairs_for<MIRRORED, UO>();
constexpr auto COD2_MIRRORED = pairs_for<MIRRORED, COD2>();
constexpr auto COD4_MIRRORED = pairs_for<MIRRORED, COD4>();
constexpr auto COD2_SET = pairs_for<SET, COD2>();
constexpr auto COD4_SET = pairs_for<SET, COD4>();

// Each game's lists name a cvar once (ignoring case), so the order of a
// list's rows never decides which value or spelling a store keeps.
constexpr bool names_differ(std::span<const CvarPair> pairs) {
    // Folds ASCII letters by arithmetic, since std::tolower cannot run in a constant expression.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Compares each two names once, with j after i. The work grows with the square of the list,
    // but it is done while compiling and costs a running server nothing.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
            const std::string_view a = pairs[i].name, b = pairs[j].name;
            // Starting from equal lengths keeps the loop below from reading past the end of `b`;
            // it also stops at the first letter that differs.
            bool same = a.size() == b.size();
            for (std::size_t k = 0; same && k < a.size(); ++k) same = fold(a[k]) == fold(b[k]);
            if (same) return false;
        }
    return true;
}
// Stops the build when a list repeats a name. sv_floodProtect (CoD2) and sv_floodprotect (CoD4)
// pass because they are in different lists; giving one of them both bits would make them collide.
// A new list needs its own term here.
static_assert(names_differ(MIRRORED_11) && names_differ(MIRRORED_15) && names_differ(MIRRORED_UO) &&
              names_differ(COD2_MIRRORED) && names_differ(COD4_MIRRORED) && names_differ(COD2_SET) &&
              names_differ(COD4_SET));

}  // namespace stock_rows

// The 1.1 cvars, on which the 1.5 and UO stores are built too: a row is used unless an override
// has its name. Where a name is also in a mirrored list of the family, such as timescale or
// g_ScoresBanner_Spectators, the two values agree and should be changed together. The assertion
// above does not cover these rows, so their names have to be kept unique by hand.
constexpr CvarRow BASE_TABLE[] = {
    {"g_useGear", "AL", "1"},
    {"bg_fallDamageMinHeight", "C", "256"},
    {"bg_fallDamageMaxHeight", "C", "480"},
    {"bg_debugWeaponAnim", "C", "0"},
    {"bg_debugWeaponState", "C", "0"},
    {"bg_swingSpeed", "C", "0.2"},
    {"cl_paused", "R", "0"},
    {"cl_running", "R", "0"},
    {"cl_xmodelcheck", "AL", "0"},
    {"cm_noCurves", "C", "0"},
    {"cm_playerCurveClip", "AC", "1"},
    {"com_hunkMegs", "AL", "128"},
    {"com_introplayed", "A", "0"},
    {"com_maxfps", "A", "85"},
    {"com_recommendedSet", "A", "0"},
    {"dedicated", "R", "2"},
    {"fixedtime", "C", "0"},
    {"fs_basegame", "I", ""},
    {"fs_basepath", "I", ""},
    {"fs_cdpath", "I", ""},
    {"fs_copyfiles", "I", "0"},
    {"fs_game", "I", ""},
    {"fs_homepath", "I", ""},
    {"fs_ignoreLozalized", "LC", "0"},
    {"fs_restrict", "I", ""},
    {"g_banIPs", "A", ""},
    {"g_bounds_height_standing", "C", "70"},
    {"g_bounds_width", "C", "30"},
    {"g_complaintlimit", "A", "3"},
    {"g_debuganim", "C", "0"},
    {"g_debugBullets", "C", "0"},
    {"g_debugDamage", "C", "0"},
    {"g_debugLocDamage", "C", "0"},
    {"g_debugShowHit", "C", "0"},
    {"g_dumpAnims", "C", "-1"},
    {"g_gametype", "SL", "dm"},
    {"g_log", "A", "games_mp.log"},
    {"g_logSync", "A", "0"},
    {"g_voiceChatsAllowed", "A", "4"},
    {"gamedate", "R", "Nov 13 2003"},
    {"gamename", "SR", "main"},
    {"journal", "I", "0"},
    {"mapname", "SR", "nomap"},
    {"net_qport", "I", "17"},
    {"protocol", "SR", "1"},
    {"shortversion", "SR", "1.1"},
    {"sv_allowAnonymous", "S", "0"},
    {"sv_allowDownload", "A", "1"},
    {"sv_cheats", "R", "0"},
    {"sv_floodProtect", "SA", "1"},
    {"sv_hostname", "SA", "CoDHost"},
    {"sv_keywords", "S", ""},
    {"sv_mapname", "SR", ""},
    {"sv_master2", "A", ""},
    {"sv_master3", "A", ""},
    {"sv_master4", "A", ""},
    {"sv_master5", "A", ""},
    {"sv_maxclients", "SAL", "20"},
    {"sv_maxPing", "SA", "0"},
    {"sv_maxRate", "SA", "0"},
    {"sv_minPing", "SA", "0"},
    {"sv_pakNames", "R", ""},
    {"sv_paks", "R", ""},
    {"sv_paused", "R", "0"},
    {"sv_privateClients", "S", "0"},
    {"sv_pure", "S", "1"},
    {"sv_referencedPakNames", "R", ""},
    {"sv_referencedPaks", "R", ""},
    {"sv_running", "R", "0"},
    {"sv_serverid", "R", "0"},
    {"timescale", "C", "1"},
    {"version", "R", "COD MP 1.1 build 650 Nov 13 2003 14:53:19 linux-i386"},
    {"viewlog", "C", "0"},
    {"g_weaponrespawn", "", "5"},
    {"arch", "", "linux i386"},
    {"com_expectedhunkusage", "", "-1"},
    {"g_allowVote", "", "1"},
    {"g_debugProneCheckDepthCheck", "", "1"},
    {"g_gravity", "", "800"},
    {"g_intermissionDelay", "", "1000"},
    {"g_knockback", "", "1000"},
    {"g_ScoresBanner_Spectators", "", "gfx/hud/hud@mpflag_spectator.tga"},
    {"g_smoothClients", "", "1"},
    {"g_speed", "", "190"},
    {"net_ip", "", "localhost"},
    {"net_port", "", "28960"},
    {"pmove_msec", "", "8"},
    {"r_uiFullScreen", "", "1"},
    {"sv_fps", "", "20"},
    {"sv_master1", "", brov::cod1::DEFAULT_MASTER_SERVER},
    {"sv_reconnectlimit", "", "3"},
    {"sv_serverRestarting", "", "1"},
    {"sv_timeout", "", "240"},
    {"sv_zombietime", "", "2"},
    {"ttycon", "", "1"},
    {"br_maxClientsPerIP", "", "4"},
    {"br_bot_autobalance", "", "1"},
    {"br_bot_names", "", "1"},
    {"br_bot_retreat", "", "1"},
    {"br_bot_shoot", "", "1"},
    {"br_bot_skill", "", "1"},
    {"br_bot_vehicles", "", "1"},
    {"cl_languagewarnings", "", "0"},
    {"cl_languagewarningsaserrors", "", "0"},
    {"com_animCheck", "", "0"},
    {"com_speeds", "", "0"},
    {"com_statmon", "", "0"},
    {"developer", "", "0"},
    {"developer_script", "", "0"},
    {"fs_debug", "", "0"},
    {"g_debugAlloc", "", "0"},
    {"g_debugMove", "", "0"},
    {"g_debugProneCheck", "", "0"},
    {"g_inactivity", "", "0"},
    {"g_listEntity", "", "0"},
    {"g_motd", "", ""},
    {"g_no_script_spam", "", "0"},
    {"g_password", "", ""},
    {"g_scriptMainMenu", "", ""},
    {"g_synchronousClients", "", "0"},
    {"g_weaponAmmoPools", "", "0"},
    {"logfile", "", "0"},
    {"net_lanauthorize", "", "0"},
    {"net_noudp", "", "0"},
    {"net_profile", "", "0"},
    {"net_showprofile", "", "0"},
    {"nextmap", "", ""},
    {"pmove_fixed", "", "0"},
    {"rconPassword", "", ""},
    {"showdrop", "", "0"},
    {"showpackets", "", "0"},
    {"sv_killserver", "", "0"},
    {"sv_mapRotation", "", ""},
    {"sv_mapRotationCurrent", "", ""},
    {"sv_onlyVisibleClients", "", "0"},
    {"sv_padPackets", "", "0"},
    {"sv_privatePassword", "", ""},
    {"sv_showAverageBPS", "", "0"},
    {"sv_showCommands", "", "0"},
    {"sv_showloss", "", "0"},
    {"username", "", ""},
    {"br_bot_minplayers", "", "0"},
};
// Rows that 1.5 adds or changes, used for UO as well. An override replaces the whole base row,
// flags as well as value: g_allowVote keeps "1" but gains "AL", and fs_game goes from "I" to "SI".
// A row here must therefore repeat each base flag it is to keep.
constexpr CvarRow OVERRIDE_15[] = {
    {"fs_game", "SI", ""},
    {"g_allowVote", "AL", "1"},
    {"g_allowVoteClientKick", "AL", "0"},
    {"g_allowVoteDrawFriend", "AL", "0"},
    {"g_allowVoteFriendlyFire", "AL", "0"},
    {"g_allowVoteGameType", "AL", "1"},
    {"g_allowVoteKick", "AL", "0"},
    {"g_allowVoteKillCam", "AL", "0"},
    {"g_allowVoteMap", "AL", "1"},
    {"g_allowVoteMapRestart", "AL", "1"},
    {"g_allowVoteMapRotate", "AL", "1"},
    {"g_allowVoteTempBanClient", "AL", "0"},
    {"g_allowVoteTempBanUser", "A", "0"},
    {"g_allowVoteTypeMap", "AL", "1"},
    {"g_autodemo", "A", "0"},
    {"g_autoscreenshot", "A", "0"},
    {"g_deadChat", "A", "0"},
    {"g_maxDroppedWeapons", "", "16"},
    {"g_timeoutBank", "AL", "180000"},
    {"g_timeoutlength", "AL", "90000"},
    {"g_timeoutRecovery", "AL", "10000"},
    {"g_timeoutsallowed", "SAL", "0"},
    {"gamedate", "R", "Nov 15 2004"},
    {"gamename", "SR", "Call of Duty"},
    {"protocol", "SR", "6"},
    {"scr_drawfriend", "RA", "0"},
    {"scr_friendlyfire", "SRA", "0"},
    {"scr_killcam", "SRA", "1"},
    {"shortversion", "SR", "1.5"},
    {"sv_console_lockout", "R", "0"},
    {"sv_disableClientConsole", "", "0"},
    {"sv_kickBanTime", "", "300"},
    {"sv_packet_info", "", "0"},
    {"sv_punkbuster", "SRA", "0"},
    {"sv_wwwBaseURL", "A", ""},
    {"sv_wwwDlDisconnected", "A", "0"},
    {"sv_wwwDownload", "A", "0"},
    {"ui_allowVote", "", "1"},
    {"ui_allowVoteClientKick", "", "0"},
    {"ui_allowVoteDrawFriend", "", "0"},
    {"ui_allowVoteFriendlyFire", "", "0"},
    {"ui_allowVoteGameType", "", "1"},
    {"ui_allowVoteKick", "", "0"},
    {"ui_allowVoteKillCam", "", "0"},
    {"ui_allowVoteMap", "", "1"},
    {"ui_allowVoteMapRestart", "", "1"},
    {"ui_allowVoteMapRotate", "", "1"},
    {"ui_allowVoteTempBanClient", "", "0"},
    {"ui_allowVoteTempBanUser", "", "0"},
    {"ui_allowVoteTypeMap", "", "1"},
    {"ui_drawfriend", "", "0"},
    {"ui_friendlyfire", "", "0"},
    {"ui_killcam", "", "1"},
    {"ui_timeoutBank", "", "180000"},
    {"ui_timeoutLength", "", "90000"},
    {"ui_timeoutRecovery", "", "10000"},
    {"ui_timeoutsAllowed", "", "180000"},
    {"version", "R", "COD MP 1.5 build 650 Nov 15 2004 10:34:24 linux-i386"},
};
// Rows that only UO takes, winning over both tables above. gamedate, gamename, protocol,
// shortversion and version are in all three, and for UO the row here is the one registered.
constexpr CvarRow OVERRIDE_UO[] = {
    {"bg_lmg_yawcap", "", "55"},
    {"bg_nofatigue", "C", "0"},
    {"cg_atmos", "", "-1"},
    {"cg_hudcompassMaxRange", "", "0"},
    {"fs_basegame", "I", "uo"},
    {"g_inactivityspectator", "", "0"},
    {"g_scriptMap", "", ""},
    {"g_tracerchance", "A", "0.4"},
    {"g_tracerchancelmg", "C", "0.7"},
    {"g_vehicleBurnTime", "L", "10"},
    {"g_vehicleDebug", "C", "0"},
    {"g_vehicleDrawPath", "C", "0"},
    {"g_vehicleEnableCollisionDamage", "", "0"},
    {"g_vehicleForceBulletDamage", "", "0"},
    {"g_vehicleForceGrenadeDamage", "", "0"},
    {"g_vehicleHorns", "A", "1"},
    {"g_vehicleTexScrollScale", "C", "0"},
    {"g_vehicleTrafficStressTest", "C", "0"},
    {"gamedate", "R", "Feb 10 2005"},
    {"gamename", "SR", "CoD:United Offensive"},
    {"hurtgentrees", "", "off"},
    {"protocol", "SR", "22"},
    {"scr_allow_jeeps", "SL", "1"},
    {"scr_allow_tanks", "SL", "1"},
    {"shortversion", "SR", "1.51"},
    {"sv_master1", "", brov::cod1::DEFAULT_MASTER_SERVER},
    {"sv_night", "R", "0"},
    {"sv_obituary", "", "1"},
    {"version", "R", "CODUO MP 1.51 build 1466 Feb 10 2005 15:43:53 linux-i386"},
};
// The system info flag has no letter in parse_cvar_flags, so the cvars that carry it are listed by
// name and marked once all rows are registered. Used for 1.5 and for UO.
constexpr std::string_view SYSTEMINFO_15[] = {
    "sv_console_lockout",
    "sv_disableClientConsole",
    "ui_allowVote",
    "ui_allowVoteClientKick",
    "ui_allowVoteDrawFriend",
    "ui_allowVoteFriendlyFire",
    "ui_allowVoteGameType",
    "ui_allowVoteKick",
    "ui_allowVoteKillCam",
    "ui_allowVoteMap",
    "ui_allowVoteMapRestart",
    "ui_allowVoteMapRotate",
    "ui_allowVoteTempBanClient",
    "ui_allowVoteTempBanUser",
    "ui_allowVoteTypeMap",
    "ui_drawfriend",
    "ui_friendlyfire",
    "ui_killcam",
    "ui_timeoutBank",
    "ui_timeoutLength",
    "ui_timeoutRecovery",
    "ui_timeoutsAllowed",
};
// Marked for UO in addition to the list above. sv_allowDownload comes from the base table, the
// other two from the UO overrides.
constexpr std::string_view SYSTEMINFO_UO[] = {
    "sv_allowDownload",
    "sv_night",
    "sv_obituary",
};
// The cvars that get the archive flag back in apply_cod4_stock_cvars, in the spelling they end up
// with. sv_hostname and sv_maxclients are in neither table of CoD4 pairs, so they are marked only
// if the store holds them already.
constexpr std::string_view COD4_ARCHIVED[] = {
    "com_introPlayed",
    "com_maxfps",
    "con_gameMsgWindow0Filter",
    "con_gameMsgWindow1Filter",
    "con_gameMsgWindow2Filter",
    "con_gameMsgWindow3Filter",
    "g_banIPs",
    "g_clonePlayerMaxVelocity",
    "g_deadChat",
    "g_dropForwardSpeed",
    "g_dropHorzSpeedRand",
    "g_dropUpSpeedBase",
    "g_dropUpSpeedRand",
    "g_log",
    "g_logSync",
    "g_oldVoting",
    "g_playerCollisionEjectSpeed",
    "g_redCrosshairs",
    "g_useholdspawndelay",
    "g_voiceChatTalkingDuration",
    "g_voteAbstainWeight",
    "loc_forceEnglish",
    "loc_language",
    "sv_allowDownload",
    "sv_floodprotect",
    "sv_hostname",
    "sv_maxclients",
    "sv_maxPing",
    "sv_maxRate",
    "sv_minPing",
    "sv_punkbuster",
    "sv_reconnectlimit",
    "sv_voice",
    "sv_wwwBaseURL",
    "sv_wwwDlDisconnected",
    "sv_wwwDownload",
    "ui_maxclients",
    "voice_deadChat",
    "voice_global",
    "voice_localEcho",
};

// Compares names exactly, letter case included, as `overridden` does further down: an override
// spelled in another case would not hold back the row it is meant to replace, and both would be
// registered.
template <typename Rows>
bool has_row(const Rows& rows, std::string_view name) {
    for (const auto& row : rows) {
        if (row.name == name) return true;
    }
    return false;
}

// Callers have just registered the name, so a null means that registration and lookup disagree,
// which is reported as an internal error instead of being passed over. The lookups of names from
// the flag lists test for null themselves.
Cvar& must_find(CvarStore& store, std::string_view name) {
    Cvar* cvar = cvar_find_mut(store, name);
    if (cvar == nullptr) internal_error("registered stock cvar missing");
    return *cvar;
}

// The mark is a field of the stored cvar and not an argument of register_cvar, hence the lookup
// after each registration. Pairs carry no flag letters; a name that also has a row gets its flags
// later from register_row.
void register_mirrored(CvarStore& store, std::span<const CvarPair> pairs) {
    for (const CvarPair& p : pairs) {
        register_cvar(store, p.name, p.value);
        must_find(store, p.name).mirrored = true;
    }
}

void register_row(CvarStore& store, const CvarRow& row) {
    register_cvar(store, row.name, row.value);
    // Adds to the flags instead of assigning them, so those the cvar already has stay. In a 1.5
    // store timescale is first registered as mirrored and gains the cheat flag here from its "C".
    must_find(store, row.name).flags |= parse_cvar_flags(row.flags);
}

// Both calls get the same value and both are needed: the first registers the cvar with it, the
// second makes the cvar count as set.
void apply_set_pairs(CvarStore& store, std::span<const CvarPair> pairs) {
    for (const CvarPair& p : pairs) {
        register_cvar(store, p.name, p.value);
        set_cvar(store, p.name, p.value);
    }
}

}  // namespace

// Turns each letter into its bit and joins the bits, so order and repeats make no difference:
// "SRA" and "RAS" give the same flags. An empty text gives 0.
std::uint32_t parse_cvar_flags(std::string_view letters) {
    std::uint32_t flags = 0;
    for (char c : letters) {
        switch (c) {
            case 'S': flags |= CVAR_SERVERINFO; break;
            case 'U': flags |= CVAR_USERINFO; break;
            case 'R': flags |= CVAR_ROM; break;
            case 'I': flags |= CVAR_INIT; break;
            case 'A': flags |= CVAR_ARCHIVE; break;
            case 'L': flags |= CVAR_LATCH; break;
            case 'C': flags |= CVAR_CHEAT; break;
            // A letter without a case, lower-case ones included, adds nothing and raises no error,
            // so a mistyped flag in a table goes unnoticed.
            default: break;
        }
    }
    return flags;
}

namespace {

// Registers the mirrored pairs, then the base rows that nothing overrides, then the overrides, and
// last marks the system info cvars, which must exist by then. For protocol 22 the cvar `protocol`
// has "1" in the base, "6" in the 1.5 rows and "22" in the UO rows; the first two are passed over
// and only "22" is registered.
CvarStore build_retail_cvars_cod1(std::int32_t protocol) {
    // UO (22) counts as 1.5 too, since it takes the 1.5 overrides and system info names. A
    // protocol other than 6 and 22 is treated as 1.1.
    const bool v15 = protocol == 6 || protocol == 22;
    const bool uo = protocol == 22;
    CvarStore store;

    // Each branch is converted to a span because the three arrays differ in length and so have no
    // common type.
    const std::span<const CvarPair> mirrored = uo    ? std::span<const CvarPair>(stock_rows::MIRRORED_UO)
                                               : v15 ? std::span<const CvarPair>(stock_rows::MIRRORED_15)
                                                     : std::span<const CvarPair>(stock_rows::MIRRORED_11);
    register_mirrored(store, mirrored);

    // Holds pointers into the constexpr tables, which outlive it, so no row is copied.
    std::vector<const CvarRow*> overrides;
    if (v15) {
        for (const CvarRow& row : OVERRIDE_15) {
            // Leaves out the 1.5 row where UO has its own, so that a name enters `overrides` only
            // once.
            if (uo && has_row(OVERRIDE_UO, row.name)) continue;
            overrides.push_back(&row);
        }
    }
    if (uo) {
        for (const CvarRow& row : OVERRIDE_UO) overrides.push_back(&row);
    }
    auto overridden = [&](std::string_view name) {
        for (const CvarRow* row : overrides) {
            if (row->name == name) return true;
        }
        return false;
    };

    for (const CvarRow& row : BASE_TABLE) {
        // Held back here rather than corrected afterwards: register_row only adds flags, so a base
        // row registered first would leave its letters on the cvar even where the override has
        // dropped them.
        if (!overridden(row.name)) register_row(store, row);
    }
    for (const CvarRow* row : overrides) register_row(store, *row);

    if (v15) {
        for (std::string_view name : SYSTEMINFO_15) {
            // A name that is not in the store is passed over; with the present tables each one is
            // registered from the 1.5 rows.
            if (Cvar* cvar = cvar_find_mut(store, name)) cvar->flags |= CVAR_SYSTEMINFO;
        }
    }
    if (uo) {
        for (std::string_view name : SYSTEMINFO_UO) {
            if (Cvar* cvar = cvar_find_mut(store, name)) cvar->flags |= CVAR_SYSTEMINFO;
        }
    }
    return store;
}

}  // namespace

// Returns by value, so a server can change its store without touching the static one. Each static
// is built on the first call that needs it, and the language makes that happen once even when
// several threads call together.
CvarStore seed_retail_cvars_cod1(std::int32_t protocol) {
    // Each table is built once: every server record starts from a copy, and
    // copying the finished store costs a fraction of registering its rows.
    if (protocol == 22) {
        static const CvarStore uo = build_retail_cvars_cod1(22);
        return uo;
    }
    if (protocol == 6) {
        static const CvarStore v15 = build_retail_cvars_cod1(6);
        return v15;
    }
    // Every protocol but 22 and 6 ends here and gets the 1.1 set, an unknown number included.
    static const CvarStore v11 = build_retail_cvars_cod1(1);
    return v11;
}

// Works on the caller's store and applies the set pairs before the mirrored list. The two fall
// damage heights are in both lists with the same values, 256 and 480, so a change to one row needs
// the same change in the other.
void apply_cod2_stock_cvars(CvarStore& store) {
    apply_set_pairs(store, stock_rows::COD2_SET);
    install_mirrored_cvars(store, stock_rows::COD2_MIRRORED);
}

// The order matters: the pairs and mirrored cvars go in first, then the archive flag is cleared on
// the whole store, then it is given back to the listed names. A cvar added after the clearing
// would keep the archive flag it came with.
void apply_cod4_stock_cvars(CvarStore& store) {
    apply_set_pairs(store, stock_rows::COD4_SET);
    install_mirrored_cvars(store, stock_rows::COD4_MIRRORED);
    // Reaches every cvar, also those that were in the store before the call, and touches no other
    // flag.
    for (auto& entry : store) entry.second.flags &= ~CVAR_ARCHIVE;
    for (std::string_view name : COD4_ARCHIVED) {
        if (Cvar* cvar = cvar_find_mut(store, name)) {
            // The cvar takes the list's spelling as its name; the key of its store entry is left
            // as it is.
            cvar->name = std::string(name);
            cvar->flags |= CVAR_ARCHIVE;
        }
    }
}

// These functions hand out read-only views of the static lists, not copies, and the views stay
// valid for the whole run.
std::span<const CvarPair> cod2_mirrored_cvars() { return stock_rows::COD2_MIRRORED; }
std::span<const CvarPair> cod4_mirrored_cvars() { return stock_rows::COD4_MIRRORED; }
std::span<const std::string_view> cod4_archived_cvars() { return COD4_ARCHIVED; }

}  // namespace brov::engine
