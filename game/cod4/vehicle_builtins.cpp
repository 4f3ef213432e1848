/*
 * Script functions and methods that create, configure, steer, arm and free CoD4 helicopters, plus
 * the plane spawn that only records its owner. A spawn checks its arguments, creates the entity,
 * fills a HelicopterCod4 from fixed defaults and the vehicle info text, and appends it to the
 * vehicle list in the CoD4 host state. The methods then look that record up by the receiver's
 * entity handle and read or write its fields; nothing moves here, since the flight step works from
 * the stored goal, speeds and yaw settings. Speeds that scripts give in miles per hour are scaled
 * on the way in, while hover, yaw and distance values are stored as given. Firing likewise only
 * queues a request in the host state.
 */
#include "game/cod4/vehicle_builtins.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "game/builtins/entity.h"
#include "game/builtins/set.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/finish_damage.h"
#include "game/host/game_host.h"
#include "game/host/level_source.h"
#include "game/vehicle/info.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// The weapon_type that makes fireWeapon spawn an entity for the shot and return it; with another
// type the request is queued without one.
constexpr std::uint32_t HELI_PROJECTILE_WEAPON_TYPE = 2;
// Stored as is, whatever the vehicle info says. setLookAtEnt refuses a record whose health has
// dropped to 0 or below.
constexpr std::int32_t HELICOPTER_START_HEALTH = 99999;

// The pieces after the header word, paired; an unpaired last key is dropped.
std::vector<std::pair<std::string_view, std::string_view>> vehicle_pairs_cod4(std::string_view text) {
    // With pieces H, accel, 10, x the loop pairs accel with 10 at i = 1, then stops at i = 3
    // because 4 < 4 fails. The pairs are string views, not copies, so the text must outlive them.
    const std::vector<std::string_view> pieces = vehicle::split_backslash_pieces(text);
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) pairs.emplace_back(pieces[i], pieces[i + 1]);
    return pairs;
}

// One numeric key of the vehicle info: the field it fills, through a member pointer, and the
// factor applied before storing. A new plain number needs only a new row.
struct HeliInfoFloatKey {
    std::string_view key;
    float VehicleInfoCod4::*field;
    float scale;
};
// Only accel is scaled, as it is written in miles per hour per second; the other rows keep the
// file's number.
constexpr HeliInfoFloatKey HELI_INFO_FLOAT_KEYS[] = {
    {"turretRotRate", &VehicleInfoCod4::turretRotRate, 1.0f},
    {"turretHorizSpanLeft", &VehicleInfoCod4::turretHorizSpanLeft, 1.0f},
    {"turretHorizSpanRight", &VehicleInfoCod4::turretHorizSpanRight, 1.0f},
    {"turretVertSpanUp", &VehicleInfoCod4::turretVertSpanUp, 1.0f},
    {"turretVertSpanDown", &VehicleInfoCod4::turretVertSpanDown, 1.0f},
    {"accel", &VehicleInfoCod4::accel, MPH_TO_UNITS_COD4},
    {"suspensionTravel", &VehicleInfoCod4::suspensionTravel, 1.0f},
};

// One on/off key of the vehicle info and the damage filter flag it sets. The value is parsed as a
// number, and anything but zero turns the flag on.
struct HeliInfoFlagKey {
    std::string_view key;
    bool VehicleDamageFilterCod4::*flag;
};
// Keys with no row here or in the float table are skipped by the parser. turretWeapon is one of
// them, because its value is a name, and it has its own reader below.
constexpr HeliInfoFlagKey HELI_INFO_FLAG_KEYS[] = {
    {"bulletDamage", &VehicleDamageFilterCod4::bullet},
    {"armorPiercingDamage", &VehicleDamageFilterCod4::armor_piercing},
    {"grenadeDamage", &VehicleDamageFilterCod4::grenade},
    {"projectileDamage", &VehicleDamageFilterCod4::projectile},
    {"projectileSplashDamage", &VehicleDamageFilterCod4::projectile_splash},
    {"heavyExplosiveDamage", &VehicleDamageFilterCod4::heavy_explosive},
};

