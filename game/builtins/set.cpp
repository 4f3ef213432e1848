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

// The shared tables, in the order the set build reads them.
constexpr auto SHARED_ENTITY = std::to_array<BuiltinRow>({
    {"getent", builtin_getent},
    {"getentarray", builtin_getentarray},
    {"spawn", builtin_spawn},
    {"spawnstruct", host::builtin_spawnstruct},
    {"delete", builtin_delete},
    {"show", builtin_show},
    {"hide", builtin_hide},
    {"solid", area::builtin_solid},
    {"notsolid", area::builtin_notsolid},
    {"setmodel", builtin_setmodel},
    {"getorigin", builtin_getorigin},
    {"getentitynumber", builtin_getentitynumber},
    {"isplayer", host::builtin_isplayer},
    {"isalive", builtin_isalive},
    {"isdefined", host::builtin_isdefined},
    {"istouching", trigger::builtin_istouching},
    {"placespawnpoint", builtin_placespawnpoint},
    {"linkto", builtin_linkto},
    {"unlink", builtin_unlink},
    {"enablelinkto", builtin_enablelinkto},
    {"enablegrenadetouchdamage", builtin_enablegrenadetouchdamage},
    {"disablegrenadetouchdamage", builtin_disablegrenadetouchdamage},
    {"sethintstring", builtin_sethintstring},
    {"useby", builtin_useby},
    {"getentbynum", builtin_getentbynum},
    {"worldentnumber", builtin_worldentnumber},
    {"lockdoor", builtin_lockdoor},
    {"unlockdoor", builtin_unlockdoor},
    {"isdoorlocked", builtin_isdoorlocked},
    {"spawnturret", builtin_spawnturret},
    {"getbrushmodelcenter", builtin_getbrushmodelcenter},
    {"localtoworldcoords", builtin_localtoworldcoords},
});
constexpr std::array<BuiltinRow, 21> SHARED_MATH = {{
    {"distance", builtin_distance},
    {"distancesquared", builtin_distancesquared},
    {"length", builtin_length},
    {"lengthsquared", builtin_lengthsquared},
    {"closer", builtin_closer},
    {"vectordot", builtin_vectordot},
    {"vectornormalize", builtin_vectornormalize},
    {"vectortoangles", builtin_vectortoangles},
    {"anglestoforward", builtin_anglestoforward},
    {"anglestoright", builtin_anglestoright},
    {"anglestoup", builtin_anglestoup},
    {"randomint", builtin_randomint},
    {"randomfloat", builtin_randomfloat},
    {"randomintrange", builtin_randomintrange},
    {"randomfloatrange", builtin_randomfloatrange},
    {"sin", builtin_sin},
    {"cos", builtin_cos},
    {"tan", builtin_tan},
    {"asin", builtin_asin},
    {"acos", builtin_acos},
    {"atan", builtin_atan},
}};
constexpr std::array<BuiltinRow, 6> SHARED_FX = {{
    {"loadfx", builtin_loadfx},
    {"playfx", builtin_playfx},
    {"playfxontag", builtin_playfxontag},
    {"playloopedfx", builtin_playloopedfx},
    {"grenadeexplosioneffect", builtin_grenadeexplosioneffect},
    {"earthquake", builtin_earthquake},
}};
constexpr auto SHARED_HUD = std::to_array<BuiltinRow>({
    {"newhudelem", hud::builtin_newhudelem},
    {"newclienthudelem", hud::builtin_newclienthudelem},
    {"newteamhudelem", objective::builtin_newteamhudelem},
    {"settimer", hud::builtin_settimer},
    {"settimerup", hud::builtin_settimerup},
    {"settenthstimer", hud::builtin_settenthstimer},
    {"settenthstimerup", hud::builtin_settenthstimerup},
    {"setclock", hud::builtin_setclock},
    {"setclockup", hud::builtin_setclockup},
    {"settext", hud::builtin_settext},
    {"setvalue", hud::builtin_setvalue},
    {"setshader", hud::builtin_setshader},
    {"destroy", hud::builtin_destroy},
    {"reset", hud::builtin_reset},
    {"scaleovertime", hud::builtin_scaleovertime},
    {"fadeovertime", hud::builtin_fadeovertime},
    {"moveovertime", hud::builtin_moveovertime},
});
constexpr std::array<BuiltinRow, 7> SHARED_SOUND = {{
    {"playsound", builtin_playsound},
    {"playloopsound", builtin_playloopsound},
    {"playlocalsound", builtin_playlocalsound},
    {"stoploopsound", builtin_stoploopsound},
    {"musicplay", builtin_musicplay},
    {"musicstop", builtin_musicstop},
    {"soundfade", builtin_soundfade},
}};
constexpr std::array<BuiltinRow, 7> SHARED_ATTACH = {{
    {"attach", builtin_attach},
    {"detach", builtin_detach},
    {"detachall", builtin_detachall},
    {"getattachmodelname", builtin_getattachmodelname},
    {"getattachsize", builtin_getattachsize},
    {"getattachtagname", builtin_getattachtagname},
    {"getattachignorecollision", builtin_getattachignorecollision},
}};
constexpr std::array<BuiltinRow, 58> SHARED_CLIENT = {{
    {"setclientcvar", builtin_setclientcvar},
    {"openmenu", builtin_openmenu},
    {"openmenunomouse", builtin_openmenunomouse},
    {"giveweapon", builtin_giveweapon},
    {"givemaxammo", builtin_givemaxammo},
    {"setspawnweapon", builtin_setspawnweapon},
    {"switchtoweapon", builtin_switchtoweapon},
    {"takeallweapons", builtin_takeallweapons},
    {"takeweapon", builtin_takeweapon},
    {"getweaponslotweapon", builtin_getweaponslotweapon},
    {"setweaponslotweapon", builtin_setweaponslotweapon},
    {"setweaponslotammo", builtin_setweaponslotammo},
    {"setweaponslotclipammo", builtin_setweaponslotclipammo},
    {"positionwouldtelefrag", builtin_positionwouldtelefrag},
    {"setviewmodel", builtin_setviewmodel},
    {"getviewmodel", builtin_getviewmodel},
    {"shellshock", builtin_shellshock},
    {"stopshellshock", builtin_stopshellshock},
    {"usebuttonpressed", builtin_usebuttonpressed},
    {"isonground", builtin_isonground},
    {"islookingat", builtin_islookingat},
    {"getcurrentweapon", builtin_getcurrentweapon},
    {"cloneplayer", builtin_cloneplayer},
    {"dropitem", builtin_dropitem},
    {"closemenu", builtin_closemenu},
    {"freezecontrols", builtin_freezecontrols},
    {"setorigin", builtin_setorigin},
    {"setplayerangles", builtin_setplayerangles},
    {"sayall", builtin_sayall},
    {"sayteam", builtin_sayteam},
    {"pingplayer", builtin_pingplayer},
    {"allowcomplaint", builtin_allowcomplaint},
    {"getguid", builtin_getguid},
    {"disableweapon", builtin_disableweapon},
    {"enableweapon", builtin_enableweapon},
    {"allowspectateteam", builtin_allowspectateteam},
    {"autodemostart", builtin_autodemostart},
    {"autodemostop", builtin_autodemostop},
    {"autoscreenshot", builtin_autoscreenshot},
    {"addtestclient", builtin_addtestclient},
    {"hasweapon", builtin_hasweapon},
    {"givestartammo", builtin_givestartammo},
    {"getfractionstartammo", builtin_getfractionstartammo},
    {"getfractionmaxammo", builtin_getfractionmaxammo},
    {"getweaponmodel", builtin_getweaponmodel},
    {"getweaponclassname", builtin_getweaponclassname},
    {"meleebuttonpressed", builtin_meleebuttonpressed},
    {"showscoreboard", builtin_showscoreboard},
    {"setentertime", builtin_setentertime},
    {"saysquad", builtin_saysquad},
    {"getnormalhealth", builtin_getnormalhealth},
    {"setnormalhealth", builtin_setnormalhealth},
    {"geteye", builtin_geteye},
    {"isplayernumber", builtin_isplayernumber},
    {"giveclipammo", builtin_giveclipammo},
    {"isads", builtin_isads},
    {"getfatigue", builtin_getfatigue},
    {"setfatigue", builtin_setfatigue},
}};
constexpr std::array<BuiltinRow, 6> SHARED_COMBAT = {{
    {"bullettrace", builtin_bullettrace},
    {"finishplayerdamage", builtin_finishplayerdamage},
    {"obituary", builtin_obituary},
    {"radiusdamage", builtin_radiusdamage},
    {"setplayerignoreradiusdamage", builtin_setplayerignoreradiusdamage},
    {"suicide", builtin_suicide},
}};
constexpr std::array<BuiltinRow, 10> SHARED_MOVER = {{
    {"moveto", mover::builtin_moveto},
    {"movex", mover::builtin_movex},
    {"movey", mover::builtin_movey},
    {"movez", mover::builtin_movez},
    {"movegravity", mover::builtin_movegravity},
    {"rotateto", mover::builtin_rotateto},
    {"rotatepitch", mover::builtin_rotatepitch},
    {"rotateyaw", mover::builtin_rotateyaw},
    {"rotateroll", mover::builtin_rotateroll},
    {"rotatevelocity", mover::builtin_rotatevelocity},
}};
constexpr auto SHARED_CVAR = std::to_array<BuiltinRow>({
    {"getcvar", builtin_getcvar},
    {"getcvarint", builtin_getcvarint},
    {"getcvarfloat", builtin_getcvarfloat},
    {"setcvar", builtin_setcvar},
    {"makecvarserverinfo", builtin_makecvarserverinfo},
    {"gettime", builtin_gettime},
    {"getstarttime", builtin_getstarttime},
    {"resettimeout", builtin_noop},
    {"setarchive", builtin_setarchive},
    {"exitlevel", builtin_exitlevel},
    {"map_restart", builtin_map_restart},
    {"setclientnamemode", builtin_setclientnamemode},
});
constexpr auto SHARED_PRECACHE = std::to_array<BuiltinRow>({
    {"precachemodel", builtin_precachemodel},
    {"precacheshellshock", builtin_precacheshellshock},
    {"precacheshader", builtin_precacheshader},
    {"precachestring", builtin_precachestring},
    {"precachemenu", builtin_precachemenu},
    {"precacheheadicon", builtin_precacheheadicon},
    {"precachestatusicon", builtin_precachestatusicon},
    {"precacheitem", builtin_precacheitem},
    {"precacheturret", builtin_precacheturret_cod1},
});
constexpr std::array<BuiltinRow, 6> SHARED_TEAM_SCORE = {{
    {"getteamscore", builtin_getteamscore},
    {"setteamscore", builtin_setteamscore},
    {"setwinningplayer", builtin_setwinningplayer},
    {"setwinningteam", builtin_setwinningteam},
    {"getteamplayersalive", builtin_getteamplayersalive},
    {"updateclientnames", builtin_updateclientnames},
}};
constexpr std::array<BuiltinRow, 8> SHARED_OBJECTIVE = {{
    {"objective_add", objective::builtin_objective_add},
    {"objective_delete", objective::builtin_objective_delete},
    {"objective_state", objective::builtin_objective_state},
    {"objective_icon", objective::builtin_objective_icon},
    {"objective_position", objective::builtin_objective_position},
    {"objective_onentity", objective::builtin_objective_onentity},
    {"objective_current", objective::builtin_objective_current},
    {"objective_team", objective::builtin_objective_team},
}};
constexpr auto SHARED_UO = std::to_array<BuiltinRow>({
    {"getfullclipammo", builtin_getfullclipammo},
    {"isvalidplayer", host::builtin_isplayer},
    {"iprintlnbold", builtin_iprintlnbold},
    {"getweaponslotammo", builtin_getweaponslotammo},
    {"getweaponslotclipammo", builtin_getweaponslotclipammo},
    {"attackbuttonpressed", builtin_attackbuttonpressed},
    {"isinvehicle", vehicle::builtin_isinvehicle},
    {"viewkick", builtin_viewkick},
    {"settakedamage", builtin_settakedamage},
    {"setbounds", builtin_setbounds},
    {"setcontents", area::builtin_setcontents},
    {"playlocalannouncersound", builtin_playlocalannouncersound},
    {"rewindfx", builtin_rewindfx},
    {"getstance", builtin_getstance},
    {"print3d", builtin_noop},
    {"dodamage", builtin_dodamage},
    {"dodamagemod", builtin_dodamagemod},
    {"spawntriggermount", builtin_spawntriggermount},
    {"getturretheat", builtin_getturretheat},
    {"getturretoverheating", builtin_getturretoverheating},
    {"setrightarc", builtin_setrightarc},
    {"setleftarc", builtin_setleftarc},
    {"settoparc", builtin_settoparc},
    {"setbottomarc", builtin_setbottomarc},
});
constexpr std::array<BuiltinRow, 38> SHARED_VEHICLE = {{
    {"attachpath", vehicle::builtin_attachpath},
    {"startpath", vehicle::builtin_startpath},
    {"setswitchnode", vehicle::builtin_attachpath},
    {"setwaitnode", vehicle::builtin_setwaitnode},
    {"setwaitspeed", vehicle::builtin_setwaitspeed},
    {"setspeed", vehicle::builtin_setspeed},
    {"resumespeed", vehicle::builtin_resumespeed},
    {"freevehicle", vehicle::builtin_freevehicle},
    {"precachevehicle", vehicle::builtin_precachevehicle},
    {"getnumvehicles", vehicle::builtin_getnumvehicles},
    {"joltbody", vehicle::builtin_joltbody},
    {"getwheelsurface", vehicle::builtin_getwheelsurface},
    {"getspeedmph", vehicle::builtin_getspeedmph},
    {"getvehicleowner", vehicle::builtin_getvehicleowner},
    {"startenginesound", vehicle::builtin_startenginesound},
    {"stopenginesound", vehicle::builtin_stopenginesound},
    {"makevehicleusable", vehicle::builtin_makevehicleusable},
    {"makevehicleunusable", vehicle::builtin_makevehicleunusable},
    {"addvehicletocompass", vehicle::builtin_addvehicletocompass},
    {"removevehiclefromcompass", vehicle::builtin_removevehiclefromcompass},
    {"setturrettargetvec", vehicle::builtin_setturrettargetvec},
    {"setturrettargetent", vehicle::builtin_setturrettargetent},
    {"clearturrettarget", vehicle::builtin_clearturrettarget},
    {"fireturret", vehicle::builtin_fireturret},
    {"firealtturret", vehicle::builtin_firealtturret},
    {"firegunner", vehicle::builtin_firegunner},
    {"isturretready", vehicle::builtin_isturretready},
    {"get_fire_time", vehicle::builtin_get_fire_time},
    {"getaltheat", vehicle::builtin_getaltheat},
    {"getgunnerheat", vehicle::builtin_getgunnerheat},
    {"getaltoverheating", vehicle::builtin_getaltoverheating},
    {"getgunneroverheating", vehicle::builtin_getgunneroverheating},
    {"getdismountspot", vehicle::builtin_getdismountspot},
    {"spawnduplicate", vehicle::builtin_spawnduplicate},
    {"unlinkfromworld", vehicle::builtin_unlinkfromworld},
    {"linkintoworld", vehicle::builtin_linkintoworld},
    {"verifyposition", vehicle::builtin_verifyposition},
    {"clearvehicleposition", vehicle::builtin_clearvehicleposition},
}};
constexpr std::array<BuiltinRow, 30> SHARED_ENV_IO = {{
    {"setcullfog", builtin_setcullfog},
    {"setexpfog", builtin_setexpfog},
    {"ambientplay", builtin_ambientplay},
    {"println", builtin_println},
    {"logprint", builtin_logprint},
    {"iprintln", builtin_iprintln},
    {"announcement", builtin_announcement},
    {"clientannouncement", builtin_clientannouncement},
    // Debug output and profiling marks reach no client of a dedicated
    // server.
    {"print", builtin_noop},
    {"line", builtin_noop},
    {"assert", builtin_noop},
    {"prof_begin", builtin_noop},
    {"prof_end", builtin_noop},
    {"ambientstop", builtin_ambientstop},
    {"allclientsprint", builtin_allclientsprint},
    {"clientprint", builtin_clientprint},
    {"exec", builtin_exec},
    {"soundexists", builtin_soundexists},
    {"playsoundasmaster", builtin_playsound},
    {"playfxonplayer", builtin_playfxonplayer},
    {"setreverb", builtin_client_sound_mix},
    {"deactivatereverb", builtin_client_sound_mix},
    {"setchannelvolumes", builtin_client_sound_mix},
    {"deactivatechannelvolumes", builtin_client_sound_mix},
    // The wind moves nothing the server simulates.
    {"setwind", builtin_noop},
    {"openfile", builtin_openfile},
    {"closefile", builtin_closefile},
    {"freadln", builtin_freadln},
    {"fgetarg", builtin_fgetarg},
    {"fprintln", builtin_fprintln},
}};
constexpr auto SHARED_ANIM_MODEL = std::to_array<BuiltinRow>({
    {"getanimlength", builtin_getanimlength},
    {"animhasnotetrack", builtin_animhasnotetrack},
    {"getmovedelta", builtin_getmovedelta},
    {"getangledelta", builtin_getangledelta},
    {"getnumparts", builtin_getnumparts},
    {"getpartname", builtin_getpartname},
});
// Listed names nothing here gives a behaviour for: the grenade bounce
// switches, the use cursor hint and the CoD2 HUD's map and gametype texts.
constexpr std::array<std::string_view, 5> SHARED_UNSERVED_NAMES{
    "enablegrenadebounce", "disablegrenadebounce", "setcursorhint", "setmapnamestring", "setgametypestring"};
