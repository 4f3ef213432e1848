/*
 * Builds starting player states for spectators and new lives, reads netfield values back out of a
 * raw frame-state byte block, and places a client's entity through the script layer. The spectator
 * builder turns its view angles into 16-bit units with angle_to_short_cod2, and the origin reader
 * calls frame_state_word once per axis. No state is kept here between calls: it lives in the
 * records, bytes, level or host that the caller passes in.
 */
#include "game/cod2/records.h"

#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "cod2/net/delta.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "game/script/load.h"

namespace brov::game::cod2 {

std::int32_t angle_to_short_cod2(float degrees) {
    const float units = degrees * 65536.0f / 360.0f;
    std::int32_t whole = 0;
    // The cast further down is undefined for NaN or a value outside the int32 range, so those
    // cases are caught first. The upper limit is 2^31 itself because a float cannot hold
    // 2147483647.
    if (std::isnan(units)) {
        whole = 0;
    } else if (units >= 2147483648.0f) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else if (units <= -2147483648.0f) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else {
        whole = static_cast<std::int32_t>(units);
    }
    // Masking as unsigned wraps negative angles into 0 to 65535: -90 degrees gives -16384, which
    // becomes 49152.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
}

Cod2ClientRecord spectator_client_record(std::size_t slot, const std::array<float, 3>& origin,
                                         const std::array<float, 3>& angles, std::int32_t level_time) {
    Cod2ClientRecord record;
    // Zero would mean FOLLOW_TARGET, so a record that follows nobody needs this explicit value.
    record.follow_mode = FOLLOW_NONE;
    record.follow_target = -1;
    record.last_cmd.server_time = level_time;
    brov::cod2::Cod2PlayerState& ps = record.ps;
    ps.viewlocked_entNum = world::ENTITY_NUM_NONE;
    ps.cursorHintString = -1;
    ps.commandTime = level_time;
    ps.pm_type = PM_SPECTATOR;
    ps.pm_flags = PMF_SPECTATOR;
    ps.origin = origin;
    ps.speed = 400;
    for (std::size_t i = 0; i < 3; ++i) ps.delta_angles[i] = angle_to_short_cod2(angles[i]);
    ps.clientNum = static_cast<std::int32_t>(slot);
    ps.viewangles = angles;
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60.0f;
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, 70.0f};
    ps.groundEntityNum = 0;
    return record;
}

brov::cod2::Cod2PlayerState fresh_life_state(const brov::cod2::Cod2PlayerState& old, std::size_t slot,
                                             std::int32_t eflags) {
    brov::cod2::Cod2PlayerState ps;
    // Of the incoming bits just 0x100000 and 0x2 survive, then 0x2 flips: 0x100302 gives 0x100000,
    // and feeding that back in gives 0x100002.
    ps.eFlags = (eflags & 0x100002) ^ 0x2;
    ps.clientNum = static_cast<std::int32_t>(slot);
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60.0f;
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, 70.0f};
    ps.viewlocked = old.viewlocked;
    ps.viewlocked_entNum = old.viewlocked_entNum;
    ps.cursorHint = old.cursorHint;
    ps.cursorHintString = old.cursorHintString;
    return ps;
}

void clear_player_state_cod2(Cod2FrameStateBytes& state) { state.fill(0); }

std::uint32_t frame_state_word(const Cod2FrameStateBytes& state, std::string_view name) {
    std::array<std::uint32_t, brov::cod2::PLAYER_WORDS> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Row i sits at word 2230 + i, so row 0 starts at byte 8920.
        const std::size_t at = (COD2_FRAME_STATE_PS_WORD + i) * 4;
        words[i] = ByteCursor::load_u32(state.data() + at);
    }
    return brov::cod2::netfield_word_cod2(words, name);
}

std::array<float, 3> frame_state_origin(const Cod2FrameStateBytes& state) {
    return {std::bit_cast<float>(frame_state_word(state, "origin[0]")),
            std::bit_cast<float>(frame_state_word(state, "origin[1]")),
            std::bit_cast<float>(frame_state_word(state, "origin[2]"))};
}

std::uint32_t cod2_trajectory_type(std::uint32_t type) {
    // Apply this once per value: a second pass would turn 10, already mapped to 8, into 6.
    switch (type) {
        case 8: return 6;
        case 9: return 7;
        case 10: return 8;
        default: return type;
    }
}

void set_entity_origin_angles(script::Level& level, std::size_t slot, const std::array<float, 3>& origin, float yaw) {
    level::LevelState& state = *level.state;
    const auto number = static_cast<std::uint32_t>(slot);
    // A null client record skips the clearing, yet a live entity is still moved below.
    if (host::ClientGameState* client = state.client_record(number)) {
        client->weapons = 0;
        client->weapon_slots = {};
        client->weapon = 0;
        client->ammo = {};
        client->ammo_in_clip = {};
    }
    const std::optional<entity::EntityHandle> h = host::live_client_handle(state, number);
    if (!h) return;
    script::write_origin_angles_closure(level.vm, state, *h, origin, {0.0f, yaw, 0.0f});
}

cod2::Cod2HostState& cod2_host_state(host::GameHost& host) {
    auto* state = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
    // The first test catches a variant holding another alternative, the second an empty pointer in
    // the right one.
    if (state == nullptr || !*state) internal_error("CoD2 host state on a non-CoD2 host");
    return **state;
}

}  // namespace brov::game::cod2
