/*
 * Packs players, missiles, temp entities and client entries into CoD2 network states, which are
 * arrays of 32-bit words with one row per netfield. Field names become row numbers at compile
 * time, and the builders write integers or raw float bits straight to those rows. A temp entity's
 * event is translated to its CoD2 number first, and one without a number gives no state. For a
 * client, cod2_client_name_entry makes the entry, and cod2_set_client_entry_game_words then writes
 * team, model and attachments over it.
 */
#include "game/cod2/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "base/byte_cursor.h"
#include "base/text.h"
#include "game/temp_entity/temp_entity.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "net/codec.h"

namespace brov::game::cod2 {

namespace {

// The position of a name is its CoD2 event number, so an insertion or removal renumbers everything
// after it. From 1 on come six groups of 23 surfaces in one shared order: run 1, walk 24, prone
// 47, jump 70, landing 93, landing with pain 116. Wood is surface 21, so a jump on wood is 70 + 21
// = 91. The single events start at 139.
constexpr std::array<std::string_view, 199> COD2_EVENT_NAMES = {
    "EV_NONE", "EV_FOOTSTEP_RUN_DEFAULT", "EV_FOOTSTEP_RUN_BARK", "EV_FOOTSTEP_RUN_BRICK", "EV_FOOTSTEP_RUN_CARPET",
    "EV_FOOTSTEP_RUN_CLOTH", "EV_FOOTSTEP_RUN_CONCRETE", "EV_FOOTSTEP_RUN_DIRT", "EV_FOOTSTEP_RUN_FLESH",
    "EV_FOOTSTEP_RUN_FOLIAGE", "EV_FOOTSTEP_RUN_GLASS", "EV_FOOTSTEP_RUN_GRASS", "EV_FOOTSTEP_RUN_GRAVEL",
    "EV_FOOTSTEP_RUN_ICE", "EV_FOOTSTEP_RUN_METAL", "EV_FOOTSTEP_RUN_MUD", "EV_FOOTSTEP_RUN_PAPER",
    "EV_FOOTSTEP_RUN_PLASTER", "EV_FOOTSTEP_RUN_ROCK", "EV_FOOTSTEP_RUN_SAND", "EV_FOOTSTEP_RUN_SNOW",
    "EV_FOOTSTEP_RUN_WATER", "EV_FOOTSTEP_RUN_WOOD", "EV_FOOTSTEP_RUN_ASPHALT", "EV_FOOTSTEP_WALK_DEFAULT",
    "EV_FOOTSTEP_WALK_BARK", "EV_FOOTSTEP_WALK_BRICK", "EV_FOOTSTEP_WALK_CARPET", "EV_FOOTSTEP_WALK_CLOTH",
    "EV_FOOTSTEP_WALK_CONCRETE", "EV_FOOTSTEP_WALK_DIRT", "EV_FOOTSTEP_WALK_FLESH", "EV_FOOTSTEP_WALK_FOLIAGE",
    "EV_FOOTSTEP_WALK_GLASS", "EV_FOOTSTEP_WALK_GRASS", "EV_FOOTSTEP_WALK_GRAVEL", "EV_FOOTSTEP_WALK_ICE",
    "EV_FOOTSTEP_WALK_METAL", "EV_FOOTSTEP_WALK_MUD", "EV_FOOTSTEP_WALK_PAPER", "EV_FOOTSTEP_WALK_PLASTER",
    "EV_FOOTSTEP_WALK_ROCK", "EV_FOOTSTEP_WALK_SAND", "EV_FOOTSTEP_WALK_SNOW", "EV_FOOTSTEP_WALK_WATER",
    "EV_FOOTSTEP_WALK_WOOD", "EV_FOOTSTEP_WALK_ASPHALT", "EV_FOOTSTEP_PRONE_DEFAULT", "EV_FOOTSTEP_PRONE_BARK",
    "EV_FOOTSTEP_PRONE_BRICK", "EV_FOOTSTEP_PRONE_CARPET", "EV_FOOTSTEP_PRONE_CLOTH", "EV_FOOTSTEP_PRONE_CONCRETE",
    "EV_FOOTSTEP_PRONE_DIRT", "EV_FOOTSTEP_PRONE_FLESH", "EV_FOOTSTEP_PRONE_FOLIAGE", "EV_FOOTSTEP_PRONE_GLASS",
    "EV_FOOTSTEP_PRONE_GRASS", "EV_FOOTSTEP_PRONE_GRAVEL", "EV_FOOTSTEP_PRONE_ICE", "EV_FOOTSTEP_PRONE_METAL",
    "EV_FOOTSTEP_PRONE_MUD", "EV_FOOTSTEP_PRONE_PAPER", "EV_FOOTSTEP_PRONE_PLASTER", "EV_FOOTSTEP_PRONE_ROCK",
    "EV_FOOTSTEP_PRONE_SAND", "EV_FOOTSTEP_PRONE_SNOW", "EV_FOOTSTEP_PRONE_WATER", "EV_FOOTSTEP_PRONE_WOOD",
    "EV_FOOTSTEP_PRONE_ASPHALT", "EV_JUMP_DEFAULT", "EV_JUMP_BARK", "EV_JUMP_BRICK", "EV_JUMP_CARPET",
    "EV_JUMP_CLOTH", "EV_JUMP_CONCRETE", "EV_JUMP_DIRT", "EV_JUMP_FLESH", "EV_JUMP_FOLIAGE", "EV_JUMP_GLASS",
    "EV_JUMP_GRASS", "EV_JUMP_GRAVEL", "EV_JUMP_ICE", "EV_JUMP_METAL", "EV_JUMP_MUD", "EV_JUMP_PAPER",
    "EV_JUMP_PLASTER", "EV_JUMP_ROCK", "EV_JUMP_SAND", "EV_JUMP_SNOW", "EV_JUMP_WATER", "EV_JUMP_WOOD",
    "EV_JUMP_ASPHALT", "EV_LANDING_DEFAULT", "EV_LANDING_BARK", "EV_LANDING_BRICK", "EV_LANDING_CARPET",
    "EV_LANDING_CLOTH", "EV_LANDING_CONCRETE", "EV_LANDING_DIRT", "EV_LANDING_FLESH", "EV_LANDING_FOLIAGE",
    "EV_LANDING_GLASS", "EV_LANDING_GRASS", "EV_LANDING_GRAVEL", "EV_LANDING_ICE", "EV_LANDING_METAL",
    "EV_LANDING_MUD", "EV_LANDING_PAPER", "EV_LANDING_PLASTER", "EV_LANDING_ROCK", "EV_LANDING_SAND",
    "EV_LANDING_SNOW", "EV_LANDING_WATER", "EV_LANDING_WOOD", "EV_LANDING_ASPHALT", "EV_LANDING_PAIN_DEFAULT",
    "EV_LANDING_PAIN_BARK", "EV_LANDING_PAIN_BRICK", "EV_LANDING_PAIN_CARPET", "EV_LANDING_PAIN_CLOTH",
    "EV_LANDING_PAIN_CONCRETE", "EV_LANDING_PAIN_DIRT", "EV_LANDING_PAIN_FLESH", "EV_LANDING_PAIN_FOLIAGE",
    "EV_LANDING_PAIN_GLASS", "EV_LANDING_PAIN_GRASS", "EV_LANDING_PAIN_GRAVEL", "EV_LANDING_PAIN_ICE",
    "EV_LANDING_PAIN_METAL", "EV_LANDING_PAIN_MUD", "EV_LANDING_PAIN_PAPER", "EV_LANDING_PAIN_PLASTER",
    "EV_LANDING_PAIN_ROCK", "EV_LANDING_PAIN_SAND", "EV_LANDING_PAIN_SNOW", "EV_LANDING_PAIN_WATER",
    "EV_LANDING_PAIN_WOOD", "EV_LANDING_PAIN_ASPHALT", "EV_FOLIAGE_SOUND", "EV_STANCE_FORCE_STAND",
    "EV_STANCE_FORCE_CROUCH", "EV_STANCE_FORCE_PRONE", "EV_STEP_VIEW", "EV_ITEM_PICKUP", "EV_AMMO_PICKUP",
    "EV_NOAMMO", "EV_EMPTYCLIP", "EV_EMPTY_OFFHAND", "EV_RESET_ADS", "EV_RELOAD", "EV_RELOAD_FROM_EMPTY",
    "EV_RELOAD_START", "EV_RELOAD_END", "EV_RAISE_WEAPON", "EV_PUTAWAY_WEAPON", "EV_WEAPON_ALT",
    "EV_PULLBACK_WEAPON", "EV_FIRE_WEAPON", "EV_FIRE_WEAPONB", "EV_FIRE_WEAPON_LASTSHOT", "EV_RECHAMBER_WEAPON",
    "EV_EJECT_BRASS", "EV_MELEE_SWIPE", "EV_FIRE_MELEE", "EV_PREP_OFFHAND", "EV_USE_OFFHAND", "EV_SWITCH_OFFHAND",
    "EV_BINOCULAR_ENTER", "EV_BINOCULAR_EXIT", "EV_BINOCULAR_FIRE", "EV_BINOCULAR_RELEASE", "EV_BINOCULAR_DROP",
    "EV_MELEE_HIT", "EV_MELEE_MISS", "EV_FIRE_WEAPON_MG42", "EV_FIRE_QUADBARREL_1", "EV_FIRE_QUADBARREL_2",
    "EV_BULLET_TRACER", "EV_SOUND_ALIAS", "EV_SOUND_ALIAS_AS_MASTER", "EV_SHOTGUN_HIT", "EV_BULLET_HIT_SMALL",
    "EV_BULLET_HIT_LARGE", "EV_BULLET_HIT_AP", "EV_BULLET_HIT_CLIENT_SMALL", "EV_BULLET_HIT_CLIENT_LARGE",
    "EV_GRENADE_BOUNCE", "EV_GRENADE_EXPLODE", "EV_ROCKET_EXPLODE", "EV_ROCKET_EXPLODE_NOMARKS", "EV_CUSTOM_EXPLODE",
    "EV_CUSTOM_EXPLODE_NOMARKS", "EV_BULLET", "EV_PLAY_FX", "EV_PLAY_FX_ON_TAG", "EV_EARTHQUAKE",
    "EV_GRENADE_SUICIDE", "EV_OBITUARY",
};

// The game's own names of its events from 144 on.
constexpr std::uint32_t FIRST_NAMED_EVENT = 144;
// Position i is game event 144 + i. The names are matched by exact spelling against the CoD2 list,
// where the same event mostly has another number: EV_ITEM_PICKUP is game event 146 but CoD2 event
// 144. A name that CoD2 lacks, such as EV_WATER_TOUCH, has no number there.
constexpr std::array<std::string_view, 58> GAME_EVENT_NAMES = {
    "EV_WATER_TOUCH", "EV_WATER_LEAVE", "EV_ITEM_PICKUP", "EV_ITEM_PICKUP_QUIET", "EV_AMMO_PICKUP", "EV_NOAMMO",
    "EV_EMPTYCLIP", "EV_RELOAD", "EV_RELOAD_FROM_EMPTY", "EV_RELOAD_START", "EV_RELOAD_END", "EV_RAISE_WEAPON",
    "EV_PUTAWAY_WEAPON", "EV_WEAPON_ALT", "EV_PULLBACK_WEAPON", "EV_FIRE_WEAPON", "EV_FIRE_WEAPONB",
    "EV_FIRE_WEAPON_LASTSHOT", "EV_RECHAMBER_WEAPON", "EV_EJECT_BRASS", "EV_MELEE_SWIPE", "EV_FIRE_MELEE",
    "EV_MELEE_HIT", "EV_MELEE_MISS", "EV_FIRE_WEAPON_MG42", "EV_FIRE_QUADBARREL_1", "EV_FIRE_QUADBARREL_2",
    "EV_BULLET_TRACER", "EV_SOUND_ALIAS", "EV_BULLET_HIT_SMALL", "EV_BULLET_HIT_LARGE", "EV_BULLET_HIT_CLIENT_SMALL",
    "EV_BULLET_HIT_CLIENT_LARGE", "EV_GRENADE_BOUNCE", "EV_GRENADE_EXPLODE", "EV_ROCKET_EXPLODE",
    "EV_ROCKET_EXPLODE_NOMARKS", "EV_MOLOTOV_EXPLODE", "EV_MOLOTOV_EXPLODE_NOMARKS", "EV_CUSTOM_EXPLODE",
    "EV_CUSTOM_EXPLODE_NOMARKS", "EV_RAILTRAIL", "EV_BULLET", "EV_PAIN", "EV_CROUCH_PAIN", "EV_DEATH",
    "EV_DEBUG_LINE", "EV_PLAY_FX", "EV_PLAY_FX_DIR", "EV_PLAY_FX_ON_TAG", "EV_FLAMEBARREL_BOUNCE", "EV_EARTHQUAKE",
    "EV_DROPWEAPON", "EV_ITEM_RESPAWN", "EV_ITEM_POP", "EV_PLAYER_TELEPORT_IN", "EV_PLAYER_TELEPORT_OUT",
    "EV_OBITUARY",
};

// A temp entity carries its event in its entity type, as this base plus the CoD2 event number.
// EV_OBITUARY, CoD2 event 198, goes out as eType 208.
constexpr std::uint32_t TEMP_ENTITY_ETYPE_BASE = 10;

// The CoD2 number of each game event from 144 on, worked out once.
const std::array<std::optional<std::uint32_t>, GAME_EVENT_NAMES.size()>& named_event_numbers() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the search of all names runs a single time and later calls only read the table.
    static const auto table = [] {
        std::array<std::optional<std::uint32_t>, GAME_EVENT_NAMES.size()> out{};
        for (std::size_t i = 0; i < GAME_EVENT_NAMES.size(); ++i) {
            const auto* it = std::find(COD2_EVENT_NAMES.begin(), COD2_EVENT_NAMES.end(), GAME_EVENT_NAMES[i]);
            // The distance from the start of the list is the event number. A name that is not
            // found leaves its element empty, which cod2_event_number passes on as no event.
            if (it != COD2_EVENT_NAMES.end()) out[i] = static_cast<std::uint32_t>(it - COD2_EVENT_NAMES.begin());
        }
        return out;
    }();
    return table;
}

// The builders below run for every player on every usercmd and frame, so
// their rows are settled when the server is compiled.
consteval std::size_t wire_entity_row(std::string_view name) { return cod2_netfield_row(brov::cod2::ENTITY_FIELDS, name); }

// Row i of the result belongs to name i, so callers can walk the rows and the components of a
// vector with one index. The tables made with it are needed because a consteval lookup cannot take
// a name that depends on a loop counter at run time.
template <std::size_t N>
consteval std::array<std::size_t, N> wire_rows(net::NetFieldTable table, const std::array<std::string_view, N>& names) {
    std::array<std::size_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = cod2_netfield_row(table, names[i]);
    return out;
}

template <std::size_t N>
consteval std::array<std::size_t, N> wire_entity_rows(const std::array<std::string_view, N>& names) {
    return wire_rows<N>(brov::cod2::ENTITY_FIELDS, names);
}

// Shared by the player and missile builders; the order x, y, z has to match the order of the
// components in the source arrays.
constexpr std::array<std::size_t, 3> WIRE_POS_BASE =
    wire_entity_rows<3>({"pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]"});
constexpr std::array<std::size_t, 3> WIRE_POS_DELTA =
    wire_entity_rows<3>({"pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]"});
constexpr std::array<std::size_t, 3> WIRE_APOS_BASE =
    wire_entity_rows<3>({"apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]"});
// Written only for missiles. A player's state leaves these rows at zero.
constexpr std::array<std::size_t, 3> WIRE_APOS_DELTA =
    wire_entity_rows<3>({"apos.trDelta[0]", "apos.trDelta[1]", "apos.trDelta[2]"});
constexpr std::array<std::size_t, 4> WIRE_EVENTS =
    wire_entity_rows<4>({"events[0]", "events[1]", "events[2]", "events[3]"});
constexpr std::array<std::size_t, 4> WIRE_EVENT_PARMS =
    wire_entity_rows<4>({"eventParms[0]", "eventParms[1]", "eventParms[2]", "eventParms[3]"});

// A row holds a bare 32-bit word with no type of its own, so the caller must pick the variant that
// suits the field. As a float 1.0 is stored as 0x3F800000, as an integer 1 is stored as 1. The row
// is not range checked here.
void put(brov::cod2::EntityState& s, std::size_t row, std::uint32_t word) { s.words[row] = word; }
void put_i32(brov::cod2::EntityState& s, std::size_t row, std::int32_t v) { put(s, row, static_cast<std::uint32_t>(v)); }
void put_f32(brov::cod2::EntityState& s, std::size_t row, float v) { put(s, row, std::bit_cast<std::uint32_t>(v)); }

// Keeps a box measure within one byte and above zero, so that the three measures can be packed
// side by side in `solid` without running into each other: 0.4 becomes 1 and 300.0 becomes 255.
std::int32_t clamp_box(float v) { return std::clamp(net::trunc_to_i32(v), 1, 255); }

// Writes only the two vectors. The trajectory's type and time are left to the caller, since a
// missile at rest sends a different type for its angles.
void put_trajectory(brov::cod2::EntityState& s, const std::array<std::size_t, 3>& base,
                    const std::array<std::size_t, 3>& delta, const Cod2MissileWire::Trajectory& t) {
    for (std::size_t i = 0; i < 3; ++i) {
        put_f32(s, base[i], t.base[i]);
        put_f32(s, delta[i], t.delta[i]);
    }
}

// The client-state rows of the team and of the eight name words.
constexpr std::size_t WIRE_CLIENT_TEAM = cod2_netfield_row(brov::cod2::CLIENT_FIELDS, "team");
// Each row takes four bytes of the name, hence the steps of four; eight rows make the 32 bytes
// that cod2_client_name_words fills.
constexpr std::array<std::size_t, 8> WIRE_CLIENT_NAME = wire_rows<8>(
    brov::cod2::CLIENT_FIELDS, {"name[0]", "name[4]", "name[8]", "name[12]", "name[16]", "name[20]", "name[24]", "name[28]"});
constexpr std::size_t WIRE_CLIENT_MODEL = cod2_netfield_row(brov::cod2::CLIENT_FIELDS, "modelindex");
// Six names are written out here and for the tags below, so both lists must change together with
// CLIENT_ATTACHMENTS_COD2.
constexpr std::array<std::size_t, CLIENT_ATTACHMENTS_COD2> WIRE_CLIENT_ATTACHED_MODEL = wire_rows<CLIENT_ATTACHMENTS_COD2>(
    brov::cod2::CLIENT_FIELDS, {"attachModelIndex[0]", "attachModelIndex[1]", "attachModelIndex[2]",
                                "attachModelIndex[3]", "attachModelIndex[4]", "attachModelIndex[5]"});
constexpr std::array<std::size_t, CLIENT_ATTACHMENTS_COD2> WIRE_CLIENT_ATTACHED_TAG = wire_rows<CLIENT_ATTACHMENTS_COD2>(
    brov::cod2::CLIENT_FIELDS, {"attachTagIndex[0]", "attachTagIndex[1]", "attachTagIndex[2]", "attachTagIndex[3]",
                                "attachTagIndex[4]", "attachTagIndex[5]"});

}  // namespace

