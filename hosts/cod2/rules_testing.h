#pragma once
// A CoD2 game state for tests and benchmarks: the hooks a level answers from
// its world, its archive, its clients and its frames answered as a game
// without any of them would, so that a double states only what it tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/cod2/rules.h"

namespace brov::hosts::cod2::testing {

class RulesTesting : public Cod2Rules {
  public:
    // No level: a frame, a client's command or think changes nothing, and
    // every question about a player or the frame finds none.
    void cod2_run_frame(std::int32_t) override {}
    void cod2_run_test_clients() override {}
    void set_client_name(std::size_t, std::string_view) override {}
    void cod2_init_client_record(std::size_t, const ViewPoint&) override {}
    void cod2_client_disconnect(std::size_t) override {}
    void cod2_kill_client(std::size_t) override {}
    std::optional<std::int32_t> pm_type(std::size_t) const override { return std::nullopt; }
    ServerCommandQueue say(std::size_t, bool, std::string_view) override {
        return {};
    }
    std::string scoreboard(std::size_t) override { return {}; }
    ServerCommandQueue callvote(std::size_t, std::span<const std::string>,
                                        std::int32_t) override {
        return {};
    }
    void client_command_to_script(std::size_t, const game::commands::MenuResponse&) override {}
    GameCommandReply cod2_client_game_command(std::size_t, std::span<const std::string>) override {
        return {};
    }
    std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t) override { return std::nullopt; }
    std::optional<brov::cod2::Cod2UserCmd> cod2_usercmd_base(std::size_t slot) override {
        return cod2_usercmd_base_of_player_state(*this, slot);
    }
    void cod2_client_think(std::size_t, const brov::cod2::Cod2UserCmd&) override {}
    std::optional<brov::cod2::Cod2PlayerState> cod2_build_player_state(std::size_t,
                                                                               std::int32_t) override {
        return std::nullopt;
    }
    std::optional<brov::cod2::PlayerStateWire> cod2_build_frame_state(std::size_t,
                                                                              std::int32_t) override {
        return std::nullopt;
    }
    bool cod2_build_frame_state_into(std::size_t slot, std::int32_t team,
                                             brov::cod2::PlayerStateWire& out) override {
        std::optional<brov::cod2::PlayerStateWire> built = cod2_build_frame_state(slot, team);
        if (!built) return false;
        out = *built;
        return true;
    }
    void cod2_archive_snapshot(std::span<const brov::cod2::ClientState>,
                                       std::int32_t) override {}
    void queue_client_begin(std::size_t) override {}
    FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t) override { return {}; }
    void cod2_build_frame_snapshot_into(std::int32_t server_time, FrameSnapshotCod2& out) override {
        out = cod2_build_frame_snapshot(server_time);
    }

    // No level world: no inline models, and every entity in sight.
    const brov::cod1::EntityWorldView* entity_world() const override { return nullptr; }
    bool entity_in_sight(const math::Vec3&, const brov::cod1::EntityCore&) const override { return true; }
    // Each core through `entity_in_sight`, which a double may answer.
    void entities_in_sight(const math::Vec3& eye, std::span<const EntityCoreCod2> cores,
                           const game::level::SightTable&, std::vector<std::uint8_t>& seen) const override {
        seen.resize(cores.size());
        for (std::size_t i = 0; i < cores.size(); ++i)
            seen[i] = cores[i].position && entity_in_sight(eye, *cores[i].position) ? 1 : 0;
    }
    // No frames kept.
    bool keeps_archive() const override { return false; }
    std::int32_t archive_frame_number() const override { return 0; }
    const ArchivedFrameCod2* archived_frame(std::int32_t) const override { return nullptr; }
    std::int32_t archivetime(std::size_t) const override { return 0; }
    void set_client_cell_archivetime(std::size_t, std::int32_t) override {}
    // No players, so nobody to read or mark.
    std::optional<SessionFieldsCod2> session_fields(std::size_t) override { return std::nullopt; }
    void mark_talking(std::size_t) override {}
    // No game data: a client's entry keeps its name and team 3.
    void complete_client_entry(std::size_t, brov::cod2::ClientState&) override {}
    // No client entities, and the frame's time stands for the level's.
    std::optional<std::string> read_entity_field(std::size_t, std::string_view) override { return std::nullopt; }
    std::int32_t level_time() const override { return frame_time; }
};

}  // namespace brov::hosts::cod2::testing
