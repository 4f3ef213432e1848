#include "engine/stock_cvars.h"

#include "base/internal_error.h"
#include "cod1/protocol.h"

namespace brov::engine {
namespace {

struct CvarRow {
    std::string_view name;
    std::string_view flags;
    std::string_view value;
};

constexpr CvarPair MIRRORED_COMMON[] = {
    {"bg_duck2prone_time", "400"},
    {"bg_foliagesnd_fastinterval", "500"},
    {"bg_foliagesnd_maxspeed", "180"},
    {"bg_foliagesnd_minspeed", "40"},
    {"bg_foliagesnd_resetinterval", "500"},
    {"bg_foliagesnd_slowinterval", "1500"},
    {"bg_ladder_yawcap", "100"},
    {"bg_prone2duck_time", "400"},
    {"bg_prone_softyawedge", "1"},
    {"bg_prone_yawcap", "85"},
    {"bg_viewheight_crouched", "40"},
    {"bg_viewheight_prone", "11"},
    {"bg_viewheight_standing", "60"},
    {"g_ScoresBanner_Allies", "gfx/hud/hud@mpflag_american.tga"},
    {"g_ScoresBanner_Axis", "gfx/hud/hud@mpflag_german.tga"},
    {"g_ScoresBanner_None", "gfx/hud/hud@mpflag_none.tga"},
    {"g_ScoresBanner_Spectators", "gfx/hud/hud@mpflag_spectator.tga"},
    {"g_TeamColor_Allies", "0.5 0.5 1"},
    {"g_TeamColor_Axis", "1 0.5 0.5"},
    {"g_TeamName_Allies", "GAME_ALLIES"},
    {"g_TeamName_Axis", "GAME_AXIS"},
};
constexpr CvarPair MIRRORED_15[] = {
    {"cg_bobAmplitudeDucked", "0.0075"},
    {"cg_bobAmplitudeProne", "0.03"},
    {"cg_bobAmplitudeStanding", "0.007"},
    {"cg_bobMax", "8"},
    {"timescale", "1"},
};
constexpr CvarPair MIRRORED_UO[] = {
    {"bg_lmg_yawcap", "55"},
    {"bg_nofatigue", "0"},
    {"cg_hudcompassMaxRange", "0"},
};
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
constexpr std::string_view SYSTEMINFO_UO[] = {
    "sv_allowDownload",
    "sv_night",
    "sv_obituary",
};
constexpr CvarPair COD2_SET[] = {
    {"g_antilag", "1"},
    {"gamename", "Call of Duty 2"},
    {"protocol", "118"},
    {"shortversion", "1.3"},
    {"scr_friendlyfire", "0"},
    {"scr_killcam", "1"},
    {"sv_allowAnonymous", "0"},
    {"sv_floodProtect", "1"},
    {"sv_maxPing", "0"},
    {"sv_maxRate", "0"},
    {"sv_minPing", "0"},
    {"sv_privateClients", "0"},
    {"sv_punkbuster", "0"},
    {"sv_pure", "1"},
    {"sv_voice", "0"},
    {"sv_voiceQuality", "1"},
    {"sv_disableClientConsole", "0"},
    {"sv_cheats", "0"},
    {"g_synchronousClients", "0"},
    {"bg_fallDamageMaxHeight", "480"},
    {"bg_fallDamageMinHeight", "256"},
    {"timescale", "1"},
    {"rcon_password", ""},
    {"g_password", ""},
    {"fs_game", ""},
    {"dedicated", "1"},
    {"sv_privatePassword", ""},
    {"sv_timeout", "240"},
    {"sv_zombietime", "2"},
    {"sv_reconnectlimit", "3"},
    {"sv_allowDownload", "1"},
    {"sv_wwwDownload", "0"},
    {"sv_wwwBaseURL", ""},
    {"sv_wwwDlDisconnected", "0"},
    {"sv_kickBanTime", "300"},
    {"voice_global", "0"},
    {"voice_localEcho", "0"},
    {"voice_deadChat", "0"},
    {"g_voiceChatTalkingDuration", "500"},
    {"fs_basepath", ""},
};
constexpr CvarPair COD2_MIRRORED[] = {
    {"bg_aimSpreadMoveSpeedThreshold", "11"},
    {"bg_bobAmplitudeDucked", "0.0075"},
    {"bg_bobAmplitudeProne", "0.03"},
    {"bg_bobAmplitudeStanding", "0.007"},
    {"bg_bobMax", "8"},
    {"bg_fallDamageMaxHeight", "480"},
    {"bg_fallDamageMinHeight", "256"},
    {"bg_foliagesnd_fastinterval", "500"},
    {"bg_foliagesnd_maxspeed", "180"},
    {"bg_foliagesnd_minspeed", "40"},
    {"bg_foliagesnd_resetinterval", "500"},
    {"bg_foliagesnd_slowinterval", "1500"},
    {"bg_ladder_yawcap", "100"},
    {"bg_prone_yawcap", "85"},
    {"friction", "5.5"},
    {"g_ScoresBanner_Allies", "mpflag_american"},
    {"g_ScoresBanner_Axis", "mpflag_german"},
    {"g_ScoresBanner_None", "mpflag_none"},
    {"g_ScoresBanner_Spectators", "mpflag_spectator"},
    {"g_TeamColor_Allies", "0.5 0.5 1 1"},
    {"g_TeamColor_Axis", "1 0.5 0.5 1"},
    {"g_TeamName_Allies", "GAME_ALLIES"},
    {"g_TeamName_Axis", "GAME_AXIS"},
    {"inertiaAngle", "0"},
    {"inertiaDebug", "0"},
    {"inertiaMax", "50"},
    {"jump_height", "39"},
    {"jump_ladderPushVel", "128"},
    {"jump_slowdownEnable", "1"},
    {"jump_spreadAdd", "64"},
    {"jump_stepSize", "18"},
    {"mantle_check_angle", "60"},
    {"mantle_check_radius", "0.1"},
    {"mantle_check_range", "20"},
    {"mantle_debug", "0"},
    {"mantle_enable", "1"},
    {"mantle_view_yawcap", "60"},
    {"player_adsExitDelay", "0"},
    {"player_backSpeedScale", "0.7"},
    {"player_breath_fire_delay", "0"},
    {"player_breath_gasp_lerp", "6"},
    {"player_breath_gasp_scale", "4.5"},
    {"player_breath_gasp_time", "1"},
    {"player_breath_hold_lerp", "4"},
    {"player_breath_hold_time", "4.5"},
    {"player_breath_snd_delay", "1"},
    {"player_breath_snd_lerp", "2"},
    {"player_dmgtimer_flinchTime", "500"},
    {"player_dmgtimer_maxTime", "750"},
    {"player_dmgtimer_minScale", "0"},
    {"player_dmgtimer_stumbleTime", "500"},
    {"player_dmgtimer_timePerPoint", "100"},
    {"player_footstepsThreshhold", "0"},
    {"player_moveThreshhold", "10"},
    {"player_scopeExitOnDamage", "0"},
    {"player_spectateSpeedScale", "2"},
    {"player_strafeSpeedScale", "0.8"},
    {"player_toggleBinoculars", "1"},
    {"player_turnAnims", "0"},
    {"player_view_pitch_down", "85"},
    {"player_view_pitch_up", "85"},
    {"stopspeed", "100"},
};
constexpr CvarPair COD4_SET[] = {
    {"gamename", "Call of Duty 4"},
    {"protocol", "6"},
    {"shortversion", "1.7"},
    {"g_compassShowEnemies", "0"},
    {"sv_allowAnonymous", "0"},
    {"sv_disableClientConsole", "0"},
    {"sv_floodprotect", "4"},
    {"sv_maxPing", "0"},
    {"sv_maxRate", "5000"},
    {"sv_minPing", "0"},
    {"sv_privateClients", "0"},
    {"sv_punkbuster", "0"},
    {"sv_pure", "1"},
    {"sv_voice", "0"},
    {"ui_maxclients", "32"},
    {"bg_fallDamageMaxHeight", "300"},
    {"bg_fallDamageMinHeight", "128"},
    {"com_timescale", "1"},
    {"con_gameMsgWindow0Filter", "gamenotify obituary"},
    {"con_gameMsgWindow1Filter", "boldgame"},
    {"con_gameMsgWindow2Filter", "subtitle"},
    {"g_synchronousClients", "0"},
    {"sv_cheats", "0"},
    {"sv_clientSideBullets", "1"},
    {"sv_clientArchive", "1"},
    {"sv_voiceQuality", "3"},
    {"timescale", "1"},
    {"scr_game_allowkillcam", "1"},
    {"scr_team_fftype", "0"},
    {"fs_game", ""},
    {"g_password", ""},
    {"rcon_password", ""},
    {"dedicated", "1"},
    {"sv_master1", ""},
    {"sv_timeout", "240"},
    {"sv_fps", "20"},
    {"sv_connectTimeout", "45"},
    {"sv_zombietime", "2"},
    {"sv_reconnectlimit", "3"},
    {"sv_kickBanTime", "300"},
    {"sv_mapRotation", ""},
    {"sv_mapRotationCurrent", ""},
    {"sv_allowDownload", "1"},
    {"sv_wwwDownload", "0"},
    {"sv_wwwBaseURL", ""},
    {"sv_wwwDlDisconnected", "0"},
    {"g_allowVote", "1"},
    {"g_voteAbstainWeight", "0.5"},
    {"voice_global", "0"},
    {"voice_localEcho", "0"},
    {"voice_deadChat", "0"},
    {"g_voiceChatTalkingDuration", "500"},
    {"perk_parabolicRadius", "400"},
    {"perk_parabolicAngle", "180"},
    {"g_log", "games_mp.log"},
    {"g_logSync", "0"},
    {"g_inactivity", "0"},
    {"fs_basepath", ""},
    {"fs_homepath", ""},
    {"com_introPlayed", "0"},
    {"com_maxfps", "85"},
    {"con_gameMsgWindow3Filter", ""},
    {"g_banIPs", ""},
    {"g_clonePlayerMaxVelocity", "80"},
    {"g_deadChat", "1"},
    {"g_dropForwardSpeed", "10"},
    {"g_dropHorzSpeedRand", "100"},
    {"g_dropUpSpeedBase", "10"},
    {"g_dropUpSpeedRand", "5"},
    {"g_oldVoting", "1"},
    {"g_playerCollisionEjectSpeed", "25"},
    {"g_redCrosshairs", "1"},
    {"g_useholdspawndelay", "500"},
    {"loc_forceEnglish", "0"},
    {"loc_language", "0"},
};
constexpr CvarPair COD4_MIRRORED[] = {
    {"bg_aimSpreadMoveSpeedThreshold", "11"},
    {"bg_bobAmplitudeDucked", "0.0075 0.0075"},
    {"bg_bobAmplitudeProne", "0.02 0.005"},
    {"bg_bobAmplitudeSprinting", "0.02 0.014"},
    {"bg_bobAmplitudeStanding", "0.007 0.007"},
    {"bg_bobMax", "8"},
    {"bg_fallDamageMaxHeight", "300"},
    {"bg_fallDamageMinHeight", "128"},
    {"bg_foliagesnd_fastinterval", "500"},
    {"bg_foliagesnd_maxspeed", "180"},
    {"bg_foliagesnd_minspeed", "40"},
    {"bg_foliagesnd_resetinterval", "500"},
    {"bg_foliagesnd_slowinterval", "1500"},
    {"bg_ladder_yawcap", "100"},
    {"bg_maxGrenadeIndicatorSpeed", "20"},
    {"bg_prone_yawcap", "85"},
    {"friction", "5.5"},
    {"g_ScoresColor_Allies", "0.6 0.639216 0.690196 0"},
    {"g_ScoresColor_Axis", "0.65098 0.568627 0.411765 0"},
    {"g_ScoresColor_EnemyTeam", "0.690196 0.0705882 0.0509804 1"},
    {"g_ScoresColor_Free", "0.760784 0.780392 0.101961 0"},
    {"g_ScoresColor_MyTeam", "0.25098 0.721569 0.25098 1"},
    {"g_ScoresColor_Spectator", "0.25098 0.25098 0.25098 0"},
    {"g_TeamColor_Allies", "0.6 0.639216 0.690196 0"},
    {"g_TeamColor_Axis", "0.65098 0.568627 0.411765 0"},
    {"g_TeamColor_EnemyTeam", "1 0.45098 0.501961 0"},
    {"g_TeamColor_Free", "0.74902 0.25098 0.25098 1"},
    {"g_TeamColor_MyTeam", "0.6 0.8 0.6 0"},
    {"g_TeamColor_Spectator", "0.25098 0.25098 0.25098 1"},
    {"g_TeamIcon_Allies", "faction_128_usmc"},
    {"g_TeamIcon_Axis", "faction_128_arab"},
    {"g_TeamIcon_Free", ""},
    {"g_TeamIcon_Spectator", ""},
    {"g_TeamName_Allies", "MPUI_MARINES_SHORT"},
    {"g_TeamName_Axis", "MPUI_OPFOR_SHORT"},
    {"inertiaAngle", "0"},
    {"inertiaDebug", "0"},
    {"inertiaMax", "50"},
    {"jump_height", "39"},
    {"jump_ladderPushVel", "128"},
    {"jump_slowdownEnable", "1"},
    {"jump_spreadAdd", "64"},
    {"jump_stepSize", "18"},
    {"mantle_check_angle", "60"},
    {"mantle_check_radius", "0.1"},
    {"mantle_check_range", "20"},
    {"mantle_debug", "0"},
    {"mantle_enable", "1"},
    {"mantle_view_yawcap", "60"},
    {"player_adsExitDelay", "0"},
    {"player_backSpeedScale", "0.7"},
    {"player_breath_fire_delay", "0"},
    {"player_breath_gasp_lerp", "6"},
    {"player_breath_gasp_scale", "4.5"},
    {"player_breath_gasp_time", "1"},
    {"player_breath_hold_lerp", "1"},
    {"player_breath_hold_time", "4.5"},
    {"player_breath_snd_delay", "1"},
    {"player_breath_snd_lerp", "2"},
    {"player_debugHealth", "0"},
    {"player_dmgtimer_flinchTime", "500"},
    {"player_dmgtimer_maxTime", "750"},
    {"player_dmgtimer_minScale", "0"},
    {"player_dmgtimer_stumbleTime", "500"},
    {"player_dmgtimer_timePerPoint", "100"},
    {"player_footstepsThreshhold", "0"},
    {"player_lean_rotate_crouch_left", "0.8"},
    {"player_lean_rotate_crouch_right", "0.3"},
    {"player_lean_rotate_left", "0.8"},
    {"player_lean_rotate_right", "0.4"},
    {"player_lean_shift_crouch_left", "4"},
    {"player_lean_shift_crouch_right", "15"},
    {"player_lean_shift_left", "5"},
    {"player_lean_shift_right", "9"},
    {"player_moveThreshhold", "10"},
    {"player_scopeExitOnDamage", "0"},
    {"player_spectateSpeedScale", "1"},
    {"player_sprintCameraBob", "0.5"},
    {"player_sprintForwardMinimum", "105"},
    {"player_sprintMinTime", "1"},
    {"player_sprintRechargePause", "0"},
    {"player_sprintSpeedScale", "1.5"},
    {"player_sprintStrafeSpeedScale", "0.667"},
    {"player_sprintTime", "4"},
    {"player_strafeAnimCosAngle", "0.5"},
    {"player_strafeSpeedScale", "0.8"},
    {"player_turnAnims", "0"},
    {"player_view_pitch_down", "85"},
    {"player_view_pitch_up", "85"},
    {"scr_allies", "usmc"},
    {"scr_axis", "arab"},
    {"scr_oldschool", "0"},
    {"stopspeed", "100"},
    {"ui_allow_classchange", ""},
    {"ui_allow_teamchange", ""},
    {"ui_allowvote", "1"},
    {"ui_bomb_timer", "0"},
    {"ui_friendlyfire", "0"},
    {"ui_hostname", "CoD4Host"},
    {"ui_hud_hardcore", "0"},
    {"ui_motd", ""},
    {"ui_scorelimit", "750"},
    {"ui_timelimit", "10"},
    {"ui_uav_allies", "0"},
    {"ui_uav_axis", "0"},
};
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

// The three stance cvars of CoD 1.1 that later versions dropped.
constexpr std::string_view STANCE_CVARS_11[] = {"bg_duck2prone_time", "bg_prone2duck_time", "bg_prone_softyawedge"};

bool is_11_only(std::string_view name) {
    for (std::string_view n : STANCE_CVARS_11) {
        if (n == name) return true;
    }
    return false;
}

template <typename Rows>
bool has_row(const Rows& rows, std::string_view name) {
    for (const auto& row : rows) {
        if (row.name == name) return true;
    }
    return false;
}

Cvar& must_find(CvarStore& store, std::string_view name) {
    Cvar* cvar = cvar_find_mut(store, name);
    if (cvar == nullptr) internal_error("registered stock cvar missing");
    return *cvar;
}

void register_mirrored(CvarStore& store, std::span<const CvarPair> pairs, bool skip_11_only) {
    for (const CvarPair& p : pairs) {
        if (skip_11_only && is_11_only(p.name)) continue;
        register_cvar(store, p.name, p.value);
        must_find(store, p.name).mirrored = true;
    }
}

void register_row(CvarStore& store, const CvarRow& row) {
    register_cvar(store, row.name, row.value);
    must_find(store, row.name).flags |= parse_cvar_flags(row.flags);
}

void apply_set_pairs(CvarStore& store, std::span<const CvarPair> pairs) {
    for (const CvarPair& p : pairs) {
        register_cvar(store, p.name, p.value);
        set_cvar(store, p.name, p.value);
    }
}

}  // namespace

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
            default: break;
        }
    }
    return flags;
}

