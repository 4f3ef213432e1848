/*
 * Holds the table that ties CoD4 script builtin names to the C++ functions that carry them out. A
 * row gives the lower-case name, the game it applies to, whether it is called as a function, as a
 * method on a receiver or both ways, and the handler. The handlers live in the topic headers
 * included here, apart from a small adapter for vectorToAngles that checks its argument and passes
 * it to the view geometry. The table is a compile-time constant, and cod4_rows hands out a view of
 * it, so nothing has to be set up before the first call.
 */
#include <array>
#include <span>
#include <string_view>

#include "game/builtins/set.h"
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

namespace brov::game::cod4 {

namespace {

// vectorToAngles in CoD4's single-precision manner.
gsc::VmResult<gsc::Value> cod4_rows_vectortoangles(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                   std::span<const gsc::Value> args) {
    // The empty test has to come first: reading args[0] of an empty span is undefined, and the
    // short circuit keeps a call without arguments away from it. Arguments after the first are not
    // looked at, so extra ones change nothing.
    if (args.empty() || args[0].kind() != gsc::ValueKind::Vector) {
        // A missing argument and one of another type share this text, which the row test compares
        // word for word. The error is returned as a value, before as_vector is reached, so that
        // read happens on a Vector alone.
        return gsc::VmError::bad_type("vectorToAngles takes a vector");
    }
    // The row adds no arithmetic of its own. A script therefore gets the same float bits as C++
    // code that calls vector_to_angles_cod4 directly, and rounding or widening to double here
    // would break that. The host, the context and the receiver play no part, so the result depends
    // on the vector alone.
    return gsc::Value::vector(vector_to_angles_cod4(args[0].as_vector()));
}

using builtins::BOTH;
using builtins::COD4;
using builtins::FUNCTION;
using builtins::METHOD;

// The CoD4 rows whose handlers are CoD4's own.
constexpr auto COD4_ROWS = std::to_array<builtins::BuiltinRow>({
    {"makedvarserverinfo", COD4, FUNCTION, builtin_makedvarserverinfo_cod4},
    {"tablelookup", COD4, FUNCTION, builtin_tablelookup_cod4},
    {"tablelookupistring", COD4, FUNCTION, builtin_tablelookupistring_cod4},
    {"getstat", COD4, METHOD, builtin_getstat_cod4},
    {"setstat", COD4, METHOD, builtin_setstat_cod4},
    {"visionsetnaked", COD4, FUNCTION, builtin_visionsetnaked_cod4},
    {"visionsetnight", COD4, FUNCTION, builtin_visionsetnight_cod4},
    {"setexpfog", COD4, FUNCTION, builtin_setexpfog_cod4},
    {"getarraykeys", COD4, FUNCTION, builtin_getarraykeys_cod4},
    {"abs", COD4, FUNCTION, builtin_abs_cod4},
    {"min", COD4, FUNCTION, builtin_min_cod4},
    {"max", COD4, FUNCTION, builtin_max_cod4},
    {"floor", COD4, FUNCTION, builtin_floor_cod4},
    {"ceil", COD4, FUNCTION, builtin_ceil_cod4},
    {"setgameendtime", COD4, FUNCTION, builtin_setgameendtime_cod4},
    {"isstring", COD4, FUNCTION, builtin_isstring_cod4},
    {"randomint", COD4, FUNCTION, builtin_randomint_cod4},
    {"randomfloat", COD4, FUNCTION, builtin_randomfloat_cod4},
    {"randomintrange", COD4, FUNCTION, builtin_randomintrange_cod4},
    {"randomfloatrange", COD4, FUNCTION, builtin_randomfloatrange_cod4},
    {"precacheitem", COD4, FUNCTION, builtin_precacheitem_cod4},
    {"hidepart", COD4, METHOD, builtin_hidepart_cod4},
    {"showpart", COD4, METHOD, builtin_showpart_cod4},
    {"setmapcenter", COD4, FUNCTION, builtin_setmapcenter_cod4},
    {"setminimap", COD4, FUNCTION, builtin_setminimap_cod4},
    {"precachelocationselector", COD4, FUNCTION, builtin_precachelocationselector_cod4},
    {"placespawnpoint", COD4, METHOD, builtin_placespawnpoint_cod4},
    {"logprint", COD4, FUNCTION, builtin_logprint_cod4},
    {"getguid", COD4, METHOD, builtin_getguid_cod4},
    {"setclientdvars", COD4, METHOD, builtin_setclientdvars_cod4},
    {"setrank", COD4, METHOD, builtin_setrank_cod4},
    {"closeingamemenu", COD4, METHOD, builtin_closeingamemenu_cod4},
    {"setteamscore", COD4, FUNCTION, builtin_setteamscore_cod4},
    {"setperk", COD4, METHOD, builtin_setperk_cod4},
    {"pingplayer", COD4, METHOD, builtin_pingplayer_cod4},
    {"unsetperk", COD4, METHOD, builtin_unsetperk_cod4},
    {"hasperk", COD4, METHOD, builtin_hasperk_cod4},
    {"clearperks", COD4, METHOD, builtin_clearperks_cod4},
    // The shared ammunition model is not CoD4's.
    {"giveweapon", COD4, METHOD, builtin_giveweapon_cod4},
    {"takeweapon", COD4, METHOD, builtin_takeweapon_cod4},
    {"takeallweapons", COD4, METHOD, builtin_takeallweapons_cod4},
    {"setspawnweapon", COD4, METHOD, builtin_setspawnweapon_cod4},
    {"switchtoweapon", COD4, METHOD, builtin_switchtoweapon_cod4},
    {"switchtooffhand", COD4, METHOD, builtin_switchtooffhand_cod4},
    {"hasweapon", COD4, METHOD, builtin_hasweapon_cod4},
    {"getcurrentweapon", COD4, METHOD, builtin_getcurrentweapon_cod4},
    {"getcurrentoffhand", COD4, METHOD, builtin_getcurrentoffhand_cod4},
    {"getweaponslist", COD4, METHOD, builtin_getweaponslist_cod4},
    {"setweaponammoclip", COD4, METHOD, builtin_setweaponammoclip_cod4},
    {"setweaponammostock", COD4, METHOD, builtin_setweaponammostock_cod4},
    {"getweaponammoclip", COD4, METHOD, builtin_getweaponammoclip_cod4},
    {"getweaponammostock", COD4, METHOD, builtin_getweaponammostock_cod4},
    {"givemaxammo", COD4, METHOD, builtin_givemaxammo_cod4},
    {"givestartammo", COD4, METHOD, builtin_givestartammo_cod4},
    {"setactionslot", COD4, METHOD, builtin_setactionslot_cod4},
    {"setoffhandsecondaryclass", COD4, METHOD, builtin_setoffhandsecondaryclass_cod4},
    {"getoffhandsecondaryclass", COD4, METHOD, builtin_getoffhandsecondaryclass_cod4},
    {"setmovespeedscale", COD4, METHOD, builtin_setmovespeedscale_cod4},
    {"isweaponcliponly", COD4, FUNCTION, builtin_isweaponcliponly_cod4},
    {"weaponclass", COD4, FUNCTION, builtin_weaponclass_cod4},
    {"weaponclipsize", COD4, FUNCTION, builtin_weaponclipsize_cod4},
    {"weaponmaxammo", COD4, FUNCTION, builtin_weaponmaxammo_cod4},
    {"weaponstartammo", COD4, FUNCTION, builtin_weaponstartammo_cod4},
    {"weaponinventorytype", COD4, FUNCTION, builtin_weaponinventorytype_cod4},
    {"weaponaltweaponname", COD4, FUNCTION, builtin_weaponaltweaponname_cod4},
    {"disableweapons", COD4, METHOD, builtin_disableweapons_cod4},
    {"enableweapons", COD4, METHOD, builtin_enableweapons_cod4},
    {"freezecontrols", COD4, METHOD, builtin_freezecontrols_cod4},
    {"setpulsefx", COD4, METHOD, builtin_setpulsefx_cod4},
    {"shellshock", COD4, METHOD, builtin_shellshock_cod4},
    {"setnormalhealth", COD4, METHOD, builtin_setnormalhealth_cod4},
    {"finishplayerdamage", COD4, METHOD, builtin_finishplayerdamage_cod4},
    {"obituary", COD4, FUNCTION, builtin_obituary_cod4},
    {"cloneplayer", COD4, METHOD, builtin_cloneplayer_cod4},
    {"suicide", COD4, METHOD, builtin_suicide_cod4},
    {"dropitem", COD4, METHOD, builtin_dropitem_cod4},
    {"itemweaponsetammo", COD4, METHOD, builtin_itemweaponsetammo_cod4},
    {"anyammoforweaponmodes", COD4, METHOD, builtin_anyammoforweaponmodes_cod4},
    {"startragdoll", COD4, METHOD, builtin_startragdoll_cod4},
    {"isragdoll", COD4, METHOD, builtin_isragdoll_cod4},
    {"isonladder", COD4, METHOD, builtin_isonladder_cod4},
    {"ismantling", COD4, METHOD, builtin_ismantling_cod4},
    {"getplayerangles", COD4, METHOD, builtin_getplayerangles_cod4},
    {"radiusdamage", COD4, BOTH, builtin_radiusdamage_cod4},
    {"sqrt", COD4, FUNCTION, builtin_sqrt_cod4},
    {"combineangles", COD4, FUNCTION, builtin_combineangles_cod4},
    {"pointonsegmentnearesttopoint", COD4, FUNCTION, builtin_pointonsegmentnearesttopoint_cod4},
    {"getweaponmodel", COD4, FUNCTION, builtin_getweaponmodel_cod4},
    {"weaponfiretime", COD4, FUNCTION, builtin_weaponfiretime_cod4},
    {"geteye", COD4, METHOD, builtin_geteye_cod4},
    {"getvelocity", COD4, METHOD, builtin_getvelocity_cod4},
    {"getammocount", COD4, METHOD, builtin_getammocount_cod4},
    {"setteamradar", COD4, FUNCTION, builtin_setteamradar_cod4},
    {"getteamradar", COD4, FUNCTION, builtin_getteamradar_cod4},
    {"physicstrace", COD4, FUNCTION, builtin_physicstrace_cod4},
    {"playerphysicstrace", COD4, FUNCTION, builtin_playerphysicstrace_cod4},
    {"damageconetrace", COD4, METHOD, builtin_damageconetrace_cod4},
    {"sightconetrace", COD4, METHOD, builtin_sightconetrace_cod4},
    {"detonate", COD4, METHOD, builtin_detonate_cod4},
    // Effects, sounds and animations.
    {"playfx", COD4, FUNCTION, builtin_playfx_cod4},
    {"spawnfx", COD4, FUNCTION, builtin_spawnfx_cod4},
    {"playloopedfx", COD4, FUNCTION, builtin_playloopedfx_cod4},
    {"triggerfx", COD4, FUNCTION, builtin_triggerfx_cod4},
    {"playfxontag", COD4, FUNCTION, builtin_playfxontag_cod4},
    {"playsound", COD4, METHOD, builtin_playsound_cod4},
    {"playsoundasmaster", COD4, METHOD, builtin_playsoundasmaster_cod4},
    {"playsoundtoteam", COD4, METHOD, builtin_playsoundtoteam_cod4},
    {"getanimlength", COD4, FUNCTION, builtin_getanimlength_cod4},
    {"animhasnotetrack", COD4, FUNCTION, builtin_animhasnotetrack_cod4},
    {"getnotetracktimes", COD4, FUNCTION, builtin_getnotetracktimes_cod4},
    {"getcorpseanim", COD4, METHOD, builtin_getcorpseanim_cod4},
    {"gettagorigin", COD4, METHOD, builtin_gettagorigin_cod4},
    {"gettagangles", COD4, METHOD, builtin_gettagangles_cod4},
    {"setdepthoffield", COD4, METHOD, builtin_setdepthoffield_cod4},
    {"usebuttonpressed", COD4, METHOD, builtin_usebuttonpressed_cod4},
    {"attackbuttonpressed", COD4, METHOD, builtin_attackbuttonpressed_cod4},
    {"adsbuttonpressed", COD4, METHOD, builtin_adsbuttonpressed_cod4},
    {"fragbuttonpressed", COD4, METHOD, builtin_fragbuttonpressed_cod4},
    {"meleebuttonpressed", COD4, METHOD, builtin_meleebuttonpressed_cod4},
    {"secondaryoffhandbuttonpressed", COD4, METHOD, builtin_secondaryoffhandbuttonpressed_cod4},
    {"beginlocationselection", COD4, METHOD, builtin_beginlocationselection_cod4},
    {"endlocationselection", COD4, METHOD, builtin_endlocationselection_cod4},
    {"updatedmscores", COD4, METHOD, builtin_updatedmscores_cod4},
    // Aircraft, physics objects and guided rockets.
    {"spawnplane", COD4, FUNCTION, builtin_spawnplane_cod4},
    {"spawnhelicopter", COD4, FUNCTION, builtin_spawnhelicopter_cod4},
    {"freehelicopter", COD4, METHOD, builtin_freehelicopter_cod4},
    {"setspeed", COD4, METHOD, builtin_setspeed_cod4},
    {"getspeed", COD4, METHOD, builtin_getspeed_cod4},
    {"getspeedmph", COD4, METHOD, builtin_getspeedmph_cod4},
    {"setyawspeed", COD4, METHOD, builtin_setyawspeed_cod4},
    {"setmaxpitchroll", COD4, METHOD, builtin_setmaxpitchroll_cod4},
    {"setturningability", COD4, METHOD, builtin_setturningability_cod4},
    {"sethoverparams", COD4, METHOD, builtin_sethoverparams_cod4},
    {"setairresistance", COD4, METHOD, builtin_setairresistance_cod4},
    {"setneargoalnotifydist", COD4, METHOD, builtin_setneargoalnotifydist_cod4},
    {"setvehgoalpos", COD4, METHOD, builtin_setvehgoalpos_cod4},
    {"setgoalyaw", COD4, METHOD, builtin_setgoalyaw_cod4},
    {"cleargoalyaw", COD4, METHOD, builtin_cleargoalyaw_cod4},
    {"settargetyaw", COD4, METHOD, builtin_settargetyaw_cod4},
    {"cleartargetyaw", COD4, METHOD, builtin_cleartargetyaw_cod4},
    {"setlookatent", COD4, METHOD, builtin_setlookatent_cod4},
    {"clearlookatent", COD4, METHOD, builtin_clearlookatent_cod4},
    {"setvehweapon", COD4, METHOD, builtin_setvehweapon_cod4},
    {"fireweapon", COD4, METHOD, builtin_fireweapon_cod4},
    {"setturrettargetvec", COD4, METHOD, builtin_setturrettargetvec_cod4},
    {"setturrettargetent", COD4, METHOD, builtin_setturrettargetent_cod4},
    {"clearturrettarget", COD4, METHOD, builtin_clearturrettarget_cod4},
    {"setdamagestage", COD4, METHOD, builtin_setdamagestage_cod4},
    {"missile_deleteattractor", COD4, FUNCTION, builtin_missile_deleteattractor_cod4},
    {"missile_settarget", COD4, METHOD, builtin_missile_settarget_cod4},
    {"physicslaunch", COD4, METHOD, builtin_physicslaunch_cod4},
    {"physicsexplosionsphere", COD4, FUNCTION, builtin_physicsexplosionsphere_cod4},
    {"physicsexplosioncylinder", COD4, FUNCTION, builtin_physicsexplosioncylinder_cod4},
    {"physicsjitter", COD4, FUNCTION, builtin_physicsjitter_cod4},
    {"missile_createattractorent", COD4, FUNCTION, builtin_missile_createattractorent},
    {"missile_createattractororigin", COD4, FUNCTION, builtin_missile_createattractororigin},
    {"missile_createrepulsorent", COD4, FUNCTION, builtin_missile_createrepulsorent},
    {"missile_createrepulsororigin", COD4, FUNCTION, builtin_missile_createrepulsororigin},
    {"vectortoangles", COD4, FUNCTION, cod4_rows_vectortoangles},
    {"stopshellshock", COD4, METHOD, builtin_stopshellshock_cod4},
    {"istalking", COD4, METHOD, builtin_istalking_cod4},
    {"distance2d", COD4, FUNCTION, builtin_distance2d_cod4},
    {"vectorlerp", COD4, FUNCTION, builtin_vectorlerp_cod4},
    {"vectorfromlinetopoint", COD4, FUNCTION, builtin_vectorfromlinetopoint_cod4},
    {"weapontype", COD4, FUNCTION, builtin_weapontype_cod4},
    {"weaponissemiauto", COD4, FUNCTION, builtin_weaponissemiauto_cod4},
    {"weaponisboltaction", COD4, FUNCTION, builtin_weaponisboltaction_cod4},
    {"isweapondetonationtimed", COD4, FUNCTION, builtin_isweapondetonationtimed_cod4},
    {"getweaponslistprimaries", COD4, METHOD, builtin_getweaponslistprimaries_cod4},
    {"getfractionmaxammo", COD4, METHOD, builtin_getfractionmaxammo_cod4},
    {"getfractionstartammo", COD4, METHOD, builtin_getfractionstartammo_cod4},
    {"playerads", COD4, METHOD, builtin_playerads_cod4},
    {"bullettrace", COD4, FUNCTION, builtin_bullettrace_cod4},
    {"bullettracepassed", COD4, FUNCTION, builtin_bullettracepassed_cod4},
    {"sighttracepassed", COD4, FUNCTION, builtin_sighttracepassed_cod4},
});

}  // namespace

}  // namespace brov::game::cod4

namespace brov::game::builtins {

// The span points into the constexpr array, which has static storage, so it stays valid for the
// whole run and callers need not copy the rows. The array sits in an unnamed namespace and cannot
// be named from other source files, which makes this function their way to it. Its length follows
// from the initializer through std::to_array, so a new row needs no count changed.
std::span<const BuiltinRow> cod4_rows() { return cod4::COD4_ROWS; }

}  // namespace brov::game::builtins
