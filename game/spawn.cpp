#include "game/spawn.h"

#include <string>

#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "platform/tick_profile.h"

namespace brov::game {

namespace {

// Where the worldspawn keys land, per game profile.
struct WorldspawnSlots {
    // The text configstring 2 takes, when the game has one.
    std::optional<std::string_view> game_text;
    std::uint32_t message = 4;
    std::uint32_t north_yaw = 11;
    std::uint32_t music = 3;
    std::uint32_t level_start_time = 13;
    std::uint32_t motd = 14;
};

WorldspawnSlots worldspawn_slots(GameProfile profile) {
    switch (profile) {
        case GameProfile::Cod1_1_1:
        case GameProfile::Cod1_1_5:
        case GameProfile::UnitedOffensive: return WorldspawnSlots{};
        case GameProfile::Cod2: return WorldspawnSlots{"cod", 4, 11, 3, 13, 14};
        case GameProfile::Cod4: return WorldspawnSlots{"cod", 3, 822, 821, 13, 14};
    }
    internal_error("unknown game profile");
}

void set_slot(engine::ConfigStrings& cs, std::uint32_t index, std::string text) {
    if (index < cs.table.size()) engine::set_configstring(cs, index, std::move(text));
}

bool is_worldspawn(const world::SpawnArgs& first) {
    const std::string* classname = world::spawn_arg_exact(first, "classname");
    return classname && classname->size() == 10 && equal_folded(*classname, "worldspawn");
}

void apply_worldspawn(host::GameHost& host, const world::SpawnArgs& args) {
    const WorldspawnSlots slots = worldspawn_slots(host.rules().profile);
    engine::ConfigStrings& cs = host.configstrings();
    if (slots.game_text) set_slot(cs, 2, std::string(*slots.game_text));
    set_slot(cs, slots.level_start_time, i32_to_string(host.level_time));
    const std::string* music = world::spawn_arg_exact(args, "ambienttrack");
    set_slot(cs, slots.music, music && !music->empty() ? "n\\" + *music : std::string());
    const std::string* message = world::spawn_arg_exact(args, "message");
    set_slot(cs, slots.message, message ? *message : std::string());
    const Cvar* motd = cvar_find(host.cvars(), "g_motd");
    set_slot(cs, slots.motd, motd ? motd->value : std::string());
    const std::string* gravity = world::spawn_arg_exact(args, "gravity");
    engine::set_cvar(host.cvars(), "g_gravity", gravity ? std::string_view(*gravity) : std::string_view("800"));
    const std::string* north_yaw = world::spawn_arg_exact(args, "northyaw");
    set_slot(cs, slots.north_yaw, north_yaw && !north_yaw->empty() ? *north_yaw : std::string("0"));
}

}  // namespace

std::vector<world::SpawnArgs> parse_entity_lump(std::string_view text) { return world::split_entity_blocks(text); }

gsc::VmResult<void> spawn_map_entities(host::GameHost& host, gsc::vm::ScriptCtx&, std::string_view lump) {
    const std::vector<world::SpawnArgs> blocks = parse_entity_lump(lump);
    if (blocks.empty()) return gsc::VmError::custom("empty entity lump");
    if (!is_worldspawn(blocks.front())) return gsc::VmError::custom("first entity block is not worldspawn");
    apply_worldspawn(host, blocks.front());
    return {};
}

}  // namespace brov::game
