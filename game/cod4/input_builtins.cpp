/*
 * Implements script functions that read a player's input, motion, ammo and radar state, and others
 * that ask for a change on a client or in the world. A call checks its receiver, if it uses one,
 * and its arguments before it writes, so a call that returns an error leaves the host state as it
 * was. Changes to a client's view are left in the end-of-frame facts with a pending mark,
 * detonations are appended to a request list, and scores go out as client commands. The minimap
 * helpers turn a world radius into the small code that location selection stores.
 */
#include "game/cod4/input_builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "engine/configstrings.h"
#include "game/builtins/client.h"
#include "game/builtins/set.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/frame_lists.h"
#include "game/cod4/host_state.h"
#include "game/cod4/inventory.h"
#include "game/cod4/level_builtins.h"
#include "game/cod4/weapon_builtins.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t ATTACK_BUTTONS = 0x1;
constexpr std::uint32_t MELEE_BUTTONS = 0x4;
// Two bits, 0x20 and 0x08. The test is for any overlap with the mask, so either bit alone counts
// as pressed.
constexpr std::uint32_t USE_KEY_BUTTONS_COD4 = 0x28;
constexpr std::uint32_t ADS_BUTTONS = 0x800;
constexpr std::uint32_t FRAG_BUTTONS = 0x4000;
constexpr std::uint32_t SECONDARY_OFFHAND_BUTTONS = 0x8000;
constexpr std::uint64_t NORTH_YAW_CONFIGSTRING = 822;
// Used when the script gives no radius. On a map 1000 units wide it equals a radius of about 135
// to 150, since 150 / 1000 * 63 = 9.45 rounds to 9.
constexpr std::uint32_t DEFAULT_RADIUS_CODE = 9;
constexpr float DEFAULT_MINIMAP_WIDTH = 1000.0f;
constexpr float GETEYE_HEIGHT_COD4 = 40.0f;
constexpr std::uint64_t OWNED_WEAPON_LIMIT = 128;
constexpr std::int32_t MODEL_INDEX_END = 256;
constexpr std::uint32_t CLIENT_NUMBERS = 64;
// Detonation owner kinds.
constexpr std::int32_t NO_OWNER = 0;
// Only this kind comes with an owner_client; for the other two that field keeps its default.
constexpr std::int32_t PLAYER_OWNER = 1;
constexpr std::int32_t KEEP_OWNER = 2;

// A button counts when its bit is in either of the two stored words. With 0x1 in last_buttons and
// 0x4 in pressed_buttons, the mask 0x4 gives 1 although the last word alone lacks it.
gsc::VmResult<gsc::Value> button_pressed(host::GameHost& host, gsc::Receiver self, std::uint32_t mask) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const HostState& cod4 = cod4_host_state(host);
    const std::uint32_t n = player->number;
    // A number past the table reads as not pressed, not as an error. Only last_buttons is
    // measured, so pressed_buttons must be at least as long.
    if (n >= cod4.last_buttons.size()) return gsc::Value::integer(0);
    return gsc::Value::integer(((cod4.last_buttons[n] | cod4.pressed_buttons[n]) & mask) != 0 ? 1 : 0);
}

// Gives a reference into the host state, so callers change the stored facts directly.
ClientFrameFactsCod4& facts_of(host::GameHost& host, entity::EntityHandle player) {
    return brov::at(cod4_host_state(host).end_frame.facts, player.number);
}

// Null means the index is past the table. An entry that is present but empty still gives a
// pointer, so callers have to cope with an empty string too. The pointer is into the table and
// must not be kept across changes to it.
const std::string* configstring_at(host::GameHost& host, std::uint64_t index) {
    const engine::ConfigStrings& cs = host.configstrings();
    return index < cs.table.size() ? &cs.table[index] : nullptr;
}

// The "score" field of the entity in slot `number`: its Int, else 0.
std::int32_t score_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint8_t number) {
    // Where builtin_updatedmscores_cod4 passes the receiver's number, this passes 64, which
    // matches no client number from 0 to 63.
    const std::vector<ScorePair> one = score_pairs_for_clients({number}, CLIENT_NUMBERS, host, ctx);
    return one.empty() ? 0 : one.front().score;
}

}  // namespace