constexpr auto SHARED_UNSERVED = unserved_rows<SHARED_UNSERVED_NAMES>();
constexpr std::array<std::span<const BuiltinRow>, 18> SHARED_TABLES = {{
    SHARED_ENTITY, SHARED_MATH, SHARED_FX, SHARED_HUD, SHARED_SOUND, SHARED_ATTACH, SHARED_CLIENT, SHARED_COMBAT, SHARED_MOVER, SHARED_CVAR, SHARED_PRECACHE, SHARED_TEAM_SCORE, SHARED_OBJECTIVE, SHARED_UO, SHARED_VEHICLE, SHARED_ENV_IO,
    SHARED_ANIM_MODEL, SHARED_UNSERVED,
}};
// The CoD2 rows; a null handler is one this host does not implement yet,
// which still takes the place of the shared handler of the name.
constexpr auto COD2_ROWS = std::to_array<BuiltinRow>({
    {"assert", builtin_noop},
    {"assertex", builtin_noop},
    {"assertmsg", builtin_noop},
    {"issplitscreen", builtin_return_zero},
    {"istalking", builtin_istalking},
    {"precacheitem", builtin_precacheitem_cod2},
    {"precacheturret", builtin_precacheturret},
    {"spawnturret", builtin_spawnturret},
    {"precacherumble", builtin_noop},
    {"playrumbleonpos", builtin_noop},
    {"playlooprumbleonpos", builtin_noop},
    {"stopallrumbles", builtin_noop},
    {"playrumble", builtin_noop},
    {"playlooprumble", builtin_noop},
    {"stoprumble", builtin_noop},
    {"matchend", builtin_noop},
    {"setplayerteamrank", builtin_noop},
    {"sendranks", builtin_noop},
    {"endparty", builtin_noop},
    {"print", builtin_noop},
    {"line", builtin_noop},
    {"bullettracepassed", builtin_bullettracepassed_cod2},
    {"closeingamemenu", builtin_closeingamemenu_cod2},
    {"playerads", builtin_playerads},
    {"getclanid", builtin_getclanid},
    {"getclanname", builtin_getclantext},
    {"getclandescription", builtin_getclantext},
    {"getclanmotto", builtin_getclantext},
    {"getclanurl", builtin_getclantext},
    {"kick", builtin_kick},
    {"ban", builtin_ban},
    {"enableaimassist", builtin_aimassist},
    {"disableaimassist", builtin_aimassist},
    {"sighttracepassed", builtin_sighttracepassed_cod2},
    {"physicstrace", builtin_physicstrace_cod2},
    {"cloneplayer", builtin_cloneplayer_cod2},
    {"finishplayerdamage", builtin_finishplayerdamage_cod2},
    {"obituary", builtin_obituary_cod2},
    {"dropitem", builtin_dropitem_cod2},
    {"getammocount", builtin_getammocount_cod2},
    {"getcurrentoffhand", builtin_getcurrentoffhand_cod2},
    {"getcurrentweapon", builtin_getcurrentweapon_cod2},
    {"giveweapon", builtin_giveweapon_cod2},
    {"getplayerangles", builtin_getplayerangles_cod2},
    {"int", builtin_int},
    {"setvotestring", builtin_setvotestring},
    {"setvotetime", builtin_setvotetime},
    {"setvoteyescount", builtin_setvoteyescount},
    {"setvotenocount", builtin_setvotenocount},
    {"mapexists", builtin_mapexists},
    {"isvalidgametype", builtin_isvalidgametype},
    {"map", builtin_map},
    {"getnorthyaw", builtin_getnorthyaw},
    {"isstring", builtin_isstring},
    {"issubstr", builtin_issubstr},
    {"getsubstr", builtin_getsubstr},
    {"tolower", builtin_tolower},
    {"strtok", builtin_strtok},
    {"radiusdamage", builtin_radiusdamage_cod2},
    {"setnormalhealth", builtin_setnormalhealth_cod2},
    {"setstablemissile", builtin_setstablemissile},
    {"setteamscore", builtin_setteamscore_cod2},
    {"setwaypoint", hud::builtin_setwaypoint_cod2},
    {"setplayernamestring", hud::builtin_setplayernamestring},
    {"showtoplayer", builtin_showtoplayer},
    {"setweaponclipammo", builtin_setweaponclipammo},
    {"switchtooffhand", builtin_switchtooffhand_cod2},
    {"updatescores", builtin_updatescores},
    {"playfx", builtin_playfx_cod2},
    {"playloopedfx", builtin_playloopedfx_cod2},
    {"setteamfortrigger", builtin_setteamfortrigger},
    {"clientclaimtrigger", builtin_clientclaimtrigger},
    {"clientreleasetrigger", builtin_clientreleasetrigger},
    {"releaseclaimedtrigger", builtin_releaseclaimedtrigger},
});
// The name lists of each game.
constexpr std::array<std::string_view, 106> COD1_1_FUNCTIONS = {{
    "print", "println", "iprintln", "iprintlnbold", "print3d", "line", "getent", "getentarray", "spawn",
    "spawnstruct", "assert", "isdefined", "isalive", "getcvar", "getcvarint", "getcvarfloat", "setcvar", "gettime",
    "getentbynum", "getweaponmodel", "getweaponclassname", "getanimlength", "animhasnotetrack", "getbrushmodelcenter",
    "objective_add", "objective_delete", "objective_state", "objective_icon", "objective_position",
    "objective_onentity", "objective_current", "bullettrace", "getmovedelta", "getangledelta", "randomint",
    "randomfloat", "randomintrange", "randomfloatrange", "sin", "cos", "tan", "asin", "acos", "atan", "distance",
    "distancesquared", "length", "lengthsquared", "closer", "vectordot", "vectornormalize", "vectortoangles",
    "anglestoup", "anglestoright", "anglestoforward", "musicplay", "musicstop", "soundfade", "ambientplay",
    "ambientstop", "precachemodel", "precacheshellshock", "precacheitem", "precacheshader", "precachestring",
    "loadfx", "playfx", "playfxontag", "playloopedfx", "setcullfog", "setexpfog", "grenadeexplosioneffect",
    "radiusdamage", "setplayerignoreradiusdamage", "getnumparts", "getpartname", "earthquake", "newhudelem",
    "newclienthudelem", "newteamhudelem", "resettimeout", "isplayer", "isplayernumber", "setwinningplayer",
    "setwinningteam", "announcement", "clientannouncement", "getteamscore", "setteamscore", "setclientnamemode",
    "updateclientnames", "getteamplayersalive", "objective_team", "logprint", "worldentnumber", "obituary",
    "positionwouldtelefrag", "getstarttime", "precachemenu", "precachestatusicon", "precacheheadicon", "map_restart",
    "exitlevel", "addtestclient", "makecvarserverinfo", "setarchive",
}};
constexpr std::array<std::string_view, 110> COD1_1_METHODS = {{
    "giveweapon", "takeweapon", "takeallweapons", "getcurrentweapon", "hasweapon", "switchtoweapon", "givestartammo",
    "givemaxammo", "getfractionstartammo", "getfractionmaxammo", "setorigin", "setplayerangles", "usebuttonpressed",
    "attackbuttonpressed", "meleebuttonpressed", "isonground", "pingplayer", "setviewmodel", "getviewmodel", "sayall",
    "sayteam", "allowcomplaint", "showscoreboard", "setspawnweapon", "dropitem", "finishplayerdamage", "suicide",
    "openmenu", "openmenunomouse", "closemenu", "freezecontrols", "setreverb", "getweaponslotweapon",
    "setweaponslotweapon", "getweaponslotammo", "setweaponslotammo", "getweaponslotclipammo", "setweaponslotclipammo",
    "iprintln", "iprintlnbold", "spawn", "setentertime", "cloneplayer", "setclientcvar", "islookingat",
    "playlocalsound", "moveto", "movex", "movey", "movez", "movegravity", "rotateto", "rotatepitch", "rotateyaw",
    "rotateroll", "rotatevelocity", "solid", "notsolid", "settext", "setshader", "settimer", "settimerup",
    "settenthstimer", "settenthstimerup", "setclock", "setclockup", "setvalue", "fadeovertime", "scaleovertime",
    "moveovertime", "reset", "destroy", "attach", "detach", "detachall", "getattachsize", "getattachmodelname",
    "getattachtagname", "linkto", "unlink", "enablelinkto", "getorigin", "geteye", "useby", "istouching", "lockdoor",
    "unlockdoor", "isdoorlocked", "playsound", "playloopsound", "stoploopsound", "delete", "setmodel",
    "getnormalhealth", "setnormalhealth", "show", "hide", "setcontents", "setcursorhint", "sethintstring",
    "shellshock", "stopshellshock", "viewkick", "localtoworldcoords", "getentitynumber", "enablegrenadetouchdamage",
    "disablegrenadetouchdamage", "enablegrenadebounce", "disablegrenadebounce", "placespawnpoint",
}};
constexpr std::array<std::string_view, 4> COD1_5_ADDED_FUNCTIONS = {{
    "spawnturret", "precacheturret", "prof_begin", "prof_end",
}};
constexpr std::array<std::string_view, 14> COD1_5_ADDED_METHODS = {{
    "saysquad", "disableweapon", "enableweapon", "allowspectateteam", "getguid", "autodemostart", "autodemostop",
    "autoscreenshot", "getattachignorecollision", "getstance", "setrightarc", "setleftarc", "settoparc",
    "setbottomarc",
}};
constexpr std::array<std::string_view, 9> UO_ADDED_FUNCTIONS = {{
    "spawntriggermount", "isvalidplayer", "getfullclipammo", "precachevehicle", "getnumvehicles", "rewindfx",
    "playfxonplayer", "setwind", "exec",
}};
constexpr std::array<std::string_view, 48> UO_ADDED_METHODS = {{
    "giveclipammo", "isads", "isinvehicle", "playlocalannouncersound", "getfatigue", "setfatigue", "attachpath",
    "startpath", "setswitchnode", "setwaitnode", "setwaitspeed", "setspeed", "resumespeed", "joltbody", "freevehicle",
    "getwheelsurface", "getspeedmph", "getvehicleowner", "startenginesound", "stopenginesound", "makevehicleusable",
    "makevehicleunusable", "addvehicletocompass", "removevehiclefromcompass", "setturrettargetvec",
    "setturrettargetent", "clearturrettarget", "fireturret", "firealtturret", "firegunner", "isturretready",
    "get_fire_time", "getaltheat", "getgunnerheat", "getaltoverheating", "getgunneroverheating", "getdismountspot",
    "dodamage", "dodamagemod", "settakedamage", "unlinkfromworld", "linkintoworld", "verifyposition",
    "clearvehicleposition", "setbounds", "spawnduplicate", "getturretheat", "getturretoverheating",
}};
constexpr std::array<std::string_view, 145> COD2_FUNCTIONS = {{
    "print", "println", "iprintln", "iprintlnbold", "print3d", "line", "getent", "getentarray", "spawn",
    "spawnturret", "precacheturret", "spawnstruct", "assert", "assertex", "assertmsg", "isdefined", "isstring",
    "isalive", "getcvar", "getcvarint", "getcvarfloat", "setcvar", "gettime", "getentbynum", "getweaponmodel",
    "getanimlength", "animhasnotetrack", "getbrushmodelcenter", "objective_add", "objective_delete",
    "objective_state", "objective_icon", "objective_position", "objective_onentity", "objective_current",
    "bullettrace", "bullettracepassed", "sighttracepassed", "physicstrace", "getmovedelta", "getangledelta",
    "getnorthyaw", "randomint", "randomfloat", "randomintrange", "randomfloatrange", "sin", "cos", "tan", "asin",
    "acos", "atan", "int", "distance", "distancesquared", "length", "lengthsquared", "closer", "vectordot",
    "vectornormalize", "vectortoangles", "anglestoup", "anglestoright", "anglestoforward", "issubstr", "getsubstr",
    "tolower", "strtok", "musicplay", "musicstop", "soundfade", "ambientplay", "ambientstop", "precachemodel",
    "precacheshellshock", "precacheitem", "precacheshader", "precachestring", "precacherumble", "loadfx", "playfx",
    "playfxontag", "playloopedfx", "setcullfog", "setexpfog", "grenadeexplosioneffect", "radiusdamage",
    "setplayerignoreradiusdamage", "getnumparts", "getpartname", "earthquake", "newhudelem", "newclienthudelem",
    "newteamhudelem", "resettimeout", "isplayer", "isplayernumber", "setwinningplayer", "setwinningteam",
    "announcement", "clientannouncement", "getteamscore", "setteamscore", "setclientnamemode", "updateclientnames",
    "getteamplayersalive", "objective_team", "logprint", "worldentnumber", "obituary", "positionwouldtelefrag",
    "getstarttime", "precachemenu", "precachestatusicon", "precacheheadicon", "map_restart", "exitlevel",
    "addtestclient", "makecvarserverinfo", "setarchive", "allclientsprint", "clientprint", "mapexists",
    "isvalidgametype", "matchend", "setplayerteamrank", "sendranks", "endparty", "setvotestring", "setvotetime",
    "setvoteyescount", "setvotenocount", "openfile", "closefile", "fprintln", "freadln", "fgetarg", "kick", "ban",
    "map", "playrumbleonpos", "playlooprumbleonpos", "stopallrumbles", "soundexists", "issplitscreen",
}};
constexpr std::array<std::string_view, 148> COD2_METHODS = {{
    "giveweapon", "takeweapon", "takeallweapons", "getcurrentweapon", "getcurrentoffhand", "hasweapon",
    "switchtoweapon", "switchtooffhand", "givestartammo", "givemaxammo", "getfractionstartammo", "getfractionmaxammo",
    "setorigin", "setplayerangles", "getplayerangles", "usebuttonpressed", "attackbuttonpressed",
    "meleebuttonpressed", "playerads", "isonground", "pingplayer", "setviewmodel", "getviewmodel", "sayall",
    "sayteam", "showscoreboard", "setspawnweapon", "dropitem", "finishplayerdamage", "suicide", "openmenu",
    "openmenunomouse", "closemenu", "closeingamemenu", "freezecontrols", "disableweapon", "enableweapon", "setreverb",
    "deactivatereverb", "setchannelvolumes", "deactivatechannelvolumes", "getweaponslotweapon", "setweaponslotweapon",
    "getweaponslotammo", "setweaponslotammo", "getweaponslotclipammo", "setweaponslotclipammo", "setweaponclipammo",
    "iprintln", "iprintlnbold", "spawn", "setentertime", "cloneplayer", "setclientcvar", "islookingat",
    "playlocalsound", "istalking", "allowspectateteam", "getguid", "moveto", "movex", "movey", "movez", "movegravity",
    "rotateto", "rotatepitch", "rotateyaw", "rotateroll", "rotatevelocity", "solid", "notsolid", "attach", "detach",
    "detachall", "getattachsize", "getattachmodelname", "getattachtagname", "getattachignorecollision",
    "getammocount", "getclanid", "getclanname", "getclandescription", "getclanmotto", "getclanurl", "linkto",
    "unlink", "enablelinkto", "getorigin", "geteye", "useby", "setstablemissile", "istouching", "playsound",
    "playsoundasmaster", "playloopsound", "stoploopsound", "playrumble", "playlooprumble", "stoprumble", "delete",
    "setmodel", "getnormalhealth", "setnormalhealth", "show", "hide", "showtoplayer", "setcontents", "setcursorhint",
    "sethintstring", "shellshock", "stopshellshock", "viewkick", "localtoworldcoords", "setrightarc", "setleftarc",
    "settoparc", "setbottomarc", "getentitynumber", "enablegrenadetouchdamage", "disablegrenadetouchdamage",
    "enablegrenadebounce", "disablegrenadebounce", "enableaimassist", "disableaimassist", "placespawnpoint",
    "updatescores", "setteamfortrigger", "clientclaimtrigger", "clientreleasetrigger", "releaseclaimedtrigger",
    "settext", "setplayernamestring", "setmapnamestring", "setgametypestring", "setshader", "settimer", "settimerup",
    "settenthstimer", "settenthstimerup", "setclock", "setclockup", "setvalue", "setwaypoint", "fadeovertime",
    "scaleovertime", "moveovertime", "reset", "destroy",
}};
constexpr std::array<std::string_view, 204> COD4_FUNCTIONS = {{
    "createprintchannel", "setprintchannel", "print", "println", "iprintln", "iprintlnbold", "print3d", "line",
    "logstring", "getent", "getentarray", "spawn", "spawnplane", "spawnturret", "precacheturret", "spawnstruct",
    "spawnhelicopter", "assert", "assertex", "assertmsg", "isdefined", "isstring", "isalive", "getdvar", "getdvarint",
    "getdvarfloat", "setdvar", "gettime", "getentbynum", "getweaponmodel", "getanimlength", "animhasnotetrack",
    "getnotetracktimes", "getbrushmodelcenter", "objective_add", "objective_delete", "objective_state",
    "objective_icon", "objective_position", "objective_onentity", "objective_current", "missile_createattractorent",
    "missile_createattractororigin", "missile_createrepulsorent", "missile_createrepulsororigin",
    "missile_deleteattractor", "bullettrace", "bullettracepassed", "sighttracepassed", "physicstrace",
    "playerphysicstrace", "getmovedelta", "getangledelta", "getnorthyaw", "randomint", "randomfloat",
    "randomintrange", "randomfloatrange", "sin", "cos", "tan", "asin", "acos", "atan", "int", "abs", "min", "max",
    "floor", "ceil", "sqrt", "vectorfromlinetopoint", "pointonsegmentnearesttopoint", "distance", "distance2d",
    "distancesquared", "length", "lengthsquared", "closer", "vectordot", "vectornormalize", "vectortoangles",
    "vectorlerp", "anglestoup", "anglestoright", "anglestoforward", "combineangles", "issubstr", "getsubstr",
    "tolower", "strtok", "musicplay", "musicstop", "soundfade", "ambientplay", "ambientstop", "precachemodel",
    "precacheshellshock", "precacheitem", "precacheshader", "precachestring", "precacherumble", "loadfx", "playfx",
    "playfxontag", "playloopedfx", "spawnfx", "triggerfx", "physicsexplosionsphere", "physicsexplosioncylinder",
    "physicsjolt", "physicsjitter", "setexpfog", "grenadeexplosioneffect", "radiusdamage",
    "setplayerignoreradiusdamage", "getnumparts", "getpartname", "earthquake", "newhudelem", "newclienthudelem",
    "newteamhudelem", "resettimeout", "weaponfiretime", "isweaponcliponly", "isweapondetonationtimed",
    "weaponclipsize", "weaponissemiauto", "weaponisboltaction", "weapontype", "weaponclass", "weaponinventorytype",
    "weaponstartammo", "weaponmaxammo", "weaponaltweaponname", "isplayer", "isplayernumber", "setwinningplayer",
    "setwinningteam", "announcement", "clientannouncement", "getteamscore", "setteamscore", "setclientnamemode",
    "updateclientnames", "getteamplayersalive", "objective_team", "logprint", "worldentnumber", "obituary",
    "positionwouldtelefrag", "getstarttime", "precachemenu", "precachestatusicon", "precacheheadicon",
    "precachelocationselector", "map_restart", "exitlevel", "addtestclient", "makedvarserverinfo", "setarchive",
    "allclientsprint", "clientprint", "mapexists", "isvalidgametype", "matchend", "setplayerteamrank", "sendranks",
    "endparty", "setteamradar", "getteamradar", "getassignedteam", "setvotestring", "setvotetime", "setvoteyescount",
    "setvotenocount", "openfile", "closefile", "fprintln", "fprintfields", "freadln", "fgetarg", "kick", "ban", "map",
    "playrumbleonposition", "playrumblelooponposition", "stopallrumbles", "soundexists", "issplitscreen",
    "setminimap", "setmapcenter", "setgameendtime", "getarraykeys", "searchforonlinegames", "quitlobby", "quitparty",
    "startparty", "startprivatematch", "visionsetnaked", "visionsetnight", "tablelookup", "tablelookupistring",
    "endlobby",
}};
constexpr std::array<std::string_view, 230> COD4_METHODS = {{
    "giveweapon", "takeweapon", "takeallweapons", "getcurrentweapon", "getcurrentoffhand", "hasweapon",
    "switchtoweapon", "switchtooffhand", "givestartammo", "givemaxammo", "getfractionstartammo", "getfractionmaxammo",
    "setorigin", "getvelocity", "setplayerangles", "getplayerangles", "usebuttonpressed", "attackbuttonpressed",
    "adsbuttonpressed", "meleebuttonpressed", "fragbuttonpressed", "secondaryoffhandbuttonpressed", "playerads",
    "isonground", "pingplayer", "setviewmodel", "getviewmodel", "setoffhandsecondaryclass",
    "getoffhandsecondaryclass", "beginlocationselection", "endlocationselection", "buttonpressed", "sayall",
    "sayteam", "showscoreboard", "setspawnweapon", "dropitem", "finishplayerdamage", "suicide", "openmenu",
    "openmenunomouse", "closemenu", "closeingamemenu", "freezecontrols", "disableweapons", "enableweapons",
    "setreverb", "deactivatereverb", "setchannelvolumes", "deactivatechannelvolumes", "setweaponammoclip",
    "setweaponammostock", "getweaponammoclip", "getweaponammostock", "anyammoforweaponmodes", "iprintln",
    "iprintlnbold", "spawn", "setentertime", "cloneplayer", "setclientdvar", "setclientdvars", "playlocalsound",
    "stoplocalsound", "istalking", "allowspectateteam", "getguid", "getxuid", "allowads", "allowjump", "allowsprint",
    "setspreadoverride", "resetspreadoverride", "setactionslot", "getweaponslist", "getweaponslistprimaries",
    "setperk", "hasperk", "clearperks", "unsetperk", "updatescores", "updatedmscores", "setrank", "moveto", "movex",
    "movey", "movez", "movegravity", "rotateto", "rotatepitch", "rotateyaw", "rotateroll", "devaddpitch", "devaddyaw",
    "devaddroll", "vibrate", "rotatevelocity", "solid", "notsolid", "setcandamage", "physicslaunch", "freehelicopter",
    "setspeed", "getspeed", "getspeedmph", "resumespeed", "setyawspeed", "setmaxpitchroll", "setturningability",
    "setairresistance", "sethoverparams", "setneargoalnotifydist", "setvehgoalpos", "setgoalyaw", "cleargoalyaw",
    "settargetyaw", "cleartargetyaw", "setlookatent", "clearlookatent", "setvehweapon", "fireweapon",
    "setturrettargetvec", "setturrettargetent", "clearturrettarget", "setvehicleteam", "setdamagestage", "attach",
    "detach", "detachall", "getattachsize", "getattachmodelname", "getattachtagname", "getattachignorecollision",
    "getammocount", "getclanid", "getclanname", "hidepart", "showpart", "showallparts", "linkto", "unlink",
    "enablelinkto", "getorigin", "geteye", "useby", "setstablemissile", "istouching", "playsound",
    "playsoundasmaster", "playsoundtoteam", "playsoundtoplayer", "playloopsound", "stoploopsound",
    "playrumbleonentity", "playrumblelooponentity", "stoprumble", "delete", "setmodel", "getnormalhealth",
    "setnormalhealth", "show", "hide", "laseron", "laseroff", "showtoplayer", "setcontents", "getstance",
    "setcursorhint", "sethintstring", "usetriggerrequirelookat", "shellshock", "gettagorigin", "gettagangles",
    "stopshellshock", "setdepthoffield", "setviewmodeldepthoffield", "viewkick", "localtoworldcoords", "setrightarc",
    "setleftarc", "settoparc", "setbottomarc", "radiusdamage", "detonate", "damageconetrace", "sightconetrace",
    "getentitynumber", "enablegrenadetouchdamage", "disablegrenadetouchdamage", "enableaimassist", "disableaimassist",
    "placespawnpoint", "setteamfortrigger", "clientclaimtrigger", "clientreleasetrigger", "releaseclaimedtrigger",
    "getstat", "setstat", "sendleaderboards", "setmovespeedscale", "logstring", "missile_settarget", "isonladder",
    "ismantling", "startragdoll", "isragdoll", "getcorpseanim", "itemweaponsetammo", "settext",
    "clearalltextafterhudelem", "setshader", "settargetent", "cleartargetent", "settimer", "settimerup",
    "settenthstimer", "settenthstimerup", "setclock", "setclockup", "setvalue", "setwaypoint", "fadeovertime",
    "scaleovertime", "moveovertime", "reset", "destroy", "setpulsefx", "setplayernamestring", "setmapnamestring",
    "setgametypestring",
}};