// The record of the receiver, in the order every method checks: an entity
// receiver, then a record for it.
VmResult<HelicopterCod4*> heli_receiver_record(host::GameHost& host, gsc::Receiver self) {
    // The pointer returned on success points into the vehicle list, so it holds only until a
    // helicopter is added or freed. Callers use it within the one call and do not keep it.
    const VmResult<entity::EntityHandle> h = cod4_entity_receiver(self);
    if (!h) return h.error();
    if (HelicopterCod4* heli = find_helicopter_cod4(cod4_host_state(host), *h)) return heli;
    return VmError::custom(fmt::format("entity {} is not a vehicle", h->number));
}

// Argument i as a number when present; none when absent.
VmResult<std::optional<float>> heli_optional_number(std::span<const Value> args, std::size_t i, std::string_view text) {
    // An absent argument is a success holding an empty optional, which lets the caller tell "not
    // given" from "given but not a number"; only the second is an error.
    if (args.size() <= i) return std::optional<float>{};
    const VmResult<float> n = cod4_number_arg(args[i], text);
    if (!n) return n.error();
    return std::optional<float>{*n};
}

// Argument i as a number; absent reads as the wrong type.
VmResult<float> heli_required_number(std::span<const Value> args, std::size_t i, std::string_view text) {
    // Both failures carry the same text, so a script sees one message whether the argument is
    // missing or of the wrong type.
    if (args.size() <= i) return VmError::bad_type(text);
    return cod4_number_arg(args[i], text);
}

// The methods that read one number and store it unconverted.
VmResult<Value> heli_set_one_number(host::GameHost& host, gsc::Receiver self, std::span<const Value> args,
                               std::string_view text, float HelicopterCod4::*field, float scale = 1.0f) {
    // The argument is checked before the receiver, so a bad number on something that is not a
    // vehicle reports the number. The scale stays 1 except where the caller passes one, as
    // setAirResistance does for miles per hour.
    const VmResult<float> n = heli_required_number(args, 0, text);
    if (!n) return n.error();
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->*field = *n * scale;
    return Value();
}

// The yaw setters: a number, then the record; the flag set and the yaw.
VmResult<Value> heli_set_yaw(host::GameHost& host, gsc::Receiver self, std::span<const Value> args, std::string_view text,
                        std::int32_t HelicopterCod4::*mode, float HelicopterCod4::*yaw) {
    // Goal yaw and target yaw share this code; the two member pointers choose which pair is
    // written, and must name a mode and a yaw of the same pair.
    const VmResult<float> n = heli_required_number(args, 0, text);
    if (!n) return n.error();
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->*mode = 1;
    (*heli)->*yaw = *n;
    return Value();
}

// Only the mode is cleared. The yaw number stays in the record but counts for nothing until a
// setter writes both again.
VmResult<Value> heli_clear_yaw(host::GameHost& host, gsc::Receiver self, std::int32_t HelicopterCod4::*mode) {
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->*mode = 0;
    return Value();
}

// Converting a float outside the range of the integer type is undefined in C++, so the ends are
// handled first. Written as !(x > 0), the first test also sends NaN to 0. Values of 4294967296 and
// up give the largest integer, and the rest lose their fraction: 9.7 gives 9.
std::uint32_t heli_stage_u32(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

}  // namespace

// Shared by both aircraft spawns, which call it before anything else. A missing argument, a value
// that is not an entity and an entity that is not a live player all raise the same message.
VmResult<AircraftOwnerCod4> check_aircraft_owner(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::custom("Owner entity is not a player");
    const entity::EntityHandle h = entity::EntityHandle::of(args[0].as_entity());
    if (!is_live_player(host, h)) return VmError::custom("Owner entity is not a player");
    AircraftOwnerCod4 owner;
    owner.client = h.number;
    // The team comes from the player's script field, not from an engine record. If the field is
    // absent, is not a string or holds another word, the team keeps its default.
    const std::optional<Value> team = host.read_field(ctx, h.number, h.generation, ctx.intern_exact("sessionteam"));
    if (team && team->kind() == ValueKind::String) {
        const std::string& text = ctx.atoms().text(team->as_atom());
        if (text == "axis") owner.team = 1;
        if (text == "allies") owner.team = 2;
        if (text == "spectator") owner.team = 3;
    }
    return owner;
}

// The team takes the low two bits, enough for its values up to 3, and the client number starts at
// bit 2. Client 5 on axis gives 1 | (5 << 2) = 21.
std::uint32_t team_and_owner_index_cod4(const AircraftOwnerCod4& owner) { return owner.team | (owner.client << 2); }

