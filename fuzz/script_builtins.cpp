// Reads the input as a game byte and a list of calls, each a builtin byte
// (two for the names past the 255th), a receiver byte and arguments of
// arbitrary kinds and values (NaN and huge floats, wrong types, stale
// entities, structs, arrays, animations), and
// calls the HUD, objective, attractor, entity, precache, math, combat, UO,
// level, string, vote, trigger-claim, print and player builtins
// (the bullet trace with or without a host that lends it a scene)
// through the host's dispatch; the last bytes also feed
// the mantle block buffer cvar. The player builtins are called on a client
// with weapon "none" and the slot names among the texts. No call may crash,
// and a failing call must leave the receiver's HUD element, the objectives,
// the attractor table, the client's game record, the receiver's attachments
// and the queued changes as they were.
//
// A CoD2 game byte with switch bit 2 set calls radiusDamage,
// setPlayerIgnoreRadiusDamage and dropItem instead, on the CoD2 demo level
// with two players in play holding the demo's frag, and runs a frame after
// the calls (the dropped items go to the players' posed tags, the blasts'
// notifies are delivered). A failing call must leave the level's blast marks
// and item drop queue as they were.
//
// A CoD4 game byte with switch bit 8 set calls the perk methods,
// finishPlayerDamage, the stats, string table, text, key, random and
// obituary functions, the aircraft, physics and rocket builtins, the weapon
// and ammunition builtins and the precache, spawn point, hidden part and
// level state builtins (the precache window open with switch bit 1) on two
// CoD4 players (a string table with absent cells and a short last row
// loaded), a player whose client left, a stale entity, the world and level
// receivers. A failing call must leave the players' game and CoD4 client
// records, their bodies and stats blocks, the damage queue and the queued
// commands as they were, and no call may touch another client's stats block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "fuzz/fuzz_input.h"
// libFuzzer's entropic schedule took two fifths of this target's time
// (updating its feature frequencies after every input); a 5-minute campaign
// without it ran more inputs and reached more coverage.
#define BROV_FUZZ_MORE_DEFAULTS , "-entropic=0"
#include "fuzz/kept_state.h"
#include "fuzz/large_blocks.h"
#include "cod4/collision/collision_world.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/cod4/level_setup.h"
#include "game/combat/bullet_trace.h"
#include "game/damage/combat_records.h"
#include "game/entity/table_testing.h"
#include "game/host/level_state.h"
#include "game/link_services.h"
#include "game/link_services_testing.h"
#include "game/mantle_block.h"
#include "game/rules_profile.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/clipmap_fixture.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_script_builtins {

