/*
 * Maps script builtin names to C++ handlers for each supported game version. The constexpr tables
 * hold rows of name, game mask, call form and handler. build_builtin_set keeps the rows whose mask
 * lists the wanted version, and built_set does that once per version and hands out a pointer to
 * the cached result through the builtin_set_* accessors. The rest is shared help for handlers:
 * checks that turn a receiver or argument into a typed value or a script error, and the stock
 * handlers for names that do nothing, answer zero or are reported as not served.
 */
#include "game/builtins/set.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "base/internal_error.h"
#include "game/area/relink.h"
#include "game/builtins/anim.h"
#include "game/builtins/attach.h"
#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/builtins/cod2_combat.h"
#include "game/builtins/combat.h"
#include "game/builtins/cvar.h"
#include "game/builtins/entity.h"
#include "game/builtins/env.h"
#include "game/builtins/io.h"
#include "game/builtins/math.h"
#include "game/builtins/precache.h"
#include "game/builtins/strings.h"
#include "game/builtins/team.h"
#include "game/builtins/uo.h"
#include "game/host/game_host.h"
#include "game/host/small_builtins.h"
#include "game/hud/hud_builtins.h"
#include "game/mover/mover_methods.h"
#include "game/objective/objective.h"
#include "game/trigger/trigger.h"
#include "game/vehicle/vehicle_builtins.h"

