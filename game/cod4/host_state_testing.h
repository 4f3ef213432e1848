#pragma once
// A base for test doubles of the CoD4 services: nothing is hit, no client
// record is in use, no vehicle is spared and nothing is delivered. The hit
// of a blast may be given without the script context through `blast_hit`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"

namespace brov::game::cod4::testing {

class Cod4ServicesTestingCod4 : public Cod4Services {
public:
    virtual std::optional<BlastHit> blast_hit(host::GameHost&, const RadiusDamageJob&, entity::EntityHandle) {
        return std::nullopt;
    }
    std::optional<BlastHit> blast_hit_read(host::GameHost& host, gsc::vm::ScriptCtx&, const RadiusDamageJob& job,
                                           entity::EntityHandle target) override {
        return blast_hit(host, job, target);
    }
    bool weapon_class_is_6(host::GameHost&, std::uint32_t) override { return false; }
    bool vehicle_unharmed(const HelicopterCod4&, std::string_view, std::uint32_t, bool) override { return false; }
    void deliver(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                 std::vector<EntityNotification>) override {}
    std::vector<EntityNotification> entity_damage_notifications(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                entity::EntityHandle, const RadiusDamageJob&,
                                                                const BlastHit&) override {
        return {};
    }
    bool client_in_use(host::GameHost&, std::uint32_t) override { return false; }
    std::optional<std::vector<gsc::Value>> player_damage_args(host::GameHost&, gsc::vm::ScriptCtx&,
                                                              const RadiusDamageJob&, std::uint32_t) override {
        return std::nullopt;
    }
};

}  // namespace brov::game::cod4::testing