namespace {

namespace game = brov::game;
using brov::gsc::Value;

constexpr auto NAMES = std::to_array<std::string_view>({
    "newhudelem",       "newclienthudelem",  "destroy",          "settext",
    "setvalue",         "setshader",         "settimer",         "settimerup",
    "settenthstimer",   "settenthstimerup",  "setclock",         "setclockup",
    "fadeovertime",     "moveovertime",      "scaleovertime",    "setwaypoint",
    "settargetent",     "cleartargetent",    "setplayernamestring", "clearalltextafterhudelem",
    "objective_delete", "objective_current", "objective_position", "missile_createattractorent",
    "missile_createattractororigin", "missile_createrepulsorent", "missile_createrepulsororigin",
    "newhudelem",
    // The player builtins.
    "giveweapon", "takeweapon", "givemaxammo", "switchtoweapon", "setspawnweapon", "takeallweapons",
    "setweaponslotweapon", "setweaponslotammo", "setweaponslotclipammo", "getweaponslotweapon", "getcurrentweapon",
    "setclientcvar", "openmenu", "shellshock", "stopshellshock", "setviewmodel", "allowspectateteam",
    "autodemostart", "setorigin", "setplayerangles", "positionwouldtelefrag", "attach", "detach", "detachall",
    "getattachmodelname", "getattachignorecollision", "playfx", "playfxontag", "playloopedfx", "earthquake",
    "playsound", "playloopsound", "musicstop", "soundfade", "dropitem",
    // The entity, precache, math and objective builtins.
    "getent", "getentarray", "spawn", "getorigin", "getentitynumber", "isalive", "setmodel", "show", "hide",
    "notsolid", "solid", "delete", "linkto", "unlink", "enablelinkto", "placespawnpoint",
    "enablegrenadetouchdamage", "disablegrenadetouchdamage", "sethintstring", "useby", "precachemodel",
    "precacheshellshock", "precacheitem", "precacheshader", "precachestring", "precachemenu", "precacheheadicon",
    "precachestatusicon", "randomint", "randomfloat", "randomintrange", "randomfloatrange", "sin", "cos", "tan",
    "asin", "acos", "atan", "distance", "distancesquared", "length", "lengthsquared", "closer", "vectordot",
    "vectornormalize", "vectortoangles", "anglestoup", "anglestoright", "anglestoforward", "objective_add",
    "objective_state", "objective_icon", "objective_team", "objective_onentity", "newteamhudelem",
    // The combat and UO builtins.
    "bullettrace", "finishplayerdamage", "obituary", "radiusdamage", "setplayerignoreradiusdamage", "suicide", "getfullclipammo",
    "getweaponslotammo", "getweaponslotclipammo", "attackbuttonpressed", "settakedamage", "setbounds",
    "playlocalannouncersound", "getstance", "dodamage", "dodamagemod", "spawntriggermount", "getturretheat",
    "getturretoverheating",
    // The vehicle builtins.
    "isinvehicle", "freevehicle", "attachpath", "setswitchnode", "setwaitnode", "startpath", "setwaitspeed",
    "setspeed", "resumespeed", "getspeedmph", "joltbody", "setturrettargetvec", "setturrettargetent",
    "clearturrettarget", "isturretready", "get_fire_time", "getaltheat", "getgunnerheat", "getaltoverheating",
    "getgunneroverheating", "getvehicleowner", "getwheelsurface", "startenginesound", "stopenginesound",
    "makevehicleusable", "makevehicleunusable", "addvehicletocompass", "removevehiclefromcompass",
    "precachevehicle", "getnumvehicles", "spawnduplicate", "unlinkfromworld", "linkintoworld", "verifyposition",
    "clearvehicleposition", "fireturret", "firealtturret", "firegunner", "getdismountspot",
    // The mover methods.
    "moveto", "movex", "movey", "movez", "movegravity", "rotateto", "rotatepitch", "rotateyaw", "rotateroll",
    "rotatevelocity",
    // The rows that were empty: entities, strings, level, triggers, turrets.
    "getentbynum", "worldentnumber", "getstarttime", "lockdoor", "unlockdoor", "isdoorlocked", "spawnturret",
    "precacheturret", "setrightarc", "setleftarc", "settoparc", "setbottomarc", "rewindfx", "clientclaimtrigger",
    "clientreleasetrigger", "isstring", "issubstr", "getsubstr", "tolower", "strtok", "getnorthyaw",
    "sighttracepassed", "physicstrace", "map", "mapexists", "isvalidgametype", "setvotestring", "setvotetime",
    "setvoteyescount", "setvotenocount", "getanimlength", "animhasnotetrack", "getmovedelta", "getangledelta",
    "getbrushmodelcenter", "getnumparts", "getpartname", "localtoworldcoords", "enablegrenadebounce",
    "disablegrenadebounce", "setcursorhint", "reset", "setmapnamestring", "setgametypestring", "showtoplayer",
    // Print, debug, sound and environment.
    "setcullfog", "setexpfog", "iprintlnbold", "print", "line", "assert", "ambientstop", "prof_begin", "prof_end",
    "setreverb", "deactivatereverb", "setchannelvolumes", "deactivatechannelvolumes", "playsoundasmaster",
    "soundexists", "playfxonplayer", "setwind", "exec", "allclientsprint", "clientprint", "openfile", "closefile",
    "fprintln", "freadln", "fgetarg", "print3d",
    // Team, score, players and weapons.
    "setteamscore", "getteamscore", "setwinningplayer", "setwinningteam", "updateclientnames", "getteamplayersalive",
    "updatescores", "showscoreboard", "hasweapon", "givestartammo", "getfractionstartammo", "getfractionmaxammo",
    "giveclipammo", "getweaponmodel", "getweaponclassname", "disableweapon", "enableweapon", "closemenu",
    "closeingamemenu", "freezecontrols", "pingplayer", "getguid", "meleebuttonpressed", "playerads", "isads",
    "getfatigue", "setfatigue", "viewkick", "saysquad", "setentertime", "getnormalhealth", "setnormalhealth",
    "geteye", "isplayernumber", "enableaimassist", "disableaimassist", "getclanid", "getclanname",
    "getclandescription", "getclanmotto", "getclanurl", "kick", "ban",
});

// The list is longer than a byte counts: a name byte below 255 picks that
// name, 255 is followed by a byte that picks among the names from the 256th
// on, so that the last of them (kick, ban) are called too.
std::size_t name_index(brov::fuzz::FuzzInput& in) {
    static_assert(NAMES.size() > 255 && NAMES.size() <= 255 + 256);
    const std::uint8_t first = in.byte();
    if (first < 255) return first;
    return 255 + in.byte() % (NAMES.size() - 255);
}
constexpr auto TEXTS = std::to_array<std::string_view>(
    {"", "white", "Hud_Icon", "GAME_TEXT", "x", "MOD_EXPLOSIVE", "primary", "none", "tag_x",
     // Classnames, keys and names the entity and objective builtins read.
     "script_origin", "script_model", "script_brushmodel", "trigger_radius", "trigger_multiple", "trigger_once",
     "trigger_damage", "trigger_hurt", "trigger_use", "func_door", "func_static", "mpweapon_kar98k", "item_health",
     "classname", "targetname", "TargetName", "origin", "*1", "*+2", "xmodel/x", "active", "invisible", "current",
     "^x", "allies", "axis", "spectator",
     // Slot names and means of death the combat and UO builtins read.
     "satchel", "Primary", "MOD_RIFLE_BULLET", "misc_turret",
     // Wheel and vehicle type names the vehicle builtins read.
     "front_left", "middle_left", "Front_left", "script_vehicle", "jeep_test",
     // Maps, gametypes, tokens and hint names the level and string builtins read.
     "mp_test", "dm", "mp_test;quit", "a,,b,", ",", "\xC3\xA9", "HINT_ACTIVATE", "misc_mg42", "textfile.txt"});

// The names and texts of the calls on the CoD2 level.
constexpr auto COD2_LEVEL_NAMES =
    std::to_array<std::string_view>({"radiusdamage", "setplayerignoreradiusdamage", "dropitem"});
constexpr auto COD2_LEVEL_TEXTS =
    std::to_array<std::string_view>({"", "brov_frag_mp", "brov_rifle_mp", "none", "tag_weapon_right", "x"});

const game::RulesProfile* profile_of(std::uint8_t b) {
    switch (b % 5) {
        case 0: return &game::RULES_COD1_1_1;
        case 1: return &game::RULES_COD1_1_5;
        case 2: return &game::RULES_UO;
        case 3: return &game::RULES_COD2;
        default: return &game::RULES_COD4;
    }
}

// The game data the map and vote builtins ask about: one map and one
// gametype.
class FuzzFiles final : public game::host::GameDataFiles {
  public:
    bool map_exists(std::string_view map) override { return map == "mp_test"; }
    bool has_file(std::string_view path) override { return path == "maps/mp/gametypes/dm.gsc"; }
    std::optional<std::string> read_text(std::string_view path) override {
        if (path == "maps/mp/gametypes/_gametypes.txt") return std::string("dm");
        return std::nullopt;
    }
};

// Lends the script bullet trace a scene with one box body, owned by the
// client entity, half of the inputs' time; the rest see a host without one.
class SceneLender final : public game::testing::LinkServicesTesting, public game::combat::BulletSceneSource {
  public:
    void with_bullet_scene(game::host::GameHost& host,
                           const std::function<void(const game::combat::BulletTraceScene&)>& trace) override {
        game::host::HitBody body;
        body.owner = game::entity::EntityHandle{0, host.table().generation(0)};
        body.origin = {64.0f, 0.0f, 0.0f};
        body.mins = {-15.0f, -15.0f, 0.0f};
        body.maxs = {15.0f, 15.0f, 70.0f};
        const game::host::HitBody bodies[] = {body};
        game::combat::BulletTraceScene scene;
        scene.table = &host.table();
        scene.bodies = bodies;
        trace(scene);
    }
};

// Everything a failing call must leave alone.
struct Snapshot {
    std::vector<std::uint8_t> hud;
    std::vector<std::uint8_t> objectives;
    std::vector<std::uint8_t> attractors;
    // The player's game record and the queues the player builtins fill.
    std::vector<std::uint8_t> client;
    std::vector<std::uint8_t> attachments;
    std::size_t queued = 0;
    bool operator==(const Snapshot&) const = default;
};

// A snapshot takes a few hundred fields around every call: a plain copy
// into room already there, since a range insert per field (and its traced
// comparisons) was a sixth of the target's time.
template <typename T>
void append(std::vector<std::uint8_t>& out, const T& v) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &v, sizeof(T));
}

