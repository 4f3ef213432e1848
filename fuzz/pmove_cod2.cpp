// Runs arbitrary CoD2 user command sequences from arbitrary player-state
// seeds through `pmove_cod2` in the fixture room with a weapon table, and
// checks what the move promises on any input: no internal error, the
// origin, velocity and view angles stay finite, and the animation plays only
// animations its items hold and movement types that exist.
//
// Input: a 26-byte seed (pm_type, pm_flags, origin, velocity, stance, lean,
// weapon state, command time), then 14 bytes per command: time step (i16,
// low byte first; may go back), buttons (u32), pitch, yaw and roll (u16
// each), weapon, forward and right move. At most 64 commands.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/internal_error.h"
#include "fuzz/fuzz_input.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "game/cod2/anim_context_testing.h"
#include "game/cod2/player_anim.h"
#include "game/cod2/pmove.h"
#include "game/cod2/pmove_testing.h"
#include "tools/fixtures/playeranim_script.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_pmove_cod2 {

namespace {

using namespace brov;
namespace c2 = brov::game::cod2;

struct World {
    std::unique_ptr<c2::testing::Scene> scene;
    cod2::Cod2WeaponDef rifle;
    cod2::Cod2WeaponDef smg;
    c2::Cod2WeaponList table;
    // Weapons 3 to 9 drive the weapon step's branches: bolt action, semi
    // automatic, segmented reload, clip only, a cooking frag, a smoke
    // grenade and binoculars.
    std::array<cod2::Cod2WeaponDef, 7> step_weapons;
};

const World& fixture() {
    static const World* w = [] {
        auto* out = new World;
        out->scene = c2::testing::load_scene(c2::testing::room_with({
            {{-100.0f, -250.0f, 0.0f}, {0.0f, -50.0f, 16.0f}, 5u << 20},
            {{130.0f, -200.0f, 0.0f}, {140.0f, -100.0f, 200.0f}, 0x8u},
            {{-250.0f, 100.0f, 0.0f}, {-100.0f, 250.0f, 180.0f}, 0x2u},
            {{-50.0f, 50.0f, 0.0f}, {150.0f, 150.0f, 100.0f}, 0, 2},
        }));
        out->rifle = c2::testing::weapon_def({{"aimDownSight", true},
                                              {"moveSpeedScale", 0.9f},
                                              {"hipSpreadDecayRate", 2.0f},
                                              {"hipSpreadProneDecay", 0.5f},
                                              {"hipSpreadDuckedDecay", 0.75f},
                                              {"hipSpreadTurnAdd", 3.0f},
                                              {"hipSpreadMoveAdd", 4.0f}});
        out->smg = c2::testing::weapon_def({{"weaponClass", cod2::WeaponEnumIndex{3}}, {"moveSpeedScale", 1.1f}});
        out->table.entries.resize(3);
        out->table.entries[1] = c2::Cod2WeaponEntry{&out->rifle, 1, 1, 0};
        out->table.entries[2] = c2::Cod2WeaponEntry{&out->smg, 2, 2, 0};
        using cod2::WeaponEnumIndex;
        const std::int32_t ms100 = 100;
        out->step_weapons = {
            c2::testing::weapon_def({{"clipSize", 5}, {"fireTime", ms100}, {"boltAction", true},
                                     {"rechamberTime", 2 * ms100}, {"rechamberBoltTime", ms100},
                                     {"reloadTime", 3 * ms100}, {"meleeDamage", 50}, {"meleeTime", ms100},
                                     {"meleeDelay", ms100 / 2}}),
            c2::testing::weapon_def({{"clipSize", 8}, {"fireTime", ms100}, {"semiAuto", true}, {"fireDelay", ms100},
                                     {"aimDownSight", true}, {"adsFire", true}, {"reloadTime", ms100}}),
            c2::testing::weapon_def({{"clipSize", 4}, {"fireTime", ms100}, {"segmentedReload", true},
                                     {"reloadStartTime", ms100}, {"reloadTime", ms100}, {"reloadEndTime", ms100},
                                     {"reloadAmmoAdd", 1}, {"reloadStartAdd", 1}, {"reloadStartAddTime", ms100 / 2},
                                     {"noPartialReload", true}}),
            c2::testing::weapon_def({{"clipSize", 1}, {"fireTime", ms100}, {"clipOnly", true}}),
            c2::testing::weapon_def({{"weaponType", WeaponEnumIndex{1}}, {"offhandClass", WeaponEnumIndex{1}},
                                     {"clipSize", 1}, {"cookOffHold", true}, {"fuseTime", 3 * ms100},
                                     {"holdFireTime", ms100}, {"fireTime", ms100}}),
            c2::testing::weapon_def({{"weaponType", WeaponEnumIndex{1}}, {"offhandClass", WeaponEnumIndex{2}},
                                     {"clipSize", 1}, {"fireTime", ms100}}),
            c2::testing::weapon_def({{"weaponType", WeaponEnumIndex{3}}, {"weaponClass", WeaponEnumIndex{9}},
                                     {"adsTransInTime", ms100}, {"adsTransOutTime", ms100}}),
        };
        for (std::size_t i = 0; i < out->step_weapons.size(); ++i) {
            const auto n = static_cast<std::int32_t>(i + 3);
            out->table.entries.push_back(c2::Cod2WeaponEntry{&out->step_weapons[i], n, n, i == 0 ? 4 : 0});
        }
        return out;
    }();
    return *w;
}

void check(bool ok);

// Stands in for the game rules: the first item matches, and playing puts
// the index in the legs animation with the toggle flipped. The random source
// counts up without bound, so its answers go past the item's animations.
class FirstItemAnims final : public c2::testing::AnimContextTesting {
public:
    FirstItemAnims() {
        static const brov::game::anim::PlayerAnimScript parsed = [] {
            brov::game::anim::PlayerAnimScript out;
            auto p = brov::game::anim::parse_player_anim_script(brov::tools::cod2_playeranim_script_text());
            if (!p) __builtin_trap();
            out.parsed = std::move(*p);
            return out;
        }();
        script = &parsed;
    }
    const brov::game::anim::ScriptClause* find_anim_script_item(
        const c2::Cod2PlayerState&, std::uint32_t, const std::vector<brov::game::anim::ScriptClause>& items) override {
        return items.empty() ? nullptr : &items.front();
    }
    std::int32_t play_anim_script_item(c2::Cod2PlayerState& ps, const brov::game::anim::ScriptClause& item,
                                       std::int32_t index, std::uint32_t) override {
        check(index >= 0 && static_cast<std::size_t>(index) < std::max(item.legs.size(), item.torso.size()));
        ps.legsAnim = ((ps.legsAnim & 0x200) ^ 0x200) | index;
        return 0;
    }
    std::optional<std::int32_t> random_below(std::int32_t) override { return next_++; }

private:
    std::int32_t next_ = 0;
};

bool finite(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::set_internal_error_hook([](std::string_view, std::string_view) { __builtin_trap(); });
    const World& w = fixture();
    if (!w.scene) __builtin_trap();
    brov::fuzz::FuzzInput in{data, size};
    if (!in.more(26)) return 0;
    c2::Cod2PlayerState ps = c2::testing::standing_player({0.0f, 0.0f, 0.125f});
    ps.pm_type = static_cast<std::int32_t>(in.take(1) % 8);
    ps.pm_flags = static_cast<std::int32_t>(in.take(4) & 0xFFFFFu);
    ps.origin = {static_cast<float>(static_cast<std::int32_t>(in.take(1)) - 128) * 1.8f,
                 static_cast<float>(static_cast<std::int32_t>(in.take(1)) - 128) * 1.8f,
                 static_cast<float>(in.take(1)) * 0.75f};
    for (float& v : ps.velocity) v = static_cast<float>(static_cast<std::int16_t>(in.take(2)));
    static constexpr std::int32_t TARGETS[] = {60, 40, 11, 0, 8, 25};
    ps.viewHeightTarget = TARGETS[in.take(1) % 6];
    ps.viewHeightCurrent = static_cast<float>(TARGETS[in.take(1) % 6]);
    ps.leanf = static_cast<float>(static_cast<std::int32_t>(in.take(1)) - 128) / 256.0f;
    ps.eFlags = static_cast<std::int32_t>(in.take(1) & 0x3Fu) << 3;  // crouch, prone, firing, lock bits
    ps.viewAngleClampRange = {20.0f, 45.0f};
    ps.groundEntityNum = (in.take(1) & 1) != 0 ? 1022 : brov::world::ENTITY_NUM_NONE;
    c2::Cod2WeaponState ws;
    ws.weapon = static_cast<std::int32_t>(in.take(1) % 4);
    ws.weaponstate = static_cast<std::int32_t>(in.take(1) % 26);
    ws.fWeaponPosFrac = (in.take(1) & 1) != 0 ? 1.0f : 0.0f;
    ws.ammoClip[1] = 5;
    ws.ammoClip[2] = 0;
    ps.weaponstate = ws.weaponstate;
    ps.commandTime = static_cast<std::int32_t>(in.take(4));
    ws.weapons = {0x3FEu, 0, 0, 0};
    for (std::int32_t n = 3; n < 10; ++n) {
        ws.ammoClip[static_cast<std::size_t>(n)] = 1;
        ws.ammo[static_cast<std::size_t>(n)] = n;
    }

    FirstItemAnims anims;
    c2::Cod2UserCmd old;
    old.server_time = ps.commandTime;
    std::int64_t time = ps.commandTime;
    for (int n = 0; n < 64 && in.more(14); ++n) {
        c2::Cod2UserCmd cmd;
        time += static_cast<std::int16_t>(in.take(2));
        time = std::clamp<std::int64_t>(time, INT32_MIN, INT32_MAX);
        cmd.server_time = static_cast<std::int32_t>(time);
        cmd.buttons = in.take(4);
        for (auto& a : cmd.angles) a = static_cast<std::int32_t>(in.take(2));
        cmd.weapon = static_cast<std::uint8_t>(in.take(1));
        cmd.forward_move = static_cast<std::int8_t>(in.take(1));
        cmd.right_move = static_cast<std::int8_t>(in.take(1));
        ws.weapon = cmd.weapon % 4;
        cmd.weapon %= 10;
        cmd.second_index = static_cast<std::uint8_t>(cmd.buttons >> 24);
        c2::pmove_cod2(ps, ws, cmd, old, w.scene->context(), {}, w.table, &anims);
        check(ps.animMoveType >= 0 && ps.animMoveType < c2::ANIM_MOVE_TYPE_COUNT);
        check(ps.animStrafe >= 0 && ps.animStrafe <= 2);
        check(finite(ps.origin));
        check(finite(ps.velocity));
        check(finite(ps.viewangles));
        check(std::isfinite(ps.leanf) && std::isfinite(ps.viewHeightCurrent));
    }
    return 0;
}

}  // namespace brov_fuzz_pmove_cod2