// Returns none both when the level has no asset source and when the file cannot be read. The spawn
// does not treat that as an error and goes on with the default info.
std::optional<std::string> spawn_helicopter_vehicle_info(host::GameHost& host, std::string_view name) {
    std::optional<fs::FileSetSource> view;
    const fs::AssetSource* source = host::level_asset_source(host, view);
    if (source == nullptr) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = source->read_file("vehicles/" + std::string(name));
    if (!bytes) return std::nullopt;
    // The bytes need not be valid UTF-8, so they are converted leniently instead of being refused.
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Starts from a default VehicleInfoCod4 and overwrites what the text names, so an absent key keeps
// its default. Keys must match exactly, including case, and when a key is repeated the last
// readable value wins.
VehicleInfoCod4 vehicle_field_by_name_cod4(std::string_view text) {
    VehicleInfoCod4 info;
    for (const auto& [key, raw] : vehicle_pairs_cod4(text)) {
        const std::optional<float> value = parse_float_strict(trim_white_space(raw));
        // A value that is not wholly a number is passed over without an error, leaving the field
        // as it was.
        if (!value) continue;
        for (const HeliInfoFloatKey& k : HELI_INFO_FLOAT_KEYS) {
            if (key == k.key) info.*k.field = *value * k.scale;
        }
        for (const HeliInfoFlagKey& k : HELI_INFO_FLAG_KEYS) {
            if (key == k.key) info.damage.*k.flag = *value != 0.0f;
        }
    }
    return info;
}

// Unlike the numeric keys, the first turretWeapon wins, since the search returns at once. None
// means the key is absent; a key with a blank value still returns an empty name.
std::optional<std::string> vehicle_info_turret_weapon_cod4(std::string_view text) {
    for (const auto& [key, raw] : vehicle_pairs_cod4(text)) {
        if (key == "turretWeapon") return std::string(trim_white_space(raw));
    }
    return std::nullopt;
}

// An unknown name becomes index 0, which fireWeapon refuses as an invalid weapon.
std::uint32_t weapon_index_by_name_cod4(const Cod4WeaponTable& table, std::string_view name) {
    return find_weapon_index_cod4(table, name).value_or(0);
}

namespace {

// The model configstrings of the engine's layout. Its first stands for
// model index 0, no model, and a helicopter's model is never its last, so
// the names searched are the ones between.
const brov::cod1::CsRange& model_configstrings_cod4() {
    return engine::cs_layout_cod4().range(engine::ConfigStringKind::Model);
}

}  // namespace

// Gives the position in the whole configstring table, not the model index; the caller subtracts
// the start of the range. With the range starting at first, a hit at first + 5 is model index 5.
// Case is ignored in the comparison, and the lowest match is returned.
std::optional<std::uint64_t> model_configstring_index_cod4(const engine::ConfigStrings& cs, std::string_view model) {
    const brov::cod1::CsRange& range = model_configstrings_cod4();
    // The bound is the smaller of the range's last but one and the end of the table, so a short
    // table is not read past its end. For an empty table size() - 1 wraps to the largest value,
    // which is why the loop also tests for empty.
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{range.last} - 1, cs.table.size() - 1);
    for (std::uint64_t i = std::uint64_t{range.first} + 1; i <= last && !cs.table.empty(); ++i) {
        if (equal_folded(cs.table[i], model)) return i;
    }
    return std::nullopt;
}

float snap_helicopter_angle_cod4(float v) {
    const double whole = std::floor(static_cast<double>(v) + 0.5);
    const double d = whole - static_cast<double>(v);
    return d * d < 1.0000001111620804e-6 ? static_cast<float>(whole) : v;
}