// Fills `s` in place: taken before every call, its buffers are kept from one
// call to the next rather than allocated again.
void take(Snapshot& s, game::level::LevelState& level, brov::gsc::EntId self) {
    s.hud.clear();
    s.objectives.clear();
    s.attractors.clear();
    s.client.clear();
    s.attachments.clear();
    if (const game::entity::HudElem* e = level.table().hud_elem(self.number, self.generation)) {
        append(s.hud, e->fields);
    }
    for (const game::objective::Objective& o : level.objectives) {
        append(s.objectives, static_cast<std::uint32_t>(o.state));
        append(s.objectives, o.position);
        append(s.objectives, o.entity);
    }
    if (auto* cod4 = std::get_if<game::level::Cod4HostStatePtr>(&level.host_variant)) {
        for (const game::cod4::AttractorSlot& a : (*cod4)->attractors) {
            append(s.attractors, a.kind);
            append(s.attractors, a.entity.packed());
            append(s.attractors, a.origin);
            append(s.attractors, a.strength);
            append(s.attractors, a.max_dist);
            append(s.attractors, a.attractor);
        }
        for (const auto& [key, fx] : (*cod4)->script_effects) {
            append(s.attractors, key);
            append(s.attractors, fx.trigger_time);
        }
    }
    const game::host::ClientGameState& c = level.clients.records[0];
    append(s.client, c.weapons);
    append(s.client, c.weapon_slots);
    append(s.client, c.weapon);
    append(s.client, c.ammo);
    append(s.client, c.ammo_in_clip);
    append(s.client, c.view_model);
    append(s.client, c.shellshock_index);
    append(s.client, c.shellshock_duration);
    append(s.client, c.spectate_forbidden);
    append(s.client, c.origin);
    if (const game::entity::GameEntity* e = level.table().get(self.number, self.generation)) {
        for (const game::entity::Attachment& a : e->attachments) append(s.attachments, a);
        append(s.attachments, e->attachment_no_collision);
    }
    s.queued = level.clients.ammo_changes.size() + level.clients.ops.size() + level.outgoing.commands.size() +
               level.temp_events.entities.size() + level.test_clients.pending.size();
}

