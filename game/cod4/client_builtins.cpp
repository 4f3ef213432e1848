/*
 * Script builtins reach the CoD4 host state here by two routes. Some queue a text command for a
 * client at once, while others write into per-client records or the end-frame facts, where the
 * value stays until it is overwritten. The builtins that set something check receiver and
 * arguments before the first write, so a script error leaves no half-applied change. Helpers in
 * the unnamed namespace hold what several builtins share: receiver lookup, flag tests, body lookup
 * and argument conversion. Shell shock and talking first run the shared builtin, then consult or
 * update the CoD4 record beside it.
 */
#include "game/cod4/client_builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "game/bodies/body_queue.h"
#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/builtins/set.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/host/game_host.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod4 {

// The shared builtin runs first and its error is handed back as it is, so the CoD4 flag is cleared
// only after a stop that succeeded.
gsc::VmResult<gsc::Value> builtin_stopshellshock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<gsc::Value> stopped = builtins::builtin_stopshellshock(host, ctx, self, args);
    if (!stopped) return stopped;
    std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    // A receiver number beyond the records is skipped without an error, because the shared builtin
    // has already accepted the call.
    if (const gsc::EntId e = self.entity_id(); e.number < records.size()) {
        records[e.number].shellshock = false;
        // The end-frame facts have their own limit, so this index is tested apart from the one on
        // the records. A client within the records but past that limit loses the flag and gets no
        // Stop change.
        if (e.number < END_FRAME_CLIENTS_COD4)
            cod4_host_state(host).end_frame.facts[e.number].shellshock_start = ShellshockChangeCod4::Stop;
    }
    return gsc::Value();
}

// Only the error of the shared call is used. Its successful answer is dropped, because the CoD4
// record decides the result: without the talking flag the answer is 0, and with it the record's
// talk time goes through the shared time test.
gsc::VmResult<gsc::Value> builtin_istalking_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args) {
    gsc::VmResult<gsc::Value> checked = builtins::builtin_istalking(host, ctx, self, args);
    if (!checked) return checked;
    const std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    const gsc::EntId e = self.entity_id();
    if (e.number >= records.size() || !records[e.number].talking) return gsc::Value::integer(0);
    return builtins::talking_answer(host, records[e.number].talk_time);
}

namespace {

// Masks within the weapon flags and the movement flags. Each is tested or changed on its own, so
// the neighbouring bits in the same word must survive.
constexpr std::uint32_t WEAPONS_DISABLED_FLAG = 0x80;
constexpr std::uint32_t MANTLING_FLAG = 0x4;
constexpr std::uint32_t ON_LADDER_FLAG = 0x8;
constexpr std::int32_t PING_MS = 3000;
// The highest value accepted, not a count: 255 passes and 256 is refused, which keeps the result
// within one byte.
constexpr std::int32_t LAST_RANK = 255;
// Modulus of the pulse sound counter. Because 0 is skipped, the numbers handed out run from 1 to
// 31.
constexpr std::int32_t PULSE_SOUNDS = 32;
// Entity number of the first body slot: entity 64 is body record 0 and entity 70 is record 6.
constexpr std::uint32_t FIRST_BODY_NUMBER_COD4 = 64;
constexpr std::string_view NORMAL_HEALTH_COMMAND = "J \"0\"";

// Returns a reference into the host state, so callers change the stored facts directly. Pass a
// handle that has already been through the player receiver check, since its number is used as the
// index.
ClientFrameFactsCod4& frame_facts(host::GameHost& host, entity::EntityHandle player) {
    return brov::at(cod4_host_state(host).end_frame.facts, player.number);
}

// Queues a ready-made command for the receiving player alone. A receiver that fails the check
// returns its error and nothing is queued.
gsc::VmResult<gsc::Value> player_command_cod4(host::GameHost& host, gsc::Receiver self, std::string text) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    builtins::push_client_command(host, player->number, std::move(text));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> set_weapons_disabled(host::GameHost& host, gsc::Receiver self, bool disabled) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    std::uint32_t& flags = frame_facts(host, *player).weapon_flags;
    // Only the one bit changes. With flags 0x81, enabling gives 0x01 and disabling again gives
    // 0x81, so repeated calls have no further effect.
    flags = disabled ? flags | WEAPONS_DISABLED_FLAG : flags & ~WEAPONS_DISABLED_FLAG;
    return gsc::Value();
}

