#pragma once
// A game host for the client command tests: client records, a cvar store,
// the game's configstring table and layout, a console command queue and an
// in-memory set of game data files.

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/commands/command_rules.h"
#include "game/host/game_host_testing.h"

namespace brov::game::commands::testing {

class FakeFiles : public host::GameDataFiles {
public:
    bool map_exists(std::string_view map) override { return maps.contains(std::string(map)); }
    bool has_file(std::string_view path) override { return texts.contains(std::string(path)); }
    std::optional<std::string> read_text(std::string_view path) override {
        const auto it = texts.find(std::string(path));
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
    std::set<std::string> maps;
    std::map<std::string, std::string> texts;
};

inline const engine::ConfigStringLayout& layout_of(const RulesProfile& rules) {
    switch (rules.profile) {
        case GameProfile::UnitedOffensive: return engine::cs_layout_uo();
        case GameProfile::Cod2: return engine::cs_layout_cod2();
        case GameProfile::Cod4: return engine::cs_layout_cod4();
        default: return engine::cs_layout_cod11();
    }
}

struct CommandFixture : host::testing::HostFixture {
    explicit CommandFixture(const RulesProfile& rules)
        : HostFixture(rules), layout(layout_of(rules)), cs(layout.table_length) {
        host->server.cvars = &cvars;
        host->server.configstrings = &cs;
        host->server.layout = &layout;
        host->server.console_commands = &console;
        host->server.files = &files;
        host->command_configstrings = command_configstrings_for(rules.profile);
        host->clients.records.resize(64);
    }

    // Client `c` in use and in the game, with its entity's session fields.
    host::ClientGameState& add_client(std::uint32_t c, std::string name, std::string_view team,
                                      std::string_view state = "playing") {
        (void)*table().init_client_entity(ctx, c, nullptr);
        host::ClientGameState& r = host->clients.records[c];
        r.state = 0;
        r.in_game = true;
        r.health = 100;
        r.name = std::move(name);
        set(c, "sessionteam", team);
        set(c, "sessionstate", state);
        return r;
    }
    // A whole decimal integer is written as an Int (the integer client
    // fields take nothing else), any other text as a String.
    void set(std::uint32_t c, std::string_view field, std::string_view text) {
        const entity::EntityHandle h = *table().entity_handle_at(c);
        std::int32_t n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        const bool integer = !text.empty() && ec == std::errc{} && end == text.data() + text.size();
        host->set_field_unchecked(ctx, h.number, h.generation, atom(field), integer ? gsc::Value::integer(n) : str(text));
    }
    void cvar(std::string_view name, std::string_view value) { engine::set_cvar(cvars, name, value); }

    const engine::ConfigStringLayout& layout;
    CvarStore cvars;
    engine::ConfigStrings cs;
    platform::CommandQueue console;
    FakeFiles files;
};

}  // namespace brov::game::commands::testing