namespace brov::game::builtins {

namespace {

// The rows this library can name the handlers of, by subject.
constexpr auto ENTITY_ROWS = std::to_array<BuiltinRow>({
    {"getent", EVERY_GAME, FUNCTION, builtin_getent},
    {"getentarray", EVERY_GAME, FUNCTION, builtin_getentarray},
    {"spawn", EVERY_GAME, BOTH, builtin_spawn},
    {"spawnstruct", EVERY_GAME, FUNCTION, host::builtin_spawnstruct},
    {"delete", EVERY_GAME, METHOD, builtin_delete},
    {"show", EVERY_GAME, METHOD, builtin_show},
    {"hide", EVERY_GAME, METHOD, builtin_hide},
    {"solid", EVERY_GAME, METHOD, area::builtin_solid},
    {"notsolid", EVERY_GAME, METHOD, area::builtin_notsolid},
    {"setmodel", EVERY_GAME, METHOD, builtin_setmodel},
    {"getorigin", EVERY_GAME, METHOD, builtin_getorigin},
    {"getentitynumber", EVERY_GAME, METHOD, builtin_getentitynumber},
    {"isplayer", EVERY_GAME, FUNCTION, host::builtin_isplayer},
    {"isalive", EVERY_GAME, FUNCTION, builtin_isalive},
    {"isdefined", EVERY_GAME, FUNCTION, host::builtin_isdefined},
    {"istouching", EVERY_GAME, METHOD, trigger::builtin_istouching},
    {"placespawnpoint", COD1 | COD2, METHOD, builtin_placespawnpoint},
    {"linkto", EVERY_GAME, METHOD, builtin_linkto},
    {"unlink", EVERY_GAME, METHOD, builtin_unlink},
    {"enablelinkto", EVERY_GAME, METHOD, builtin_enablelinkto},
    {"enablegrenadetouchdamage", EVERY_GAME, METHOD, builtin_enablegrenadetouchdamage},
    {"disablegrenadetouchdamage", EVERY_GAME, METHOD, builtin_disablegrenadetouchdamage},
    {"sethintstring", EVERY_GAME, METHOD, builtin_sethintstring},
    {"useby", EVERY_GAME, METHOD, builtin_useby},
    {"getentbynum", EVERY_GAME, FUNCTION, builtin_getentbynum},
    {"worldentnumber", EVERY_GAME, FUNCTION, builtin_worldentnumber},
    {"lockdoor", COD1, METHOD, builtin_lockdoor},
    {"unlockdoor", COD1, METHOD, builtin_unlockdoor},
    {"isdoorlocked", COD1, METHOD, builtin_isdoorlocked},
    {"spawnturret", SINCE_1_5 | COD2 | COD4, FUNCTION, builtin_spawnturret},
    {"getbrushmodelcenter", EVERY_GAME, FUNCTION, builtin_getbrushmodelcenter},
    {"localtoworldcoords", EVERY_GAME, METHOD, builtin_localtoworldcoords},
});
// Every row here is a plain function. The masks are not uniform: vectortoangles and the four
// random builtins stop at COD1 | COD2 while the others carry EVERY_GAME. Before widening one of
// those five to CoD4, look in cod4_rows() for the same name, because two rows of one name for one
// game end in internal_error when the set is built.
constexpr auto MATH_ROWS = std::to_array<BuiltinRow>({
    {"distance", EVERY_GAME, FUNCTION, builtin_distance},
    {"distancesquared", EVERY_GAME, FUNCTION, builtin_distancesquared},
    {"length", EVERY_GAME, FUNCTION, builtin_length},
    {"lengthsquared", EVERY_GAME, FUNCTION, builtin_lengthsquared},
    {"closer", EVERY_GAME, FUNCTION, builtin_closer},
    {"vectordot", EVERY_GAME, FUNCTION, builtin_vectordot},
    {"vectornormalize", EVERY_GAME, FUNCTION, builtin_vectornormalize},
    {"vectortoangles", COD1 | COD2, FUNCTION, builtin_vectortoangles},
    {"anglestoforward", EVERY_GAME, FUNCTION, builtin_anglestoforward},
    {"anglestoright", EVERY_GAME, FUNCTION, builtin_anglestoright},
    {"anglestoup", EVERY_GAME, FUNCTION, builtin_anglestoup},
    {"randomint", COD1 | COD2, FUNCTION, builtin_randomint},
    {"randomfloat", COD1 | COD2, FUNCTION, builtin_randomfloat},
    {"randomintrange", COD1 | COD2, FUNCTION, builtin_randomintrange},
    {"randomfloatrange", COD1 | COD2, FUNCTION, builtin_randomfloatrange},
    {"sin", EVERY_GAME, FUNCTION, builtin_sin},
    {"cos", EVERY_GAME, FUNCTION, builtin_cos},
    {"tan", EVERY_GAME, FUNCTION, builtin_tan},
    {"asin", EVERY_GAME, FUNCTION, builtin_asin},
    {"acos", EVERY_GAME, FUNCTION, builtin_acos},
    {"atan", EVERY_GAME, FUNCTION, builtin_atan},
});
// playfx and playloopedfx have two rows each, with separate COD1 and COD2 handlers, and their
// masks must stay disjoint. playfxontag and the EVERY_GAME rows use one handler across games, so a
// change to such a handler reaches each game its mask lists.
constexpr auto FX_ROWS = std::to_array<BuiltinRow>({
    {"loadfx", EVERY_GAME, FUNCTION, builtin_loadfx},
    {"playfx", COD1, FUNCTION, builtin_playfx},
    {"playfx", COD2, FUNCTION, builtin_playfx_cod2},
    {"playfxontag", COD1 | COD2, FUNCTION, builtin_playfxontag},
    {"playloopedfx", COD1, FUNCTION, builtin_playloopedfx},
    {"playloopedfx", COD2, FUNCTION, builtin_playloopedfx_cod2},
    {"grenadeexplosioneffect", EVERY_GAME, FUNCTION, builtin_grenadeexplosioneffect},
    {"earthquake", EVERY_GAME, FUNCTION, builtin_earthquake},
});
// The three creating builtins are functions and the rest are methods called on the element they
// return. newteamhudelem comes from the objective namespace, not from hud. Element methods that
// only later games have, such as setwaypoint and setplayernamestring, are in LATER_ROWS.
constexpr auto HUD_ROWS = std::to_array<BuiltinRow>({
    {"newhudelem", EVERY_GAME, FUNCTION, hud::builtin_newhudelem},
    {"newclienthudelem", EVERY_GAME, FUNCTION, hud::builtin_newclienthudelem},
    {"newteamhudelem", EVERY_GAME, FUNCTION, objective::builtin_newteamhudelem},
    {"settimer", EVERY_GAME, METHOD, hud::builtin_settimer},
    {"settimerup", EVERY_GAME, METHOD, hud::builtin_settimerup},
    {"settenthstimer", EVERY_GAME, METHOD, hud::builtin_settenthstimer},
    {"settenthstimerup", EVERY_GAME, METHOD, hud::builtin_settenthstimerup},
    {"setclock", EVERY_GAME, METHOD, hud::builtin_setclock},
    {"setclockup", EVERY_GAME, METHOD, hud::builtin_setclockup},
    {"settext", EVERY_GAME, METHOD, hud::builtin_settext},
    {"setvalue", EVERY_GAME, METHOD, hud::builtin_setvalue},
    {"setshader", EVERY_GAME, METHOD, hud::builtin_setshader},
    {"destroy", EVERY_GAME, METHOD, hud::builtin_destroy},
    {"reset", EVERY_GAME, METHOD, hud::builtin_reset},
    {"scaleovertime", EVERY_GAME, METHOD, hud::builtin_scaleovertime},
    {"fadeovertime", EVERY_GAME, METHOD, hud::builtin_fadeovertime},
    {"moveovertime", EVERY_GAME, METHOD, hud::builtin_moveovertime},
});
// Entity sounds are methods, while the music and fade rows are functions with no receiver.
// builtin_playsound is also bound to playsoundasmaster for CoD2 in ENV_IO_ROWS, so a change to it
// affects both names.
constexpr auto SOUND_ROWS = std::to_array<BuiltinRow>({
    {"playsound", COD1 | COD2, METHOD, builtin_playsound},
    {"playloopsound", EVERY_GAME, METHOD, builtin_playloopsound},
    {"playlocalsound", EVERY_GAME, METHOD, builtin_playlocalsound},
    {"stoploopsound", EVERY_GAME, METHOD, builtin_stoploopsound},
    {"musicplay", EVERY_GAME, FUNCTION, builtin_musicplay},
    {"musicstop", EVERY_GAME, FUNCTION, builtin_musicstop},
    {"soundfade", EVERY_GAME, FUNCTION, builtin_soundfade},
});
// All of these are methods, so their entries end up with as_function false.
// getattachignorecollision is the one row with a narrower mask than EVERY_GAME.
constexpr auto ATTACH_ROWS = std::to_array<BuiltinRow>({
    {"attach", EVERY_GAME, METHOD, builtin_attach},
    {"detach", EVERY_GAME, METHOD, builtin_detach},
    {"detachall", EVERY_GAME, METHOD, builtin_detachall},
    {"getattachmodelname", EVERY_GAME, METHOD, builtin_getattachmodelname},
    {"getattachsize", EVERY_GAME, METHOD, builtin_getattachsize},
    {"getattachtagname", EVERY_GAME, METHOD, builtin_getattachtagname},
    {"getattachignorecollision", SINCE_1_5 | COD2 | COD4, METHOD, builtin_getattachignorecollision},
});
// The call form says only that a receiver is needed, not that it must be a player: nothing in a
// row or a BuiltinEntry field filled here records that, so the check falls to the handler, with
// player_receiver below as the shared way to make it. Five names are split into a COD1 and a COD2
// row: giveweapon, getcurrentweapon, cloneplayer, dropitem and setnormalhealth. Some handlers
// serve a second name on CoD4 through LATER_ROWS, as builtin_setclientcvar does for setclientdvar
// and builtin_getguid for getxuid.
constexpr auto CLIENT_ROWS = std::to_array<BuiltinRow>({
    {"setclientcvar", COD1 | COD2, METHOD, builtin_setclientcvar},
    {"openmenu", EVERY_GAME, METHOD, builtin_openmenu},
    {"openmenunomouse", EVERY_GAME, METHOD, builtin_openmenunomouse},
    {"giveweapon", COD1, METHOD, builtin_giveweapon},
    {"giveweapon", COD2, METHOD, builtin_giveweapon_cod2},
    {"givemaxammo", COD1 | COD2, METHOD, builtin_givemaxammo},
    {"setspawnweapon", COD1 | COD2, METHOD, builtin_setspawnweapon},
    {"switchtoweapon", COD1 | COD2, METHOD, builtin_switchtoweapon},
    {"takeallweapons", COD1 | COD2, METHOD, builtin_takeallweapons},
    {"takeweapon", COD1 | COD2, METHOD, builtin_takeweapon},
    {"getweaponslotweapon", COD1 | COD2, METHOD, builtin_getweaponslotweapon},
    {"setweaponslotweapon", COD1 | COD2, METHOD, builtin_setweaponslotweapon},
    {"setweaponslotammo", COD1 | COD2, METHOD, builtin_setweaponslotammo},
    {"setweaponslotclipammo", COD1 | COD2, METHOD, builtin_setweaponslotclipammo},
    {"positionwouldtelefrag", EVERY_GAME, FUNCTION, builtin_positionwouldtelefrag},
    {"setviewmodel", EVERY_GAME, METHOD, builtin_setviewmodel},
    {"getviewmodel", EVERY_GAME, METHOD, builtin_getviewmodel},
    {"shellshock", COD1 | COD2, METHOD, builtin_shellshock},
    {"stopshellshock", COD1 | COD2, METHOD, builtin_stopshellshock},
    {"usebuttonpressed", COD1 | COD2, METHOD, builtin_usebuttonpressed},
    {"isonground", EVERY_GAME, METHOD, builtin_isonground},
    {"islookingat", COD1 | COD2, METHOD, builtin_islookingat},
    {"getcurrentweapon", COD1, METHOD, builtin_getcurrentweapon},
    {"getcurrentweapon", COD2, METHOD, builtin_getcurrentweapon_cod2},
    {"cloneplayer", COD1, METHOD, builtin_cloneplayer},
    {"cloneplayer", COD2, METHOD, builtin_cloneplayer_cod2},
    {"dropitem", COD1, METHOD, builtin_dropitem},
    {"dropitem", COD2, METHOD, builtin_dropitem_cod2},
    {"closemenu", EVERY_GAME, METHOD, builtin_closemenu},
    {"freezecontrols", COD1 | COD2, METHOD, builtin_freezecontrols},
    {"setorigin", EVERY_GAME, METHOD, builtin_setorigin},
    {"setplayerangles", EVERY_GAME, METHOD, builtin_setplayerangles},
    {"sayall", EVERY_GAME, METHOD, builtin_sayall},
    {"sayteam", EVERY_GAME, METHOD, builtin_sayteam},
    {"pingplayer", COD1 | COD2, METHOD, builtin_pingplayer},
    {"allowcomplaint", COD1, METHOD, builtin_allowcomplaint},
    {"getguid", SINCE_1_5 | COD2, METHOD, builtin_getguid},
    {"disableweapon", SINCE_1_5 | COD2, METHOD, builtin_disableweapon},
    {"enableweapon", SINCE_1_5 | COD2, METHOD, builtin_enableweapon},
    {"allowspectateteam", SINCE_1_5 | COD2 | COD4, METHOD, builtin_allowspectateteam},
    {"autodemostart", SINCE_1_5, METHOD, builtin_autodemostart},
    {"autodemostop", SINCE_1_5, METHOD, builtin_autodemostop},
    {"autoscreenshot", SINCE_1_5, METHOD, builtin_autoscreenshot},
    {"addtestclient", EVERY_GAME, FUNCTION, builtin_addtestclient},
    {"hasweapon", COD1 | COD2, METHOD, builtin_hasweapon},
    {"givestartammo", COD1 | COD2, METHOD, builtin_givestartammo},
    {"getfractionstartammo", COD1 | COD2, METHOD, builtin_getfractionstartammo},
    {"getfractionmaxammo", COD1 | COD2, METHOD, builtin_getfractionmaxammo},
    {"getweaponmodel", COD1 | COD2, FUNCTION, builtin_getweaponmodel},
    {"getweaponclassname", COD1, FUNCTION, builtin_getweaponclassname},
    {"meleebuttonpressed", COD1 | COD2, METHOD, builtin_meleebuttonpressed},
    {"showscoreboard", EVERY_GAME, METHOD, builtin_showscoreboard},
    {"setentertime", EVERY_GAME, METHOD, builtin_setentertime},
    {"saysquad", SINCE_1_5, METHOD, builtin_saysquad},
    {"getnormalhealth", EVERY_GAME, METHOD, builtin_getnormalhealth},
    {"setnormalhealth", COD1, METHOD, builtin_setnormalhealth},
    {"setnormalhealth", COD2, METHOD, builtin_setnormalhealth_cod2},
    {"geteye", COD1 | COD2, METHOD, builtin_geteye},
    {"isplayernumber", EVERY_GAME, FUNCTION, builtin_isplayernumber},
    {"giveclipammo", UO, METHOD, builtin_giveclipammo},
    {"isads", UO, METHOD, builtin_isads},
    {"getfatigue", UO, METHOD, builtin_getfatigue},
    {"setfatigue", UO, METHOD, builtin_setfatigue},
});
// finishplayerdamage, obituary and radiusdamage each pair a COD1 handler with a COD2 one, so a
// rule common to both games has to be changed in both handlers. Related names sit elsewhere:
// dodamage and dodamagemod in UO_ROWS, and the passed-or-not traces for CoD2 in LATER_ROWS.
constexpr auto COMBAT_ROWS = std::to_array<BuiltinRow>({
    {"bullettrace", COD1 | COD2, FUNCTION, builtin_bullettrace},
    {"finishplayerdamage", COD1, METHOD, builtin_finishplayerdamage},
    {"finishplayerdamage", COD2, METHOD, builtin_finishplayerdamage_cod2},
    {"obituary", COD1, FUNCTION, builtin_obituary},
    {"obituary", COD2, FUNCTION, builtin_obituary_cod2},
    {"radiusdamage", COD1, FUNCTION, builtin_radiusdamage},
    {"radiusdamage", COD2, FUNCTION, builtin_radiusdamage_cod2},
    {"setplayerignoreradiusdamage", EVERY_GAME, FUNCTION, builtin_setplayerignoreradiusdamage},
    {"suicide", COD1 | COD2, METHOD, builtin_suicide},
});
// No row here is split by game, so a change to a mover handler shows up in every version that
// lists the name.
constexpr auto MOVER_ROWS = std::to_array<BuiltinRow>({
    {"moveto", EVERY_GAME, METHOD, mover::builtin_moveto},
    {"movex", EVERY_GAME, METHOD, mover::builtin_movex},
    {"movey", EVERY_GAME, METHOD, mover::builtin_movey},
    {"movez", EVERY_GAME, METHOD, mover::builtin_movez},
    {"movegravity", EVERY_GAME, METHOD, mover::builtin_movegravity},
    {"rotateto", EVERY_GAME, METHOD, mover::builtin_rotateto},
    {"rotatepitch", EVERY_GAME, METHOD, mover::builtin_rotatepitch},
    {"rotateyaw", EVERY_GAME, METHOD, mover::builtin_rotateyaw},
    {"rotateroll", EVERY_GAME, METHOD, mover::builtin_rotateroll},
    {"rotatevelocity", EVERY_GAME, METHOD, mover::builtin_rotatevelocity},
});
// resettimeout is bound to builtin_noop, so scripts may call it but it has no effect. The getcvar,
// getcvarint, getcvarfloat and setcvar handlers also serve CoD4, under the names getdvar,
// getdvarint, getdvarfloat and setdvar in LATER_ROWS, so a change to their argument handling or
// results reaches that game too.
constexpr auto CVAR_ROWS = std::to_array<BuiltinRow>({
    {"getcvar", COD1 | COD2, FUNCTION, builtin_getcvar},
    {"getcvarint", COD1 | COD2, FUNCTION, builtin_getcvarint},
    {"getcvarfloat", COD1 | COD2, FUNCTION, builtin_getcvarfloat},
    {"setcvar", COD1 | COD2, FUNCTION, builtin_setcvar},
    {"makecvarserverinfo", COD1 | COD2, FUNCTION, builtin_makecvarserverinfo},
    {"gettime", EVERY_GAME, FUNCTION, builtin_gettime},
    {"getstarttime", EVERY_GAME, FUNCTION, builtin_getstarttime},
    {"resettimeout", EVERY_GAME, FUNCTION, builtin_noop},
    {"setarchive", EVERY_GAME, FUNCTION, builtin_setarchive},
    {"exitlevel", EVERY_GAME, FUNCTION, builtin_exitlevel},
    {"map_restart", EVERY_GAME, FUNCTION, builtin_map_restart},
    {"setclientnamemode", EVERY_GAME, FUNCTION, builtin_setclientnamemode},
});
// The handler suffixes run in opposite directions in the last two pairs. For precacheitem the
// plain handler is the COD1 one and the suffixed one is for COD2, while for precacheturret the
// plain handler belongs to COD2 and the _cod1 handler also covers CoD4. Go by the mask, not the
// suffix, when picking which one to edit.
constexpr auto PRECACHE_ROWS = std::to_array<BuiltinRow>({
    {"precachemodel", EVERY_GAME, FUNCTION, builtin_precachemodel},
    {"precacheshellshock", EVERY_GAME, FUNCTION, builtin_precacheshellshock},
    {"precacheshader", EVERY_GAME, FUNCTION, builtin_precacheshader},
    {"precachestring", EVERY_GAME, FUNCTION, builtin_precachestring},
    {"precachemenu", EVERY_GAME, FUNCTION, builtin_precachemenu},
    {"precacheheadicon", EVERY_GAME, FUNCTION, builtin_precacheheadicon},
    {"precachestatusicon", EVERY_GAME, FUNCTION, builtin_precachestatusicon},
    {"precacheitem", COD1, FUNCTION, builtin_precacheitem},
    {"precacheitem", COD2, FUNCTION, builtin_precacheitem_cod2},
    {"precacheturret", SINCE_1_5 | COD4, FUNCTION, builtin_precacheturret_cod1},
    {"precacheturret", COD2, FUNCTION, builtin_precacheturret},
});
// Only setteamscore differs by game, with one handler for COD1 and another for COD2. Reading the
// score goes through a single handler everywhere, so both setters have to leave the score where
// builtin_getteamscore finds it.
constexpr auto TEAM_SCORE_ROWS = std::to_array<BuiltinRow>({
    {"getteamscore", EVERY_GAME, FUNCTION, builtin_getteamscore},
    {"setteamscore", COD1, FUNCTION, builtin_setteamscore},
    {"setteamscore", COD2, FUNCTION, builtin_setteamscore_cod2},
    {"setwinningplayer", EVERY_GAME, FUNCTION, builtin_setwinningplayer},
    {"setwinningteam", EVERY_GAME, FUNCTION, builtin_setwinningteam},
    {"getteamplayersalive", EVERY_GAME, FUNCTION, builtin_getteamplayersalive},
    {"updateclientnames", EVERY_GAME, FUNCTION, builtin_updateclientnames},
});
// All eight are functions with no receiver, so the objective concerned can reach a handler only
// through the arguments.
constexpr auto OBJECTIVE_ROWS = std::to_array<BuiltinRow>({
    {"objective_add", EVERY_GAME, FUNCTION, objective::builtin_objective_add},
    {"objective_delete", EVERY_GAME, FUNCTION, objective::builtin_objective_delete},
    {"objective_state", EVERY_GAME, FUNCTION, objective::builtin_objective_state},
    {"objective_icon", EVERY_GAME, FUNCTION, objective::builtin_objective_icon},
    {"objective_position", EVERY_GAME, FUNCTION, objective::builtin_objective_position},
    {"objective_onentity", EVERY_GAME, FUNCTION, objective::builtin_objective_onentity},
    {"objective_current", EVERY_GAME, FUNCTION, objective::builtin_objective_current},
    {"objective_team", EVERY_GAME, FUNCTION, objective::builtin_objective_team},
});
// The table's name does not limit its rows to UO: iprintlnbold, viewkick, setcontents and print3d
// carry EVERY_GAME, and several others list COD1, COD2 or COD4. Only the mask decides where a name
// exists. isvalidplayer is a second name for the handler of isplayer, and builtin_settakedamage is
// bound again as setcandamage for CoD4 in LATER_ROWS.
constexpr auto UO_ROWS = std::to_array<BuiltinRow>({
    {"getfullclipammo", UO, FUNCTION, builtin_getfullclipammo},
    {"isvalidplayer", UO, FUNCTION, host::builtin_isplayer},
    {"iprintlnbold", EVERY_GAME, BOTH, builtin_iprintlnbold},
    {"getweaponslotammo", COD1 | COD2, METHOD, builtin_getweaponslotammo},
    {"getweaponslotclipammo", COD1 | COD2, METHOD, builtin_getweaponslotclipammo},
    {"attackbuttonpressed", COD1 | COD2, METHOD, builtin_attackbuttonpressed},
    {"isinvehicle", UO, METHOD, vehicle::builtin_isinvehicle},
    {"viewkick", EVERY_GAME, METHOD, builtin_viewkick},
    {"settakedamage", UO, METHOD, builtin_settakedamage},
    {"setbounds", UO, METHOD, builtin_setbounds},
    {"setcontents", EVERY_GAME, METHOD, area::builtin_setcontents},
    {"playlocalannouncersound", UO, METHOD, builtin_playlocalannouncersound},
    {"rewindfx", UO, FUNCTION, builtin_rewindfx},
    {"getstance", SINCE_1_5 | COD4, METHOD, builtin_getstance},
    {"print3d", EVERY_GAME, FUNCTION, builtin_noop},
    {"dodamage", UO, METHOD, builtin_dodamage},
    {"dodamagemod", UO, METHOD, builtin_dodamagemod},
    {"spawntriggermount", UO, FUNCTION, builtin_spawntriggermount},
    {"getturretheat", UO, METHOD, builtin_getturretheat},
    {"getturretoverheating", UO, METHOD, builtin_getturretoverheating},
    {"setrightarc", SINCE_1_5 | COD2 | COD4, METHOD, builtin_setrightarc},
    {"setleftarc", SINCE_1_5 | COD2 | COD4, METHOD, builtin_setleftarc},
    {"settoparc", SINCE_1_5 | COD2 | COD4, METHOD, builtin_settoparc},
    {"setbottomarc", SINCE_1_5 | COD2 | COD4, METHOD, builtin_setbottomarc},
});
// setswitchnode and attachpath are bound to the same handler, so a change made for one alters the
// other. resumespeed is the only row that also lists COD4; the rest exist in UO alone, and a
// script of another game gets them only if a different table lists the name.
constexpr auto VEHICLE_ROWS = std::to_array<BuiltinRow>({
    {"attachpath", UO, METHOD, vehicle::builtin_attachpath},
    {"startpath", UO, METHOD, vehicle::builtin_startpath},
    {"setswitchnode", UO, METHOD, vehicle::builtin_attachpath},
    {"setwaitnode", UO, METHOD, vehicle::builtin_setwaitnode},
    {"setwaitspeed", UO, METHOD, vehicle::builtin_setwaitspeed},
    {"setspeed", UO, METHOD, vehicle::builtin_setspeed},
    {"resumespeed", UO | COD4, METHOD, vehicle::builtin_resumespeed},
    {"freevehicle", UO, METHOD, vehicle::builtin_freevehicle},
    {"precachevehicle", UO, FUNCTION, vehicle::builtin_precachevehicle},
    {"getnumvehicles", UO, FUNCTION, vehicle::builtin_getnumvehicles},
    {"joltbody", UO, METHOD, vehicle::builtin_joltbody},
    {"getwheelsurface", UO, METHOD, vehicle::builtin_getwheelsurface},
    {"getspeedmph", UO, METHOD, vehicle::builtin_getspeedmph},
    {"getvehicleowner", UO, METHOD, vehicle::builtin_getvehicleowner},
    {"startenginesound", UO, METHOD, vehicle::builtin_startenginesound},
    {"stopenginesound", UO, METHOD, vehicle::builtin_stopenginesound},
    {"makevehicleusable", UO, METHOD, vehicle::builtin_makevehicleusable},
    {"makevehicleunusable", UO, METHOD, vehicle::builtin_makevehicleunusable},
    {"addvehicletocompass", UO, METHOD, vehicle::builtin_addvehicletocompass},
    {"removevehiclefromcompass", UO, METHOD, vehicle::builtin_removevehiclefromcompass},
    {"setturrettargetvec", UO, METHOD, vehicle::builtin_setturrettargetvec},
    {"setturrettargetent", UO, METHOD, vehicle::builtin_setturrettargetent},
    {"clearturrettarget", UO, METHOD, vehicle::builtin_clearturrettarget},
    {"fireturret", UO, METHOD, vehicle::builtin_fireturret},
    {"firealtturret", UO, METHOD, vehicle::builtin_firealtturret},
    {"firegunner", UO, METHOD, vehicle::builtin_firegunner},
    {"isturretready", UO, METHOD, vehicle::builtin_isturretready},
    {"get_fire_time", UO, METHOD, vehicle::builtin_get_fire_time},
    {"getaltheat", UO, METHOD, vehicle::builtin_getaltheat},
    {"getgunnerheat", UO, METHOD, vehicle::builtin_getgunnerheat},
    {"getaltoverheating", UO, METHOD, vehicle::builtin_getaltoverheating},
    {"getgunneroverheating", UO, METHOD, vehicle::builtin_getgunneroverheating},
    {"getdismountspot", UO, METHOD, vehicle::builtin_getdismountspot},
    {"spawnduplicate", UO, METHOD, vehicle::builtin_spawnduplicate},
    {"unlinkfromworld", UO, METHOD, vehicle::builtin_unlinkfromworld},
    {"linkintoworld", UO, METHOD, vehicle::builtin_linkintoworld},
    {"verifyposition", UO, METHOD, vehicle::builtin_verifyposition},
    {"clearvehicleposition", UO, METHOD, vehicle::builtin_clearvehicleposition},
});
// A builtin_noop row still makes the name exist, so a script that calls it keeps running. println
// and fprintln are split for that reason: real output on the earlier games, a no-op on CoD4. On
// CoD4 a file can therefore be opened and read through these rows, but fprintln adds nothing to
// it. The reverb and channel volume names all share builtin_client_sound_mix.
constexpr auto ENV_IO_ROWS = std::to_array<BuiltinRow>({
    {"setcullfog", COD1 | COD2, FUNCTION, builtin_setcullfog},
    {"setexpfog", COD1 | COD2, FUNCTION, builtin_setexpfog},
    {"ambientplay", EVERY_GAME, FUNCTION, builtin_ambientplay},
    {"println", COD1 | COD2, FUNCTION, builtin_println},
    {"println", COD4, FUNCTION, builtin_noop},
    {"logprint", COD1 | COD2, FUNCTION, builtin_logprint},
    {"iprintln", EVERY_GAME, BOTH, builtin_iprintln},
    {"announcement", EVERY_GAME, FUNCTION, builtin_announcement},
    {"clientannouncement", EVERY_GAME, FUNCTION, builtin_clientannouncement},
    // Debug output and profiling marks reach no client of a dedicated
    // server.
    {"print", EVERY_GAME, FUNCTION, builtin_noop},
    {"line", EVERY_GAME, FUNCTION, builtin_noop},
    {"assert", EVERY_GAME, FUNCTION, builtin_noop},
    {"prof_begin", SINCE_1_5, FUNCTION, builtin_noop},
    {"prof_end", SINCE_1_5, FUNCTION, builtin_noop},
    {"ambientstop", EVERY_GAME, FUNCTION, builtin_ambientstop},
    {"allclientsprint", COD2 | COD4, FUNCTION, builtin_allclientsprint},
    {"clientprint", COD2 | COD4, FUNCTION, builtin_clientprint},
    {"exec", UO, FUNCTION, builtin_exec},
    {"soundexists", COD2 | COD4, FUNCTION, builtin_soundexists},
    {"playsoundasmaster", COD2, METHOD, builtin_playsound},
    {"playfxonplayer", UO, FUNCTION, builtin_playfxonplayer},
    {"setreverb", EVERY_GAME, METHOD, builtin_client_sound_mix},
    {"deactivatereverb", COD2 | COD4, METHOD, builtin_client_sound_mix},
    {"setchannelvolumes", COD2 | COD4, METHOD, builtin_client_sound_mix},
    {"deactivatechannelvolumes", COD2 | COD4, METHOD, builtin_client_sound_mix},
    // The wind moves nothing the server simulates.
    {"setwind", UO, FUNCTION, builtin_noop},
    {"openfile", COD2 | COD4, FUNCTION, builtin_openfile},
    {"closefile", COD2 | COD4, FUNCTION, builtin_closefile},
    {"freadln", COD2 | COD4, FUNCTION, builtin_freadln},
    {"fgetarg", COD2 | COD4, FUNCTION, builtin_fgetarg},
    {"fprintln", COD2, FUNCTION, builtin_fprintln},
    {"fprintln", COD4, FUNCTION, builtin_noop},
});
// getmovedelta, getangledelta, getnumparts and getpartname have a second row for COD4 in
// UNSERVED_ROWS. To serve one of them on CoD4, drop that row in the same change that adds COD4
// here; with both present, building the CoD4 set reports a duplicate. getanimlength and
// animhasnotetrack have no such counterpart there.
constexpr auto ANIM_MODEL_ROWS = std::to_array<BuiltinRow>({
    {"getanimlength", COD1 | COD2, FUNCTION, builtin_getanimlength},
    {"animhasnotetrack", COD1 | COD2, FUNCTION, builtin_animhasnotetrack},
    {"getmovedelta", COD1 | COD2, FUNCTION, builtin_getmovedelta},
    {"getangledelta", COD1 | COD2, FUNCTION, builtin_getangledelta},
    {"getnumparts", COD1 | COD2, FUNCTION, builtin_getnumparts},
    {"getpartname", COD1 | COD2, FUNCTION, builtin_getpartname},
});
// Names no CoD1 version lists.
constexpr auto LATER_ROWS = std::to_array<BuiltinRow>({
    {"assertex", COD2 | COD4, FUNCTION, builtin_noop},
    {"assertmsg", COD2 | COD4, FUNCTION, builtin_noop},
    {"issplitscreen", COD2 | COD4, FUNCTION, builtin_return_zero},
    {"istalking", COD2, METHOD, builtin_istalking},
    {"precacherumble", COD2 | COD4, FUNCTION, builtin_noop},
    {"playrumbleonpos", COD2, FUNCTION, builtin_noop},
    {"playlooprumbleonpos", COD2, FUNCTION, builtin_noop},
    {"stopallrumbles", COD2 | COD4, FUNCTION, builtin_noop},
    {"playrumble", COD2, METHOD, builtin_noop},
    {"playlooprumble", COD2, METHOD, builtin_noop},
    {"stoprumble", COD2 | COD4, METHOD, builtin_noop},
    {"matchend", COD2 | COD4, FUNCTION, builtin_noop},
    {"setplayerteamrank", COD2 | COD4, FUNCTION, builtin_noop},
    {"sendranks", COD2 | COD4, FUNCTION, builtin_noop},
    {"endparty", COD2 | COD4, FUNCTION, builtin_noop},
    {"bullettracepassed", COD2, FUNCTION, builtin_bullettracepassed_cod2},
    {"closeingamemenu", COD2, METHOD, builtin_closeingamemenu_cod2},
    {"playerads", COD2, METHOD, builtin_playerads},
    {"getclanid", COD2 | COD4, METHOD, builtin_getclanid},
    {"getclanname", COD2 | COD4, METHOD, builtin_getclantext},
    {"getclandescription", COD2, METHOD, builtin_getclantext},
    {"getclanmotto", COD2, METHOD, builtin_getclantext},
    {"getclanurl", COD2, METHOD, builtin_getclantext},
    {"kick", COD2 | COD4, FUNCTION, builtin_kick},
    {"ban", COD2 | COD4, FUNCTION, builtin_ban},
    {"enableaimassist", COD2 | COD4, METHOD, builtin_aimassist},
    {"disableaimassist", COD2 | COD4, METHOD, builtin_aimassist},
    {"sighttracepassed", COD2, FUNCTION, builtin_sighttracepassed_cod2},
    {"physicstrace", COD2, FUNCTION, builtin_physicstrace_cod2},
    {"getammocount", COD2, METHOD, builtin_getammocount_cod2},
    {"getcurrentoffhand", COD2, METHOD, builtin_getcurrentoffhand_cod2},
    {"getplayerangles", COD2, METHOD, builtin_getplayerangles_cod2},
    {"int", COD2 | COD4, FUNCTION, builtin_int},
    {"setvotestring", COD2 | COD4, FUNCTION, builtin_setvotestring},
    {"setvotetime", COD2 | COD4, FUNCTION, builtin_setvotetime},
    {"setvoteyescount", COD2 | COD4, FUNCTION, builtin_setvoteyescount},
    {"setvotenocount", COD2 | COD4, FUNCTION, builtin_setvotenocount},
    {"mapexists", COD2 | COD4, FUNCTION, builtin_mapexists},
    {"isvalidgametype", COD2 | COD4, FUNCTION, builtin_isvalidgametype},
    {"map", COD2 | COD4, FUNCTION, builtin_map},
    {"getnorthyaw", COD2 | COD4, FUNCTION, builtin_getnorthyaw},
    {"isstring", COD2, FUNCTION, builtin_isstring},
    {"issubstr", COD2 | COD4, FUNCTION, builtin_issubstr},
    {"getsubstr", COD2 | COD4, FUNCTION, builtin_getsubstr},
    {"tolower", COD2 | COD4, FUNCTION, builtin_tolower},
    {"strtok", COD2 | COD4, FUNCTION, builtin_strtok},
    {"setstablemissile", COD2, METHOD, builtin_setstablemissile},
    {"setwaypoint", COD2, METHOD, hud::builtin_setwaypoint_cod2},
    {"setwaypoint", COD4, METHOD, hud::builtin_setwaypoint_cod4},
    {"setplayernamestring", COD2 | COD4, METHOD, hud::builtin_setplayernamestring},
    {"showtoplayer", COD2 | COD4, METHOD, builtin_showtoplayer},
    {"setweaponclipammo", COD2, METHOD, builtin_setweaponclipammo},
    {"switchtooffhand", COD2, METHOD, builtin_switchtooffhand_cod2},
    {"updatescores", COD2 | COD4, METHOD, builtin_updatescores},
    {"setteamfortrigger", COD2 | COD4, METHOD, builtin_setteamfortrigger},
    {"clientclaimtrigger", COD2 | COD4, METHOD, builtin_clientclaimtrigger},
    {"clientreleasetrigger", COD2 | COD4, METHOD, builtin_clientreleasetrigger},
    {"releaseclaimedtrigger", COD2 | COD4, METHOD, builtin_releaseclaimedtrigger},
    {"getxuid", COD4, METHOD, builtin_getguid},
    {"settargetent", COD4, METHOD, hud::builtin_settargetent},
    {"cleartargetent", COD4, METHOD, hud::builtin_cleartargetent},
    {"clearalltextafterhudelem", COD4, METHOD, hud::builtin_clearalltextafterhudelem},
    {"getdvar", COD4, FUNCTION, builtin_getcvar},
    {"getdvarint", COD4, FUNCTION, builtin_getcvarint},
    {"getdvarfloat", COD4, FUNCTION, builtin_getcvarfloat},
    {"setdvar", COD4, FUNCTION, builtin_setcvar},
    {"setclientdvar", COD4, METHOD, builtin_setclientcvar},
    {"setcandamage", COD4, METHOD, builtin_settakedamage},
    {"getassignedteam", COD4, FUNCTION, builtin_return_zero},
    {"buttonpressed", COD4, METHOD, builtin_return_zero},
    {"playrumbleonposition", COD4, FUNCTION, builtin_noop},
    {"logstring", COD4, BOTH, builtin_noop},
    {"playrumbleonentity", COD4, METHOD, builtin_noop},
    {"endlobby", COD4, FUNCTION, builtin_noop},
    {"devaddpitch", COD4, METHOD, builtin_noop},
    {"devaddyaw", COD4, METHOD, builtin_noop},
    {"devaddroll", COD4, METHOD, builtin_noop},
    {"setprintchannel", COD4, FUNCTION, builtin_noop},
    // What a dedicated server has no part in: print channels, rumble and
    // vibration, the client's physics objects and depth of field, the match
    // and leaderboard services and the online lobby and party.
    {"createprintchannel", COD4, FUNCTION, builtin_noop},
    {"physicsjolt", COD4, FUNCTION, builtin_noop},
    {"playrumblelooponposition", COD4, FUNCTION, builtin_noop},
    {"playrumblelooponentity", COD4, METHOD, builtin_noop},
    {"vibrate", COD4, METHOD, builtin_noop},
    {"setviewmodeldepthoffield", COD4, METHOD, builtin_noop},
    {"sendleaderboards", COD4, METHOD, builtin_noop},
    {"searchforonlinegames", COD4, FUNCTION, builtin_noop},
    {"quitlobby", COD4, FUNCTION, builtin_noop},
    {"quitparty", COD4, FUNCTION, builtin_noop},
    {"startparty", COD4, FUNCTION, builtin_noop},
    {"startprivatematch", COD4, FUNCTION, builtin_noop},
});
// Listed names nothing here gives a behaviour for: the grenade bounce
// switches, the use cursor hint and the CoD2 HUD's map and gametype texts;
// on CoD4 also the movement permissions and spread overrides of the player
// move, the model part queries, the laser and the vehicle team, the stable
// missile switch, the client-only sounds, the look-at requirement of use
// triggers and the file field writer. CoD4's animation and model part
// queries would read the maps its level set-up keeps, which the shared
// handlers do not.
constexpr auto UNSERVED_ROWS = std::to_array<BuiltinRow>({
    unserved_row<"enablegrenadebounce">(COD1 | COD2, METHOD),
    unserved_row<"disablegrenadebounce">(COD1 | COD2, METHOD),
    unserved_row<"setcursorhint">(EVERY_GAME, METHOD),
    unserved_row<"setmapnamestring">(COD2 | COD4, METHOD),
    unserved_row<"setgametypestring">(COD2 | COD4, METHOD),
    unserved_row<"allowads">(COD4, METHOD),
    unserved_row<"allowjump">(COD4, METHOD),
    unserved_row<"allowsprint">(COD4, METHOD),
    unserved_row<"setspreadoverride">(COD4, METHOD),
    unserved_row<"resetspreadoverride">(COD4, METHOD),
    unserved_row<"getmovedelta">(COD4, FUNCTION),
    unserved_row<"getangledelta">(COD4, FUNCTION),
    unserved_row<"getnumparts">(COD4, FUNCTION),
    unserved_row<"getpartname">(COD4, FUNCTION),
    unserved_row<"showallparts">(COD4, METHOD),
    unserved_row<"laseron">(COD4, METHOD),
    unserved_row<"laseroff">(COD4, METHOD),
    unserved_row<"setvehicleteam">(COD4, METHOD),
    unserved_row<"setstablemissile">(COD4, METHOD),
    unserved_row<"playsoundtoplayer">(COD4, METHOD),
    unserved_row<"stoplocalsound">(COD4, METHOD),
    unserved_row<"usetriggerrequirelookat">(COD4, METHOD),
    unserved_row<"fprintfields">(COD4, FUNCTION),
});

// Every table of rows, CoD4's own last.
std::array<std::span<const BuiltinRow>, 20> row_tables() {
    // A table that is missing from this list reaches no set, however complete its rows are. The
    // array length in the return type has to grow with the list: one initializer too many does not
    // compile, while a length set too high leaves empty spans at the end, which build_builtin_set
    // walks without effect. No table overrides an earlier one, since a repeated name for one game
    // is an error and not a replacement. The spans view static tables, so they stay valid after
    // the array itself is gone.
    return {{ENTITY_ROWS, MATH_ROWS, FX_ROWS, HUD_ROWS, SOUND_ROWS, ATTACH_ROWS, CLIENT_ROWS, COMBAT_ROWS, MOVER_ROWS, CVAR_ROWS, PRECACHE_ROWS, TEAM_SCORE_ROWS, OBJECTIVE_ROWS, UO_ROWS, VEHICLE_ROWS, ENV_IO_ROWS, ANIM_MODEL_ROWS, LATER_ROWS, UNSERVED_ROWS, cod4_rows()}};
}

// Returns the cached set for one version and builds it on the first request. Threads that ask for
// the same version together wait in call_once until one of them has finished, so none sees a
// half-filled set. The pointer refers to static storage that is not refilled after a successful
// build, so callers may keep it and must not delete it.
const BuiltinSet* built_set(GameProfile version) {
    // The two arrays run in parallel: slot n of once guards slot n of sets. With a flag per
    // version, asking for CoD2 neither builds nor waits for the CoD4 set.
    static std::array<std::once_flag, 5> once;
    static std::array<std::optional<BuiltinSet>, 5> sets;
    // The enumerator's numeric value is the slot, so the profiles must be numbered 0 to 4. A sixth
    // profile needs both arrays enlarged; until then at() throws std::out_of_range for it instead
    // of reading past the end.
    const auto at = static_cast<std::size_t>(version);
    // The array from row_tables() is a temporary that lives until this whole statement ends, which
    // covers the entire build. If the build throws, call_once leaves the flag unset and the next
    // caller tries again.
    std::call_once(once.at(at), [&] { sets.at(at).emplace(build_builtin_set(version, row_tables())); });
    // The optional is certain to hold a value here, because call_once returns normally only after
    // emplace has completed in this call or an earlier one.
    return &*sets.at(at);
}

// Folds the five profiles into three kinds. The set is constructed with the kind alone, so the
// difference between 1.1, 1.5 and UO shows up only in which rows the masks let through.
GameKind game_of(GameProfile version) {
    switch (version) {
        case GameProfile::Cod1_1_1:
        case GameProfile::Cod1_1_5:
        case GameProfile::UnitedOffensive: return GameKind::Cod1;
        case GameProfile::Cod2: return GameKind::Cod2;
        case GameProfile::Cod4: return GameKind::Cod4;
    }
    // Reached only when version holds a value that is no enumerator, which a cast can produce. The
    // switch has no default, so compilers that check enum switches can warn when a new profile has
    // no case; without this return, such a value would run off the end of the function, which is
    // undefined behaviour.
    return GameKind::Cod1;
}

}  // namespace

// Makes one pass over the rows and returns a new set by value, with no caching; built_set adds
// that. The tables are a parameter, so the function depends on row_tables() only through its
// caller. A name with no row for this version is simply absent from the set.
BuiltinSet build_builtin_set(GameProfile version, RowTables tables) {
    BuiltinSet set(game_of(version));
    for (std::span<const BuiltinRow> table : tables) {
        for (const BuiltinRow& row : table) {
            // The mask test has to come before the duplicate test. playfx has a COD1 row and a
            // COD2 row: for Cod2 the first is skipped here and the second enters
            // builtin_playfx_cod2. Testing for duplicates first would still pass that case, but
            // would reject a name whose unlisted row follows the listed one, such as println on
            // CoD2 with its later COD4 row.
            if (!row.games.lists(version)) continue;
            // Two rows with the same name are fine as long as no version is in both masks. An
            // overlap is a mistake in the tables, not in a script, so it goes to internal_error
            // and not to a VmError.
            if (set.contains(row.name)) internal_error("a builtin entered twice for one game");
            // The entry is filled in completely before the next add(), so the reference is not
            // held while the set grows.
            BuiltinEntry& entry = set.add(row.name);
            entry.fn = row.handler;
            // Each flag is set by excluding the opposite form, so a BOTH row gets the two of them.
            // getent, a FUNCTION row, ends with as_function true and as_method false; delete, a
            // METHOD row, the reverse; spawn and iprintln can be called either way.
            entry.as_function = row.call != Call::Method;
            entry.as_method = row.call != Call::Function;
        }
    }
    return set;
}

// A row listed here is unserved only for the games in its mask. getmovedelta, for one, appears
// with COD4 but has a real handler for COD1 and COD2, so a caller has to look at the mask as well
// as the name. The span views a static table and stays valid for the whole run.
std::span<const BuiltinRow> unserved_rows() { return UNSERVED_ROWS; }

// These five accessors are the way in from other source files, because built_set has internal
// linkage. Repeated calls return the same pointer, and a game that is never asked for is never
// built.
const BuiltinSet* builtin_set_cod1_1() { return built_set(GameProfile::Cod1_1_1); }
const BuiltinSet* builtin_set_cod1_5() { return built_set(GameProfile::Cod1_1_5); }
const BuiltinSet* builtin_set_uo() { return built_set(GameProfile::UnitedOffensive); }
const BuiltinSet* builtin_set_cod2() { return built_set(GameProfile::Cod2); }
const BuiltinSet* builtin_set_cod4() { return built_set(GameProfile::Cod4); }

// Turns a method's receiver into a handle, or into the error the script sees. A receiver of
// another kind and an entity that no longer exists get different messages. The check holds for the
// moment of the call: a handler that removes entities afterwards has to look the handle up again
// before using the record.
gsc::VmResult<entity::EntityHandle> entity_receiver(host::GameHost& host, gsc::Receiver self) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    // The generation is passed along with the number so that the table can tell the entity the
    // script holds from a later one that took over the same number.
    if (!host.table().get(e.number, e.generation)) return gsc::VmError::bad_type("no such entity");
    return entity::EntityHandle::of(e);
}