// Up to six arguments of any kind.
template <std::size_t N>
std::vector<Value> read_arguments(brov::fuzz::FuzzInput& in, brov::gsc::vm::ScriptCtx& ctx,
                                  const std::array<std::string_view, N>& texts,
                                  const std::vector<brov::gsc::EntId>& entities, brov::gsc::StructId level_struct) {
    std::vector<Value> args;
    const std::uint8_t count = in.byte() % 7;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint8_t kind = in.byte();
        switch (kind % 11) {
            case 0: args.push_back(Value()); break;
            case 1: args.push_back(Value::integer(static_cast<std::int32_t>(in.word()))); break;
            case 2: args.push_back(Value::number(in.f32())); break;
            case 3: args.push_back(Value::string(ctx.intern_exact(texts[in.byte() % texts.size()]))); break;
            case 4: args.push_back(Value::localized(ctx.intern_exact(texts[in.byte() % texts.size()]))); break;
            case 5: args.push_back(Value::vector({in.f32(), in.f32(), in.f32()})); break;
            case 6: args.push_back(Value::entity(entities[in.byte() % entities.size()])); break;
            case 8: args.push_back(Value::structure(level_struct)); break;
            case 9: args.push_back(Value::array(ctx.new_array())); break;
            case 10: args.push_back(Value::anim(ctx.intern_exact(texts[in.byte() % texts.size()]))); break;
            default: args.push_back(Value::integer(in.byte() % 20)); break;
        }
    }
    return args;
}

// Clients 0 and 1 play 100 units apart near the middle of the demo room,
// holding the demo's frag, in the demo's model.
constexpr std::string_view COD2_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precachemodel("brov_player");
	precacheItem("brov_frag_mp");
}
CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 100, 0, 0), (0, 0, 0));
	self setmodel("brov_player");
	self giveweapon("brov_frag_mp");
}
CodeCallback_PlayerDisconnect()
{
}
CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}
CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}
SetupCallbacks()
{
}
)";

struct Cod2Level {
    Cod2Level() : demo({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_CALLBACKS)}}, 4) {
        if (!demo.started) std::abort();
        demo.connect_all(2);
    }
    brov::hosts::cod2::testing::Cod2DemoLevel demo;
};