// Scales the radius to 0..63, the range of six bits, as a share of the map width. Radius 250 on a
// width of 1000 gives 0.25 * 63 = 15.75, so 16; a radius as wide as the map or wider gives 63.
std::uint32_t location_radius_code_cod4(float radius, float width) {
    // Zero, negative and NaN widths all fail this comparison and fall back to 1000, which also
    // keeps the division below from dividing by zero.
    const float w = width > 0.0f ? width : DEFAULT_MINIMAP_WIDTH;
    const float f = std::clamp(radius / w, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(std::round(f * 63.0f));
}

// Measures the map from west to east by projecting the line between its two corners onto the east
// direction. With north at yaw 0, east is (0, -1), so corners (100, 2000) and (900, -1000) give a
// width of 3000. The result is empty when the configstring is out of range, has no quoted name or
// has fewer than four numbers after it.
std::optional<float> minimap_width_cod4(host::GameHost& host) {
    const std::string* minimap = configstring_at(host, MINIMAP_CONFIGSTRING_COD4);
    if (minimap == nullptr) return std::nullopt;
    // "<material>" x1 y1 x2 y2, as `setminimap` writes it.
    const std::size_t open = minimap->find('"');
    // A missing opening quote makes close npos as well, so the one check below covers both quotes.
    const std::size_t close = open == std::string::npos ? open : minimap->find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    // Parsing starts after the closing quote, so digits in the material name are not taken for
    // coordinates. The copy must outlive the loop, because the parse position points into it.
    const std::string numbers = minimap->substr(close + 1);
    const char* at = numbers.c_str();
    std::array<double, 4> corner{};
    for (double& c : corner) {
        char* end = nullptr;
        c = std::strtod(at, &end);
        // strtod leaves end at the start when it finds no number, which is how a list that is too
        // short is noticed.
        if (end == at) return std::nullopt;
        at = end;
    }
    const std::string* north = configstring_at(host, NORTH_YAW_CONFIGSTRING);
    const double yaw = (north != nullptr ? parse_float_lenient(*north) : 0.0) * std::numbers::pi / 180.0;
    // East is north turned a quarter clockwise.
    const double east_x = std::sin(yaw);
    const double east_y = -std::cos(yaw);
    // The corners may come in either order along the east direction, so the sign is dropped.
    return static_cast<float>(std::abs((corner[2] - corner[0]) * east_x + (corner[3] - corner[1]) * east_y));
}

// Arguments are ignored here and in the five button functions that follow; the receiver and the
// mask alone decide the result.
gsc::VmResult<gsc::Value> builtin_attackbuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                           gsc::Receiver self, std::span<const gsc::Value>) {
    return button_pressed(host, self, ATTACK_BUTTONS);
}

gsc::VmResult<gsc::Value> builtin_meleebuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                          gsc::Receiver self, std::span<const gsc::Value>) {
    return button_pressed(host, self, MELEE_BUTTONS);
}

gsc::VmResult<gsc::Value> builtin_usebuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                        std::span<const gsc::Value>) {
    return button_pressed(host, self, USE_KEY_BUTTONS_COD4);
}

gsc::VmResult<gsc::Value> builtin_adsbuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                        std::span<const gsc::Value>) {
    return button_pressed(host, self, ADS_BUTTONS);
}

gsc::VmResult<gsc::Value> builtin_fragbuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                         gsc::Receiver self, std::span<const gsc::Value>) {
    return button_pressed(host, self, FRAG_BUTTONS);
}

gsc::VmResult<gsc::Value> builtin_secondaryoffhandbuttonpressed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                                     gsc::Receiver self,
                                                                     std::span<const gsc::Value>) {
    return button_pressed(host, self, SECONDARY_OFFHAND_BUTTONS);
}

gsc::VmResult<gsc::Value> builtin_getvelocity_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                   std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const HostState& cod4 = cod4_host_state(host);
    // A player without a motion body is reported as standing still, not as an error.
    if (player->number >= cod4.motion.bodies.size()) return gsc::Value::vector({0.0f, 0.0f, 0.0f});
    return gsc::Value::vector(cod4.motion.bodies[player->number].velocity);
}

// Takes any entity that passes cod4_entity_receiver, not just players, and puts the eye a fixed 40
// units above the origin whatever the stance: (100, 200, 8) gives (100, 200, 48).
gsc::VmResult<gsc::Value> builtin_geteye_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> receiver = cod4_entity_receiver(self);
    if (!receiver) return receiver.error();
    const math::Vec3 origin = gsc::vm::read_vector_field(host, ctx, receiver->ent_id(), "origin");
    // Adding 0.0f changes nothing but a negative zero, which becomes a plain zero.
    return gsc::Value::vector({origin[0] + 0.0f, origin[1] + 0.0f, origin[2] + GETEYE_HEIGHT_COD4});
}

