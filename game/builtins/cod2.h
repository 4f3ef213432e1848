#pragma once
// The CoD2 handlers of names whose CoD2 behaviour differs from the shared
// handler's, and of names only CoD2 has: weapon registration and the
// weapon-list configstrings, weapons and ammunition, the offhand weapon,
// health, missiles and voice of a player, body clones, damage, obituaries,
// effects, team scores, `int` and the use triggers' team and claim.
//
// Every handler runs the shared receiver checks first and changes nothing
// before its last check. The CoD2 state comes from the host variant; a
// handler reached on a host of another game is the internal error "CoD2
// host state on a non-CoD2 host" (the builtin sets keep scripts from that).
// The builtin tables of CoD2 and CoD4 name the handlers, so they are
// declared here; they are defined in game/cod2/builtin_handlers.cpp and
// game/cod2/builtin_combat.cpp, where the CoD2 state is whole. Main thread
// only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/host/items.h"
#include "game/host_types/game_host_fwd.h"
#include "game/level/level_records.h"
#include "game/script/load.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod2 {
struct Cod2ClientEntry;
}

namespace brov::game::builtins {

// At most this many CoD2 weapon names are registered.
inline constexpr std::uint32_t COD2_WEAPON_LIMIT = 63;
// The configstrings of the registered weapon list.
inline constexpr std::uint64_t COD2_WEAPON_NAMES_CONFIGSTRING = 7;
inline constexpr std::uint64_t COD2_WEAPON_FLAGS_CONFIGSTRING = 8;
// Bits of `Cod2ClientRecord::flags`.
inline constexpr std::uint32_t COD2_FLAG_GOD = 1u << 0;
inline constexpr std::uint32_t COD2_FLAG_DEMIGOD = 1u << 1;
inline constexpr std::uint32_t COD2_FLAG_STABLE_MISSILE = 1u << 17;

// The CoD2 part of a CoD2 host.
cod2::Cod2HostState& cod2_state(host::GameHost& host);
// The client's CoD2 entry; a number past the 64 slots is the internal error
// "index out of range".
cod2::Cod2ClientEntry& cod2_client_record(host::GameHost& host, std::uint32_t client);

// The index of a registered name (compared ignoring ASCII case), registering
// it while the precache window is open: "none" never, no more than 63 names
// (a 64th logs "{}: more than 63 weapons registered, not registered" at warn
// level under `brov_server::game::builtins::cod2`), and only a name whose
// weapon file loads through the CoD2 state's file set. A file whose
// "clipSize" is exactly "0" keeps clip size 0. A registration rebuilds the
// level's weapon slots over all names and writes the weapon's hint-string
// and model configstrings. None on a host of another game.
std::optional<std::uint32_t> cod2_register_weapon(host::GameHost& host, std::string_view name);

// Configstring 7: the registered names joined by spaces; 8: the 33 digits
// of `flags_to_hex_text_cod2` over the name count + 1. Nothing on another
// game or with no name registered.
void cod2_set_joined_configstring(host::GameHost& host);

// After an offhand weapon was given: keeps the client's current offhand
// while it has ammunition; else picks the first held weapon of the same
// offhand flag with ammunition, else the given one, stores it and queues
// "C {index}" to the client.
void cod2_choose_offhand(host::GameHost& host, std::uint32_t client, std::uint32_t weapon);

// The registered name of an index (1-based); none outside the list.
std::optional<std::string> cod2_weapon_name(host::GameHost& host, std::uint32_t index);

// The CoD2 registration seen through the item precache and the level load.
class Cod2ItemRegistration : public host::ItemRegistration {
public:
    // No items: CoD2 registers weapons by index, and is never asked.
    Outcome<std::vector<std::string>, std::string> find_item_def_cod1(std::vector<bool>& item_flags,
                                                                     const wire::WeaponList& items,
                                                                     std::string_view name,
                                                                     host::ItemWeaponSlots weapons,
                                                                     bool precache_open) override;
    std::optional<std::uint32_t> cod2_register_weapon(host::GameHost& host, std::string_view name) override;
};
// The level load's CoD2 steps: the level's file set becomes the CoD2
// state's before "defaultweapon_mp" registers, and the script-struct pass.
class Cod2WeaponLoadServices : public script::LevelLoadServices, public script::Cod2LevelLoadServices {
public:
    void cod2_register_weapon(script::Level& level, std::string_view name) override;
    void cod2_set_joined_configstring(script::Level& level) override;
    void cod2_init_script_structs(gsc::vm::Vm& vm, level::LevelState& state) override;
};

#define BROV_COD2_BUILTIN(name)                                                                                     \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)

BROV_COD2_BUILTIN(giveweapon_cod2);
BROV_COD2_BUILTIN(getammocount_cod2);
BROV_COD2_BUILTIN(getcurrentweapon_cod2);
BROV_COD2_BUILTIN(getcurrentoffhand_cod2);
BROV_COD2_BUILTIN(switchtooffhand_cod2);
BROV_COD2_BUILTIN(setweaponclipammo);
BROV_COD2_BUILTIN(precacheitem_cod2);
BROV_COD2_BUILTIN(precacheturret);
BROV_COD2_BUILTIN(getplayerangles_cod2);
BROV_COD2_BUILTIN(setnormalhealth_cod2);
// The CoD1 family's forms, which tell the client nothing.
BROV_COD2_BUILTIN(setnormalhealth);
BROV_COD2_BUILTIN(getnormalhealth);
BROV_COD2_BUILTIN(setstablemissile);
BROV_COD2_BUILTIN(istalking);
// `istalking`'s answer for a client whose last voice came at `last` (none:
// never): 1 while the level time is at most `g_voiceChatTalkingDuration` ms
// past it, 0 otherwise and for a time after the level time. The CoD4 form
// asks it with the CoD4 client record's time.
gsc::Value talking_answer(host::GameHost& host, std::optional<std::int32_t> last);
BROV_COD2_BUILTIN(dropitem_cod2);
// A body clone of the player with its chosen death animation and view yaw;
// Undefined before the player has an entity state.
BROV_COD2_BUILTIN(cloneplayer_cod2);

}  // namespace brov::game::builtins
