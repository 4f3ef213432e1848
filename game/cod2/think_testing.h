#pragma once
// Test support: think services of a game with nothing behind the think:
// the spectator think lets the move run, the view motion passes the weapon
// angles through, the move advances the command time alone, no mantle or
// death animation is found, and every other step does nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/cod2/think.h"

namespace brov::game::cod2::testing {

class ThinkServicesTesting : public Cod2ThinkServices {
  public:
    bool spectator_think_cod2(std::size_t, std::uint32_t, std::uint32_t) override { return true; }
    std::array<float, 2> update_view_motion(Cod2ClientRecord& record, std::int32_t, std::int32_t) override {
        return record.weapon_angles;
    }
    void pmove_cod2(std::size_t, Cod2ClientRecord& record, const Cod2UserCmd& cmd, const Cod2MoveBoxes&) override {
        advance_command_time_cod2(record, cmd);
    }
    std::optional<Cod2MantleStart> mantle_anim_offset_cod2(const Cod2PlayerState&) override { return std::nullopt; }
    void add_recoil_kick(std::size_t, Cod2ClientRecord&) override {}
    void update_mantle_block(std::int32_t, const Cod2MantleStart&, std::size_t, const Cod2PlayerState&) override {}
    void set_entity_origin_angles(std::size_t, const std::array<float, 3>&, const std::array<float, 3>&) override {}
    Cod2AnimContext* death_anim_context(const Cod2ClientRecord&) override { return nullptr; }
    void build_client_entity_state(std::size_t, const Cod2ClientRecord&) override {}
    void notify_client_event(std::size_t, std::string_view) override {}
    void attack_entry(std::size_t, Cod2ClientRecord&, std::span<const Cod2ThinkEvent>) override {}
    void run_entity_touch(std::size_t, std::int32_t) override {}
    void use_key(std::size_t, const Cod2UserCmd&, const Cod2UserCmd&) override {}
};

}  // namespace brov::game::cod2::testing