void run_on_cod2_level(brov::fuzz::FuzzInput& in) {
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    static Cod2Level level;
    brov::hosts::cod2::Cod2LevelRules& rules = *level.demo.rules;
    game::level::LevelState& state = *rules.level.state;
    brov::gsc::vm::ThrowawayCtx scratch(rules.level.vm);
    // The players, an empty slot's number, a spawned entity and the world.
    std::vector<brov::gsc::EntId> entities;
    for (const std::uint32_t number : {0u, 1u, 2u, 70u, brov::world::ENTITY_NUM_WORLD}) {
        if (const std::optional<game::entity::EntityHandle> h = state.table().entity_handle_at(number)) {
            entities.push_back(h->ent_id());
        }
    }
    if (const brov::Result<game::entity::EntityHandle> spawned = state.table().spawn_entity(scratch.ctx)) {
        entities.push_back(spawned->ent_id());
    }
    if (entities.empty()) std::abort();
    const brov::gsc::StructId level_struct = scratch.ctx.level();
    for (int calls = 0; calls < 16 && !in.done(); ++calls) {
        const std::string_view name = COD2_LEVEL_NAMES[in.byte() % COD2_LEVEL_NAMES.size()];
        const std::uint8_t rb = in.byte();
        brov::gsc::Receiver self = brov::gsc::Receiver::none();
        if (rb % 4 == 1) self = brov::gsc::Receiver::structure(level_struct);
        if (rb % 4 >= 2) self = brov::gsc::Receiver::entity(entities[(rb >> 2) % entities.size()]);
        const std::vector<Value> args = read_arguments(in, scratch.ctx, COD2_LEVEL_TEXTS, entities, level_struct);
        const std::size_t marks = game::damage::combat_state(state).explosions.size();
        const std::size_t drops = rules.host_state().item_drops.size();
        const brov::gsc::VmResult<Value> r = state.call_builtin(scratch.ctx, scratch.ctx.intern_exact(name), self, args);
        if (!r && (game::damage::combat_state(state).explosions.size() != marks ||
                   rules.host_state().item_drops.size() != drops)) {
            std::abort();
        }
    }
    level.demo.frame();
    rules.drop_queued_commands();
    if (!rules.host_state().item_drops.empty()) std::abort();
}


constexpr auto COD4_COMBAT_NAMES =
    std::to_array<std::string_view>({"setperk", "unsetperk", "hasperk", "clearperks", "finishplayerdamage",
                                     // Effects, sounds and animations.
                                     "playfx", "spawnfx", "playloopedfx", "triggerfx", "playfxontag", "playsound",
                                     "playsoundasmaster", "playsoundtoteam", "getanimlength", "animhasnotetrack",
                                     "getnotetracktimes", "getcorpseanim",
                                     // Tags, suicide and clones.
                                     "gettagorigin", "gettagangles", "suicide", "cloneplayer",
                                     // Traces, explosions, numbers and vectors.
                                     "bullettrace", "bullettracepassed", "sighttracepassed", "sightconetrace",
                                     "damageconetrace", "radiusdamage", "abs", "min", "max", "floor", "ceil",
                                     "isstring", "weaponfiretime", "physicstrace", "playerphysicstrace",
                                     "combineangles", "lengthsquared", "sqrt", "pointonsegmentnearesttopoint",
                                     // Stats, string tables, texts, keys, random numbers, obituaries.
                                     "getstat", "setstat", "tablelookup", "tablelookupistring", "strtok", "tolower",
                                     "issubstr", "getsubstr", "getarraykeys", "randomint", "randomfloat",
                                     "randomintrange", "randomfloatrange", "obituary",
                                     // Aircraft, physics objects and guided rockets.
                                     "spawnhelicopter", "spawnplane", "freehelicopter", "setspeed", "getspeed",
                                     "getspeedmph", "setyawspeed", "setmaxpitchroll", "setturningability",
                                     "sethoverparams", "setairresistance", "setneargoalnotifydist", "setvehgoalpos",
                                     "setgoalyaw", "cleargoalyaw", "settargetyaw", "cleartargetyaw", "setlookatent",
                                     "clearlookatent", "setvehweapon", "fireweapon", "setturrettargetvec",
                                     "setturrettargetent", "clearturrettarget", "setdamagestage",
                                     "missile_deleteattractor", "missile_settarget", "physicslaunch",
                                     "physicsexplosionsphere", "physicsexplosioncylinder", "physicsjitter",
                                     // Client input, view, commands, HUD pulses and control.
                                     "usebuttonpressed", "attackbuttonpressed", "fragbuttonpressed", "geteye",
                                     "getvelocity", "beginlocationselection", "endlocationselection",
                                     "setdepthoffield", "setteamradar", "getteamradar", "updatedmscores", "kick",
                                     "detonate", "getammocount", "getweaponmodel", "setclientdvars", "setrank",
                                     "closeingamemenu", "closemenu", "iprintlnbold", "setteamscore", "updatescores",
                                     "setpulsefx", "getxuid", "shellshock", "setnormalhealth", "freezecontrols",
                                     "enableweapons", "disableweapons", "setmovespeedscale", "pingplayer",
                                     "viewkick", "ismantling", "isonladder", "getplayerangles", "isragdoll",
                                     "startragdoll",
                                     // Weapons and ammunition.
                                     "giveweapon", "takeweapon", "takeallweapons", "setspawnweapon",
                                     "switchtoweapon", "switchtooffhand", "hasweapon", "getcurrentweapon",
                                     "getcurrentoffhand", "getweaponslist", "setweaponammoclip",
                                     "setweaponammostock", "getweaponammoclip", "getweaponammostock", "givemaxammo",
                                     "givestartammo", "setactionslot", "setoffhandsecondaryclass",
                                     "getoffhandsecondaryclass", "isweaponcliponly", "weaponclass", "weaponclipsize",
                                     "weaponmaxammo", "weaponstartammo", "weaponinventorytype",
                                     "weaponaltweaponname", "dropitem", "itemweaponsetammo", "anyammoforweaponmodes",
                                     // Precache, spawn points, hidden parts and level state.
                                     "precacheitem", "precachelocationselector", "placespawnpoint", "hidepart",
                                     "showpart", "visionsetnaked", "visionsetnight", "setexpfog", "setminimap",
                                     "setmapcenter", "setgameendtime", "makedvarserverinfo", "logprint", "getguid",
                                     "getteamscore"});
