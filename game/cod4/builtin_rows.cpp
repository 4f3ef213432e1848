#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/builtins/cod2_combat.h"
#include "game/builtins/cvar.h"
#include "game/builtins/entity.h"
#include "game/builtins/io.h"
#include "game/builtins/math.h"
#include "game/builtins/set.h"
#include "game/builtins/strings.h"
#include "game/builtins/uo.h"
#include "game/cod4/anim_builtins.h"
#include "game/cod4/attractor.h"
#include "game/cod4/client_builtins.h"
#include "game/cod4/combat_builtins.h"
#include "game/cod4/death_builtins.h"
#include "game/cod4/env_builtins.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/input_builtins.h"
#include "game/cod4/level_builtins.h"
#include "game/cod4/math_builtins.h"
#include "game/cod4/perks.h"
#include "game/cod4/physics_builtins.h"
#include "game/cod4/script_builtins.h"
#include "game/cod4/tags.h"
#include "game/cod4/vehicle_builtins.h"
#include "game/cod4/view_geometry.h"
#include "game/cod4/weapon_builtins.h"
#include "game/hud/hud_builtins.h"

namespace brov::game::cod4 {

namespace {

// vectorToAngles in CoD4's single-precision manner.
gsc::VmResult<gsc::Value> cod4_rows_vectortoangles(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                   std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("vectorToAngles takes a vector");
    }
    return gsc::Value::vector(vector_to_angles_cod4(args[0].as_vector()));
}

// Listed CoD4 names nothing here gives a behaviour for: the movement
// permissions and spread overrides of the player move, the model part
// queries, the laser and the vehicle team, the stable missile switch, the
// client-only sounds, the look-at requirement of use triggers and the file
// field writer.
constexpr std::array<std::string_view, 18> COD4_UNSERVED_NAMES{
    "allowads",      "allowjump",        "allowsprint",       "setspreadoverride", "resetspreadoverride",
    "getmovedelta",  "getangledelta",    "getnumparts",       "getpartname",       "showallparts",
    "laseron",       "laseroff",         "setvehicleteam",    "setstablemissile",  "playsoundtoplayer",
    "stoplocalsound", "usetriggerrequirelookat", "fprintfields"};
constexpr auto COD4_UNSERVED_ROWS = builtins::unserved_rows<COD4_UNSERVED_NAMES>();

// The CoD4 rows, then the listed names no table above gives, then the three
// trace names last.
constexpr auto COD4_TABLE_ROWS = std::to_array<builtins::BuiltinRow>({
    {"makedvarserverinfo", cod4::builtin_makedvarserverinfo_cod4},
    {"tablelookup", cod4::builtin_tablelookup_cod4},
    {"tablelookupistring", cod4::builtin_tablelookupistring_cod4},
    {"getstat", cod4::builtin_getstat_cod4},
    {"setstat", cod4::builtin_setstat_cod4},
    {"visionsetnaked", cod4::builtin_visionsetnaked_cod4},
    {"visionsetnight", cod4::builtin_visionsetnight_cod4},
    {"setexpfog", cod4::builtin_setexpfog_cod4},
    {"getarraykeys", cod4::builtin_getarraykeys_cod4},
    {"tolower", builtins::builtin_tolower},
    {"strtok", builtins::builtin_strtok},
    {"issubstr", builtins::builtin_issubstr},
    {"getsubstr", builtins::builtin_getsubstr},
    {"abs", cod4::builtin_abs_cod4},
    {"min", cod4::builtin_min_cod4},
    {"max", cod4::builtin_max_cod4},
    {"floor", cod4::builtin_floor_cod4},
    {"ceil", cod4::builtin_ceil_cod4},
    {"setgameendtime", cod4::builtin_setgameendtime_cod4},
    {"isstring", cod4::builtin_isstring_cod4},
    {"randomint", cod4::builtin_randomint_cod4},
    {"randomfloat", cod4::builtin_randomfloat_cod4},
    {"randomintrange", cod4::builtin_randomintrange_cod4},
    {"randomfloatrange", cod4::builtin_randomfloatrange_cod4},
    {"precacheitem", cod4::builtin_precacheitem_cod4},
    {"hidepart", cod4::builtin_hidepart_cod4},
    {"showpart", cod4::builtin_showpart_cod4},
    {"setmapcenter", cod4::builtin_setmapcenter_cod4},
    {"getnorthyaw", builtins::builtin_getnorthyaw},
    {"setminimap", cod4::builtin_setminimap_cod4},
    {"precachelocationselector", cod4::builtin_precachelocationselector_cod4},
    {"placespawnpoint", cod4::builtin_placespawnpoint_cod4},
    {"logprint", cod4::builtin_logprint_cod4},
    {"getguid", cod4::builtin_getguid_cod4},
    {"setclientdvars", cod4::builtin_setclientdvars_cod4},
    {"setrank", cod4::builtin_setrank_cod4},
    {"closeingamemenu", cod4::builtin_closeingamemenu_cod4},
    {"updatescores", builtins::builtin_updatescores},
    // The shared ammunition model is not CoD4's.
    {"setteamscore", cod4::builtin_setteamscore_cod4},
    {"setperk", cod4::builtin_setperk_cod4},
    {"pingplayer", cod4::builtin_pingplayer_cod4},
    {"unsetperk", cod4::builtin_unsetperk_cod4},
    {"hasperk", cod4::builtin_hasperk_cod4},
    {"clearperks", cod4::builtin_clearperks_cod4},
    {"giveweapon", cod4::builtin_giveweapon_cod4},
    {"takeweapon", cod4::builtin_takeweapon_cod4},
    {"takeallweapons", cod4::builtin_takeallweapons_cod4},
    {"setspawnweapon", cod4::builtin_setspawnweapon_cod4},
    {"switchtoweapon", cod4::builtin_switchtoweapon_cod4},
    {"switchtooffhand", cod4::builtin_switchtooffhand_cod4},
    {"hasweapon", cod4::builtin_hasweapon_cod4},
    {"getcurrentweapon", cod4::builtin_getcurrentweapon_cod4},
    {"getcurrentoffhand", cod4::builtin_getcurrentoffhand_cod4},
    {"getweaponslist", cod4::builtin_getweaponslist_cod4},
    {"setweaponammoclip", cod4::builtin_setweaponammoclip_cod4},
    {"setweaponammostock", cod4::builtin_setweaponammostock_cod4},
    {"getweaponammoclip", cod4::builtin_getweaponammoclip_cod4},
    {"getweaponammostock", cod4::builtin_getweaponammostock_cod4},
    {"givemaxammo", cod4::builtin_givemaxammo_cod4},
    {"givestartammo", cod4::builtin_givestartammo_cod4},
    {"setactionslot", cod4::builtin_setactionslot_cod4},
    {"setoffhandsecondaryclass", cod4::builtin_setoffhandsecondaryclass_cod4},
    {"getoffhandsecondaryclass", cod4::builtin_getoffhandsecondaryclass_cod4},
    {"setmovespeedscale", cod4::builtin_setmovespeedscale_cod4},
    {"isweaponcliponly", cod4::builtin_isweaponcliponly_cod4},
    {"weaponclass", cod4::builtin_weaponclass_cod4},
    {"weaponclipsize", cod4::builtin_weaponclipsize_cod4},
    {"weaponmaxammo", cod4::builtin_weaponmaxammo_cod4},
    {"weaponstartammo", cod4::builtin_weaponstartammo_cod4},
    {"weaponinventorytype", cod4::builtin_weaponinventorytype_cod4},
    {"weaponaltweaponname", cod4::builtin_weaponaltweaponname_cod4},
    {"disableweapons", cod4::builtin_disableweapons_cod4},
    {"enableweapons", cod4::builtin_enableweapons_cod4},
    {"freezecontrols", cod4::builtin_freezecontrols_cod4},
    {"setpulsefx", cod4::builtin_setpulsefx_cod4},
    {"shellshock", cod4::builtin_shellshock_cod4},
    {"setnormalhealth", cod4::builtin_setnormalhealth_cod4},
    {"finishplayerdamage", cod4::builtin_finishplayerdamage_cod4},
    {"obituary", cod4::builtin_obituary_cod4},
    {"cloneplayer", cod4::builtin_cloneplayer_cod4},
    {"suicide", cod4::builtin_suicide_cod4},
    {"dropitem", cod4::builtin_dropitem_cod4},
    {"itemweaponsetammo", cod4::builtin_itemweaponsetammo_cod4},
    {"anyammoforweaponmodes", cod4::builtin_anyammoforweaponmodes_cod4},
    {"startragdoll", cod4::builtin_startragdoll_cod4},
    {"isragdoll", cod4::builtin_isragdoll_cod4},
    {"isonladder", cod4::builtin_isonladder_cod4},
    {"ismantling", cod4::builtin_ismantling_cod4},
    {"getplayerangles", cod4::builtin_getplayerangles_cod4},
    {"getxuid", builtins::builtin_getguid},
    {"radiusdamage", cod4::builtin_radiusdamage_cod4},
    {"sqrt", cod4::builtin_sqrt_cod4},
    {"lengthsquared", builtins::builtin_lengthsquared},
    {"combineangles", cod4::builtin_combineangles_cod4},
    {"pointonsegmentnearesttopoint", cod4::builtin_pointonsegmentnearesttopoint_cod4},
    {"getweaponmodel", cod4::builtin_getweaponmodel_cod4},
    {"weaponfiretime", cod4::builtin_weaponfiretime_cod4},
    // CoD4's queries read the animation and model maps its level set-up
    // keeps, which the shared handlers do not; they stay unserved there.
    {"geteye", cod4::builtin_geteye_cod4},
    {"getvelocity", cod4::builtin_getvelocity_cod4},
    {"getammocount", cod4::builtin_getammocount_cod4},
    {"kick", builtins::builtin_kick},
    {"setteamradar", cod4::builtin_setteamradar_cod4},
    {"getteamradar", cod4::builtin_getteamradar_cod4},
    {"physicstrace", cod4::builtin_physicstrace_cod4},
    {"playerphysicstrace", cod4::builtin_playerphysicstrace_cod4},
    {"damageconetrace", cod4::builtin_damageconetrace_cod4},
    {"sightconetrace", cod4::builtin_sightconetrace_cod4},
    {"detonate", cod4::builtin_detonate_cod4},
    // Effects, sounds and animations.
    {"playfx", cod4::builtin_playfx_cod4},
    {"spawnfx", cod4::builtin_spawnfx_cod4},
    {"playloopedfx", cod4::builtin_playloopedfx_cod4},
    {"triggerfx", cod4::builtin_triggerfx_cod4},
    {"playfxontag", cod4::builtin_playfxontag_cod4},
    {"playsound", cod4::builtin_playsound_cod4},
    {"playsoundasmaster", cod4::builtin_playsoundasmaster_cod4},
    {"playsoundtoteam", cod4::builtin_playsoundtoteam_cod4},
    {"getanimlength", cod4::builtin_getanimlength_cod4},
    {"animhasnotetrack", cod4::builtin_animhasnotetrack_cod4},
    {"getnotetracktimes", cod4::builtin_getnotetracktimes_cod4},
    {"getcorpseanim", cod4::builtin_getcorpseanim_cod4},
    {"gettagorigin", cod4::builtin_gettagorigin_cod4},
    {"gettagangles", cod4::builtin_gettagangles_cod4},
    {"setdepthoffield", cod4::builtin_setdepthoffield_cod4},
    {"usebuttonpressed", cod4::builtin_usebuttonpressed_cod4},
    {"attackbuttonpressed", cod4::builtin_attackbuttonpressed_cod4},
    {"adsbuttonpressed", cod4::builtin_adsbuttonpressed_cod4},
    {"fragbuttonpressed", cod4::builtin_fragbuttonpressed_cod4},
    {"meleebuttonpressed", cod4::builtin_meleebuttonpressed_cod4},
    {"secondaryoffhandbuttonpressed", cod4::builtin_secondaryoffhandbuttonpressed_cod4},
    {"beginlocationselection", cod4::builtin_beginlocationselection_cod4},
    {"endlocationselection", cod4::builtin_endlocationselection_cod4},
    {"updatedmscores", cod4::builtin_updatedmscores_cod4},
    {"clientclaimtrigger", builtins::builtin_clientclaimtrigger},
    {"clientreleasetrigger", builtins::builtin_clientreleasetrigger},
    // Aircraft, physics objects and guided rockets.
    {"spawnplane", cod4::builtin_spawnplane_cod4},
    {"spawnhelicopter", cod4::builtin_spawnhelicopter_cod4},
    {"freehelicopter", cod4::builtin_freehelicopter_cod4},
    {"setspeed", cod4::builtin_setspeed_cod4},
    {"getspeed", cod4::builtin_getspeed_cod4},
    {"getspeedmph", cod4::builtin_getspeedmph_cod4},
    {"setyawspeed", cod4::builtin_setyawspeed_cod4},
    {"setmaxpitchroll", cod4::builtin_setmaxpitchroll_cod4},
    {"setturningability", cod4::builtin_setturningability_cod4},
    {"sethoverparams", cod4::builtin_sethoverparams_cod4},
    {"setairresistance", cod4::builtin_setairresistance_cod4},
    {"setneargoalnotifydist", cod4::builtin_setneargoalnotifydist_cod4},
    {"setvehgoalpos", cod4::builtin_setvehgoalpos_cod4},
    {"setgoalyaw", cod4::builtin_setgoalyaw_cod4},
    {"cleargoalyaw", cod4::builtin_cleargoalyaw_cod4},
    {"settargetyaw", cod4::builtin_settargetyaw_cod4},
    {"cleartargetyaw", cod4::builtin_cleartargetyaw_cod4},
    {"setlookatent", cod4::builtin_setlookatent_cod4},
    {"clearlookatent", cod4::builtin_clearlookatent_cod4},
    {"setvehweapon", cod4::builtin_setvehweapon_cod4},
    {"fireweapon", cod4::builtin_fireweapon_cod4},
    {"setturrettargetvec", cod4::builtin_setturrettargetvec_cod4},
    {"setturrettargetent", cod4::builtin_setturrettargetent_cod4},
    {"clearturrettarget", cod4::builtin_clearturrettarget_cod4},
    {"setdamagestage", cod4::builtin_setdamagestage_cod4},
    {"missile_deleteattractor", cod4::builtin_missile_deleteattractor_cod4},
    {"missile_settarget", cod4::builtin_missile_settarget_cod4},
    {"physicslaunch", cod4::builtin_physicslaunch_cod4},
    {"physicsexplosionsphere", cod4::builtin_physicsexplosionsphere_cod4},
    {"physicsexplosioncylinder", cod4::builtin_physicsexplosioncylinder_cod4},
    {"physicsjitter", cod4::builtin_physicsjitter_cod4},
    {"setwaypoint", hud::builtin_setwaypoint_cod4},
    {"settargetent", hud::builtin_settargetent},
    {"cleartargetent", hud::builtin_cleartargetent},
    {"setplayernamestring", hud::builtin_setplayernamestring},
    {"clearalltextafterhudelem", hud::builtin_clearalltextafterhudelem},
    {"missile_createattractorent", cod4::builtin_missile_createattractorent},
    {"missile_createattractororigin", cod4::builtin_missile_createattractororigin},
    {"missile_createrepulsorent", cod4::builtin_missile_createrepulsorent},
    {"missile_createrepulsororigin", cod4::builtin_missile_createrepulsororigin},
    {"getdvar", builtins::builtin_getcvar},
    {"getdvarint", builtins::builtin_getcvarint},
    {"getdvarfloat", builtins::builtin_getcvarfloat},
    {"setdvar", builtins::builtin_setcvar},
    {"vectortoangles", cod4_rows_vectortoangles},
    {"setclientdvar", builtins::builtin_setclientcvar},
    {"stopshellshock", cod4::builtin_stopshellshock_cod4},
    {"setcandamage", builtins::builtin_settakedamage},
    {"istalking", cod4::builtin_istalking_cod4},
    {"int", builtins::builtin_int},
    {"setteamfortrigger", builtins::builtin_setteamfortrigger},
    {"releaseclaimedtrigger", builtins::builtin_releaseclaimedtrigger},
    {"issplitscreen", builtins::builtin_return_zero},
    {"getassignedteam", builtins::builtin_return_zero},
    {"buttonpressed", builtins::builtin_return_zero},
    {"assert", builtins::builtin_noop},
    {"assertex", builtins::builtin_noop},
    {"assertmsg", builtins::builtin_noop},
    {"println", builtins::builtin_noop},
    {"print", builtins::builtin_noop},
    {"line", builtins::builtin_noop},
    {"precacherumble", builtins::builtin_noop},
    {"playrumbleonposition", builtins::builtin_noop},
    {"logstring", builtins::builtin_noop},
    {"addtestclient", builtins::builtin_addtestclient},
    {"stoprumble", builtins::builtin_noop},
    {"setplayerteamrank", builtins::builtin_noop},
    {"playrumbleonentity", builtins::builtin_noop},
    {"sendranks", builtins::builtin_noop},
    {"endparty", builtins::builtin_noop},
    {"endlobby", builtins::builtin_noop},
    {"fprintln", builtins::builtin_noop},
    {"devaddpitch", builtins::builtin_noop},
    {"devaddyaw", builtins::builtin_noop},
    {"devaddroll", builtins::builtin_noop},
    {"setprintchannel", builtins::builtin_noop},
});

constexpr auto COD4_LISTED_ROWS = std::to_array<builtins::BuiltinRow>({
    {"distance2d", cod4::builtin_distance2d_cod4},
    {"vectorlerp", cod4::builtin_vectorlerp_cod4},
    {"vectorfromlinetopoint", cod4::builtin_vectorfromlinetopoint_cod4},
    {"weapontype", cod4::builtin_weapontype_cod4},
    {"weaponissemiauto", cod4::builtin_weaponissemiauto_cod4},
    {"weaponisboltaction", cod4::builtin_weaponisboltaction_cod4},
    {"isweapondetonationtimed", cod4::builtin_isweapondetonationtimed_cod4},
    {"getweaponslistprimaries", cod4::builtin_getweaponslistprimaries_cod4},
    {"getfractionmaxammo", cod4::builtin_getfractionmaxammo_cod4},
    {"getfractionstartammo", cod4::builtin_getfractionstartammo_cod4},
    {"playerads", cod4::builtin_playerads_cod4},
    {"setvotestring", builtins::builtin_setvotestring},
    {"setvotetime", builtins::builtin_setvotetime},
    {"setvoteyescount", builtins::builtin_setvoteyescount},
    {"setvotenocount", builtins::builtin_setvotenocount},
    {"mapexists", builtins::builtin_mapexists},
    {"isvalidgametype", builtins::builtin_isvalidgametype},
    {"map", builtins::builtin_map},
    {"ban", builtins::builtin_ban},
    {"getclanid", builtins::builtin_getclanid},
    {"getclanname", builtins::builtin_getclantext},
    {"showtoplayer", builtins::builtin_showtoplayer},
    {"enableaimassist", builtins::builtin_aimassist},
    {"disableaimassist", builtins::builtin_aimassist},
    // What a dedicated server has no part in: print channels, rumble and
    // vibration, the client's physics objects and depth of field, the match
    // and leaderboard services and the online lobby and party.
    {"createprintchannel", builtins::builtin_noop},
    {"physicsjolt", builtins::builtin_noop},
    {"playrumblelooponposition", builtins::builtin_noop},
    {"playrumblelooponentity", builtins::builtin_noop},
    {"stopallrumbles", builtins::builtin_noop},
    {"vibrate", builtins::builtin_noop},
    {"setviewmodeldepthoffield", builtins::builtin_noop},
    {"matchend", builtins::builtin_noop},
    {"sendleaderboards", builtins::builtin_noop},
    {"searchforonlinegames", builtins::builtin_noop},
    {"quitlobby", builtins::builtin_noop},
    {"quitparty", builtins::builtin_noop},
    {"startparty", builtins::builtin_noop},
    {"startprivatematch", builtins::builtin_noop},
});

constexpr auto COD4_TRACE_ROWS = std::to_array<builtins::BuiltinRow>({
    {"bullettrace", cod4::builtin_bullettrace_cod4},
    {"bullettracepassed", cod4::builtin_bullettracepassed_cod4},
    {"sighttracepassed", cod4::builtin_sighttracepassed_cod4},
});

template <std::size_t... N>
constexpr auto joined_rows(const std::array<builtins::BuiltinRow, N>&... parts) {
    std::array<builtins::BuiltinRow, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return out;
}

constexpr auto COD4_BUILTIN_ROWS = joined_rows(COD4_TABLE_ROWS, COD4_LISTED_ROWS, COD4_UNSERVED_ROWS, COD4_TRACE_ROWS);

}  // namespace

}  // namespace brov::game::cod4

namespace brov::game::builtins {

std::span<const BuiltinRow> cod4_rows() { return cod4::COD4_BUILTIN_ROWS; }

std::span<const BuiltinRow> cod4_unserved_rows() { return cod4::COD4_UNSERVED_ROWS; }

}  // namespace brov::game::builtins
