#pragma once
// The CoD1 and UO player's wire states by field name: a client slot's player
// record turned into the playerState its client predicts from and into the
// entityState the other clients see, for whichever of the three protocols
// runs. Every field is written by name through the protocol's netfield
// tables: a name the running protocol does not list is skipped without a
// message, so one routine serves 1.1, 1.5 and United Offensive alike. Also
// here: the states of the test-entity stream and the eye point a client's
// snapshot is culled from. Main thread only; nothing here fails on client
// input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "math/vec3.h"
#include "net/ps_arrays.h"
#include "game/cod1/player_slot.h"

namespace brov::game::cod1 {

// The player part of a frame: one 32-bit word per playerState row of the
// protocol (floats as their bits; the "pm_flags" row holds the server's own
// word, which the protocol's mapping turns into the wire value), the
// archived and live HUD lists, the six stats, the stock and clip ammunition
// arrays (in that order) and the 16 objectives.
using PlayerStateValues = net::PlayerStateWire;

// One word per entity-state row of the protocol, and the entity number.
using EntityStateValues = game::wire::EntityStateRecord;

// The playerState row named `name` (byte for byte, same length; the first
// match wins), or none.
std::optional<std::size_t> player_field_index(const game::wire::WireProtocol& protocol, std::string_view name);

// The playerState of the slot's player for client `client_num` at `time`
// (the command time the caller gives unless the slot holds one), with its
// eFlags and events in the game's own numbering (the snapshot maps them for
// the protocol). Asking for a slot without a player record is an internal
// error.
PlayerStateValues fill_player_state_fields(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                           std::int32_t client_num, std::int32_t time);
// The same over `out`, whose lists keep their room: every part is set, the
// HUD lists left empty and the objectives zero, as in a new value.
void fill_player_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::int32_t client_num, std::int32_t time, PlayerStateValues& out);

// The entity state of the slot's player as entity `number` at `time`, in
// the game's own numbering (the frame converts it for the protocol). Asking
// for a slot without a player record is an internal error.
EntityStateValues fill_entity_state_fields(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                           std::uint32_t number, std::int32_t time);
// The same words over `values`, which keeps its room.
void fill_entity_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::uint32_t number, std::int32_t time,
                                   game::wire::NetfieldValues& values);
// The same state into `out`: over the words a state already there holds,
// else a new one.
void fill_entity_state_fields_into(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                                   std::uint32_t number, std::int32_t time,
                                   std::optional<EntityStateValues>& out);

// What the entity state of a player is made from: the entity number, the
// time, and every value of the player record the words read (some already
// combined, as the eFlags word), each as its bits. The words are made from
// these alone, so inputs equal bit for bit give the same words: a frame that
// builds a player's state more than once builds it once while the inputs
// stay equal.
struct PlayerEntityInputsCod1 {
    std::uint32_t number = 0;
    std::uint32_t time = 0;
    std::uint32_t eflags = 0;
    std::uint32_t solid = 0;
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    std::uint32_t weapon = 0;
    std::uint32_t head_icon = 0;
    std::uint32_t head_icon_team = 0;
    std::uint32_t other_entity = 0;
    // 1 while the player is linked to a vehicle, which gives the surface
    // word and the trajectory type.
    std::uint32_t in_vehicle = 0;
    std::uint32_t surf_type = 0;
    std::uint32_t event_sequence = 0;
    std::array<std::uint32_t, 4> events{};
    std::array<std::uint32_t, 4> event_parms{};
    std::uint32_t event_parm = 0;
    std::uint32_t ground_entity = 0;
    std::uint32_t leanf = 0;
    // The torso lerp's inputs; `lerp_timed` is 1 while a lerp runs.
    std::uint32_t torso_height = 0;
    std::uint32_t torso_pitch = 0;
    std::uint32_t waist_pitch = 0;
    std::uint32_t prone = 0;
    std::uint32_t lerp_target = 0;
    std::uint32_t lerp_down = 0;
    std::uint32_t lerp_timed = 0;
    std::uint32_t lerp_time = 0;
    std::uint32_t quick = 0;
    std::array<std::uint32_t, 3> origin{};
    std::array<std::uint32_t, 3> velocity{};
    std::array<std::uint32_t, 3> viewangles{};
    std::uint32_t movement_dir = 0;

