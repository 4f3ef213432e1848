#pragma once
// A CoD4 level for the end-frame tests: the test level of
// `script_load_testing.h` with the given callbacks, clients connected with
// a player state, their "sessionstate" and "sessionteam" set, and frames run
// one after the other at the level's frame rate, so that the archives fill
// as they do in play.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/cod4/client_record.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/script/context.h"

namespace brov::game::cod4::testing {

class Cod4FrameClients {
public:
    explicit Cod4FrameClients(std::int32_t fps = 20, std::string_view callbacks = {}) {
        if (!callbacks.empty()) fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(callbacks);
        fixture.load();
        if (!fixture.level) return;
        HostState& cod4 = fixture.cod4();
        cod4.fps = fps;
        cod4.frame_msec = 1000 / fps;
        fixture.state().level_clock.time = 5000;
    }
    bool loaded() const { return fixture.level.has_value(); }

    // Connects `client` with a player state (`otherFlags` 4, `pm_type` 0),
    // in `session` and on `team`.
    brov::cod4::PlayerStateSlots& add(std::uint32_t client, std::string_view session = "playing",
                                     std::string_view team = "allies") {
        init_game_client_cod4(*fixture.level, client, "p" + std::to_string(client), {});
        script::run_client_events(*fixture.level);
        host::ClientGameState& game = fixture.state().clients.records.at(client);
        game.state = 0;
        game.health = 100;
        game.max_health = 100;
        set_text(client, "sessionstate", session);
        set_text(client, "sessionteam", team);
        brov::cod4::PlayerStateSlots& ps = slots(client);
        ps[ps_slot_cod4("otherFlags")] = 4;
        ps[ps_slot_cod4("pm_type")] = 0;
        return ps;
    }
    brov::cod4::PlayerStateSlots& slots(std::uint32_t client) {
        return fixture.cod4().client_records.at(client).player->ps;
    }
    void set_text(std::uint32_t client, std::string_view field, std::string_view text) {
        fixture.set_text(fixture.handle(client), field, text);
    }
    void set_int(std::uint32_t client, std::string_view field, std::int32_t value) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        const entity::EntityHandle h = fixture.handle(client);
        (void)fields::write_script_field(fixture.state(), scratch.ctx, h.number, h.generation,
                                         script::intern(scratch.ctx, field), gsc::Value::integer(value));
    }
    // The level time of the next frame, `step` ms on (the frame length when
    // 0), and that frame run with `steps`.
    void frame(std::int32_t step = 0, LevelFrameStepsCod4* steps = nullptr) {
        RunningLevelStepsCod4 defaults;
        const std::int32_t time = fixture.state().level_clock.time + (step != 0 ? step : fixture.cod4().frame_msec);
        run_level_frame_cod4(*fixture.level, time, steps != nullptr ? *steps : defaults);
    }
    std::int32_t now() { return fixture.state().level_clock.time; }

    Cod4Level fixture;
};

inline float ps_float(const brov::cod4::PlayerStateSlots& ps, std::size_t at) { return std::bit_cast<float>(ps[at]); }
inline void set_ps_float(brov::cod4::PlayerStateSlots& ps, std::size_t at, float v) {
    ps[at] = std::bit_cast<std::uint32_t>(v);
}

}  // namespace brov::game::cod4::testing