// Copies as many words as both sides have: values beyond the state's rows are dropped, and a
// shorter list leaves the remaining rows as the new record had them.
Cod2EntityStateRecord cod2_entity_state_from_values(std::uint32_t number, std::span<const std::uint32_t> values) {
    Cod2EntityStateRecord out;
    out.state.number = number;
    std::copy_n(values.begin(), std::min(values.size(), out.state.words.size()), out.state.words.begin());
    return out;
}

std::span<const std::string_view> cod2_event_names() { return COD2_EVENT_NAMES; }

// Game events 1 to 143 have the same number in CoD2, and 144 to 201 go by name. Event 0, anything
// from 202 on and names unknown to CoD2 give no number. A negative event cast to unsigned becomes
// very large and so ends up with none as well.
std::optional<std::uint32_t> cod2_event_number(std::uint32_t g) {
    if (g >= 1 && g < FIRST_NAMED_EVENT) return g;
    // 173 and 174 are EV_BULLET_HIT_SMALL and EV_BULLET_HIT_LARGE, and the name table gives 182
    // and 183 for them too. As these two lines answer first, a change to either name list has to
    // be carried over here.
    if (g == 173) return 182;
    if (g == 174) return 183;
    if (g >= FIRST_NAMED_EVENT && g < FIRST_NAMED_EVENT + GAME_EVENT_NAMES.size())
        return named_event_numbers()[g - FIRST_NAMED_EVENT];
    return std::nullopt;
}

