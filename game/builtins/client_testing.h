#pragma once
// A level with one player and a small weapon list for the player builtins:
// a rifle whose alternate is a grenade launcher (and back), a clip-only
// grenade, a turret-class machine gun and the map weapon "bar_mp", each
// built from a generated weapon file. Also: golden lines with their control
// bytes made visible.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/keyvalue.h"
#include "game/builtins/builtins_testing.h"
#include "game/weapon/level_weapons.h"
#include "game/wire/wire_protocol.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::builtins::testing {

// A callback setup whose only work is handing each connecting player to the
// dm gametype's connected().
inline constexpr std::string_view CONNECT_TO_DM_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    self maps\mp\gametypes\dm::connected();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

inline constexpr std::uint32_t RIFLE = 1;
inline constexpr std::uint32_t LAUNCHER = 2;
inline constexpr std::uint32_t GRENADE = 3;
inline constexpr std::uint32_t MG = 4;
inline constexpr std::uint32_t BAR = 5;

inline weapon::WeaponDef weapon_def_of(const tools::WeaponKeys& keys, std::uint32_t ammo, std::uint32_t clip,
                                       std::uint32_t alt) {
    weapon::WeaponDef def = weapon::build_weapon_def(parse_keyvalue_file(tools::weapon_file_text(keys)));
    def.ammo_index = ammo;
    def.clip_index = clip;
    def.alt_weapon_index = alt;
    return def;
}

struct PlayerFixture : BuiltinFixture {
    explicit PlayerFixture(const RulesProfile& profile) : BuiltinFixture(profile) {
        level->weapon_list = wire::weapon_list_for(*wire::wire_protocol_of_profile(profile.profile));
        level->weapon_list.names = names;
        auto weapons = std::make_shared<weapon::LevelWeapons>();
        weapons->slots.resize(7);
        weapons->slots[RIFLE] = weapon_def_of({{"weaponSlot", "primary"}, {"clipSize", "5"}, {"startAmmo", "20"},
                                               {"maxAmmo", "60"}, {"altWeapon", "launcher_mp"}},
                                              1, 1, LAUNCHER);
        weapons->slots[LAUNCHER] = weapon_def_of(
            {{"weaponSlot", "none"}, {"clipSize", "1"}, {"startAmmo", "3"}, {"maxAmmo", "6"}, {"altWeapon", "rifle_mp"}},
            2, 2, RIFLE);
        weapons->slots[GRENADE] = weapon_def_of(
            {{"weaponSlot", "grenade"}, {"clipSize", "3"}, {"startAmmo", "3"}, {"maxAmmo", "3"}, {"clipOnly", "1"}}, 3,
            3, 0);
        weapons->slots[MG] = weapon_def_of(
            {{"weaponClass", "turret"}, {"clipSize", "100"}, {"startAmmo", "200"}, {"maxAmmo", "300"}}, 4, 4, 0);
        weapons->slots[BAR] = weapon_def_of(
            {{"weaponSlot", "primary"}, {"clipSize", "20"}, {"startAmmo", "40"}, {"maxAmmo", "120"}}, 5, 5, 0);
        level->assets.weapons = weapons;
        player = client(0);
        level->clients.records[0].state = 0;
        level->clients.records[0].in_game = true;
    }
    gsc::Receiver self() const { return gsc::Receiver::entity(player.ent_id()); }
    host::ClientGameState& record() { return level->clients.records[0]; }
    gsc::VmResult<gsc::Value> on_player(std::string_view name, std::initializer_list<gsc::Value> args) {
        return call(name, args, self());
    }
    std::string player_error(std::string_view name, std::initializer_list<gsc::Value> args) {
        const gsc::VmResult<gsc::Value> r = on_player(name, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    std::vector<std::string> commands_to(std::uint32_t slot) {
        std::vector<std::string> out;
        for (const auto& c : level->outgoing.commands) {
            if (c.slot == slot) out.push_back(c.text);
        }
        return out;
    }

    std::string names = "rifle_mp launcher_mp grenade_mp mg_mp bar_mp";
    entity::EntityHandle player;
};

// A golden line with each byte below 0x20 written as \x and two hex
// digits, so that the formatting marks of printed texts stay readable.
inline std::string visible_golden_text(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace brov::game::builtins::testing