gsc::VmResult<gsc::Value> builtin_beginlocationselection_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                              gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("beginLocationSelection takes a material");
    }
    const std::string_view material = ctx.atoms().text(args[0].as_atom());
    std::uint32_t selector = 0;
    // Finds the material among the selector configstrings, ignoring case, and stops at the first
    // match. The position is stored plus one, so that 0 can mean not found: a match at i = 1 gives
    // selector 2.
    for (std::uint64_t i = 0; i < LOCATION_SELECTOR_COUNT_COD4 && selector == 0; ++i) {
        const std::string* name = configstring_at(host, LOCATION_SELECTOR_CONFIGSTRING_COD4 + i);
        if (name != nullptr && equal_folded(*name, material)) selector = static_cast<std::uint32_t>(i + 1);
    }
    if (selector == 0) return gsc::VmError::custom(fmt::format("location selector '{}' not precached", material));
    std::uint32_t code = DEFAULT_RADIUS_CODE;
    if (args.size() > 1) {
        const gsc::VmResult<float> radius = cod4_number_arg(args[1], "beginLocationSelection takes a radius");
        if (!radius) return radius.error();
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // radii.
        if (!(*radius > 0.0f)) return gsc::VmError::custom("Radius of location selector must be greater than zero");
        // An unknown map width is passed as 0, which location_radius_code_cod4 replaces with its
        // default width.
        code = location_radius_code_cod4(*radius, minimap_width_cod4(host).value_or(0.0f));
    }
    ClientFrameFactsCod4& facts = facts_of(host, *player);
    facts.location_pending = 1;
    // The radius code sits above the two low bits, which hold the selector: code 9 with selector 1
    // gives 36 + 1 = 37. The selector is at least 1 here, so the value is never 0, even when a
    // tiny radius rounds to code 0.
    facts.location_value = (code << 2) + selector;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_endlocationselection_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                            gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    ClientFrameFactsCod4& facts = facts_of(host, *player);
    facts.location_pending = 1;
    // Zero cannot come from a begin call, so it marks the end of the selection. Begin and end
    // write the same two fields, and the later call replaces a request that is still pending.
    facts.location_value = 0;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setdepthoffield_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                       std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    constexpr std::string_view usage = "setDepthOfField takes six numbers";
    // The numbers are gathered in a local array first, so a bad or missing one, say the sixth,
    // leaves the player's earlier setting whole. Arguments after the sixth are ignored.
    std::array<float, 6> dof{};
    for (std::size_t i = 0; i < dof.size(); ++i) {
        if (i >= args.size()) return gsc::VmError::bad_type(usage);
        const gsc::VmResult<float> n = cod4_number_arg(args[i], usage);
        if (!n) return n.error();
        dof[i] = *n;
    }
    ClientFrameFactsCod4& facts = facts_of(host, *player);
    facts.dof = dof;
    facts.dof_pending = 1;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setteamradar_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    const gsc::VmResult<std::uint32_t> team = cod4_team_arg(ctx, args.empty() ? gsc::Value() : args[0]);
    if (!team) return team.error();
    // Without a second argument the radar is switched off.
    bool on = false;
    if (args.size() > 1) {
        const gsc::VmResult<bool> truth = builtins::bool_argument(args[1]);
        if (!truth) return truth.error();
        on = *truth;
    }
    brov::at(cod4_host_state(host).radar_flags, *team) = on ? 1u : 0u;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_getteamradar_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    const gsc::VmResult<std::uint32_t> team = cod4_team_arg(ctx, args.empty() ? gsc::Value() : args[0]);
    if (!team) return team.error();
    return gsc::Value::integer(brov::at(cod4_host_state(host).radar_flags, *team) != 0 ? 1 : 0);
}

// Sends the receiver two score commands, first its own score and then the best one found.
gsc::VmResult<gsc::Value> builtin_updatedmscores_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const auto n = static_cast<std::uint8_t>(player->number);
    builtins::push_client_command(host, n, fmt::format("I {} {}", unsigned{n}, score_of(host, ctx, n)));
    std::vector<std::uint8_t> others;
    for (std::uint32_t c = 0; c < CLIENT_NUMBERS; ++c) others.push_back(static_cast<std::uint8_t>(c));
    const std::vector<ScorePair> scores = score_pairs_for_clients(std::move(others), n, host, ctx);
    const ScorePair* best = &scores.front();
    for (const ScorePair& p : scores) {
        // The strict comparison keeps the first of equal scores: with 5, 9, 9 the second entry is
        // sent.
        if (p.score > best->score) best = &p;
    }
    builtins::push_client_command(host, n, fmt::format("I {} {}", best->client, best->score));
    return gsc::Value();
}