// Builds a record without adding it to the list or touching the host. Desired speed, acceleration
// and deceleration are not set here; setSpeed supplies them before a goal can be given.
HelicopterCod4 new_helicopter_record_cod4(entity::EntityHandle entity, const AircraftOwnerCod4& owner,
                                          const math::Vec3& origin, const math::Vec3& angles) {
    HelicopterCod4 h;
    h.entity = entity;
    h.owner = owner.client;
    h.teamAndOwnerIndex = static_cast<std::int32_t>(team_and_owner_index_cod4(owner));
    h.yaw_speed = 90.0f;
    h.yaw_accel = 25.0f;
    h.yaw_decel = 15.0f;
    h.yaw_overshoot_fraction = 0.1f;
    h.last_yaw_aim = -1.0f;
    h.hover_radius = 30.0f;
    h.hover_speed = 14.08f;
    h.hover_accel = 8.8f;
    h.max_pitch = 25.0f;
    h.max_roll = 25.0f;
    h.turning_factor = 0.5f;
    h.drag_speed = 60.0f * MPH_TO_UNITS_COD4;
    h.health = HELICOPTER_START_HEALTH;
    h.spawn_origin = origin;
    // The spawn angles are kept exactly as the script gave them; only the current angles below are
    // snapped.
    h.spawn_angles = angles;
    h.origin = origin;
    // The goal starts at the helicopter's own position, so the record does not point at some other
    // place before the first setVehGoalPos.
    h.goal = origin;
    for (std::size_t i = 0; i < 3; ++i) h.angles[i] = snap_helicopter_angle_cod4(angles[i]);
    h.firing_mode = TurretAimCod4::None;
    // Applying a default info fills the turret limits, tilt scale and damage filter even when no
    // vehicle file is found. The spawn applies the parsed info over it when there is one.
    apply_vehicle_info_cod4(h, VehicleInfoCod4{});
    return h;
}

// The info is kept whole and also spread into the fields derived from it. Changing heli.info alone
// would leave the turret, tilt scale and damage filter with old values, so a new info should go
// through here.
void apply_vehicle_info_cod4(HelicopterCod4& heli, const VehicleInfoCod4& info) {
    heli.info = info;
    heli.turret.turretRotRate = info.turretRotRate;
    heli.turret.turretHorizSpanLeft = info.turretHorizSpanLeft;
    heli.turret.turretHorizSpanRight = info.turretHorizSpanRight;
    heli.turret.turretVertSpanUp = info.turretVertSpanUp;
    heli.turret.turretVertSpanDown = info.turretVertSpanDown;
    // The flight tilts at its full rate once it accelerates as hard as the
    // vehicle can.
    heli.tilt_speed_scale = info.accel;
    heli.damage_filter = info.damage;
}

// Adding can move the list's storage, which invalidates record pointers and references obtained
// earlier.
void push_helicopter_cod4(HostState& cod4, HelicopterCod4 heli) { cod4.vehicles.push_back(std::move(heli)); }

// A linear search on the full handle. It returns null when no record matches, and otherwise a
// pointer into the list that lasts until the list changes.
HelicopterCod4* find_helicopter_cod4(HostState& cod4, entity::EntityHandle handle) {
    for (HelicopterCod4& v : cod4.vehicles) {
        if (v.entity == handle) return &v;
    }
    return nullptr;
}

