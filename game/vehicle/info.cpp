/*
 * Turns the text files under "vehicles/" into checked records and gives those records their sound
 * indexes. A file's bytes pass through nested steps: header and size, then splitting into pairs
 * and filling the fields, then the limits on the stored numbers. Each step hands back either a
 * record or an error text, and the level load logs that text and goes on with the next name. Sound
 * indexes are a separate later pass, so they stay 0 until it has run. The key tables drive both
 * the reading and the checks.
 */
#include "game/vehicle/info.h"

#include <cmath>
#include <utility>

#include "base/float_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "fs/read.h"

namespace brov::game::vehicle {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The pairs are views into `body`, so they must not outlive it. One leading backslash is dropped
// because it would otherwise yield an empty first piece and turn every key into a value. Only one
// is dropped: with two in front of a\1 the pairs become ("", "a") and ("1", "").
Pairs split_pairs(std::string_view body) {
    if (body.starts_with('\\')) body.remove_prefix(1);
    const std::vector<std::string_view> pieces = split_backslash_pieces(body);
    Pairs pairs;
    // Pieces are taken two at a time, so an odd count leaves a last key without a partner, and
    // that key gets an empty value.
    for (std::size_t i = 0; i < pieces.size(); i += 2)
        pairs.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : std::string_view{});
    return pairs;
}

// Returns the first match, so later repeats of a key are ignored. A key given with an empty value
// still counts as found, which is what separates it from nullopt.
std::optional<std::string_view> find_key(const Pairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (equal_folded(k, key)) return v;
    return std::nullopt;
}

// Merges a missing key with an empty value. That suits every key but "type", whose absence has to
// be noticed.
std::string_view value_of(const Pairs& pairs, std::string_view key) { return find_key(pairs, key).value_or(""); }

// One float key: its name as the checks print it, whether the file gives
// miles per hour, and where it is stored. The table is in the order of the
// range checks, which is the record's order.
struct FloatKey {
    // Compared ignoring case against the file's keys, but exactly by `float_key`. Error texts
    // print it as spelled here.
    std::string_view key;
    bool speed;
    // A function rather than a member pointer, because a member pointer cannot name one element of
    // an array such as `turret_spans[2]`.
    float& (*field)(VehicleInfo&);
};