SharedHandlers shared_handlers() {
    SharedHandlers map;
    for (std::span<const BuiltinRow> table : SHARED_TABLES) {
        for (const BuiltinRow& row : table) map.try_emplace(std::string(row.name), row.handler);
    }
    return map;
}

template <std::size_t F, std::size_t M>
BuiltinSet build_listed(GameKind game, const std::array<NameList, F>& functions,
                        const std::array<NameList, M>& methods) {
    return build_builtin_set(game, functions, methods);
}

}  // namespace

BuiltinSet build_builtin_set(GameKind game, std::span<const NameList> functions, std::span<const NameList> methods) {
    const SharedHandlers shared = shared_handlers();
    BuiltinSet set(game);
    for (NameList list : functions) {
        for (std::string_view name : list) add_listed_builtin(set, shared, name, false);
    }
    for (NameList list : methods) {
        for (std::string_view name : list) add_listed_builtin(set, shared, name, true);
    }
    return set;
}

void add_listed_builtin(BuiltinSet& set, const SharedHandlers& shared, std::string_view name, bool as_method) {
    if (!set.contains(name)) {
        const BuiltinHandler* handler = find_exact(shared, name);
        set.add(name).fn = handler ? *handler : nullptr;
    }
    BuiltinEntry& entry = *set.entry(name);
    (as_method ? entry.as_method : entry.as_function) = true;
}