// Takes owner, origin, angles, vehicle info name and model, and checks them all before spawning,
// so a bad argument creates no entity. The steps then run in order: entity and its fields, model,
// record, vehicle info, model index, weapon, and last the list.
VmResult<Value> builtin_spawnhelicopter_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                             std::span<const Value> args) {
    const VmResult<AircraftOwnerCod4> owner = check_aircraft_owner(host, ctx, args);
    if (!owner) return owner.error();
    if (args.size() < 2 || args[1].kind() != ValueKind::Vector) return VmError::bad_type("spawnHelicopter takes an origin");
    if (args.size() < 3 || args[2].kind() != ValueKind::Vector) return VmError::bad_type("spawnHelicopter takes angles");
    if (args.size() < 4 || args[3].kind() != ValueKind::String) {
        return VmError::bad_type("spawnHelicopter takes a vehicle info");
    }
    if (args.size() < 5 || args[4].kind() != ValueKind::String) return VmError::bad_type("spawnHelicopter takes a model");
    const math::Vec3 origin = args[1].as_vector();
    const math::Vec3 angles = args[2].as_vector();
    // Both names are copied out of the atom table, so they do not depend on its storage while the
    // calls below intern more names.
    const std::string info_name = ctx.atoms().text(args[3].as_atom());
    const std::string model = ctx.atoms().text(args[4].as_atom());

    Result<entity::EntityHandle> made = host.table().spawn_entity(ctx);
    if (!made) return VmError::bad_type("entity table full");
    const entity::EntityHandle h = *made;
    host.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("classname"),
                             Value::string(ctx.intern_exact("script_vehicle")));
    host.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("origin"), Value::vector(origin));
    host.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("angles"), Value::vector(angles));
    // The model goes through the script's own setModel with the new entity as receiver, so the
    // same checks and effects apply as when a script calls it.
    const Value model_arg[] = {args[4]};
    const VmResult<Value> modelled =
        builtins::builtin_setmodel(host, ctx, gsc::Receiver::entity(h.ent_id()), std::span<const Value>(model_arg));
    if (!modelled) return modelled.error();

    const std::optional<std::string> text = spawn_helicopter_vehicle_info(host, info_name);
    HelicopterCod4 heli = new_helicopter_record_cod4(h, *owner, origin, angles);
    // Runs after the defaults are in place and replaces them as a set; keys the file leaves out
    // fall back to the default info.
    if (text) apply_vehicle_info_cod4(heli, vehicle_field_by_name_cod4(*text));
    heli.model = model;
    HostState& cod4 = cod4_host_state(host);
    // A model that is not among the configstrings is no error here: model_index keeps its default,
    // while the name is still stored in the record.
    if (const std::optional<std::uint64_t> cs = model_configstring_index_cod4(host.configstrings(), model)) {
        heli.model_index = static_cast<std::uint32_t>(*cs - model_configstrings_cod4().first);
    }
    if (text) {
        // A file without turretWeapon leaves the weapon at its default, and one with an unknown
        // name sets it to 0. A script can still choose a weapon later with setVehWeapon.
        if (const std::optional<std::string> weapon = vehicle_info_turret_weapon_cod4(*text)) {
            heli.turret_weapon = weapon_index_by_name_cod4(cod4.weapon_table, *weapon);
        }
    }
    // The record is added last, when it is complete, and heli is moved from, so nothing may read
    // it after this line.
    push_helicopter_cod4(cod4, std::move(heli));
    return Value::entity(h.ent_id());
}

// A plane gets no helicopter record, only an entry for its team and owner, so the helicopter
// methods find no vehicle for it.
VmResult<Value> builtin_spawnplane_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                        std::span<const Value> args) {
    const VmResult<AircraftOwnerCod4> owner = check_aircraft_owner(host, ctx, args);
    if (!owner) return owner.error();
    // The owner is cut off and the rest passed on as the arguments of an ordinary spawn.
    // subspan(1) is valid because the owner check has already refused an empty list.
    const VmResult<Value> spawned = builtins::builtin_spawn(host, ctx, gsc::Receiver::none(), args.subspan(1));
    if (!spawned) return spawned.error();
    // The entry is keyed by the packed handle, not the bare entity number, and is made only when
    // the spawn really returned an entity.
    if (spawned->kind() == ValueKind::Entity) {
        cod4_host_state(host).team_and_owner[entity::EntityHandle::of(spawned->as_entity()).packed()] =
            team_and_owner_index_cod4(*owner);
    }
    return *spawned;
}

// Drops the record but leaves the entity in its table. An entity without a record is accepted and
// nothing happens, so calling this twice does no harm.
VmResult<Value> builtin_freehelicopter_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value>) {
    const VmResult<entity::EntityHandle> h = cod4_entity_receiver(self);
    if (!h) return h.error();
    std::erase_if(cod4_host_state(host).vehicles, [&](const HelicopterCod4& v) { return v.entity == *h; });
    return Value();
}