// Answers from the movement flags last stored for the player, not from a fresh movement step. A
// player with no stored entry reads as 0, so the script gets "no" instead of an error.
gsc::VmResult<gsc::Value> movement_flag(host::GameHost& host, gsc::Receiver self, std::uint32_t flag) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const HostState& cod4 = cod4_host_state(host);
    const std::uint32_t flags = player->number < cod4.last_pm_flags.size() ? cod4.last_pm_flags[player->number] : 0;
    // The masked value is reduced to 1 or 0, since scripts expect a truth value: flags 0xC tested
    // with 0x8 give 8, returned as 1.
    return gsc::Value::integer((flags & flag) != 0 ? 1 : 0);
}

// The entity state of the body the receiver's number names; null for a
// number outside the body queue or a free slot.
gsc::VmResult<wire::EntityStateRecord*> ragdoll_body(host::GameHost& host, gsc::Receiver self) {
    // Any entity receiver is accepted here, not just a player. Callers must tell two outcomes
    // apart: an error for a bad receiver, and a successful null when there is no body.
    const gsc::VmResult<entity::EntityHandle> receiver = cod4_entity_receiver(self);
    if (!receiver) return receiver.error();
    const std::uint32_t n = receiver->number;
    if (n < FIRST_BODY_NUMBER_COD4 || n - FIRST_BODY_NUMBER_COD4 >= host.body_queue.records.size()) {
        return static_cast<wire::EntityStateRecord*>(nullptr);
    }
    // Taken by reference so that the returned pointer leads into the queue itself. Writes through
    // it change the live body, and it must not be kept once the queue may have changed.
    std::optional<bodies::BodyRecord>& body = host.body_queue.records[n - FIRST_BODY_NUMBER_COD4];
    return body ? &body->state : nullptr;
}

// Whole milliseconds of a `setpulsefx` argument.
gsc::VmResult<std::int32_t> pulse_time(const gsc::Value& v) {
    const gsc::VmResult<float> number = cod4_number_arg(v, "setPulseFX takes times");
    if (!number) return number.error();
    // An Int is read directly instead of through the float, which cannot hold every 32-bit value:
    // 16777217 would become 16777216.
    const std::int32_t ms = v.is_int() ? v.as_int() : cod4_int_from_number(*number);
    if (ms < 0) return gsc::VmError::bad_type("setPulseFX takes times of 0 or more");
    return ms;
}

// A `setrank` byte: an Int from 0 to 255, else `illegal` quoting it.
gsc::VmResult<std::uint8_t> rank_byte(const gsc::Value& v, std::string_view what) {
    if (!v.is_int()) return gsc::VmError::bad_type("setRank takes ints");
    const std::int32_t n = v.as_int();
    // The range is tested before the cast, which would otherwise turn 256 into 0 and -1 into 255.
    if (n < 0 || n > LAST_RANK) {
        return gsc::VmError::custom(fmt::format("'{}' is an illegal {} value.  Must be less than 256.\n", n, what));
    }
    return static_cast<std::uint8_t>(n);
}

}  // namespace

// Builds a single command from all the pairs and queues it only after the last pair has passed, so
// a bad name or value in a later pair sends nothing. The arguments "a", 1, "b", 2 give: v a "1" b
// "2".
gsc::VmResult<gsc::Value> builtin_setclientdvars_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // The loop below reads args[i + 1] without a test of its own and relies on this check. An
    // empty list is even and passes, which queues the bare "v".
    if (args.size() % 2 != 0) {
        return gsc::VmError::custom(
            "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, "
            "value, etc.)");
    }
    std::string command = "v";
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i].kind() != gsc::ValueKind::String) return gsc::VmError::bad_type("setClientDvars takes dvar names");
        std::optional<std::string> value = gsc::render_value_text(args[i + 1], ctx.atoms());
        if (!value) return gsc::VmError::bad_type("setClientDvars takes renderable values");
        // The client reads the value up to the next double quote.
        std::replace(value->begin(), value->end(), '"', '\'');
        command += fmt::format(" {} \"{}\"", ctx.atoms().text(args[i].as_atom()), *value);
    }
    builtins::push_client_command(host, player->number, std::move(command));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setrank_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                               std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty()) return gsc::VmError::bad_type("setRank takes ints");
    const gsc::VmResult<std::uint8_t> rank = rank_byte(args[0], "rank");
    if (!rank) return rank.error();
    // Stays empty when the script passes no second argument, so the stored prestige is kept
    // instead of being reset to 0.
    std::optional<std::uint8_t> prestige;
    if (args.size() > 1) {
        const gsc::VmResult<std::uint8_t> p = rank_byte(args[1], "prestige");
        if (!p) return p.error();
        prestige = *p;
    }
    // Written only after both values have been checked: setRank(10, 300) fails on the prestige and
    // leaves the old rank in place.
    ClientRecordCod4& record = brov::at(cod4_host_state(host).client_records, player->number);
    record.rank = *rank;
    if (prestige) record.prestige = *prestige;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_closeingamemenu_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                       std::span<const gsc::Value>) {
    return player_command_cod4(host, self, "L");
}