// When several values are out of range, the earliest row here is the one reported, so moving a row
// can change the warning. The spellings are the ones files must use: a key that differs by more
// than case is not read.
constexpr FloatKey FLOAT_KEYS[] = {
    {"texureScrollScale", false, [](VehicleInfo& v) -> float& { return v.texure_scroll_scale; }},
    {"maxSpeed", true, [](VehicleInfo& v) -> float& { return v.max_speed; }},
    {"accel", true, [](VehicleInfo& v) -> float& { return v.accel; }},
    {"rotRate", false, [](VehicleInfo& v) -> float& { return v.rot_rate; }},
    {"rotAccel", false, [](VehicleInfo& v) -> float& { return v.rot_accel; }},
    {"maxBodyPitch", false, [](VehicleInfo& v) -> float& { return v.max_body_pitch; }},
    {"maxBodyRoll", false, [](VehicleInfo& v) -> float& { return v.max_body_roll; }},
    {"collisionDamage", false, [](VehicleInfo& v) -> float& { return v.collision_damage; }},
    {"collisionSpeed", true, [](VehicleInfo& v) -> float& { return v.collision_speed; }},
    {"suspensionTravel", false, [](VehicleInfo& v) -> float& { return v.suspension_travel; }},
    {"turretHorizSpanLeft", false, [](VehicleInfo& v) -> float& { return v.turret_spans[0]; }},
    {"turretHorizSpanRight", false, [](VehicleInfo& v) -> float& { return v.turret_spans[1]; }},
    {"turretVertSpanUp", false, [](VehicleInfo& v) -> float& { return v.turret_spans[2]; }},
    {"turretVertSpanDown", false, [](VehicleInfo& v) -> float& { return v.turret_spans[3]; }},
    {"turretRotRate", false, [](VehicleInfo& v) -> float& { return v.turret_spans[4]; }},
    {"turretGunnerHorizSpanLeft", false, [](VehicleInfo& v) -> float& { return v.gunner_spans[0]; }},
    {"turretGunnerHorizSpanRight", false, [](VehicleInfo& v) -> float& { return v.gunner_spans[1]; }},
    {"turretGunnerVertSpanUp", false, [](VehicleInfo& v) -> float& { return v.gunner_spans[2]; }},
    {"turretGunnerVertSpanDown", false, [](VehicleInfo& v) -> float& { return v.gunner_spans[3]; }},
    {"turretGunnerRotRate", false, [](VehicleInfo& v) -> float& { return v.gunner_spans[4]; }},
    {"engineSndSpeed", true, [](VehicleInfo& v) -> float& { return v.engine_snd_speed; }},
    {"dmgScaleFront", false, [](VehicleInfo& v) -> float& { return v.dmg_scale_front; }},
    {"dmgScaleSide", false, [](VehicleInfo& v) -> float& { return v.dmg_scale_side; }},
    {"dmgScaleBehind", false, [](VehicleInfo& v) -> float& { return v.dmg_scale_behind; }},
    {"dmgScaleUnder", false, [](VehicleInfo& v) -> float& { return v.dmg_scale_under; }},
    {"dmgScaleBullet", false, [](VehicleInfo& v) -> float& { return v.dmg_scale_bullet; }},
    {"minsX", false, [](VehicleInfo& v) -> float& { return v.mins[0]; }},
    {"minsY", false, [](VehicleInfo& v) -> float& { return v.mins[1]; }},
    {"minsZ", false, [](VehicleInfo& v) -> float& { return v.mins[2]; }},
    {"maxsX", false, [](VehicleInfo& v) -> float& { return v.maxs[0]; }},
    {"maxsY", false, [](VehicleInfo& v) -> float& { return v.maxs[1]; }},
    {"maxsZ", false, [](VehicleInfo& v) -> float& { return v.maxs[2]; }},
    {"accelFwdRollDegrees", false, [](VehicleInfo& v) -> float& { return v.accel_fwd_roll_degrees; }},
    {"accelSideRollDegrees", false, [](VehicleInfo& v) -> float& { return v.accel_side_roll_degrees; }},
    {"accelSpringTension", false, [](VehicleInfo& v) -> float& { return v.accel_spring_tension; }},
    {"stepsize", false, [](VehicleInfo& v) -> float& { return v.stepsize; }},
    {"collisionFrontDist", false, [](VehicleInfo& v) -> float& { return v.collision_front_dist; }},
    {"collisionBackDist", false, [](VehicleInfo& v) -> float& { return v.collision_back_dist; }},
};
// Adding or dropping a row fails to compile until this count is changed too.
static_assert(std::size(FLOAT_KEYS) == 38);

// Looks up names written in this source, not names from files, and compares them with exact case.
// A miss therefore means the two tables disagree, which is an internal error and not a reason to
// refuse a file.
const FloatKey& float_key(std::string_view key) {
    for (const FloatKey& k : FLOAT_KEYS)
        if (k.key == key) return k;
    internal_error("vehicle float key outside the table");
}

// The keys that must not be below zero, in checking order.
constexpr std::string_view NON_NEGATIVE_KEYS[] = {
    "rotRate", "rotAccel", "turretRotRate", "turretGunnerRotRate", "maxsX",
    "collisionFrontDist", "collisionBackDist", "stepsize", "suspensionTravel",
};

// Here a plain member pointer is enough, since each flag is a field of its own.
struct BoolKey {
    std::string_view key;
    bool VehicleInfo::*field;
};
constexpr BoolKey BOOL_KEYS[] = {
    {"steerwheels", &VehicleInfo::steer_wheels},       {"texurescroll", &VehicleInfo::texure_scroll},
    {"quadbarrel", &VehicleInfo::quad_barrel},         {"bulletdamage", &VehicleInfo::bullet_damage},
    {"grenadedamage", &VehicleInfo::grenade_damage},   {"projectileDamage", &VehicleInfo::projectile_damage},
    {"hasgunner", &VehicleInfo::has_gunner},
};

}  // namespace