// Drops the fraction but stays a float, so 100.75 goes out as 100.0.
float cod2_truncated_float(float v) { return static_cast<float>(net::trunc_to_i32(v)); }

std::optional<Cod2EntityStateRecord> cod2_player_entity_state(const Cod2ClientRecord& record, std::size_t slot,
                                                              std::uint32_t weapon) {
    // The record is built inside the optional and filled in place, which saves copying it; a
    // refused player empties the optional again.
    std::optional<Cod2EntityStateRecord> out(std::in_place);
    if (!cod2_player_entity_state_into(record, slot, weapon, *out)) out.reset();
    return out;
}

// Fills a record that the caller may reuse from frame to frame. The result has to be checked: on
// false nothing was written, and `out` still holds whatever state it had before.
bool cod2_player_entity_state_into(const Cod2ClientRecord& record, std::size_t slot, std::uint32_t weapon,
                                   Cod2EntityStateRecord& out) {
    const brov::cod2::Cod2PlayerState& ps = record.ps;
    // Spectators and players in intermission have no entity for others to see. This comes ahead of
    // the first write, so a refusal leaves `out` untouched.
    if (ps.pm_type == PM_SPECTATOR || ps.pm_type == PM_INTERMISSION) return false;
    // Every word the state leaves unset is zero, whatever `out` held.
    out.second_word = 0;
    out.flag = false;
    brov::cod2::EntityState& s = out.state;
    s.words.fill(0);
    s.number = static_cast<std::uint32_t>(slot);
    put_i32(s, wire_entity_row("eType"), 1);
    put_i32(s, wire_entity_row("pos.trType"), 3);
    put_i32(s, wire_entity_row("pos.trTime"), ps.commandTime);
    put_i32(s, wire_entity_row("pos.trDuration"), 50);
    for (std::size_t i = 0; i < 3; ++i) {
        // Position and view angles lose their fraction while the velocity keeps its own, so the
        // base can lie almost one unit off the player's real origin.
        put_f32(s, WIRE_POS_BASE[i], cod2_truncated_float(ps.origin[i]));
        put_f32(s, WIRE_POS_DELTA[i], ps.velocity[i]);
        put_f32(s, WIRE_APOS_BASE[i], cod2_truncated_float(ps.viewangles[i]));
    }
    put_i32(s, wire_entity_row("apos.trType"), 1);
    put_f32(s, wire_entity_row("angles2[1]"), static_cast<float>(ps.movementDir));
    // The two bits are cleared first and then set from the move state alone: 0x20000 for PM_DEAD
    // and above, 0x40000 for pm_flags 0x40. Without the clearing, an old bit in ps.eFlags would
    // still go out after its condition had ended.
    std::uint32_t eflags = static_cast<std::uint32_t>(ps.eFlags) & ~0x60000u;
    if (ps.pm_type >= PM_DEAD) eflags |= 0x20000u;
    if ((ps.pm_flags & 0x40) != 0) eflags |= 0x40000u;
    put(s, wire_entity_row("eFlags"), eflags);
    // Spectator and intermission have already returned, so this holds for the types below them.
    // Those above PM_INTERMISSION send `solid` as 0.
    if (ps.pm_type <= PM_INTERMISSION) {
        const std::int32_t x = clamp_box(ps.maxs[0]);
        // The box bottom is sent as a depth below 1 and the top raised by 32, so both fit a
        // positive byte.
        const std::int32_t zd = clamp_box(1.0f - ps.mins[2]);
        const std::int32_t zu = clamp_box(ps.maxs[2] + 32.0f);
        // Half width in the low byte, depth in the second, height in the third. With maxs[0] 15,
        // mins[2] 0 and maxs[2] 70 the parts are 15, 1 and 102, which pack to 0x66010F.
        put_i32(s, wire_entity_row("solid"), (zu << 16) | (zd << 8) | x);
    }
    put_i32(s, wire_entity_row("clientNum"), static_cast<std::int32_t>(slot));
    put_i32(s, wire_entity_row("groundEntityNum"), ps.groundEntityNum);
    put_f32(s, wire_entity_row("leanf"), ps.leanf);
    put_i32(s, wire_entity_row("legsAnim"), ps.legsAnim);
    put_i32(s, wire_entity_row("torsoAnim"), ps.torsoAnim);
    put(s, wire_entity_row("weapon"), weapon);
    // With any other view height the three values stay zero from the fill above, even if the
    // player state still holds some.
    if (ps.viewHeightTarget == 11) {
        put_f32(s, wire_entity_row("fTorsoHeight"), ps.fTorsoHeight);
        put_f32(s, wire_entity_row("fTorsoPitch"), ps.fTorsoPitch);
        put_f32(s, wire_entity_row("fWaistPitch"), ps.fWaistPitch);
    }
    // The four event slots come from the record's mirrored copy and go out with the numbers found
    // there; no translation by cod2_event_number takes place here.
    for (std::size_t i = 0; i < 4; ++i) {
        put(s, WIRE_EVENTS[i], record.mirrored[i].event);
        put(s, WIRE_EVENT_PARMS[i], record.mirrored[i].parm);
    }
    // Only the low byte is sent, so the count runs from 255 back to 0.
    put(s, wire_entity_row("eventSequence"), record.mirrored_sequence & 0xFFu);
    return true;
}