// Narrows entity_receiver to players. Its errors are passed on unchanged, so a receiver that is no
// entity at all is still reported as such, and only an existing entity that is not a client gets
// the player message.
gsc::VmResult<entity::EntityHandle> player_receiver(host::GameHost& host, gsc::Receiver self) {
    gsc::VmResult<entity::EntityHandle> e = entity_receiver(host, self);
    if (!e) return e;
    // No null check is needed: entity_receiver has just found this same number and generation in
    // the table, and nothing in between changes it.
    const entity::GameEntity* record = host.table().get(e->number, e->generation);
    // Both conditions must hold. The number has to lie in the client slots, 0 to CLIENT_SLOT_COUNT
    // - 1, and the record there has to be a client. Callers may therefore use the number of a
    // returned handle as an index into an array with CLIENT_SLOT_COUNT elements.
    if (e->number >= entity::CLIENT_SLOT_COUNT || !record->is_client()) {
        return gsc::VmError::bad_type("that entity is not a player");
    }
    return e;
}

// HUD elements reach scripts as entity ids too, so the first test is the same as in
// entity_receiver, but the lookup goes through hud_elem() instead of get(). The result is an
// ordinary EntityHandle whose type does not show that it names a HUD element, so the caller must
// remember to look it up with hud_elem() again.
gsc::VmResult<entity::EntityHandle> hud_receiver(host::GameHost& host, gsc::Receiver self) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    if (!host.table().hud_elem(e.number, e.generation)) return gsc::VmError::bad_type("needs a HUD element receiver");
    return entity::EntityHandle::of(e);
}