VmResult<Value> builtin_setspeed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value> args) {
    // The receiver is checked before the arguments here, the reverse of most setters, which
    // decides the message when both are wrong.
    const VmResult<HelicopterCod4*> found = heli_receiver_record(host, self);
    if (!found) return found.error();
    HelicopterCod4& heli = **found;
    const VmResult<float> speed = heli_required_number(args, 0, "setSpeed takes a speed");
    if (!speed) return speed.error();
    const VmResult<std::optional<float>> accel = heli_optional_number(args, 1, "setSpeed takes an acceleration");
    if (!accel) return accel.error();
    const VmResult<std::optional<float>> decel = heli_optional_number(args, 2, "setSpeed takes a deceleration");
    if (!decel) return decel.error();
    const float goal = *speed * MPH_TO_UNITS_COD4;
    if (goal < 0.0f) return VmError::custom("Cannot set negative speed on vehicle");
    // This is the speed to reach, not the current one, which is why getSpeed does not report the
    // new value straight away.
    heli.desired_speed = goal;
    if (*accel) heli.accel = **accel * MPH_TO_UNITS_COD4;
    // When speeding up, the acceleration is capped at the target speed: with speed 0, target 100
    // and acceleration 300, it becomes 100. The first condition keeps a call with speed 0 from
    // capping the acceleration to zero while the helicopter flies forward.
    if (heli.desired_speed > heli.speed && heli.accel > heli.desired_speed) heli.accel = heli.desired_speed;
    // Without a deceleration argument it is half the acceleration after the cap, so 50 in that
    // example. It is worked out anew on each call, even when the acceleration is left from an
    // earlier one.
    heli.decel = *decel ? **decel * MPH_TO_UNITS_COD4 : heli.accel * 0.5f;
    // The negated tests also catch NaN. Before raising, both rates are reset to one mile per hour
    // per second, so the record does not keep a zero or negative rate.
    if (!(heli.accel > 0.0f) || !(heli.decel > 0.0f)) {
        heli.accel = MPH_TO_UNITS_COD4;
        heli.decel = MPH_TO_UNITS_COD4;
        return VmError::custom("Acceleration/deceleration must be > 0");
    }
    return Value();
}

// Returns the current speed in game units; getSpeedMPH divides the same field by the factor
// setSpeed multiplies with.
VmResult<Value> builtin_getspeed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    return Value::number((*heli)->speed);
}

VmResult<Value> builtin_getspeedmph_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value>) {
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    return Value::number((*heli)->speed / MPH_TO_UNITS_COD4);
}

VmResult<Value> builtin_setyawspeed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value> args) {
    const VmResult<float> speed = heli_required_number(args, 0, "setYawSpeed takes a speed");
    if (!speed) return speed.error();
    const VmResult<float> accel = heli_required_number(args, 1, "setYawSpeed takes an acceleration");
    if (!accel) return accel.error();
    const VmResult<std::optional<float>> decel = heli_optional_number(args, 2, "setYawSpeed takes a deceleration");
    if (!decel) return decel.error();
    const VmResult<std::optional<float>> overshoot = heli_optional_number(args, 3, "setYawSpeed takes an overshoot");
    if (!overshoot) return overshoot.error();
    const VmResult<HelicopterCod4*> found = heli_receiver_record(host, self);
    if (!found) return found.error();
    HelicopterCod4& heli = **found;
    heli.yaw_speed = *speed;
    heli.yaw_accel = *accel;
    // An absent deceleration takes the acceleration as it is, not half of it as in setSpeed.
    heli.yaw_decel = decel->value_or(*accel);
    if (*overshoot) {
        const float o = **overshoot;
        // Written as a negated range test so that NaN is refused too; both 0 and 1 are allowed.
        // Without the argument the earlier fraction stays, which is 0.1 on a new record.
        if (!(o >= 0.0f && o <= 1.0f)) return VmError::custom("Overshoot must be in 0 to 1 range");
        heli.yaw_overshoot_fraction = o;
    }
    if (*speed < 0.0f || *accel < 0.0f) return VmError::custom("Cannot set negative yaw speed on vehicle");
    return Value();
}

VmResult<Value> builtin_setmaxpitchroll_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                             std::span<const Value> args) {
    const VmResult<float> pitch = heli_required_number(args, 0, "setMaxPitchRoll takes a pitch");
    if (!pitch) return pitch.error();
    const VmResult<float> roll = heli_required_number(args, 1, "setMaxPitchRoll takes a roll");
    if (!roll) return roll.error();
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->max_pitch = *pitch;
    (*heli)->max_roll = *roll;
    return Value();
}

VmResult<Value> builtin_setturningability_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                               std::span<const Value> args) {
    return heli_set_one_number(host, self, args, "setTurningAbility takes a number", &HelicopterCod4::turning_factor);
}

VmResult<Value> builtin_sethoverparams_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value> args) {
    // Only the radius is required. An absent speed or acceleration keeps the value already in the
    // record, and none of the three is scaled, unlike the arguments of setSpeed.
    const VmResult<float> radius = heli_required_number(args, 0, "setHoverParams takes a radius");
    if (!radius) return radius.error();
    const VmResult<std::optional<float>> speed = heli_optional_number(args, 1, "setHoverParams takes a speed");
    if (!speed) return speed.error();
    const VmResult<std::optional<float>> accel = heli_optional_number(args, 2, "setHoverParams takes an acceleration");
    if (!accel) return accel.error();
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->hover_radius = *radius;
    if (*speed) (*heli)->hover_speed = **speed;
    if (*accel) (*heli)->hover_accel = **accel;
    return Value();
}

