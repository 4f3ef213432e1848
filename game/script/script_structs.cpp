/*
 * Turns the key and value blocks held by the host into script structs by calling the level's own
 * script functions. The blocks are taken out, both functions are looked up, InitStructs runs once,
 * and then each block gets a struct from CreateStruct whose fields are set from its keys. A
 * failure on the way is logged and ends the work, and structs already filled stay as they are.
 */
#include "game/script/script_structs.h"

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "game/host/game_host.h"
#include "game/spawn.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::script {

namespace {

constexpr std::string_view SCRIPT_STRUCTS_TARGET = "brov_server::game::cod2";
constexpr std::string_view STRUCT_FILE = "codescripts/struct";
// Keys the map key table does not list convert as names.
constexpr std::uint32_t NAME_KIND = 3;

std::string lower_ascii_letters(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// How a call's result reads in the warning: the error's debug form, or the
// value's kind in lower case ("undefined").
std::string result_text(const Outcome<gsc::Value, gsc::LocatedError>& result) {
    if (!result) return gsc::debug_form(result.error().error);
    return lower_ascii_letters(gsc::kind_name(result->kind()));
}

}  // namespace

void set_struct_fields_from_keys(gsc::vm::Vm& vm, const host::ScriptStructBlock& block, host::GameHost& host,
                                 gsc::StructId target) {
    gsc::vm::ThrowawayCtx scratch(vm);
    const entity::FieldLookups lookups = host.field_lookups();
    for (const auto& [key, value] : block) {
        const std::string field = lower_ascii_letters(key);
        // The map key table: the entity fields' kinds, then the custom keys.
        std::uint32_t kind = lookups.entity(*lookups.maps, field).kind;
        // A client field's kind is treated like no kind at all: the custom spawn keys are asked
        // next, and a key unknown there too converts as a name.
        if (kind == entity::FIELD_KIND_NONE || kind == entity::FIELD_KIND_CLIENT)
            kind = lookup_custom_spawn_key(host, field).value_or(NAME_KIND);
        const std::optional<gsc::Value> converted = parse_spawn_value(scratch.ctx, kind, value);
        if (!converted) continue;
        scratch.ctx.struct_set(target, scratch.ctx.intern_exact(field), *converted);
    }
}

void cod2_init_script_structs(gsc::vm::Vm& vm, host::GameHost& host, bool run_without_blocks) {
    // The host's list is emptied before any of the early returns, so the blocks are not met again
    // by a later call.
    std::vector<host::ScriptStructBlock> blocks = std::exchange(host.script_struct_blocks(), {});
    if (blocks.empty() && !run_without_blocks) return;
    const gsc::FuncRef init = vm.intern_func_ref(STRUCT_FILE, "InitStructs");
    const gsc::FuncRef create = vm.intern_func_ref(STRUCT_FILE, "CreateStruct");
    // Both functions are checked before either runs, so InitStructs is not called when
    // CreateStruct is missing.
    if (vm.find_function(init.file, init.name) == nullptr || vm.find_function(create.file, create.name) == nullptr) {
        log::warn(SCRIPT_STRUCTS_TARGET, "gsc: codescripts/struct is not loaded; script_struct dropped");
        return;
    }
    const auto initialised = vm.call_immediate(host, init.file, init.name, gsc::Receiver::none(), {});
    if (!initialised) {
        log::warn(SCRIPT_STRUCTS_TARGET, "gsc: InitStructs: {}", gsc::debug_form(initialised.error().error));
        return;
    }
    // With `run_without_blocks` and no blocks this loop does nothing, and InitStructs is the only
    // script function called.
    for (const host::ScriptStructBlock& block : blocks) {
        const auto made = vm.call_immediate(host, create.file, create.name, gsc::Receiver::none(), {});
        // A call that succeeds but returns something other than a struct also stops the loop, as
        // there is nothing to set fields on.
        if (!made || made->kind() != gsc::ValueKind::Struct) {
            log::warn(SCRIPT_STRUCTS_TARGET, "gsc: CreateStruct returned {}", result_text(made));
            return;
        }
        set_struct_fields_from_keys(vm, block, host, made->as_struct());
    }
}

}  // namespace brov::game::script
