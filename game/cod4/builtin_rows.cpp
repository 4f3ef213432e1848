#include <array>
#include <span>

#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/builtins/cod2_combat.h"
#include "game/builtins/cvar.h"
#include "game/builtins/entity.h"
#include "game/builtins/io.h"
#include "game/builtins/math.h"
#include "game/builtins/set.h"
#include "game/builtins/uo.h"
#include "game/cod4/anim_builtins.h"
#include "game/cod4/attractor.h"
#include "game/cod4/client_builtins.h"
#include "game/cod4/combat_builtins.h"
#include "game/cod4/death_builtins.h"
#include "game/cod4/env_builtins.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/level_builtins.h"
#include "game/cod4/math_builtins.h"
#include "game/cod4/perks.h"
#include "game/cod4/tags.h"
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

// The CoD4 rows, the three trace names last.
constexpr std::array<builtins::BuiltinRow, 219> COD4_BUILTIN_ROWS = {{
    {"makedvarserverinfo", cod4::builtin_makedvarserverinfo_cod4},
    {"tablelookup", nullptr},
    {"tablelookupistring", nullptr},
    {"getstat", nullptr},
    {"setstat", nullptr},
    {"visionsetnaked", cod4::builtin_visionsetnaked_cod4},
    {"visionsetnight", cod4::builtin_visionsetnight_cod4},
    {"setexpfog", builtins::builtin_setexpfog},
    {"getarraykeys", nullptr},
    {"tolower", nullptr},
    {"strtok", nullptr},
    {"issubstr", nullptr},
    {"getsubstr", nullptr},
    {"abs", cod4::builtin_abs_cod4},
    {"min", cod4::builtin_min_cod4},
    {"max", cod4::builtin_max_cod4},
    {"floor", cod4::builtin_floor_cod4},
    {"ceil", cod4::builtin_ceil_cod4},
    {"setgameendtime", cod4::builtin_setgameendtime_cod4},
    {"isstring", cod4::builtin_isstring_cod4},
    {"randomint", nullptr},
    {"randomfloat", nullptr},
    {"randomintrange", nullptr},
    {"randomfloatrange", nullptr},
    {"precacheitem", cod4::builtin_precacheitem_cod4},
    {"hidepart", cod4::builtin_hidepart_cod4},
    {"showpart", cod4::builtin_showpart_cod4},
    {"setmapcenter", cod4::builtin_setmapcenter_cod4},
    {"getnorthyaw", builtins::builtin_getnorthyaw},
    {"setminimap", cod4::builtin_setminimap_cod4},
    {"precachelocationselector", cod4::builtin_precachelocationselector_cod4},
    {"placespawnpoint", cod4::builtin_placespawnpoint_cod4},
    {"logprint", cod4::builtin_logprint_cod4},
    {"getguid", nullptr},
    {"setclientdvars", nullptr},
    {"setrank", nullptr},
    {"closeingamemenu", nullptr},
    {"updatescores", nullptr},
    // The shared ammunition model is not CoD4's.
    {"getfractionstartammo", nullptr},
    {"getfractionmaxammo", nullptr},
    {"setteamscore", nullptr},
    {"setperk", cod4::builtin_setperk_cod4},
    {"pingplayer", nullptr},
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
    {"setmovespeedscale", nullptr},
    {"isweaponcliponly", cod4::builtin_isweaponcliponly_cod4},
    {"weaponclass", cod4::builtin_weaponclass_cod4},
    {"weaponclipsize", cod4::builtin_weaponclipsize_cod4},
    {"weaponmaxammo", cod4::builtin_weaponmaxammo_cod4},
    {"weaponstartammo", cod4::builtin_weaponstartammo_cod4},
    {"weaponinventorytype", cod4::builtin_weaponinventorytype_cod4},
    {"weaponaltweaponname", cod4::builtin_weaponaltweaponname_cod4},
    {"disableweapons", nullptr},
    {"enableweapons", nullptr},
    {"freezecontrols", nullptr},
    {"setpulsefx", nullptr},
    {"shellshock", nullptr},
    {"setnormalhealth", nullptr},
    {"finishplayerdamage", cod4::builtin_finishplayerdamage_cod4},
    {"obituary", nullptr},
    {"cloneplayer", cod4::builtin_cloneplayer_cod4},
    {"suicide", cod4::builtin_suicide_cod4},
    {"dropitem", cod4::builtin_dropitem_cod4},
    {"itemweaponsetammo", cod4::builtin_itemweaponsetammo_cod4},
    {"anyammoforweaponmodes", cod4::builtin_anyammoforweaponmodes_cod4},
    {"startragdoll", nullptr},
    {"isragdoll", nullptr},
    {"isonladder", nullptr},
    {"ismantling", nullptr},
    {"getplayerangles", nullptr},
    {"getxuid", nullptr},
    {"radiusdamage", cod4::builtin_radiusdamage_cod4},
    {"sqrt", cod4::builtin_sqrt_cod4},
    {"lengthsquared", builtins::builtin_lengthsquared},
    {"combineangles", cod4::builtin_combineangles_cod4},
    {"pointonsegmentnearesttopoint", cod4::builtin_pointonsegmentnearesttopoint_cod4},
    {"getweaponmodel", nullptr},
    {"weaponfiretime", cod4::builtin_weaponfiretime_cod4},
    // CoD4's queries read the animation and model maps its level set-up
    // keeps, which the shared handlers do not; they stay unserved there.
    {"getmovedelta", nullptr},
    {"getangledelta", nullptr},
    {"getnumparts", nullptr},
    {"getpartname", nullptr},
    {"geteye", nullptr},
    {"getvelocity", nullptr},
    {"getammocount", nullptr},
    {"kick", nullptr},
    {"setteamradar", nullptr},
    {"getteamradar", nullptr},
    {"physicstrace", cod4::builtin_physicstrace_cod4},
    {"playerphysicstrace", cod4::builtin_playerphysicstrace_cod4},
    {"damageconetrace", cod4::builtin_damageconetrace_cod4},
    {"sightconetrace", cod4::builtin_sightconetrace_cod4},
    {"detonate", nullptr},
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
    {"setdepthoffield", nullptr},
    {"usebuttonpressed", nullptr},
    {"attackbuttonpressed", nullptr},
    {"adsbuttonpressed", nullptr},
    {"fragbuttonpressed", nullptr},
    {"meleebuttonpressed", nullptr},
    {"secondaryoffhandbuttonpressed", nullptr},
    {"beginlocationselection", nullptr},
    {"endlocationselection", nullptr},
    {"updatedmscores", nullptr},
    {"clientclaimtrigger", nullptr},
    {"clientreleasetrigger", nullptr},
    {"spawnplane", nullptr},
    {"spawnhelicopter", nullptr},
    {"freehelicopter", nullptr},
    {"setspeed", nullptr},
    {"getspeed", nullptr},
    {"getspeedmph", nullptr},
    {"setyawspeed", nullptr},
    {"setmaxpitchroll", nullptr},
    {"setturningability", nullptr},
    {"sethoverparams", nullptr},
    {"setairresistance", nullptr},
    {"setneargoalnotifydist", nullptr},
    {"setvehgoalpos", nullptr},
    {"setgoalyaw", nullptr},
    {"cleargoalyaw", nullptr},
    {"settargetyaw", nullptr},
    {"cleartargetyaw", nullptr},
    {"setlookatent", nullptr},
    {"clearlookatent", nullptr},
    {"setvehweapon", nullptr},
    {"fireweapon", nullptr},
    {"setturrettargetvec", nullptr},
    {"setturrettargetent", nullptr},
    {"clearturrettarget", nullptr},
    {"setdamagestage", nullptr},
    {"missile_deleteattractor", nullptr},
    {"missile_settarget", nullptr},
    {"physicslaunch", nullptr},
    {"physicsexplosionsphere", nullptr},
    {"physicsexplosioncylinder", nullptr},
    {"physicsjitter", nullptr},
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
    {"bullettrace", cod4::builtin_bullettrace_cod4},
    {"bullettracepassed", cod4::builtin_bullettracepassed_cod4},
    {"sighttracepassed", cod4::builtin_sighttracepassed_cod4},
}};

}  // namespace

}  // namespace brov::game::cod4

namespace brov::game::builtins {

std::span<const BuiltinRow> cod4_rows() { return cod4::COD4_BUILTIN_ROWS; }

}  // namespace brov::game::builtins