VmResult<Value> builtin_setairresistance_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                              std::span<const Value> args) {
    // The speed is given in miles per hour and scaled like the 60 a new record starts with.
    return heli_set_one_number(host, self, args, "setAirResistance takes a speed", &HelicopterCod4::drag_speed,
                          MPH_TO_UNITS_COD4);
}

VmResult<Value> builtin_setneargoalnotifydist_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                   std::span<const Value> args) {
    return heli_set_one_number(host, self, args, "setNearGoalNotifyDist takes a distance",
                          &HelicopterCod4::near_goal_distance);
}

VmResult<Value> builtin_setvehgoalpos_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                           std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Vector) return VmError::bad_type("setVehGoalPos takes a position");
    bool stop = false;
    // The stop flag defaults to false, so a goal given without it also cancels a stop asked for by
    // the previous goal.
    if (args.size() > 1) {
        const VmResult<bool> flag = builtins::bool_argument(args[1]);
        if (!flag) return flag.error();
        stop = *flag;
    }
    const VmResult<HelicopterCod4*> found = heli_receiver_record(host, self);
    if (!found) return found.error();
    HelicopterCod4& heli = **found;
    heli.goal = args[0].as_vector();
    heli.stop_at_goal = stop;
    heli.has_goal = true;
    // Braking and hovering belong to the previous goal, so both are cleared for the new one to
    // start as normal flight.
    heli.braking = false;
    heli.hover = false;
    // Setting a goal relies on an earlier setSpeed, which stores these three values. A desired
    // speed of 0, as after setSpeed with 0, is refused here as well.
    if (heli.desired_speed == 0.0f || heli.accel == 0.0f || heli.decel == 0.0f) {
        return VmError::custom("Speed and acceleration must not be zero before setting goal pos");
    }
    return Value();
}

VmResult<Value> builtin_setgoalyaw_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                        std::span<const Value> args) {
    return heli_set_yaw(host, self, args, "setGoalYaw takes a yaw", &HelicopterCod4::goal_yaw_mode, &HelicopterCod4::goal_yaw);
}

VmResult<Value> builtin_cleargoalyaw_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          std::span<const Value>) {
    return heli_clear_yaw(host, self, &HelicopterCod4::goal_yaw_mode);
}

VmResult<Value> builtin_settargetyaw_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          std::span<const Value> args) {
    return heli_set_yaw(host, self, args, "setTargetYaw takes a yaw", &HelicopterCod4::target_yaw_mode,
                   &HelicopterCod4::target_yaw);
}

VmResult<Value> builtin_cleartargetyaw_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value>) {
    return heli_clear_yaw(host, self, &HelicopterCod4::target_yaw_mode);
}

VmResult<Value> builtin_setlookatent_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          std::span<const Value> args) {
    // The stored value is a handle, not the entity's position, so what the helicopter looks at can
    // move after the call.
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::custom("Invalid entity");
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    if ((*heli)->health <= 0) return VmError::custom("Vehicle must have health to control");
    (*heli)->look_at_entity = entity::EntityHandle::of(args[0].as_entity());
    return Value();
}

VmResult<Value> builtin_clearlookatent_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value>) {
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->look_at_entity.reset();
    return Value();
}

VmResult<Value> builtin_setdamagestage_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value> args) {
    const VmResult<float> stage = heli_required_number(args, 0, "setDamageStage takes a stage");
    if (!stage) return stage.error();
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    // The stage is cut to its low three bits, so it lies in 0 to 7: 9 is stored as 1, a negative
    // number as 0, and a huge one as 7.
    if (!heli) return heli.error();
    (*heli)->helicopterStage = static_cast<std::int32_t>(heli_stage_u32(*stage) & 7u);
    return Value();
}

