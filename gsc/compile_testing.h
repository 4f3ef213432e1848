#pragma once
// Shared helpers of the compiler and loader tests: compile one source text,
// and load in-memory script sets into a VM and run their functions.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/compile.h"
#include "gsc/load.h"
#include "gsc/parse.h"
#include "gsc/vm/vm_testing.h"

namespace brov::gsc::test {

// The functions of one file or its error; the atoms stay for listings.
struct FileResult {
    AtomTable atoms;
    std::optional<std::vector<CompiledFunction>> functions;
    std::optional<CompileError> error;

    // The listing of the function named `name` (folded), or "<missing>".
    std::string listing_of(std::string_view name) const {
        if (!functions) return "<error: " + error->msg + ">";
        for (const CompiledFunction& fn : *functions) {
            if (atoms.folded_text(fn.name) == fold_text(name)) return listing(fn, &atoms);
        }
        return "<missing>";
    }
    const CompiledFunction& fn(std::size_t i) const { return functions->at(i); }
};

// Parses and compiles `source` as the script `path`; `includes` answers the
// include resolver (path -> function names).
inline FileResult compile_text(std::string_view source, ScriptDialect dialect,
                               const std::map<std::string, std::vector<std::string>>& includes = {},
                               const BuiltinNameTest* builtins = nullptr, std::string_view path = "maps/mp/x") {
    FileResult r;
    auto parsed = parse_file(source, dialect);
    if (!parsed) {
        ADD_FAILURE() << "parse error: " << parsed.error().msg << " at line " << parsed.error().line;
        r.error = CompileError{parsed.error().msg, parsed.error().line};
        return r;
    }
    IncludeResolver resolver = [&](std::string_view p) -> std::optional<std::vector<std::string>> {
        auto it = includes.find(std::string(p));
        if (it == includes.end()) return std::nullopt;
        return it->second;
    };
    auto out = compile_script_file(parsed.value(), path, r.atoms, resolver, builtins, dialect);
    if (out) {
        r.functions = std::move(out.value());
    } else {
        r.error = out.error();
    }
    return r;
}

// An in-memory script tree and a VM that loads from it.
struct ScriptWorld {
    std::map<std::string, std::string> files;  // normalised path -> source
    gsc::vm::Vm vm = gsc::vm::create_vm();
    std::vector<std::string> reads;
    ScriptLoader loader;

    explicit ScriptWorld(ScriptDialect dialect = ScriptDialect::Cod2)
        : loader([this](std::string_view p) -> std::optional<std::string> {
              reads.emplace_back(p);
              auto it = files.find(std::string(p));
              if (it == files.end()) return std::nullopt;
              return it->second;
          },
                 dialect) {}
    ScriptWorld(const ScriptWorld&) = delete;
    ScriptWorld& operator=(const ScriptWorld&) = delete;

    Outcome<void, LoadError> load(std::string_view root) { return load_script_set(vm, loader, root); }

    const gsc::vm::FunctionRecord* find(std::string_view file, std::string_view name) {
        FuncRef f = vm.intern_func_ref(file, name);
        return vm.find_function(f.file, f.name);
    }
};

// Runs an installed function with a fake host whose builtins `f`, `g` and
// `h` append their name and first argument to `log`; yields the result as
// text ("undefined" for Undefined, else the value text or the debug form).
struct Runner {
    gsc::vm::Vm& vm;
    gsc::vm::test::FakeHost host;
    std::vector<std::string> log;

    explicit Runner(gsc::vm::Vm& v) : vm(v), host(v) {
        for (const char* n : {"f", "g", "h"}) {
            std::string name = n;
            host.define(name, [this, name](gsc::vm::ScriptCtx&, Receiver, std::span<const Value> args) -> VmResult<Value> {
                std::string entry = name;
                if (!args.empty()) entry += "(" + text(args[0]) + ")";
                log.push_back(entry);
                return Value();
            });
        }
    }

    std::string text(const Value& v) const {
        if (v.kind() == ValueKind::Undefined) return "undefined";
        auto t = render_value_text(v, vm.atoms());
        return t ? *t : debug_form(v);
    }

    // The result text, or "error: <located>" when the run failed.
    std::string run(const gsc::vm::FunctionRecord& fn, std::vector<Value> args = {}) {
        gsc::vm::test::Run r = run_function(vm, host, fn, std::move(args));
        if (auto* done = std::get_if<gsc::vm::RunFinished>(&*r.outcome)) return text(done->value);
        if (auto* failed = std::get_if<gsc::vm::RunFailed>(&*r.outcome)) return "error: " + gsc::vm::script_error_location(vm, failed->error);
        return "stopped";
    }
};

}  // namespace brov::gsc::test
