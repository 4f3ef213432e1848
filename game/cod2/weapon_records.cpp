/*
 * Turns parsed weapon files into the flat records the combat code reads, one for each registered
 * weapon index. `cod2_sync_weapon_records` appends what is missing: it loads or reuses a parse,
 * takes the ammo, clip and alternate indexes from the host's assets and has
 * `build_cod2_weapon_record` copy the fields. Small readers look a field up by name and turn an
 * absent one or one of another kind into zero. The lists of records, definitions and lookup
 * entries grow together, so that one index fits all three.
 */
#include "game/cod2/weapon_records.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/log.h"
#include "base/text.h"
#include "fs/read.h"
#include "game/cod2/records.h"
#include "game/host/game_host.h"
#include "game/level/level_records.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view WEAPON_RECORDS_TARGET = "brov_server::game::cod2_combat";
constexpr std::string_view ANIM_TYPES_PATH = "mp/playeranimtypes.txt";

using brov::cod2::Cod2WeaponDef;
using brov::cod2::WeaponEnumIndex;
using brov::cod2::WeaponValue;

// The position in this table is the index used in the bounce arrays, and the text is the key for
// the field lookup, so neither order nor spelling can change alone.
constexpr std::array<std::string_view, COD2_SURFACE_TYPE_COUNT> SURFACE_NAMES = {
    "Default", "Bark",  "Brick",  "Carpet", "Cloth", "Concrete", "Dirt",    "Flesh",
    "Foliage", "Glass", "Grass",  "Gravel", "Ice",   "Metal",    "Mud",     "Paper",
    "Plaster", "Rock",  "Sand",   "Snow",   "Water", "Wood",     "Asphalt",
};

// Entry i fills multiplier i, so a changed order would give one location's damage factor to
// another.
constexpr std::array<std::string_view, COD2_HIT_LOCATION_COUNT> LOCATION_FIELDS = {
    "locNone",          "locHelmet",        "locHead",          "locNeck",          "locTorsoUpper",
    "locTorsoLower",    "locRightArmUpper", "locLeftArmUpper",  "locRightArmLower", "locLeftArmLower",
    "locRightHand",     "locLeftHand",      "locRightLegUpper", "locLeftLegUpper",  "locRightLegLower",
    "locLeftLegLower",  "locRightFoot",     "locLeftFoot",      "locGun",
};

// Null for an unknown name and also for a definition with fewer values than the field's row; one
// with an empty value list answers null for every field.
const WeaponValue* field_value(const Cod2WeaponDef& def, std::string_view name) {
    const std::optional<std::size_t> row = brov::cod2::weapon_field_index(name);
    if (!row || *row >= def.values.size()) return nullptr;
    return &def.values[*row];
}

// Integers, milliseconds and enumeration indexes as they are, a flag as 1
// or 0, anything else 0.
std::int32_t int_value(const Cod2WeaponDef& def, std::string_view name) {
    const WeaponValue* v = field_value(def, name);
    if (v == nullptr) return 0;
    if (const auto* i = std::get_if<std::int32_t>(v)) return *i;
    // Needed for fields such as `weaponType`, which the record stores as a plain number.
    if (const auto* e = std::get_if<WeaponEnumIndex>(v)) return e->index;
    if (const auto* b = std::get_if<bool>(v)) return *b ? 1 : 0;
    return 0;
}

// No conversion takes place: a field that holds an integer reads as 0.0 here.
float float_value(const Cod2WeaponDef& def, std::string_view name) {
    const WeaponValue* v = field_value(def, name);
    if (v == nullptr) return 0.0f;
    if (const auto* f = std::get_if<float>(v)) return *f;
    return 0.0f;
}

// Goes through `int_value`, so a non-zero number or enumeration index counts as set, not just a
// true flag.
std::uint8_t flag_value(const Cod2WeaponDef& def, std::string_view name) { return int_value(def, name) != 0 ? 1 : 0; }

// 1 / time in single precision, `fallback` for a time of 0.
float ads_rate(std::int32_t time, float fallback) {
    // Keeps the division away from zero. A time of 250 gives 0.004 for each unit of time.
    if (time == 0) return fallback;
    return 1.0f / static_cast<float>(time);
}

// Zero and negative values both count as not given.
float range_or(float value, float replacement) { return value <= 0.0f ? replacement : value; }