// Everything hangs on whether the missile is flying: entity type, flags and the angle trajectory
// change once it is not. Unlike a player's, its position and angles are sent with their fractions.
Cod2EntityStateRecord cod2_missile_entity_state(const Cod2MissileWire& m) {
    Cod2EntityStateRecord out;
    out.flag = true;
    brov::cod2::EntityState& s = out.state;
    s.number = m.entity;
    const bool flying = m.state == Cod2MissileState::Flying;
    put_i32(s, wire_entity_row("eType"), flying ? 4 : 0);
    std::uint32_t eflags = 0;
    // Projectiles and other missiles use separate flag sets, each with one value in flight and one
    // after it.
    if (m.is_projectile) eflags = flying ? 0x400u : 0x422u;
    else eflags = flying ? 0x1000000u : 0x20u;
    put(s, wire_entity_row("eFlags"), eflags);
    put_i32(s, wire_entity_row("time"), m.spawn_time);
    put_i32(s, wire_entity_row("weapon"), m.weapon);
    put_i32(s, wire_entity_row("pos.trType"), m.pos.type);
    put_i32(s, wire_entity_row("pos.trTime"), m.pos.time);
    // A missile that no longer flies sends angle trajectory type 0, though its time, base and
    // delta still go out as they are.
    put_i32(s, wire_entity_row("apos.trType"), flying ? m.apos.type : 0);
    put_i32(s, wire_entity_row("apos.trTime"), m.apos.time);
    put_trajectory(s, WIRE_POS_BASE, WIRE_POS_DELTA, m.pos);
    put_trajectory(s, WIRE_APOS_BASE, WIRE_APOS_DELTA, m.apos);
    put_i32(s, wire_entity_row("groundEntityNum"), m.ground_entity);
    put_i32(s, wire_entity_row("surfType"), m.surface_type);
    // A missile without an owner sends the "no entity" number, since 0 would name client 0.
    put(s, wire_entity_row("clientNum"), m.owner.value_or(world::ENTITY_NUM_NONE));
    put(s, wire_entity_row("eventSequence"), m.event_count & 0xFFu);
    for (std::size_t i = 0; i < 4; ++i) {
        put_i32(s, WIRE_EVENTS[i], m.event_types[i]);
        put_i32(s, WIRE_EVENT_PARMS[i], m.event_params[i]);
    }
    return out;
}

