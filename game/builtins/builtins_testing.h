#pragma once
// A level of one game with its real builtin set, calling builtins the way the
// scripts do (through the host's dispatch).

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/table_testing.h"
#include "game/level/level_state.h"

namespace brov::game::builtins::testing {

struct BuiltinFixture : entity::testing::ScriptFixture {
    explicit BuiltinFixture(const level::GameProfile& profile) : level(level::new_level_state(profile, {})) {}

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