// One list of suffixes serves both the "ads" and the "hip" set, so a new kick field is added once
// for both.
Cod2GunKickParams gun_kick(const Cod2WeaponDef& def, std::string_view prefix) {
    Cod2GunKickParams k;
    k.accel = brov::cod2::weapon_gun_kick_field(def, prefix, "Accel");
    k.speed_max = brov::cod2::weapon_gun_kick_field(def, prefix, "SpeedMax");
    k.speed_decay = brov::cod2::weapon_gun_kick_field(def, prefix, "SpeedDecay");
    k.static_decay = brov::cod2::weapon_gun_kick_field(def, prefix, "StaticDecay");
    k.pitch_min = brov::cod2::weapon_gun_kick_field(def, prefix, "PitchMin");
    k.pitch_max = brov::cod2::weapon_gun_kick_field(def, prefix, "PitchMax");
    k.yaw_min = brov::cod2::weapon_gun_kick_field(def, prefix, "YawMin");
    k.yaw_max = brov::cod2::weapon_gun_kick_field(def, prefix, "YawMax");
    k.reduced_kick_percent = brov::cod2::weapon_gun_kick_field(def, prefix, "ReducedKickPercent");
    return k;
}

// The order is pitch minimum, pitch maximum, yaw minimum, yaw maximum. The result has no names, so
// readers depend on these positions.
std::array<float, 4> kick_range(const Cod2WeaponDef& def, std::string_view prefix) {
    return {brov::cod2::weapon_field_joined(def, prefix, "PitchMin"),
            brov::cod2::weapon_field_joined(def, prefix, "PitchMax"),
            brov::cod2::weapon_field_joined(def, prefix, "YawMin"),
            brov::cod2::weapon_field_joined(def, prefix, "YawMax")};
}

// Called with "sway" for the hip and "adsSway" for aiming; the suffixes are the same.
Cod2SwayParams sway(const Cod2WeaponDef& def, std::string_view prefix) {
    Cod2SwayParams s;
    s.max_angle = brov::cod2::weapon_field_joined(def, prefix, "MaxAngle");
    s.lerp_speed = brov::cod2::weapon_field_joined(def, prefix, "LerpSpeed");
    s.pitch_scale = brov::cod2::weapon_field_joined(def, prefix, "PitchScale");
    s.yaw_scale = brov::cod2::weapon_field_joined(def, prefix, "YawScale");
    s.horiz_scale = brov::cod2::weapon_field_joined(def, prefix, "HorizScale");
    s.vert_scale = brov::cod2::weapon_field_joined(def, prefix, "VertScale");
    return s;
}

// Only a view: the vector must stay alive and unchanged while the text is in use.
std::string_view bytes_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Both the load and the marking of a cached file build their path here, so the two cannot drift
// apart.
std::string weapon_path(std::string_view name) { return "weapons/mp/" + std::string(name); }

}  // namespace

std::span<const std::string_view, COD2_SURFACE_TYPE_COUNT> cod2_surface_type_names() { return SURFACE_NAMES; }

// Takes a signed index so that negative ones are refused before the cast. Null also stands for an
// index whose file failed to load. The pointer leads into the list itself, which a sync may
// extend, so take a copy if weapons can be registered while it is in use.
const Cod2WeaponRecord* Cod2WeaponRecords::record(std::int64_t index) const {
    if (index <= 0 || static_cast<std::uint64_t>(index) >= records.size()) return nullptr;
    const std::optional<Cod2WeaponRecord>& r = records[static_cast<std::size_t>(index)];
    return r ? &*r : nullptr;
}

// The 0x20000 flag wins over 0x10, and the current weapon is the answer when neither is set.
std::int32_t view_weapon_index(const Cod2WeaponRecords& weapons, std::int32_t pm_flags, std::int32_t current,
                               std::int32_t offhand) {
    if ((pm_flags & 0x20000) != 0) {
        // The search ends at index 127 even when more weapons are registered, and the lowest
        // matching index wins.
        const auto last = static_cast<std::int32_t>(std::min<std::size_t>(weapons.count(), 127));
        for (std::int32_t n = 1; n <= last; ++n) {
            const Cod2WeaponRecord* w = weapons.record(n);
            if (w != nullptr && w->weaponType == WEAPON_TYPE_BINOCULARS) return n;
        }
        // Index 0 has no record, so callers see no weapon when none of those searched is
        // binoculars.
        return 0;
    }
    if ((pm_flags & 0x10) != 0) return offhand;
    return current;
}

const Cod2WeaponViewParams& default_view_params() {
    // Built on the first call and shared by all callers for the rest of the run.
    static const Cod2WeaponViewParams params;
    return params;
}

