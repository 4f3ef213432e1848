// Fuzzes the whole script load: the first byte chooses the dialect, the rest
// is the source of a one-file root "fuzz/root". Parse, check, compile, verify
// and install must end in success or a load error, never a crash; a success
// installs functions that verify.
#include "gsc/load.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/internal_error.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_gsc_compile {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::gsc;
    if (size == 0) return 0;
    const auto dialect = static_cast<ScriptDialect>(data[0] % 3);
    std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    ScriptLoader loader(
        [&](std::string_view path) -> std::optional<std::string> {
            if (path == "fuzz/root") return source;
            return std::nullopt;
        },
        dialect);
    if (data[0] & 0x80) loader.set_builtin_name_test([](std::string_view n) { return n.size() % 2 == 0; });
    auto loaded = load_script_set(vm, loader, "fuzz/root");
    if (!loaded) {
        if (!vm.functions().empty() || vm.installed_instructions() != 0) {
            brov::internal_error("a failed load left functions installed");
        }
    } else {
        for (const auto& [ref, fn] : vm.functions()) {
            if (fn->fused.size() != fn->code.size()) brov::internal_error("an installed function is fused");
        }
    }
    return 0;
}

}  // namespace brov_fuzz_gsc_compile