// Only numbers convert. Zero is false and any other number is true, so 0.5 and -1 are both true,
// and so is a float NaN, since it compares unequal to zero. A string is an error whatever its
// text, even "0". A result holding false is still a success: callers must test the result for an
// error first, as player_receiver does with its handle, and only then read the bool.
gsc::VmResult<bool> bool_argument(const gsc::Value& v) {
    switch (v.kind()) {
        case gsc::ValueKind::Int: return v.as_int() != 0;
        case gsc::ValueKind::Float: return v.as_float() != 0.0f;
        case gsc::ValueKind::Undefined: return gsc::VmError::bad_type("cannot cast undefined to bool");
        case gsc::ValueKind::String:
        case gsc::ValueKind::Localized: return gsc::VmError::bad_type("cannot cast a string to bool");
        case gsc::ValueKind::Vector: return gsc::VmError::bad_type("cannot cast a vector to bool");
        // Catches the kinds without a message of their own. A newly added value kind lands here as
        // an error until it is given a case.
        default: return gsc::VmError::bad_type("cannot cast that to bool");
    }
}

// Accepts an int or a float and widens it to double, so handlers need only one numeric path.
// Strings are not parsed and undefined is not read as zero; both get the same error. Widening a
// float is exact but does not restore decimal digits: 0.1f arrives as about 0.1000000015, so
// comparing the result with a double literal such as 0.1 fails.
gsc::VmResult<double> number_argument(const gsc::Value& v) {
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_float()) return static_cast<double>(v.as_float());
    return gsc::VmError::bad_type("expected a number");
}

