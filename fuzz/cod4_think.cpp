// Runs arbitrary usercmd sequences through `client_think_cod4` for two
// playing clients of a CoD4 level in the demo install's box room, and checks
// what the think promises on any input: no internal error, the command time
// never more than 200 ms ahead of the level time, and origins, velocities
// and view angles finite.
//
// Input: 12 bytes per usercmd: the client (bit 0), a time step from the
// level time (i16, low byte first), buttons (u32), yaw (u16), weapon,
// off-hand item and the forward move. One level frame of 50 ms runs every
// eighth usercmd. At most 128 usercmds. The level is built once per process
// and served on between inputs (fuzz/served_level_cod4.h); each input starts
// with the players' states as they spawned.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/internal_error.h"
#include "fuzz/fuzz_input.h"
// The feature weights of the default ("entropic") schedule cost a third of
// this target's time; a five-minute run without them reaches at least the
// coverage of one with them.
#define BROV_FUZZ_MORE_DEFAULTS , "-entropic=0"
#include "fuzz/served_level_cod4.h"
#include "game/cod4/client_think.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_wire.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod4_think {

namespace {

using namespace brov;
namespace c4 = brov::game::cod4;

constexpr std::string_view THINK_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    self spawn((64 + n * 64, 128, 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

constexpr std::size_t PS_SLOT_COMMAND_TIME = c4::ps_slot_cod4("commandTime");
constexpr std::array<std::size_t, 3> PS_SLOTS_VELOCITY{c4::ps_slot_cod4("velocity[0]"), c4::ps_slot_cod4("velocity[1]"),
                                                       c4::ps_slot_cod4("velocity[2]")};

bool finite3(const math::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brov::fuzz::ServedLevelCod4 served(2, [] { return c4::testing::make_playing_level_cod4(THINK_CALLBACKS, 2, 20, 2); });
    c4::testing::PlayingLevelCod4* const made = served.next();
    if (made == nullptr) return 0;
    c4::testing::PlayingLevelCod4& level = *made;
    c4::HostState& cod4 = c4::cod4_host_state(*level.level->state);
    brov::fuzz::FuzzInput r{data, size};
    for (int n = 0; n < 128 && r.more(12); ++n) {
        const auto client = static_cast<std::uint32_t>(r.take(1) & 1);
        const std::int32_t now = level.level->state->level_clock.time;
        cod4::Cod4UserCmd cmd;
        cmd.server_time = now + static_cast<std::int16_t>(r.take(2));
        cmd.buttons = r.take(4);
        cmd.angles[1] = static_cast<std::uint16_t>(r.take(2));
        cmd.field5 = static_cast<std::uint8_t>(r.take(1));
        cmd.field6 = static_cast<std::uint8_t>(r.take(1));
        cmd.forward_move = static_cast<std::int8_t>(r.take(1));
        try {
            c4::client_think_cod4(*level.level, client, cmd);
            if ((n & 7) == 7) level.frame(50);
        } catch (const InternalError&) {
            __builtin_trap();
        }
        const c4::ClientRecordCod4& record = cod4.client_records[client];
        if (!record.player) continue;
        // The four fields straight from their slots. The decoding of the
        // whole player state, which this read before after every usercmd,
        // did far more than four fields need, and it reads a non-finite
        // float as 0, so the finite checks never saw one.
        const cod4::PlayerStateSlots& slots = record.player->ps;
        const auto command_time = static_cast<std::int32_t>(slots[PS_SLOT_COMMAND_TIME]);
        if (static_cast<std::int64_t>(command_time) > static_cast<std::int64_t>(level.level->state->level_clock.time) + 200) {
            __builtin_trap();
        }
        if (!finite3(c4::slot_vec3(slots, c4::PS_SLOTS_ORIGIN)) || !finite3(c4::slot_vec3(slots, PS_SLOTS_VELOCITY)) ||
            !finite3(c4::slot_vec3(slots, c4::PS_SLOTS_VIEWANGLES)))
            __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_cod4_think
