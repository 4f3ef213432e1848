#pragma once
// Support for the tests of the level frame's missile and vehicle steps: the
// test level in the demo install's box room (the room's collision world
// built once), weapon 1 of the cache with hand-set parameters, and the
// notifies queued on one entity.

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"

namespace brov::game::cod4::testing {

// One 32-bit word of a weapon's parameters at its offset.
struct ParamWordCod4 {
    std::uint16_t offset = 0;
    std::uint32_t word = 0;
};
inline ParamWordCod4 param_int_cod4(std::uint16_t offset, std::int32_t value) {
    return {offset, static_cast<std::uint32_t>(value)};
}
inline ParamWordCod4 param_float_cod4(std::uint16_t offset, float value) {
    return {offset, std::bit_cast<std::uint32_t>(value)};
}

inline std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> entity_pass_room_world_cod4() {
    static const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = [] {
        auto built = demo_room_world_cod4();
        EXPECT_TRUE(built) << (built ? "" : built.error().joined());
        return built ? std::move(*built) : nullptr;
    }();
    return world;
}

struct EntityPassRoomCod4 : Cod4Level {
    // Loads the level into the room at `time`; false when it did not load.
    bool enter(std::int32_t time) {
        load();
        if (!level || !entity_pass_room_world_cod4()) return false;
        keep_collision_world_cod4(cod4(), entity_pass_room_world_cod4());
        state().level_clock.time = time;
        return true;
    }
    // Weapon 1 of the cache, named "test_mp", with these words and zero
    // elsewhere.
    void weapon(std::span<const ParamWordCod4> words) {
        brov::cod4::WeaponMoveParamsCod4 p;
        p.name = "test_mp";
        for (const ParamWordCod4& w : words) {
            for (std::size_t i = 0; i < 4; ++i) p.raw.at(w.offset + i) = static_cast<std::uint8_t>(w.word >> (8 * i));
        }
        std::vector<WeaponRecordCod4>& entries = cod4().weapon_cache.entries;
        entries.resize(2);
        entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(p);
    }
    void weapon(std::initializer_list<ParamWordCod4> words) {
        weapon(std::span<const ParamWordCod4>(words.begin(), words.size()));
    }
    std::vector<std::string> notifies_of(entity::EntityHandle e) {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : state().script.pending_notifies) {
            if (n.receiver == e) out.push_back(n.event);
        }
        return out;
    }
};

}  // namespace brov::game::cod4::testing