std::vector<std::string> split_anim_type_names(std::string_view text) {
    std::vector<std::string> names;
    // Each word is copied, so the names outlive the text they came from. Their order is kept.
    for (std::string_view word : split_white_space(text)) names.emplace_back(word);
    return names;
}

Result<Cod2WeaponDef> load_cod2_weapon_file(const fs::AssetSource& source, std::string_view name) {
    std::vector<std::string> anim_types;
    // A missing list is no error: the weapon is then parsed with no anim type names. A missing
    // weapon file, in contrast, ends the load below.
    if (const auto types = source.read_file(ANIM_TYPES_PATH))
        anim_types = split_anim_type_names(file_text(bytes_text(*types)));
    const std::string path = weapon_path(name);
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return Error(fmt::format("{} not found", path));
    // A parse error goes back to the caller unchanged, and the sync logs it with the weapon's
    // name.
    return brov::cod2::parse_weapon_file_cod2(name, bytes_text(*bytes), anim_types);
}

std::array<float, COD2_HIT_LOCATION_COUNT> weapon_loc_multipliers_cod2(const Cod2WeaponDef& def) {
    std::array<float, COD2_HIT_LOCATION_COUNT> out{};
    // A location the file does not give reads as 0, not as a neutral 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float_value(def, LOCATION_FIELDS[i]);
    return out;
}

std::array<float, COD2_SURFACE_TYPE_COUNT> weapon_parallel_bounces_cod2(const Cod2WeaponDef& def) {
    std::array<float, COD2_SURFACE_TYPE_COUNT> out{};
    // The surface name itself picks the field, so both bounce functions follow the order of the
    // one name table.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = brov::cod2::weapon_parallel_bounce_field(def, SURFACE_NAMES[i]);
    return out;
}

std::array<float, COD2_SURFACE_TYPE_COUNT> weapon_perpendicular_bounces_cod2(const Cod2WeaponDef& def) {
    std::array<float, COD2_SURFACE_TYPE_COUNT> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = brov::cod2::weapon_perpendicular_bounce_field(def, SURFACE_NAMES[i]);
    return out;
}

// Gathers the values for view and gun motion into a block of their own, kept as `view` in the
// record. Absent fields that go through `float_value` become 0; the defaults of the struct do not
// survive for them.
Cod2WeaponViewParams weapon_view_params_cod2(const Cod2WeaponDef& def) {
    Cod2WeaponViewParams v;
    v.ads_kick = gun_kick(def, "ads");
    v.hip_kick = gun_kick(def, "hip");
    v.ads_view_kick_range = kick_range(def, "adsViewKick");
    v.hip_view_kick_range = kick_range(def, "hipViewKick");
    v.gun_max_pitch = float_value(def, "gunMaxPitch");
    v.gun_max_yaw = float_value(def, "gunMaxYaw");
    v.hip_sway = sway(def, "sway");
    v.ads_sway = sway(def, "adsSway");
    v.ads_aim_pitch = float_value(def, "adsAimPitch");
    constexpr std::array<std::string_view, 3> stances = {"stand", "ducked", "prone"};
    constexpr std::array<std::string_view, 3> axes = {"P", "Y", "R"};
    // Row is the stance and column the axis: `rot[2][1]` is the prone value for "Y". Readers of
    // `rot` and `rot_min_speed` must use the same stance order.
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t a = 0; a < 3; ++a) v.rot[s][a] = brov::cod2::weapon_rot_field(def, stances[s], axes[a]);
        v.rot_min_speed[s] = brov::cod2::weapon_rot_min_speed_field(def, stances[s]);
    }
    v.pos_rot_rate = float_value(def, "posRotRate");
    v.pos_prone_rot_rate = float_value(def, "posProneRotRate");
    v.ads_idle_amount = float_value(def, "adsIdleAmount");
    v.hip_idle_amount = float_value(def, "hipIdleAmount");
    v.ads_idle_speed = float_value(def, "adsIdleSpeed");
    v.hip_idle_speed = float_value(def, "hipIdleSpeed");
    v.idle_crouch_factor = float_value(def, "idleCrouchFactor");
    v.idle_prone_factor = float_value(def, "idleProneFactor");
    v.ads_bob_factor = float_value(def, "adsBobFactor");
    v.ads_view_bob_mult = float_value(def, "adsViewBobMult");
    v.aim_down_sight = flag_value(def, "aimDownSight") != 0;
    // Any non-zero reticle index turns this on; the index itself is kept in the record's
    // `adsOverlayReticle`.
    v.overlay = flag_value(def, "adsOverlayReticle") != 0;
    return v;
}