VmResult<Value> builtin_setvehweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("setVehWeapon takes a weapon");
    // The name is looked up before the receiver is checked. An unknown name is not refused here;
    // it stores 0, and the error comes from the next fireWeapon.
    const std::uint32_t index =
        weapon_index_by_name_cod4(cod4_host_state(host).weapon_table, ctx.atoms().text(args[0].as_atom()));
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->turret_weapon = index;
    return Value();
}

// Takes an optional tag, target entity and offset, and queues a TurretFireRequestCod4 instead of
// firing. The result is the projectile's entity for a projectile weapon and an empty value
// otherwise.
VmResult<Value> builtin_fireweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    const VmResult<HelicopterCod4*> found = heli_receiver_record(host, self);
    if (!found) return found.error();
    const HelicopterCod4& heli = **found;
    if (heli.turret_weapon == 0) return VmError::custom("Invalid weapon specified");
    TurretFireRequestCod4 request;
    // The tag is folded so that its case does not matter. It is the only argument whose wrong type
    // raises; a target or offset of another type is skipped as if absent.
    if (!args.empty()) {
        if (args[0].kind() != ValueKind::String) return VmError::bad_type("fireWeapon takes a tag");
        request.tag = fold_name(ctx.atoms().text(args[0].as_atom()));
    }
    if (args.size() > 1 && args[1].kind() == ValueKind::Entity) {
        request.has_target = true;
        request.target = entity::EntityHandle::of(args[1].as_entity());
    }
    if (args.size() > 2 && args[2].kind() == ValueKind::Vector) request.offset = args[2].as_vector();
    request.vehicle = heli.entity;
    request.weapon = heli.turret_weapon;

    HostState& cod4 = cod4_host_state(host);
    bool projectile = false;
    // The weapon counts as a projectile only if its index lies within the table, its name has a
    // definition and that definition is loaded. If one of these fails, the shot is queued as a
    // plain one.
    if (heli.turret_weapon < cod4.weapon_table.records.size()) {
        const auto def = cod4.weapon_defs.find(cod4.weapon_table.records[heli.turret_weapon].name);
        projectile = def != cod4.weapon_defs.end() && def->second &&
                     def->second->def.weapon_type == HELI_PROJECTILE_WEAPON_TYPE;
    }
    Value result;
    if (projectile) {
        // The entity is made now, not when the request is handled, so that the script gets it back
        // from this call. If the table is full the call fails before a request is queued.
        Result<entity::EntityHandle> made = host.table().spawn_entity(ctx);
        if (!made) return VmError::bad_type("entity table full");
        host.set_field_unchecked(ctx, made->number, made->generation, ctx.intern_exact("classname"),
                                 Value::string(ctx.intern_exact("rocket")));
        request.kind = TURRET_FIRE_PROJECTILE_COD4;
        request.projectile = *made;
        result = Value::entity(made->ent_id());
    }
    cod4.turret_fire_requests.push_back(std::move(request));
    return result;
}

VmResult<Value> builtin_setturrettargetvec_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Vector) {
        return VmError::bad_type("setTurretTargetVec takes a position");
    }
    // target_offset means different things by mode: here it holds the aimed position itself, and
    // after setTurretTargetEnt an offset that goes with the target entity. Mode and vector must be
    // written together.
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->firing_mode = TurretAimCod4::Position;
    (*heli)->target_offset = args[0].as_vector();
    return Value();
}

VmResult<Value> builtin_setturrettargetent_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Entity) {
        return VmError::bad_type("setTurretTargetEnt takes an entity");
    }
    // Without an offset argument a zero vector is stored, so an offset or position from an earlier
    // call does not carry over to the new target.
    math::Vec3 offset{};
    if (args.size() > 1) {
        if (args[1].kind() != ValueKind::Vector) return VmError::bad_type("setTurretTargetEnt takes an offset");
        offset = args[1].as_vector();
    }
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->firing_mode = TurretAimCod4::Entity;
    (*heli)->target_offset = offset;
    (*heli)->target_entity = entity::EntityHandle::of(args[0].as_entity());
    return Value();
}

VmResult<Value> builtin_clearturrettarget_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                               std::span<const Value>) {
    // Resetting the mode is enough. The old offset and entity stay in the record, and both target
    // setters write what their mode needs.
    const VmResult<HelicopterCod4*> heli = heli_receiver_record(host, self);
    if (!heli) return heli.error();
    (*heli)->firing_mode = TurretAimCod4::None;
    return Value();
}

}  // namespace brov::game::cod4