void apply_game_rows(BuiltinSet& set, std::span<const BuiltinRow> rows, const char* missing_message) {
    for (const BuiltinRow& row : rows) {
        BuiltinEntry* entry = set.entry(row.name);
        if (!entry) internal_error(missing_message);
        entry->fn = row.handler;
    }
}

std::span<const BuiltinRow> cod2_rows() { return COD2_ROWS; }

const BuiltinSet* builtin_set_cod1_1() {
    static std::once_flag once;
    static std::optional<BuiltinSet> set;
    std::call_once(once, [] {
        set.emplace(build_listed(GameKind::Cod1, std::array<NameList, 1>{COD1_1_FUNCTIONS},
                                          std::array<NameList, 1>{COD1_1_METHODS}));
    });
    return &*set;
}

const BuiltinSet* builtin_set_cod1_5() {
    static std::once_flag once;
    static std::optional<BuiltinSet> set;
    std::call_once(once, [] {
        set.emplace(
            build_listed(GameKind::Cod1, std::array<NameList, 2>{COD1_1_FUNCTIONS, COD1_5_ADDED_FUNCTIONS},
                         std::array<NameList, 2>{COD1_1_METHODS, COD1_5_ADDED_METHODS}));
    });
    return &*set;
}

const BuiltinSet* builtin_set_uo() {
    static std::once_flag once;
    static std::optional<BuiltinSet> set;
    std::call_once(once, [] {
        set.emplace(build_listed(
            GameKind::Cod1, std::array<NameList, 3>{COD1_1_FUNCTIONS, COD1_5_ADDED_FUNCTIONS, UO_ADDED_FUNCTIONS},
            std::array<NameList, 3>{COD1_1_METHODS, COD1_5_ADDED_METHODS, UO_ADDED_METHODS}));
    });
    return &*set;
}

