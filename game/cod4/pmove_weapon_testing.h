#pragma once
// Support for the tests and the benchmark of the CoD4 weapon step: weapon
// records whose keyed values are given by weapon-file key. No test
// framework.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/weapon_expiry.h"

namespace brov::game::cod4::testing {

consteval std::uint16_t weapon_key_cod4(std::string_view key) { return brov::cod4::weapon_move_param_cod4(key); }

using WeaponKeyValuesCod4 = std::vector<std::pair<std::uint16_t, std::int32_t>>;

// A record with movement parameters holding `keys` (every other value 0),
// its clip and reserve at index `slot`.
inline WeaponRecordCod4 weapon_record_with_keys_cod4(std::uint32_t slot, const WeaponKeyValuesCod4& keys) {
    auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>();
    for (const auto& [offset, value] : keys) std::memcpy(&params->raw[offset], &value, sizeof value);
    WeaponRecordCod4 r;
    r.clip_index = slot;
    r.ammo_index = slot;
    r.params = std::move(params);
    return r;
}

}  // namespace brov::game::cod4::testing