// The three indexes come from the caller because the file does not supply them; everything else in
// the record is derived from `def`.
Cod2WeaponRecord build_cod2_weapon_record(const Cod2WeaponDef& def, std::uint64_t ammo_index, std::uint64_t clip_index,
                                          std::uint8_t alt_weapon_index) {
    Cod2WeaponRecord r;
    r.name = def.name;
    // An effect that is absent or not text leaves the member at its default.
    if (const WeaponValue* effect = field_value(def, "projExplosionEffect"))
        if (const auto* text = std::get_if<std::string>(effect)) r.projExplosionEffect = *text;
    r.view = weapon_view_params_cod2(def);
    r.ammo_index = ammo_index;
    r.clip_index = clip_index;
// The member's name is also the text looked up in the file. Renaming a member therefore changes
// the field it asks for, and an unknown name reads as 0 without any message.
#define BROV_INT(field) r.field = int_value(def, #field)
#define BROV_FLOAT(field) r.field = float_value(def, #field)
#define BROV_FLAG(field) r.field = flag_value(def, #field)
    BROV_INT(playerAnimType);
    BROV_INT(weaponType);
    BROV_INT(weaponClass);
    BROV_INT(offhandClass);
    BROV_INT(clipSize);
    BROV_INT(shotCount);
    BROV_INT(damage);
    BROV_INT(meleeDamage);
    BROV_INT(minDamage);
    BROV_INT(fireDelay);
    BROV_INT(meleeDelay);
    BROV_INT(fireTime);
    BROV_INT(rechamberTime);
    BROV_INT(rechamberBoltTime);
    BROV_INT(holdFireTime);
    BROV_INT(meleeTime);
    BROV_INT(reloadTime);
    BROV_INT(reloadEmptyTime);
    BROV_INT(reloadAddTime);
    BROV_INT(reloadStartTime);
    BROV_INT(reloadStartAddTime);
    BROV_INT(reloadEndTime);
    BROV_INT(dropTime);
    BROV_INT(raiseTime);
    BROV_INT(altDropTime);
    BROV_INT(altRaiseTime);
    BROV_INT(quickDropTime);
    BROV_INT(quickRaiseTime);
    BROV_INT(fuseTime);
    // The six stance values and `adsSpread` are what `cod2_weapon_spread` blends between.
    BROV_FLOAT(hipSpreadStandMin);
    BROV_FLOAT(hipSpreadDuckedMin);
    BROV_FLOAT(hipSpreadProneMin);
    BROV_FLOAT(hipSpreadMax);
    BROV_FLOAT(hipSpreadDuckedMax);
    BROV_FLOAT(hipSpreadProneMax);
    BROV_FLOAT(hipSpreadDecayRate);
    BROV_FLOAT(hipSpreadFireAdd);
    BROV_FLOAT(hipSpreadTurnAdd);
    BROV_FLOAT(hipSpreadMoveAdd);
    BROV_FLOAT(hipSpreadDuckedDecay);
    BROV_FLOAT(hipSpreadProneDecay);
    BROV_FLOAT(adsSpread);
    BROV_INT(adsTransInTime);
    BROV_INT(adsTransOutTime);
    BROV_INT(adsOverlayReticle);
    BROV_INT(reloadAmmoAdd);
    BROV_INT(reloadStartAdd);
    BROV_INT(adsGunKickReducedKickBullets);
    BROV_INT(hipGunKickReducedKickBullets);
    BROV_INT(explosionRadius);
    BROV_INT(explosionInnerDamage);
    BROV_INT(explosionOuterDamage);
    BROV_INT(projectileSpeed);
    BROV_INT(projectileSpeedUp);
    BROV_FLOAT(destabilizationBaseTime);
    BROV_FLOAT(destabilizationTimeReductionRatio);
    BROV_FLOAT(destabilizationAngleMax);
    BROV_INT(destabilizeDistance);
    BROV_INT(projExplosionType);
    BROV_FLOAT(maxDamageRange);
    BROV_FLOAT(enemyCrosshairRange);
    BROV_FLOAT(moveSpeedScale);
    // Holds the file's value only for now; both damage ranges get their replacements after the
    // copying.
    BROV_FLOAT(minDamageRange);
    // From here on the values are reduced to 0 or 1, whatever number the file held.
    BROV_FLAG(rifleBullet);
    BROV_FLAG(armorPiercing);
    BROV_FLAG(semiAuto);
    BROV_FLAG(boltAction);
    BROV_FLAG(aimDownSight);
    BROV_FLAG(rechamberWhileAds);
    BROV_FLAG(cookOffHold);
    BROV_FLAG(clipOnly);
    BROV_FLAG(adsFire);
    BROV_FLAG(noPartialReload);
    BROV_FLAG(segmentedReload);
    BROV_FLAG(projImpactExplode);
#undef BROV_INT
#undef BROV_FLOAT
#undef BROV_FLAG
    // Has to follow the copying, as it reads the times just stored. A time of 200 gives a rate of
    // 0.005; a time of 0 gives 1/300 going in and 1/500 going out.
    r.ads_in_rate = ads_rate(r.adsTransInTime, 1.0f / 300.0f);
    r.ads_out_rate = ads_rate(r.adsTransOutTime, 1.0f / 500.0f);
    r.maxDamageRange = range_or(r.maxDamageRange, 999999.0f);
    // Slightly above the replacement for the maximum range, so with neither given the minimum
    // damage range is still the larger. Spread weapons also use it as the length of their shots.
    r.minDamageRange = range_or(r.minDamageRange, 999999.125f);
    r.loc_multipliers = weapon_loc_multipliers_cod2(def);
    r.parallel_bounce = weapon_parallel_bounces_cod2(def);
    r.perpendicular_bounce = weapon_perpendicular_bounces_cod2(def);
    r.alt_weapon_index = alt_weapon_index;
    return r;
}