// Answers for a bare slot number, where player_receiver needs a full entity id. It never raises a
// script error: an out-of-range number, an empty slot and an occupant that is no client all give
// false. Live means that a client occupies the slot; health is not looked at, so a dead player
// still counts.
bool is_live_player_number(host::GameHost& host, std::uint32_t number) {
    if (number >= entity::CLIENT_SLOT_COUNT) return false;
    // The caller has no generation to offer, so the current handle of the slot is fetched first
    // and then used for the lookup.
    const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(number);
    if (!h) return false;
    const entity::GameEntity* record = host.table().get(h->number, h->generation);
    return record && record->is_client();
}

namespace {

// Supplies the game name for the message in unserved_builtin. The views point at string literals,
// so they can be kept or formatted at any time. A new profile needs a case here as well as in
// game_of, or its messages will name CoD 1.1.
std::string_view served_game_name(GameProfile profile) {
    switch (profile) {
        case GameProfile::Cod1_1_1: return "CoD 1.1";
        case GameProfile::Cod1_1_5: return "CoD 1.5";
        case GameProfile::UnitedOffensive: return "UO";
        case GameProfile::Cod2: return "CoD2";
        case GameProfile::Cod4: return "CoD4";
    }
    return "CoD 1.1";
}

}  // namespace

