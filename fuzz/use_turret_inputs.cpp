// Reads the input as a game byte and then records of buttons, eye points,
// view angles, turret arcs and mount inputs (any float: NaN, infinities and
// huge values included), and feeds them to the use key, the cursor hint,
// the turret aim and the forced view of a client on the room level. No call
// may crash or convert a float out of range; the aim must stay inside arcs
// whose bounds are finite and ordered.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/internal_error.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load.h"
#include "game/cod1/turret.h"
#include "game/cod1/turret_testing.h"
#include "game/script/use_key.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "fuzz/fuzz_input.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_use_turret_inputs {

namespace {

using namespace brov;
namespace script = game::script;

constexpr std::string_view CALLBACKS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
)";
constexpr std::string_view GAMETYPE = "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n";

std::shared_ptr<fs::FileSet> room_files() {
    static brov::testing::TempDir dir;
    static std::shared_ptr<fs::FileSet> files = [] {
        auto mounted =
            tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_room_with_door_and_trigger());
        if (!mounted) internal_error("the fuzz room did not mount");
        return std::move(*mounted);
    }();
    return files;
}

// One loaded level per CoD1-family game, with client 0 in play and a
// turret entity whose record he does not use.
struct Scene {
    std::optional<script::Level> level;
    game::entity::EntityHandle turret;
};

Scene make_scene(const game::RulesProfile& profile) {
    script::LevelLoadInputs in;
    in.source = [](std::string_view path) -> std::optional<std::string> {
        if (path == "maps/mp/t1") return std::string("main() {}\n");
        if (path == "maps/mp/gametypes/dm") return std::string(GAMETYPE);
        if (path == "maps/mp/gametypes/_callbacksetup") return std::string(CALLBACKS);
        return std::nullopt;
    };
    in.files = room_files();
    in.configstrings = {"\\sv_hostname\\fuzz", "", "x"};
    script::LevelLoadOutcome r = script::load_level_scripts_cod1(profile, "t1", "dm", std::move(in), {});
    if (!r) internal_error("the fuzz level did not load");
    Scene s;
    s.level.emplace(std::move(*r));
    game::level::LevelState& state = *s.level->state;
    script::ThrowawayCtx scratch(s.level->vm);
    if (!state.table().init_client_entity(scratch.ctx, 0, nullptr)) internal_error("no client entity");
    state.clients.records.at(0).state = 0;
    state.clients.records.at(0).health = 100;
    s.turret = *state.table().spawn_entity(scratch.ctx);
    state.linking.turrets[s.turret] = game::TurretRecord{};
    return s;
}

Scene& scene(std::uint8_t game) {
    static std::array<std::unique_ptr<Scene>, 3> scenes;
    const std::size_t i = game % 3;
    if (!scenes[i]) {
        const game::RulesProfile* profiles[] = {&game::RULES_COD1_1_1,
                                                      &game::RULES_COD1_1_5,
                                                      &game::RULES_UO};
        scenes[i] = std::make_unique<Scene>(make_scene(*profiles[i]));
    }
    return *scenes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::fuzz::FuzzInput in{data, size};
    Scene& s = scene(in.byte());
    script::Level& level = *s.level;
    game::level::LevelState& state = *level.state;
    for (int step = 0; step < 16 && !in.done(); ++step) {
        const std::uint64_t client = in.byte() % 70;
        const std::uint8_t buttons = in.byte();
        state.clients.records.at(0).previous_buttons = in.byte();
        const math::Vec3 eye = in.vec();
        const math::Vec3 view = in.vec();
        script::use_key_cod1(level, client, buttons, eye, view);

        const script::ContentBox box{in.vec(), in.vec(), std::uint32_t{in.byte()} << 14};
        const script::MountInput mount{std::span(&box, 1), std::string_view("hint"), in.vec(), in.f32(),
                                       static_cast<script::MountState>(in.byte() % 3)};
        (void)script::update_cursor_hint_cod1(level, client, eye, view, mount);

        game::TurretRecord record;
        record.pitch_limits = {in.f32(), in.f32()};
        record.yaw_limits = {in.f32(), in.f32()};
        record.aim_pitch = in.f32();
        record.aim_yaw = in.f32();
        const std::uint32_t mode = in.byte() & 1;
        (void)game::cod1::aim_turret(record, mode, view, in.vec());
        const auto ordered = [](const game::AngleLimits& l) {
            return std::isfinite(l.min) && std::isfinite(l.max) && l.min <= l.max;
        };
        if (mode != 0 && ordered(record.pitch_limits) &&
            !(record.aim_pitch >= record.pitch_limits.min && record.aim_pitch <= record.pitch_limits.max)) {
            internal_error("the turret aim left its arcs");
        }

        game::cod1::ClientMoveCod1 move;
        move.last_usercmd_angles = {in.byte(), in.byte(), in.byte()};
        game::cod1::TurretUser user;
        user.move = &move;
        game::cod1::testing::TurretStepsTesting view_steps;
        game::cod1::set_client_view_angles(user, in.vec(), view_steps);
        for (const std::int32_t d : move.ps.delta_angles) {
            if (d < 0 || d > 0xFFFF) internal_error("a delta angle left its 16 bits");
        }
    }
    state.script.pending_notifies.clear();
    state.linking.turret_use_requests.clear();
    for (auto& [handle, record] : state.linking.turrets) record = game::TurretRecord{};
    return 0;
}

}  // namespace brov_fuzz_use_turret_inputs
