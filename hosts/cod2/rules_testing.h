#pragma once
// A CoD2 game state for tests and benchmarks: the hooks a level answers from
// its world, its archive and its clients' script fields answered as a game
// without any of them would, so that a double states only what it tests.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hosts/cod2/rules.h"

namespace brov::hosts::cod2::testing {

class RulesTesting : public Cod2Rules {
  public:
    // No level world: no inline models, and every entity in sight.
    const brov::cod1::EntityWorldView* entity_world() const override { return nullptr; }
    bool entity_in_sight(const math::Vec3&, const brov::cod1::EntityCore&) const override { return true; }
    // No frames kept.
    bool keeps_archive() const override { return false; }
    std::int32_t archive_frame_number() const override { return 0; }
    const ArchivedFrameCod2* archived_frame(std::int32_t) const override { return nullptr; }
    std::int32_t archivetime(std::size_t) const override { return 0; }
    void set_client_cell_archivetime(std::size_t, std::int32_t) override {}
    // No players, so nobody to read or mark.
    std::optional<SessionFieldsCod2> session_fields(std::size_t) override { return std::nullopt; }
    void mark_talking(std::size_t) override {}
};

}  // namespace brov::hosts::cod2::testing