constexpr auto COD4_COMBAT_TEXTS = std::to_array<std::string_view>(
    {"", "specialty_pistoldeath", "SPECIALTY_ROF", "specialty_bulletdamage", "specialty_x", "MOD_RIFLE_BULLET",
     "MOD_PISTOL_BULLET", "MOD_HEAD_SHOT", "MOD_MELEE", "head", "Head", "torso_upper", "m16_mp", "M16_MP", "none",
     "axis", "allies", "Axis", "tag_fire", "TAG_Fire", "tag\"x", "snd_a", "fx_burst", "fire", "tag_origin", "TAG_LID",
     "tag_x", "com_crate", "MOD_EXPLOSIVE", "MOD_GRENADE", "mp/t.csv", "MP/T.CSV", "a", "\xFF\xFE", ",",
     "\xC3\xA9" "B", "script_model", "light", "../../etc/passwd", "NightVision", "nightvision", "Smoke", "frag",
     "mp_crash", "compass_map_mp_crash", "weapon"});

// What a failing CoD4 damage, perk, effect, sound or client call must leave
// alone.
// The clients the CoD4 players' run plays: two players and one that left.
constexpr std::size_t PLAYER_STATS_BLOCKS = 3;

void cod4_combat_state(std::vector<std::uint8_t>& out, game::level::LevelState& level) {
    out.clear();
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(level);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const game::host::ClientGameState& g = level.clients.records[c];
        append(out, g.health);
        append(out, g.dead);
        const game::cod4::ClientRecordCod4& r = cod4.client_records[c];
        append(out, r.perks);
        append(out, r.last_stand);
        append(out, r.last_stand_guard);
        append(out, r.knock_velocity);
        append(out, cod4.motion.bodies[c].velocity);
        append(out, r.rank);
        append(out, r.prestige);
        append(out, r.pulse_sound);
        append(out, r.shellshock);
        const game::cod4::ClientFrameFactsCod4& facts = cod4.end_frame.facts[c];
        append(out, facts.location_pending);
        append(out, facts.dof_pending);
        append(out, facts.ping_until);
        append(out, facts.frozen_controls);
        append(out, facts.weapon_flags);
        append(out, facts.move_speed_scale);
    }
    append(out, cod4.radar_flags[0]);
    append(out, cod4.radar_flags[1]);
    append(out, cod4.radar_flags[2]);
    append(out, cod4.explosion_requests.size());
    append(out, level.outgoing.commands.size());
    append(out, level.console_commands().size());
    append(out, cod4.damage_effects.size());
    append(out, level.temp_events.entities.size());
    for (const auto& [key, fx] : cod4.script_effects) {
        append(out, key);
        append(out, fx.trigger_time);
    }
    append(out, level.own.configstrings.changes.size());
    append(out, level.outgoing.commands.size());
    // Only the three clients' blocks: the others, which no receiver or
    // argument names, are checked once per input (copying all 64 blocks
    // around every call was most of the target's time).
    for (std::size_t c = 0; c < PLAYER_STATS_BLOCKS && c < cod4.stats_blocks.size(); ++c) {
        out.insert(out.end(), cod4.stats_blocks[c].begin(), cod4.stats_blocks[c].end());
    }
}