// Only appends: an index that already has an entry is not read again, even if its name has changed
// since. The list must already hold its entry 0, because the name is taken at `index - 1`.
void cod2_sync_weapon_records(host::GameHost& host, Cod2WeaponRecords& list) {
    cod2::Cod2HostState& state = cod2_host_state(host);
    // Nothing is appended without a file set, so the waiting weapons are picked up by a later
    // call.
    if (!state.files) return;
    const std::vector<std::string>& names = state.weapon_names;
    // Entry 0 stands for no weapon, so three names make a list of four.
    while (list.records.size() <= names.size()) {
        const std::size_t index = list.records.size();
        const std::string& name = names[index - 1];
        // Only parses of names found in `weapon_defs` are kept and reused; any other name is
        // loaded from the files each time.
        const bool registered = state.weapon_defs.entries.contains(name);
        std::shared_ptr<const Cod2WeaponDef> parse;
        if (auto cached = list.parses.find(name); registered && cached != list.parses.end()) {
            // Reusing a parse reads no file, so the two files a load would have gone through are
            // marked as referenced here.
            fs::mark_file_referenced(*state.files, weapon_path(name));
            fs::mark_file_referenced(*state.files, ANIM_TYPES_PATH);
            parse = cached->second;
        } else {
            const fs::FileSetSource source(state.files);
            Result<Cod2WeaponDef> loaded = load_cod2_weapon_file(source, name);
            if (!loaded) {
                log::warn(WEAPON_RECORDS_TARGET, "cod2: weapon {}: {}", name, loaded.error().message());
                // A failed weapon still takes its place in all three lists. Without the blanks,
                // every later weapon would end up under the wrong index. It also means the load is
                // not tried again.
                list.records.emplace_back();
                list.defs.emplace_back();
                list.lookup.entries.emplace_back();
                continue;
            }
            parse = std::make_shared<const Cod2WeaponDef>(std::move(*loaded));
            if (registered) list.parses.emplace(name, parse);
        }
        // These stay 0 when the assets have no entry for the weapon.
        std::uint64_t ammo = 0;
        std::uint64_t clip = 0;
        std::uint32_t alt = 0;
        // The slots are numbered like the weapon indexes, with no shift by one as for the names.
        if (host.assets.weapons && index < host.assets.weapons->slots.size()) {
            if (const std::optional<weapon::WeaponDef>& entry = host.assets.weapons->slots[index]) {
                ammo = entry->ammo_index;
                clip = entry->clip_index;
                alt = entry->alt_weapon_index;
            }
        }
        // The record keeps the alternate index in eight bits, while the lookup entry below stores
        // it in 32.
        list.records.emplace_back(build_cod2_weapon_record(*parse, ammo, clip, static_cast<std::uint8_t>(alt)));
        // This shared pointer keeps the definition alive for the plain pointer in the lookup
        // entry, also for a weapon whose parse was not cached. Drop the two together.
        list.defs.push_back(parse);
        list.lookup.entries.push_back(Cod2WeaponEntry{parse.get(), static_cast<std::int32_t>(ammo),
                                                      static_cast<std::int32_t>(clip), static_cast<std::int32_t>(alt)});
    }
}

}  // namespace brov::game::cod2
