#pragma once
// The script loader and linker: a root script path becomes compiled,
// verified functions installed in a level's VM, together with every script
// the root references directly or through other scripts, or one `LoadError`
// with the VM and the loader as they were before the call.
//
// Linking is by name: a `Call` carries the (file, name) pair chosen at compile
// time and the runtime finds the function by that pair when the call runs.
// The scripts a compiled script references (its includes, the files of its
// `Call`s and of its function constants) are visited depth first, each
// script's references in ascending byte order of their paths.
//
// One `ScriptLoader` serves one level load: every root of the level goes
// through it in turn, so a script an earlier root compiled counts as done and
// its function names stay known to later `#include`s. A loader and its VM
// belong to the thread that loads the level.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gsc/ast.h"
#include "gsc/compile.h"
#include "gsc/lex.h"
#include "gsc/vm/vm.h"

namespace brov::gsc {

// The error of a load: the normalised path of the script at fault, the line
// (0 when the fault has none) and the message.
struct LoadError {
    std::string path;
    std::uint32_t line = 0;
    std::string msg;

    friend bool operator==(const LoadError&, const LoadError&) = default;
};

// The cached parse of one script: its source and one of three states.
struct ParsedScript {
    // The parse was released after a successful load; the function names
    // (as written) remain for `resolve_include`.
    struct Dropped {
        std::vector<std::string> function_names;
    };

    std::string source;
    std::variant<ScriptFile, ParseError, Dropped> state;

    const ScriptFile* parsed() const { return std::get_if<ScriptFile>(&state); }
    const ParseError* failed() const { return std::get_if<ParseError>(&state); }
    const Dropped* dropped() const { return std::get_if<Dropped>(&state); }
};

using ParsedScriptPtr = std::shared_ptr<const ParsedScript>;
// Normalised path -> its parse, or null when the reader has no text for it.
using ParseCache = std::map<std::string, ParsedScriptPtr>;

// What a level keeps of its loader after the last root.
struct ScriptLoadResult {
    std::set<std::string> compiled_paths;
    ParseCache parse_cache;  // dropped entries included
    std::set<std::string> anim_trees;
};

// The loader state of one level. The fields are the loader's record; the
// methods are its operations.
class ScriptLoader {
public:
    // An empty loader; `reader` gives the text of a script by its normalised
    // path (the caller adds ".gsc" where its files need it), or none.
    ScriptLoader(vm::ScriptFileReader reader, ScriptDialect dialect);

    // Installs the builtin-name test, releasing an earlier one. An empty
    // function removes it.
    void set_builtin_name_test(BuiltinNameTest test);

    // The cached entry of `path`, or else the reader's text parsed in the
    // loader's dialect and cached; null (also cached) when the reader has no
    // text. Using the cache while it changes (a reader that calls back into
    // the loader) is an internal error.
    ParsedScriptPtr get_parsed_script(const std::string& path);

    // The function names of the script at `path`: none when it cannot be
    // found; those of its parse, the kept list of a dropped entry, or an empty
    // list when its parse failed.
    std::optional<std::vector<std::string>> resolve_include(const std::string& path);

    // Compiles the script at `path` (normalised) and installs its functions
    // into `vm`, appending the path to `compiled_now` and the installed
    // functions to `installed_now`. Yields the referenced paths, or none when
    // the path was compiled before. `referrer` is null for a root. Undoing a
    // failure is the caller's (`load_script_set` does it).
    Outcome<std::optional<std::set<std::string>>, LoadError> compile_script(gsc::vm::Vm& vm, const std::string& path,
                                                                              const std::string* referrer,
                                                                              std::vector<std::string>& compiled_now,
                                                                              std::vector<FuncRef>& installed_now);

    vm::ScriptFileReader reader;
    ScriptDialect dialect;
    std::set<std::string> compiled_paths;
    std::set<std::string> anim_trees;  // lower-cased `#using_animtree` names
    ParseCache parse_cache;
    BuiltinNameTest builtin_name_test;  // empty when absent

private:
    bool cache_busy_ = false;
};

// An empty loader (the runtime's name for the constructor).
ScriptLoader new_loader_state(gsc::vm::ScriptFileReader reader, ScriptDialect dialect);
void set_builtin_name_test(ScriptLoader& loader, BuiltinNameTest test);

// Loads `root` (normalised here) and everything it references into `vm`.
// On failure the VM's function table, file numbers,
// function bases and instruction total, and the loader's compiled paths and
// parse cache, are as they were before the call (the anim-tree names it
// collected stay), and the first error is returned.
Outcome<void, LoadError> load_script_set(gsc::vm::Vm& vm, ScriptLoader& loader, std::string_view root);

// Copies of the loader's compiled paths, parse cache and anim-tree names.
ScriptLoadResult finish_script_load(const ScriptLoader& loader);

// Every path the loader read or looked for, with the source it got, or none
// when the reader had none: what `vm::script_sources_unchanged` compares.
vm::ScriptSourceCache script_source_cache(const ScriptLoadResult& result);

// Verifies one script's functions with the runtime's install step and
// installs them all or none: the verifier's first message unchanged, or
// "duplicate function {}::{}" when a (file, name) is installed already or
// repeats within `functions`. The error's path is `path`, its line 0.
Outcome<void, LoadError> install_functions(gsc::vm::Vm& vm, std::string_view path,
                                           std::vector<CompiledFunction> functions,
                                           std::vector<FuncRef>* installed = nullptr);

}  // namespace brov::gsc