namespace {

CvarStore build_retail_cvars_cod1(std::int32_t protocol) {
    const bool v15 = protocol == 6 || protocol == 22;
    const bool uo = protocol == 22;
    CvarStore store;

    register_mirrored(store, MIRRORED_COMMON, v15);
    if (v15) register_mirrored(store, MIRRORED_15, false);
    if (uo) register_mirrored(store, MIRRORED_UO, false);

    std::vector<const CvarRow*> overrides;
    if (v15) {
        for (const CvarRow& row : OVERRIDE_15) {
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
        if (!overridden(row.name)) register_row(store, row);
    }
    for (const CvarRow* row : overrides) register_row(store, *row);

    if (v15) {
        for (std::string_view name : SYSTEMINFO_15) {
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
    static const CvarStore v11 = build_retail_cvars_cod1(1);
    return v11;
}

void apply_cod2_stock_cvars(CvarStore& store) {
    apply_set_pairs(store, COD2_SET);
    install_mirrored_cvars(store, COD2_MIRRORED);
}

void apply_cod4_stock_cvars(CvarStore& store) {
    apply_set_pairs(store, COD4_SET);
    install_mirrored_cvars(store, COD4_MIRRORED);
    for (auto& entry : store) entry.second.flags &= ~CVAR_ARCHIVE;
    for (std::string_view name : COD4_ARCHIVED) {
        if (Cvar* cvar = cvar_find_mut(store, name)) {
            cvar->name = std::string(name);
            cvar->flags |= CVAR_ARCHIVE;
        }
    }
}

std::span<const CvarPair> cod2_mirrored_cvars() { return COD2_MIRRORED; }
std::span<const CvarPair> cod4_mirrored_cvars() { return COD4_MIRRORED; }
std::span<const std::string_view> cod4_archived_cvars() { return COD4_ARCHIVED; }

}  // namespace brov::engine