// The receiver is ignored, as the score belongs to a team. The team is checked before the number,
// so a call with both wrong reports the team.
gsc::VmResult<gsc::Value> builtin_setteamscore_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("setTeamScore takes a team");
    }
    const std::string_view team = ctx.atoms().text(args[0].as_atom());
    if (team != "axis" && team != "allies") {
        return gsc::VmError::custom(fmt::format("Illegal team string '{}'. Must be allies, or axis.", team));
    }
    if (args.size() < 2) return gsc::VmError::bad_type("setTeamScore takes a number");
    const gsc::VmResult<float> number = cod4_number_arg(args[1], "setTeamScore takes a number");
    if (!number) return number.error();
    const std::int32_t score = args[1].is_int() ? args[1].as_int() : cod4_int_from_number(*number);
    // One test picks both the score slot and the command letter, which must stay paired: axis is
    // slot 0 with G, allies slot 1 with H. A score of 5 for allies sends "H 5".
    const bool axis = team == "axis";
    host.scores.teams[axis ? 0 : 1] = score;
    gsc::vm::push_game_command(host.outgoing.commands, false, 0, fmt::format("{} {}", axis ? 'G' : 'H', score));
    host.scores.changed = true;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setpulsefx_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> hud = builtins::hud_receiver(host, self);
    if (!hud) return hud.error();
    if (args.size() != 3) {
        return gsc::VmError::bad_type("USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );");
    }
    // All three times are converted before the element is looked up, so a bad third argument
    // leaves the running pulse untouched.
    std::array<std::int32_t, 3> times{};
    for (std::size_t i = 0; i < times.size(); ++i) {
        const gsc::VmResult<std::int32_t> t = pulse_time(args[i]);
        if (!t) return t.error();
        times[i] = *t;
    }
    entity::HudElem* elem = host.table().hud_elem(hud->number, hud->generation);
    if (elem == nullptr) return gsc::VmError::bad_type("needs a HUD element receiver");
    std::uint32_t sound = 0;
    std::vector<ClientRecordCod4>& records = cod4_host_state(host).client_records;
    // The counter is kept per owning client. An element whose owner is not a client index keeps
    // sound 0 and advances no counter.
    if (const std::uint32_t owner = elem->fields.clientOwner; owner < records.size()) {
        std::int32_t& counter = records[owner].pulse_sound;
        // Steps through 1 to 31 and then starts again: after 31 the remainder is 0, which is
        // replaced by 1. An owned element therefore never gets 0, the value used for no owner.
        counter = (counter + 1) % PULSE_SOUNDS;
        if (counter == 0) counter = 1;
        sound = static_cast<std::uint32_t>(counter);
    }
    entity::HudFields& f = elem->fields;
    f.fxBirthTime = host.level_clock.time;
    f.fxLetterTime = times[0];
    f.fxDecayStartTime = times[1];
    f.fxDecayDuration = times[2];
    f.soundID = sound;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_shellshock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args) {
    gsc::VmResult<gsc::Value> shocked = builtins::builtin_shellshock(host, ctx, self, args);
    if (!shocked) return shocked;
    const gsc::EntId e = self.entity_id();
    // A dead player, or a number without a client record, still returns success, but neither the
    // CoD4 flag nor the Start change is set.
    if (e.number >= host.clients.records.size() || host.clients.records[e.number].health < 1) return gsc::Value();
    brov::at(cod4_host_state(host).client_records, e.number).shellshock = true;
    brov::at(cod4_host_state(host).end_frame.facts, e.number).shellshock_start = ShellshockChangeCod4::Start;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_setnormalhealth_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                       std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty()) return gsc::VmError::bad_type("setNormalHealth takes a number");
    const gsc::VmResult<float> fraction = cod4_number_arg(args[0], "setNormalHealth takes a number");
    if (!fraction) return fraction.error();
    // NaN needs its own case because std::min would hand it back and it would spread into the
    // health. It counts as full health, as does anything above 1.
    const double capped = std::isnan(*fraction) ? 1.0 : std::min(static_cast<double>(*fraction), 1.0);
    host::ClientGameState* game =
        player->number < host.clients.records.size() ? &host.clients.records[player->number] : nullptr;
    const double max_health = game != nullptr ? game->max_health : 0;
    // Rounds to the nearest whole point, halves upward: 0.5 of 75 is 37.5, which becomes 38.
    // Without a client record the maximum is 0, so the value is 0 as well.
    const std::int32_t value = builtins::saturating_i32(std::floor(capped * max_health + 0.5));
    builtins::push_client_command(host, player->number, std::string(NORMAL_HEALTH_COMMAND));
    // A result of 0 or less never reaches the record, so this builtin cannot kill: 0.004 of 100
    // rounds to 0 and the health stays as it was. The command above is queued either way.
    if (value > 0 && game != nullptr) game->health = value;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_freezecontrols_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                      std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty()) return gsc::VmError::bad_type("freezeControls takes a boolean");
    const gsc::VmResult<bool> frozen = builtins::bool_argument(args[0]);
    if (!frozen) return frozen.error();
    frame_facts(host, *player).frozen_controls = *frozen;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_enableweapons_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                     std::span<const gsc::Value>) {
    return set_weapons_disabled(host, self, false);
}