std::optional<Cod2EntityStateRecord> cod2_temp_entity_state(const temp_entity::TempEntityEvent& event,
                                                            std::uint32_t number) {
    // Translated before anything is built, so an event that CoD2 does not have costs only this
    // lookup.
    const std::optional<std::uint32_t> c = cod2_event_number(static_cast<std::uint32_t>(event.event));
    if (!c) return std::nullopt;
    // The values of every event of the thread in one list, its room kept.
    thread_local wire::NetfieldValues values;
    temp_entity::build_temp_entity_values_into(event, wire::cod2_wire_protocol(), values);
    // The words are copied out of the thread's list, so the returned record stays valid when the
    // next event reuses it.
    Cod2EntityStateRecord out = cod2_entity_state_from_values(number, values);
    // Has to follow the copy, which would otherwise overwrite it with the generic builder's value
    // for this row. Game event 178, EV_GRENADE_EXPLODE, is CoD2 event 188 and gives 10 + 188 =
    // 198.
    put(out.state, wire_entity_row("eType"), TEMP_ENTITY_ETYPE_BASE + *c);
    out.flag = event.header[0] == 0;
    return out;
}

// Yields the name as 32 bytes in eight words. At most 31 bytes are copied into the zeroed buffer,
// so the last one is always a terminating zero; a 40-letter name keeps its first 31 letters, and
// an empty one gives eight zero words.
std::array<std::uint32_t, 8> cod2_client_name_words(std::string_view name) {
    std::array<std::uint8_t, 32> bytes{};
    // Every client's entry is made every frame, and a name is mostly plain
    // ASCII, which is its own Latin-1 form: such a name is copied as it
    // stands, and only another is encoded.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::memcpy(bytes.data(), name.data(), std::min<std::size_t>(name.size(), 31));
    } else {
        // Encoding comes before the cut, so the limit of 31 counts Latin-1 characters, and no
        // multi-byte character of the source is split in half.
        const std::string encoded = encode_latin1(name);
        std::memcpy(bytes.data(), encoded.data(), std::min<std::size_t>(encoded.size(), 31));
    }
    std::array<std::uint32_t, 8> words{};
    for (std::size_t i = 0; i < 8; ++i) {
        words[i] = ByteCursor::load_u32(bytes.data() + 4 * i);
    }
    return words;
}

