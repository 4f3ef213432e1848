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
#include "game/cod4/math_builtins.h"
#include "game/cod4/perks.h"
#include "game/cod4/tags.h"
#include "game/cod4/view_geometry.h"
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
    {"makedvarserverinfo", nullptr},
    {"tablelookup", nullptr},
    {"tablelookupistring", nullptr},
    {"getstat", nullptr},
    {"setstat", nullptr},
    {"visionsetnaked", nullptr},
    {"visionsetnight", nullptr},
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
    {"setgameendtime", nullptr},
    {"isstring", cod4::builtin_isstring_cod4},
    {"randomint", nullptr},
    {"randomfloat", nullptr},
    {"randomintrange", nullptr},
    {"randomfloatrange", nullptr},
    {"precacheitem", nullptr},
    {"hidepart", nullptr},
    {"showpart", nullptr},
    {"setmapcenter", nullptr},
    {"getnorthyaw", nullptr},
    {"setminimap", nullptr},
    {"precachelocationselector", nullptr},
    {"placespawnpoint", builtins::builtin_placespawnpoint},
    {"logprint", nullptr},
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
    {"giveweapon", nullptr},
    {"takeweapon", nullptr},
    {"takeallweapons", nullptr},
    {"setspawnweapon", nullptr},
    {"switchtoweapon", nullptr},
    {"switchtooffhand", nullptr},
    {"hasweapon", nullptr},
    {"getcurrentweapon", nullptr},
    {"getcurrentoffhand", nullptr},
    {"getweaponslist", nullptr},
    {"setweaponammoclip", nullptr},
    {"setweaponammostock", nullptr},
    {"getweaponammoclip", nullptr},
    {"getweaponammostock", nullptr},
    {"givemaxammo", nullptr},
    {"givestartammo", nullptr},
    {"setactionslot", nullptr},
    {"setoffhandsecondaryclass", nullptr},
    {"getoffhandsecondaryclass", nullptr},
    {"setmovespeedscale", nullptr},
    {"isweaponcliponly", nullptr},
    {"weaponclass", nullptr},
    {"weaponclipsize", nullptr},
    {"weaponmaxammo", nullptr},
    {"weaponstartammo", nullptr},
    {"weaponinventorytype", nullptr},
    {"weaponaltweaponname", nullptr},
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
    {"dropitem", nullptr},
    {"itemweaponsetammo", nullptr},
    {"anyammoforweaponmodes", nullptr},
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