// Only queues the explosion; nothing goes off during the call. Without an argument the request
// keeps the owner, with a live player it names that client, and with a value that is not an entity
// it has no owner. An entity that is not a live player is an error, and nothing is queued.
gsc::VmResult<gsc::Value> builtin_detonate_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> grenade = cod4_entity_receiver(self);
    if (!grenade) return grenade.error();
    HostState& cod4 = cod4_host_state(host);
    // The whole handle is compared, not just its number, so an entity that merely shares a slot
    // number with a listed missile does not match.
    const bool listed = std::any_of(cod4.missiles.begin(), cod4.missiles.end(),
                                    [&](const MissileRecordCod4& m) { return m.entity == *grenade; });
    if (!listed) return gsc::VmError::custom("entity is not a grenade");
    ExplosionRequestCod4 request;
    request.missile = *grenade;
    request.owner_kind = KEEP_OWNER;
    if (!args.empty()) {
        request.owner_kind = NO_OWNER;
        if (args[0].kind() == gsc::ValueKind::Entity) {
            const entity::EntityHandle attacker = entity::EntityHandle::of(args[0].as_entity());
            if (!is_live_player(host, attacker)) return gsc::VmError::custom("Entity is not a player");
            request.owner_kind = PLAYER_OWNER;
            request.owner_client = attacker.number;
        }
    }
    cod4.explosion_requests.push_back(request);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_getammocount_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // Two levels of failure: an error is passed on to the script, while a valid argument that
    // names no weapon leaves the inner optional empty and counts as 0 ammo.
    const gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 0);
    if (!weapon) return weapon.error();
    HostState& cod4 = cod4_host_state(host);
    // The empty check must come first, because the next test reads the index.
    if (!*weapon || **weapon >= OWNED_WEAPON_LIMIT || player->number >= cod4.motion.inventory.size()) {
        return gsc::Value::integer(0);
    }
    const ClientInventoryCod4& inv = cod4.motion.inventory[player->number];
    if (!owns_weapon_cod4(inv, **weapon)) return gsc::Value::integer(0);
    const WeaponDefCod4& def = brov::at(cod4.weapon_table.records, **weapon);
    // Ammo is stored by clip and ammo index, not by weapon, so weapons with the same index share
    // one count. With 30 in the clip and 90 in reserve the result is 120, or 30 for a clip_only
    // weapon.
    std::int32_t count = brov::at(inv.ammoclip, def.clip_index);
    if (!def.clip_only) count += brov::at(inv.ammo, def.ammo_index);
    return gsc::Value::integer(count);
}

gsc::VmResult<gsc::Value> builtin_getweaponmodel_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type("takes a weapon name");
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    const HostState& cod4 = cod4_host_state(host);
    const gsc::Value none = gsc::Value::string(ctx.intern_exact(""));
    const std::vector<WeaponDefCod4>& records = cod4.weapon_table.records;
    // Record 0 is the default weapon with an empty name and is skipped. The size check keeps the
    // start from moving past the end of an empty list.
    const auto listed = std::find_if(records.begin() + (records.empty() ? 0 : 1), records.end(),
                                     [&](const WeaponDefCod4& w) { return equal_folded(w.name, name); });
    if (listed == records.end()) return none;
    // This map is searched by folded name, so the lookup ignores case like the search above. A
    // listed weapon may still have no asset, and then the answer is the empty string.
    const auto asset = cod4.weapon_defs.find(fold_name(name));
    if (asset == cod4.weapon_defs.end() || !asset->second) return none;
    std::size_t index = 0;
    // An index that is not an integer or lies outside 0..255 is not an error; model 0 is used
    // instead.
    if (args.size() > 1 && args[1].is_int() && args[1].as_int() >= 0 && args[1].as_int() < MODEL_INDEX_END) {
        index = static_cast<std::size_t>(args[1].as_int());
    }
    const std::vector<std::optional<std::string>>& models = asset->second->world_models;
    // A gap or an index past the list falls back to model 0, and to the empty string if that is
    // missing too. With models a, none, c, index 2 gives c, while 1 and 7 both give a.
    if (index < models.size() && models[index]) return gsc::Value::string(ctx.intern_exact(*models[index]));
    if (!models.empty() && models[0]) return gsc::Value::string(ctx.intern_exact(*models[0]));
    return none;
}

}  // namespace brov::game::cod4
