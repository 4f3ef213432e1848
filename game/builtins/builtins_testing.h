#pragma once
// A level of one game with its real builtin set, calling builtins the way the
// scripts do (through the host's dispatch).

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity/table_testing.h"
#include "game/host/level_state.h"

namespace brov::game::builtins::testing {

// Moves the server commands and ammunition changes queued since the last
// call into `out`, one line each: "cmd <slot or all> <text>" and
// "ammo <client> <kind> <index> <value>".
inline void print_commands_and_ammo(host::GameHost& host, std::vector<std::string>& out) {
    for (const QueuedServerCommand& c : std::exchange(host.outgoing.commands, {})) {
        out.push_back("cmd " + (c.one_client ? std::to_string(c.slot) : std::string("all")) + " " + c.text);
    }
    for (const host::AmmoChange& a : std::exchange(host.clients.ammo_changes, {})) {
        out.push_back("ammo " + std::to_string(a.client) + " " + std::to_string(a.kind) + " " +
                      std::to_string(a.index) + " " + std::to_string(a.value));
    }
}

// A script vector value.
inline gsc::Value vec(float x, float y, float z) { return gsc::Value::vector({x, y, z}); }

struct BuiltinFixture : entity::testing::ScriptFixture {
    explicit BuiltinFixture(const RulesProfile& profile) : level(level::new_level_state(profile, {})) {}

    gsc::Atom atom(std::string_view text) { return atoms.intern_exact(text); }
    gsc::Value str(std::string_view text) { return gsc::Value::string(atom(text)); }
    gsc::VmResult<gsc::Value> call(std::string_view name, std::initializer_list<gsc::Value> args,
                                   gsc::Receiver self = gsc::Receiver::none()) {
        const std::vector<gsc::Value> list(args);
        return level->call_builtin(ctx, atom(name), self, list);
    }
    // The error text of a call that fails, or "succeeded".
    std::string error_of(std::string_view name, const std::vector<gsc::Value>& args) {
        const gsc::VmResult<gsc::Value> r = level->call_builtin(ctx, atom(name), gsc::Receiver::none(), args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    entity::EntityHandle client(std::uint32_t slot) { return *level->table().init_client_entity(ctx, slot, nullptr); }
    std::string text_of(const gsc::Value& v) { return atoms.text(v.as_atom()); }

    std::unique_ptr<level::LevelState> level;
};

}  // namespace brov::game::builtins::testing