    bool operator==(const PlayerEntityInputsCod1&) const = default;
};

// The inputs of the slot's player's entity state as entity `number` at
// `time`; a slot without a player record is an internal error.
PlayerEntityInputsCod1 player_entity_inputs_cod1(const PlayerSlotCod1& slot, std::uint32_t number,
                                                 std::int32_t time);
// The entity state's words made from `inputs` over `values`, which keeps its
// room: what `fill_entity_state_fields_into` gives for the same player.
void entity_state_words_from_inputs_cod1(const PlayerEntityInputsCod1& inputs,
                                         const game::wire::WireProtocol& protocol,
                                         game::wire::NetfieldValues& values);

// A player's entity-state words kept with the protocol and the inputs they
// were made from; none kept while `protocol` is null.
struct KeptPlayerEntityWordsCod1 {
    const game::wire::WireProtocol* protocol = nullptr;
    PlayerEntityInputsCod1 inputs;
    game::wire::NetfieldValues words;
};
// The words of the slot's player's entity state as entity `number` at
// `time`: those `kept` holds when it holds them for `protocol` and inputs
// equal to the player's now, else made again into `kept`. The list stays
// `kept`'s, valid until `kept` changes.
const game::wire::NetfieldValues& kept_player_entity_words_cod1(const PlayerSlotCod1& slot,
                                                                 const game::wire::WireProtocol& protocol,
                                                                 std::uint32_t number, std::int32_t time,
                                                                 KeptPlayerEntityWordsCod1& kept);

// What the torso lerp of a player's entity reads of its player.
struct TorsoLerpInputs {
    float torso_height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
    bool prone = false;
    // The view-height lerp: its target, its direction, and its start time
    // (none while no lerp runs).
    float lerp_target = 0.0f;
    bool lerp_down = false;
    std::optional<std::int32_t> lerp_time;
    // The movement flag behind pm_flags bit 2: the quicker stance change.
    bool quick = false;
};
struct TorsoLerp {
    float height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
};
// The torso height and pitches other clients see at `time` while the
// player's view height lerps between stances: the stored values scaled by
// how far the lerp has gone, the pitches first rounded to network angles.
TorsoLerp entity_torso_lerp(const TorsoLerpInputs& inputs, std::int32_t time);
// The same for the player as its moves left it (no lerp start once a dead
// move ran).
TorsoLerp player_torso_lerp_cod1(const PlayerCod1& player, std::int32_t time);

// The player's movement type: 4 spectating, 5 in intermission; otherwise 6
// dead or 0 alive, one more while linked to an entity or a vehicle.
std::int32_t player_pm_type_cod1(const PlayerCod1& player);
// Whether the player is held by a link (to an entity or a vehicle seat):
// the link that makes its state send pm_type 1, or 7 when dead.
bool player_link_held_cod1(const PlayerCod1& player);

// The eFlags word of the slot's player; a slot without a player record is
// an internal error.
std::uint32_t player_eflags_cod1(const PlayerSlotCod1& slot);
// The same word of a player record.
std::uint32_t player_eflags_cod1(const PlayerCod1& player);

// Test entity `index` (numbered `index` + 32) at `time`, placed 64 units
// apart along x from `base`.
EntityStateValues test_entity_state(const math::Vec3& base, const game::wire::WireProtocol& protocol,
                                    std::uint32_t index, std::int32_t time);
// The test entities of the indexes `first` to `end` (exclusive), in order,
// without `skip` when one is given.
std::vector<EntityStateValues> collect_test_entity_states(std::uint32_t first, std::uint32_t end,
                                                          std::optional<std::uint32_t> skip, const math::Vec3& base,
                                                          const game::wire::WireProtocol& protocol,
                                                          std::int32_t time);

// Where a client looks from: its eye point (the origin raised by the current
// view height, then leaned as the move leans it on a world of `flavour`) and
// its view angles.
struct ClientViewPoint {
    math::Vec3 eye{};
    math::Vec3 angles{};
};

// The view point of the slot's player; asking for a slot without a player
// record is an internal error.
ClientViewPoint client_view_point(const PlayerSlotCod1& slot, std::uint8_t flavour = 0);

}  // namespace brov::game::cod1