// Makes an entry from the name alone, with team 3 until cod2_set_client_entry_game_words puts in
// the real one.
brov::cod2::ClientState cod2_client_name_entry(std::size_t k, std::string_view name) {
    brov::cod2::ClientState entry;
    entry.words[WIRE_CLIENT_TEAM] = 3;
    const std::array<std::uint32_t, 8> words = cod2_client_name_words(name);
    for (std::size_t i = 0; i < words.size(); ++i) entry.words[WIRE_CLIENT_NAME[i]] = words[i];
    entry.number = static_cast<std::uint32_t>(k);
    return entry;
}

// Must run after cod2_client_name_entry, which returns a new entry and sets the team itself. The
// name and number are left as they are.
void cod2_set_client_entry_game_words(brov::cod2::ClientState& entry, std::uint32_t team, std::uint32_t model_index,
                                      std::span<const std::pair<std::uint32_t, std::uint32_t>> attachments) {
    entry.words[WIRE_CLIENT_TEAM] = team;
    entry.words[WIRE_CLIENT_MODEL] = model_index;
    // Attachments past the sixth are ignored. With fewer than six the remaining rows are not
    // cleared, so an entry that is reused would keep its earlier models and tags there.
    for (std::size_t i = 0; i < attachments.size() && i < CLIENT_ATTACHMENTS_COD2; ++i) {
        // Each pair is the model index first and the tag index second, and both go to the same
        // attachment position.
        entry.words[WIRE_CLIENT_ATTACHED_MODEL[i]] = attachments[i].first;
        entry.words[WIRE_CLIENT_ATTACHED_TAG[i]] = attachments[i].second;
    }
}

}  // namespace brov::game::cod2