const BuiltinSet* builtin_set_cod2() {
    static std::once_flag once;
    static std::optional<BuiltinSet> set;
    std::call_once(once, [] {
        BuiltinSet built = build_listed(GameKind::Cod2, std::array<NameList, 1>{COD2_FUNCTIONS},
                                        std::array<NameList, 1>{COD2_METHODS});
        apply_game_rows(built, COD2_ROWS, "a CoD2 handler for a name CoD2 lists");
        set.emplace(built);
    });
    return &*set;
}

const BuiltinSet* builtin_set_cod4() {
    static std::once_flag once;
    static std::optional<BuiltinSet> set;
    std::call_once(once, [] {
        BuiltinSet built = build_listed(GameKind::Cod4, std::array<NameList, 1>{COD4_FUNCTIONS},
                                        std::array<NameList, 1>{COD4_METHODS});
        apply_game_rows(built, cod4_rows(), "a CoD4 handler for a name CoD4 lists");
        set.emplace(built);
    });
    return &*set;
}

gsc::VmResult<entity::EntityHandle> entity_receiver(host::GameHost& host, gsc::Receiver self) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    if (!host.table().get(e.number, e.generation)) return gsc::VmError::bad_type("no such entity");
    return entity::EntityHandle::of(e);
}

gsc::VmResult<entity::EntityHandle> player_receiver(host::GameHost& host, gsc::Receiver self) {
    gsc::VmResult<entity::EntityHandle> e = entity_receiver(host, self);
    if (!e) return e;
    const entity::GameEntity* record = host.table().get(e->number, e->generation);
    if (e->number >= entity::CLIENT_SLOT_COUNT || !record->is_client()) {
        return gsc::VmError::bad_type("that entity is not a player");
    }
    return e;
}

