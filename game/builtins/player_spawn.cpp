#include "game/builtins/entity.h"

namespace brov::game::builtins {

gsc::VmResult<gsc::Value> builtin_spawn_player(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                               std::span<const gsc::Value>) {
    return gsc::Value{};
}

}  // namespace brov::game::builtins