// The pieces are views into `text`. Empty pieces are kept, so n backslashes give n + 1 pieces: two
// backslashes in a row give an empty piece between them, and one at the end gives an empty last
// piece. The pairing of keys with values relies on this.
std::vector<std::string_view> split_backslash_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    // Without this the loop would return one empty piece for an empty text.
    if (text.empty()) return pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find('\\', start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Fills a record without judging its numbers; limits are left to `parse_vehicle_numeric_keys`.
// Texts are copied into strings, so the record does not depend on `body` afterwards.
std::variant<VehicleInfo, std::string> parse_vehicle_file(std::string_view name, std::string_view body) {
    const Pairs pairs = split_pairs(body);
    const std::optional<std::string_view> type = find_key(pairs, "type");
    if (!type) return std::string("unknown vehicle type");
    VehicleInfo info;
    bool known = false;
    for (std::size_t i = 0; i < VEHICLE_TYPE_NAMES.size(); ++i) {
        if (equal_folded(*type, VEHICLE_TYPE_NAMES[i])) {
            // The position in the name table is the type number, so the table's order must match
            // `VehicleType`.
            info.type = static_cast<std::uint32_t>(i);
            known = true;
            break;
        }
    }
    // The flag is needed because 0 is also a match: the text "** unknown **" is accepted and gives
    // type 0.
    if (!known) return std::string("unknown vehicle type");
    info.name = std::string(name);
    info.turret_weapon = std::string(value_of(pairs, "turretweapon"));
    info.turret_alt_weapon = std::string(value_of(pairs, "turretaltweapon"));
    info.turret_gunner_weapon = std::string(value_of(pairs, "turretGunnerWeapon"));
    for (std::size_t i = 0; i < VEHICLE_SOUND_KEYS.size(); ++i)
        info.sound_aliases[i] = std::string(value_of(pairs, VEHICLE_SOUND_KEYS[i]));
    info.use_hint_string = std::string(value_of(pairs, "usehintstring"));
    info.num_passengers = parse_int_lenient(value_of(pairs, "numpassengers"));
    for (const FloatKey& k : FLOAT_KEYS) {
        // Narrowed to float before scaling, so the product is single precision: a maxSpeed of 10
        // is stored as 176. A number too large for a float, such as 1e39, becomes infinite here
        // and is refused by the range check.
        const float read = static_cast<float>(parse_float_lenient(value_of(pairs, k.key)));
        k.field(info) = k.speed ? read * MPH_TO_INCHES : read;
    }
    // Any nonzero integer sets the flag, so 7 counts as true just as 1 does.
    for (const BoolKey& k : BOOL_KEYS) info.*k.field = parse_int_lenient(value_of(pairs, k.key)) != 0;
    return info;
}

// `info` points into `parsed`, so the record is checked in place and returned unaltered when it
// passes. Limits apply to the stored values, after the speed conversion: a maxSpeed of 5000
// becomes 88000 and passes, while 6000 becomes 105600 and is refused.
std::variant<VehicleInfo, std::string> parse_vehicle_numeric_keys(std::string_view name, std::string_view body) {
    std::variant<VehicleInfo, std::string> parsed = parse_vehicle_file(name, body);
    VehicleInfo* info = std::get_if<VehicleInfo>(&parsed);
    if (info == nullptr) return parsed;
    for (const FloatKey& k : FLOAT_KEYS) {
        const float v = k.field(*info);
        // The finite test is needed for NaN, which compares false with the limit and would
        // otherwise pass.
        if (!std::isfinite(v) || std::fabs(v) > VEHICLE_VALUE_LIMIT)
            return fmt::format("{} {} is not a number within {}", k.key, float_text(v), float_text(VEHICLE_VALUE_LIMIT));
    }
    // Runs after all the range checks, so a value out of range is reported ahead of a negative
    // one, whatever the order of the keys in the file.
    for (std::string_view key : NON_NEGATIVE_KEYS) {
        const float v = float_key(key).field(*info);
        if (v < 0.0f) return fmt::format("{} {} is negative", key, float_text(v));
    }
    // Equal corners are allowed, so a box of no size passes. Missing keys count as 0, so a minsX
    // of 5 without a maxsX is refused.
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (info->mins[axis] > info->maxs[axis]) return std::string("its mins pass its maxs");
    return parsed;
}

std::variant<VehicleInfo, std::string> read_vehicle_file_bytes(std::string_view name,
                                                               std::span<const std::uint8_t> bytes) {
    // `body` below is a view into this string, so it has to live until parsing is done.
    const std::string text = file_text(bytes);
    if (text.size() < VEHICLE_HEADER.size() || !std::string_view(text).starts_with(VEHICLE_HEADER))
        return fmt::format("vehicles/{}: not a VEHICLEFILE", name);
    const std::string_view body = std::string_view(text).substr(VEHICLE_HEADER.size());
    // The header is not counted: 8191 bytes after it pass and 8192 are refused.
    if (body.size() > VEHICLE_BODY_LIMIT) return fmt::format("vehicles/{}: over 8 KB", name);
    std::variant<VehicleInfo, std::string> parsed = parse_vehicle_numeric_keys(name, body);
    if (const std::string* error = std::get_if<std::string>(&parsed))
        return fmt::format("vehicles/{}: {}", name, *error);
    return parsed;
}

VehicleInfoList load_vehicle_infos(fs::FileSet& files) {
    std::vector<std::string> names = fs::list_dir_files(files, "vehicles");
    // The cut comes before any reading, so unreadable and refused files use up places too. With 70
    // names and one refused among the first 64, 63 records result. Positions in the result can
    // therefore differ from positions in the listing.
    if (names.size() > VEHICLE_FILE_LIMIT) names.resize(VEHICLE_FILE_LIMIT);
    VehicleInfoList infos;
    for (const std::string& name : names) {
        const std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(files, "vehicles/" + name);
        if (!bytes) continue;
        std::variant<VehicleInfo, std::string> read = read_vehicle_file_bytes(name, *bytes);
        if (const std::string* warning = std::get_if<std::string>(&read)) {
            log::warn(INFO_TARGET, "{}", *warning);
            continue;
        }
        // Held as non-const for now, because `register_vehicle_sounds` still has to write the
        // indexes.
        infos.push_back(std::make_shared<VehicleInfo>(std::move(std::get<VehicleInfo>(read))));
    }
    return infos;
}

std::uint32_t vehicle_sound_index(engine::ConfigStringAllocator& alloc, engine::ConfigStrings& cs,
                                  std::string_view alias) {
    if (alias.empty()) return 0;
    const gsc::VmResult<std::uint64_t> index =
        engine::configstring_index_for(alloc, cs, engine::ConfigStringKind::SoundAlias, alias);
    if (!index) {
        log::warn(VEHICLE_TARGET, "vehicle sound alias {} not indexed: {}", alias, index.error().text());
        return 0;
    }
    if (alloc.layout == nullptr) internal_error("configstring allocator without a layout");
    // The allocator's index counts from the start of the whole table. Subtracting the first slot
    // of the sound range and adding 1 makes that slot 1 and leaves 0 free to mean no sound: with a
    // first slot of 500, index 502 gives 3.
    return static_cast<std::uint32_t>(*index - alloc.layout->range(engine::ConfigStringKind::SoundAlias).first + 1);
}

// Goes through the records and their aliases in order, so new aliases get their slots in that
// order. With an empty list nothing is registered, not even "vehicle_hit_person".
void register_vehicle_sounds(VehicleInfoList& infos, engine::ConfigStringAllocator& alloc,
                             engine::ConfigStrings& cs) {
    for (const std::shared_ptr<VehicleInfo>& info : infos) {
        for (std::size_t i = 0; i < info->sound_aliases.size(); ++i)
            info->sound_indexes[i] = vehicle_sound_index(alloc, cs, info->sound_aliases[i]);
        info->hit_person_sound = vehicle_sound_index(alloc, cs, "vehicle_hit_person");
    }
}

// Null entries are skipped but still counted, so the result is a true position in `infos`. The
// whole name has to match.
std::optional<std::size_t> find_vehicle_info(const SharedVehicleInfos& infos, std::string_view type_name) {
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i] && equal_folded(infos[i]->name, type_name)) return i;
    return std::nullopt;
}

}  // namespace brov::game::vehicle
