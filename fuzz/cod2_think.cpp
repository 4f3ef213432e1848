// Runs arbitrary user command sequences through `cod2_client_think` for two
// players in the fixture room on a CoD2 level state, and checks what the
// think promises on any input: no internal error, the command time never
// more than 200 ms ahead of the level time, ammo within 16 bits, and view
// angles, origins and velocities finite.
//
// Input: 12 bytes per command: the client (bit 0), a time step from the
// level time (i16, low byte first), buttons (u32), yaw (u16), weapon,
// offhand byte and the forward move. The level time grows by 50 ms every
// eighth command. At most 128 commands.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/internal_error.h"
#include "fuzz/fuzz_input.h"
#include "game/cod2/pmove_testing.h"
#include "game/cod2/think.h"
#include "game/cod2/think_testing.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod2_think {

namespace {

using namespace brov;
namespace c2 = brov::game::cod2;

const c2::testing::Scene& scene() {
    static const std::unique_ptr<c2::testing::Scene> s = c2::testing::load_scene(c2::testing::room_with({}));
    return *s;
}

// The real move in the room with no weapons, the other steps the defaults.
class RoomServices final : public c2::testing::ThinkServicesTesting {
public:
    void pmove_cod2(std::size_t client, c2::Cod2ClientRecord& rec, const brov::cod2::Cod2UserCmd& cmd,
                    const c2::Cod2MoveBoxes& boxes) override {
        world::TraceContext trace = scene().context();
        trace.boxes = boxes.all();
        trace.pass_entity = static_cast<std::int32_t>(client);
        c2::pmove_cod2(rec.ps, rec.weapons, cmd, rec.last_cmd, trace, settings, weapons, nullptr);
    }
    c2::Cod2PmoveSettings settings;
    c2::Cod2WeaponList weapons;
};

bool finite3(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!scene().level.collision) return 0;
    game::level::testing::LevelFixture f(game::RULES_COD2);
    std::vector<std::optional<c2::Cod2ClientRecord>> records(2);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        c2::Cod2ClientRecord rec;
        rec.ps = c2::testing::standing_player({static_cast<float>(slot) * 64.0f, 0.0f, c2::testing::FLOOR_Z});
        rec.ps.clientNum = static_cast<std::int32_t>(slot);
        rec.contents = c2::CONTENTS_PLAYER;
        records[slot] = std::move(rec);
        f.level->clients.records[slot].state = 0;
        f.level->clients.records[slot].ammo[1] = 30000;
    }
    RoomServices services;
    c2::Cod2WeaponRecords weapon_records;
    std::int32_t level_time = 1000;
    brov::fuzz::FuzzInput r{data, size};
    for (int n = 0; n < 128 && r.more(12); ++n) {
        const std::size_t client = r.take(1) & 1;
        brov::cod2::Cod2UserCmd cmd;
        cmd.server_time = level_time + static_cast<std::int16_t>(r.take(2));
        cmd.buttons = r.take(4);
        cmd.angles[1] = static_cast<std::int32_t>(r.take(2));
        cmd.weapon = static_cast<std::uint8_t>(r.take(1));
        cmd.second_index = static_cast<std::uint8_t>(r.take(1));
        cmd.forward_move = static_cast<std::int8_t>(r.take(1));
        try {
            c2::cod2_client_think(c2::Cod2ThinkWorld{*f.level, records, weapon_records, level_time}, services, client, cmd);
        } catch (const InternalError&) {
            __builtin_trap();
        }
        const c2::Cod2ClientRecord& rec = *records[client];
        if (rec.ps.commandTime > level_time + 200) __builtin_trap();
        if (!finite3(rec.ps.origin) || !finite3(rec.ps.velocity) || !finite3(rec.ps.viewangles)) __builtin_trap();
        for (std::int32_t a : f.level->clients.records[client].ammo)
            if (a < -32768 || a > 32767) __builtin_trap();
        if ((n & 7) == 7) level_time += 50;
    }
    return 0;
}

}  // namespace brov_fuzz_cod2_think