// A floor and a wall, for the traces to meet.
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> cod4_fuzz_room() {
    static const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = [] {
        brov::tools::ClipMapBuilder b;
        const std::uint16_t stone = b.material(21u << 20, 1);
        b.box_brush({-512, -512, -16}, {512, 512, 0}, 1, stone);
        b.box_brush({300, -512, 0}, {316, 512, 256}, 1, stone);
        auto w = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
        w->clip_map = std::make_shared<const brov::world::SharedClipMap>(
            b.finish_grid(2, 2, {-512, -512, -16}, {512, 512, 256}));
        return std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>(std::move(w));
    }();
    return world;
}

void run_on_cod4_players(brov::fuzz::FuzzInput& in, std::uint8_t switches) {
    game::entity::testing::ScriptFixture script;
    // The whole CoD4 table, so that a precached weapon finds the weapon-list
    // configstrings.
    std::unique_ptr<game::level::LevelState> level = game::level::new_level_state(
        game::RULES_COD4, std::vector<std::string>(brov::engine::cs_layout_cod4().table_length));
    level->level_clock.time = static_cast<std::int32_t>(in.word());
    level->level_start.precache_window_open = (switches & 1) != 0;
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*level);
    game::cod4::WeaponDefCod4 rifle;
    rifle.name = "m16_mp";
    cod4.weapon_table.records.push_back(rifle);
    if ((switches & 16) != 0) {
        auto kept = std::make_shared<game::cod4::Cod4WeaponDef>();
        kept->def = rifle;
        cod4.weapon_defs["m16_mp"] = kept;
    }
    if ((switches & 32) != 0) brov::engine::set_cvar(level->cvars(), "g_knockback", "1e30");
    if ((switches & 64) != 0) {
        game::cod4::ModelTags crate;
        crate.tag_names = {"tag_origin", "tag_lid"};
        crate.tag_poses = std::vector<game::cod4::TagPose>{{}, {{0, 0, 0.5f, 0.8f}, {10, 0, 0}}};
        cod4.models["com_crate"] = crate;
    }
    if ((switches & 128) != 0) game::cod4::keep_collision_world_cod4(cod4, cod4_fuzz_room());
    cod4.string_tables = std::make_shared<const game::cod4::StringTableMapCod4>(game::cod4::StringTableMapCod4{
        {"mp/t.csv", std::make_shared<const game::cod4::StringTableRecordCod4>(game::cod4::StringTableRecordCod4{
                         "mp/t.csv", {"a", std::nullopt, "", "\xFF\xFE", "5"}, 2, 3})}});
    if ((in.byte() & 1) != 0) brov::engine::set_cvar(level->cvars(), "developer_script", "1");
    std::vector<brov::gsc::EntId> entities;
    for (std::uint32_t c = 0; c < 3; ++c) {
        entities.push_back(level->table().init_client_entity(script.ctx, c, nullptr)->ent_id());
        game::host::ClientGameState& g = level->clients.records[c];
        g.state = 0;
        g.health = static_cast<std::int32_t>(in.word());
        cod4.client_records[c].perks = in.word();
        cod4.client_records[c].last_stand = in.byte() % 2;
        cod4.client_records[c].last_stand_guard = static_cast<std::int32_t>(in.word());
        cod4.motion.bodies[c].in_use = (in.byte() % 2) != 0;
        cod4.motion.bodies[c].entity_flags = in.word();
        cod4.last_pm_flags[c] = in.byte();
    }
    // Client 2 leaves; its handle stays among the arguments.
    level->table().free_client_slot(2);
    brov::gsc::EntId stale = entities[0];
    stale.generation += 1;
    entities.push_back(stale);
    entities.push_back(level->table().spawn_worldspawn(script.ctx).ent_id());
    const brov::gsc::StructId level_struct = script.heap.alloc_struct();
    // The other clients' blocks as the level starts them, kept from the
    // first input on (every input's level starts them alike): compared in
    // place at the end rather than copied twice an input.
    const std::size_t first_other = std::min(PLAYER_STATS_BLOCKS, cod4.stats_blocks.size());
    static const std::vector<game::cod4::StatsBlock> others_at_start(
        cod4.stats_blocks.begin() + static_cast<std::ptrdiff_t>(first_other), cod4.stats_blocks.end());
    const auto others_unchanged = [&] {
        return std::equal(cod4.stats_blocks.begin() + static_cast<std::ptrdiff_t>(first_other), cod4.stats_blocks.end(),
                          others_at_start.begin(), others_at_start.end());
    };
    if (!others_unchanged()) std::abort();
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    for (int calls = 0; calls < 32 && !in.done(); ++calls) {
        const std::string_view name = COD4_COMBAT_NAMES[in.byte() % COD4_COMBAT_NAMES.size()];
        const std::uint8_t rb = in.byte();
        brov::gsc::Receiver self = brov::gsc::Receiver::none();
        if (rb % 4 == 1) self = brov::gsc::Receiver::structure(level_struct);
        if (rb % 4 >= 2) self = brov::gsc::Receiver::entity(entities[(rb >> 2) % entities.size()]);
        std::vector<Value> args = read_arguments(in, script.ctx, COD4_COMBAT_TEXTS, entities, level_struct);
        // finishPlayerDamage is mostly called with its ten arguments.
        if (name == "finishplayerdamage" && (rb & 0x80) != 0) {
            std::vector<Value> more = read_arguments(in, script.ctx, COD4_COMBAT_TEXTS, entities, level_struct);
            args.insert(args.end(), more.begin(), more.end());
        }
        cod4_combat_state(before, *level);
        const brov::gsc::VmResult<Value> r = level->call_builtin(script.ctx, script.atoms.intern_exact(name), self, args);
        if (!r) {
            cod4_combat_state(after, *level);
            if (after != before) std::abort();
        }
        // No player here has a player state, so no radius damage waits on a
        // damage callback.
        if (!cod4.radius_jobs.empty()) std::abort();
    }
    if (!others_unchanged()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::fuzz::next_input_large_blocks();
    brov::fuzz::FuzzInput in{data, size};
    const std::uint8_t game_byte = in.byte();
    const std::uint8_t switches = in.byte();
    if (game_byte % 5 == 3 && (switches & 4) != 0) {
        run_on_cod2_level(in);
        return 0;
    }
    if (game_byte % 5 == 4 && (switches & 8) != 0) {
        run_on_cod4_players(in, switches);
        return 0;
    }
    game::entity::testing::ScriptFixture script;
    SceneLender lender;
    std::unique_ptr<game::level::LevelState> level = game::level::new_level_state(*profile_of(game_byte), {});
    FuzzFiles files;
    level->server.files = &files;
    level->level_start.precache_window_open = (switches & 1) != 0;
    if ((switches & 2) != 0) level->link_services = &lender;
    level->level_clock.time = static_cast<std::int32_t>(in.word());

    std::vector<brov::gsc::EntId> entities;
    entities.push_back(level->table().init_client_entity(script.ctx, 0, nullptr)->ent_id());
    entities.push_back(level->table().spawn_entity(script.ctx)->ent_id());
    const brov::gsc::StructId level_struct = script.heap.alloc_struct();

    Snapshot before;
    Snapshot after;
    for (int calls = 0; calls < 64 && !in.done(); ++calls) {
        const std::string_view name = NAMES[name_index(in)];
        const std::uint8_t rb = in.byte();
        brov::gsc::Receiver self = brov::gsc::Receiver::none();
        brov::gsc::EntId self_id{};
        if (rb % 4 == 1) self = brov::gsc::Receiver::structure(level_struct);
        if (rb % 4 >= 2) {
            self_id = entities[(rb >> 2) % entities.size()];
            self = brov::gsc::Receiver::entity(self_id);
        }
        const std::vector<Value> args = read_arguments(in, script.ctx, TEXTS, entities, level_struct);
        take(before, *level, self_id);
        const brov::gsc::VmResult<Value> r = level->call_builtin(script.ctx, script.atoms.intern_exact(name), self, args);
        if (!r) {
            take(after, *level, self_id);
            // A pair attached twice is removed before the call fails.
            if (name == "attach") after.attachments = before.attachments;
            if (!(after == before)) std::abort();
        } else if (r->kind() == brov::gsc::ValueKind::Entity && entities.size() < 16) {
            entities.push_back(r->as_entity());
        }
    }

    // The rest of the input is the mantle block buffer's text.
    std::string text(reinterpret_cast<const char*>(data) + std::min(in.pos, size), size - std::min(in.pos, size));
    level->cvars().insert_or_assign("g_mantleBlockTimeBuffer", brov::Cvar{text});
    const std::int32_t buffer = game::mantle_block_buffer_ms(level->cvars());
    if (buffer < 0 || buffer > game::MANTLE_BUFFER_MAX_MS) std::abort();
    game::MantleBlockList blocks;
    game::update_mantle_block(blocks, *level, script.ctx, level->level_clock.time, 700, game::MantleBlockRequest{});
    game::close_expired_mantle_blocks(blocks, *level, level->level_clock.time);
    return 0;
}

}  // namespace brov_fuzz_script_builtins