// Reports a missing builtin once per name and host, then lets later calls pass. On CoD4 the first
// call for laseron returns the error "laseron is not served on CoD4"; the second returns a default
// Value as success, the same result builtin_noop gives. A script that calls it every frame is thus
// not stopped every frame, but no caller may count on the error appearing again.
gsc::VmResult<gsc::Value> unserved_builtin(host::GameHost& host, std::string_view name) {
    // emplace does the lookup and the recording in one step: second is true only when the name was
    // not yet in the set. Because the set belongs to the host, a new host reports each name
    // afresh.
    if (!host.unserved_builtins_met.emplace(name).second) return gsc::Value();
    return gsc::VmError::custom(fmt::format("{} is not served on {}", name, served_game_name(host.rules().profile)));
}

// Stands in for builtins whose effect has no place on the server. Neither the receiver nor the
// arguments are looked at, so a call with wrong ones succeeds too. In contrast to unserved_builtin
// it stays silent from the first call on.
gsc::VmResult<gsc::Value> builtin_noop(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const gsc::Value>) {
    return gsc::Value();
}

// For names whose result a script is likely to test, where the empty value of builtin_noop would
// not do: bool_argument, for one, rejects undefined but reads integer 0 as false. issplitscreen
// and buttonpressed therefore answer no. The number is the same for every receiver and argument.
gsc::VmResult<gsc::Value> builtin_return_zero(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const gsc::Value>) {
    return gsc::Value::integer(0);
}

}  // namespace brov::game::builtins