gsc::VmResult<entity::EntityHandle> hud_receiver(host::GameHost& host, gsc::Receiver self) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    if (!host.table().hud_elem(e.number, e.generation)) return gsc::VmError::bad_type("needs a HUD element receiver");
    return entity::EntityHandle::of(e);
}

gsc::VmResult<bool> bool_argument(const gsc::Value& v) {
    switch (v.kind()) {
        case gsc::ValueKind::Int: return v.as_int() != 0;
        case gsc::ValueKind::Float: return v.as_float() != 0.0f;
        case gsc::ValueKind::Undefined: return gsc::VmError::bad_type("cannot cast undefined to bool");
        case gsc::ValueKind::String:
        case gsc::ValueKind::Localized: return gsc::VmError::bad_type("cannot cast a string to bool");
        case gsc::ValueKind::Vector: return gsc::VmError::bad_type("cannot cast a vector to bool");
        default: return gsc::VmError::bad_type("cannot cast that to bool");
    }
}

gsc::VmResult<double> number_argument(const gsc::Value& v) {
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_float()) return static_cast<double>(v.as_float());
    return gsc::VmError::bad_type("expected a number");
}

bool is_live_player_number(host::GameHost& host, std::uint32_t number) {
    if (number >= entity::CLIENT_SLOT_COUNT) return false;
    const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(number);
    if (!h) return false;
    const entity::GameEntity* record = host.table().get(h->number, h->generation);
    return record && record->is_client();
}

namespace {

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

std::span<const BuiltinRow> shared_unserved_rows() { return SHARED_UNSERVED; }

gsc::VmResult<gsc::Value> unserved_builtin(host::GameHost& host, std::string_view name) {
    if (!host.unserved_builtins_met.emplace(name).second) return gsc::Value();
    return gsc::VmError::custom(fmt::format("{} is not served on {}", name, served_game_name(host.rules().profile)));
}

gsc::VmResult<gsc::Value> builtin_noop(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const gsc::Value>) {
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_return_zero(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const gsc::Value>) {
    return gsc::Value::integer(0);
}

}  // namespace brov::game::builtins