gsc::VmResult<gsc::Value> builtin_disableweapons_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                      std::span<const gsc::Value>) {
    return set_weapons_disabled(host, self, true);
}

gsc::VmResult<gsc::Value> builtin_setmovespeedscale_cod4(host::GameHost& host, gsc::vm::ScriptCtx&,
                                                         gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty()) return gsc::VmError::bad_type("setMoveSpeedScale takes a number");
    const gsc::VmResult<float> scale = cod4_number_arg(args[0], "setMoveSpeedScale takes a number");
    if (!scale) return scale.error();
    frame_facts(host, *player).move_speed_scale = *scale;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_pingplayer_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // Stores a deadline in level time, not a countdown. A second ping replaces it: pings at 5000
    // and 7950 end at 10950, not at 8000.
    frame_facts(host, *player).ping_until = host.level_clock.time + PING_MS;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_ismantling_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const gsc::Value>) {
    return movement_flag(host, self, MANTLING_FLAG);
}

gsc::VmResult<gsc::Value> builtin_isonladder_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const gsc::Value>) {
    return movement_flag(host, self, ON_LADDER_FLAG);
}

gsc::VmResult<gsc::Value> builtin_getplayerangles_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                       std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const std::vector<std::optional<PlayerStateCod4>>& view = cod4_host_state(host).frame.player_view;
    // A player whose view has not been stored yet gets the zero vector, not an error.
    if (player->number >= view.size() || !view[player->number]) return gsc::Value::vector({0.0f, 0.0f, 0.0f});
    const PlayerStateCod4& ps = *view[player->number];
    return gsc::Value::vector({ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]});
}

gsc::VmResult<gsc::Value> builtin_isragdoll_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                 std::span<const gsc::Value>) {
    const gsc::VmResult<wire::EntityStateRecord*> body = ragdoll_body(host, self);
    if (!body) return body.error();
    if (*body == nullptr) return gsc::Value::integer(0);
    const std::uint32_t type =
        wire::state_field((*body)->values, wire::cod2_wire_protocol().entity, "pos.trType").value_or(0);
    // These are the three values that startRagdoll writes. A body whose field cannot be read
    // counts as type 0 and so answers 0.
    return gsc::Value::integer(type >= 9 && type <= 11 ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_startragdoll_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                    std::span<const gsc::Value>) {
    const gsc::VmResult<wire::EntityStateRecord*> body = ragdoll_body(host, self);
    if (!body) return body.error();
    if (*body == nullptr) return gsc::Value();
    const net::NetFieldTable table = wire::cod2_wire_protocol().entity;
    // Position and angles are converted separately, each from its own old type, so they may end up
    // different: 1 becomes 11, 5 becomes 10 and the rest become 9. With position 1 and angles 5
    // the result is 11 and 10. isRagdoll reads only the position field.
    for (const std::string_view field : {"pos.trType", "apos.trType"}) {
        const std::uint32_t type = wire::state_field((*body)->values, table, field).value_or(0);
        wire::set_state_field((*body)->values, table, field, type == 1 ? 11u : type == 5 ? 10u : 9u);
    }
    return gsc::Value();
}

}  // namespace brov::game::cod4
