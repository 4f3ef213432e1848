/*
 * Compiles a root script and then, one at a time, the scripts it leads to, sharing a parse cache
 * and a set of finished paths between roots. Each compile step returns the paths it refers to, and
 * `load_script_set` walks them with a stack of its own. The steps also append to two lists, paths
 * compiled and functions installed, from which a failure is undone together with a mark taken
 * before the first install. After a complete walk the parses of the newly compiled scripts are
 * replaced by lists of their function names.
 */
#include "gsc/load.h"

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/internal_error.h"
#include "gsc/parse.h"
#include "gsc/script_path.h"
#include "gsc/vm/interp.h"

namespace brov::gsc {

namespace {

// Marks the parse cache as changing for the life of the guard.
class CacheChange {
public:
    explicit CacheChange(bool& busy) : busy_(busy) { busy_ = true; }
    // Runs when the reader or the parser throws as well, so a failed read does not leave the cache
    // refusing later calls.
    ~CacheChange() { busy_ = false; }
    // A copy would clear the flag when the first of the two died, while the change was still under
    // way.
    CacheChange(const CacheChange&) = delete;
    CacheChange& operator=(const CacheChange&) = delete;

private:
    bool& busy_;
};

std::vector<std::string> function_names(const ScriptFile& file) {
    std::vector<std::string> names;
    names.reserve(file.functions.size());
    for (const FunctionDef& def : file.functions) names.push_back(def.name);
    return names;
}

}  // namespace

ScriptLoader::ScriptLoader(vm::ScriptFileReader reader_in, ScriptDialect dialect_in)
    : reader(std::move(reader_in)), dialect(dialect_in) {}

void ScriptLoader::set_builtin_name_test(BuiltinNameTest test) {
    builtin_name_test = BuiltinNameTest();
    builtin_name_test = std::move(test);
}

ParsedScriptPtr ScriptLoader::get_parsed_script(const std::string& path) {
    // Tested before the lookup, so a nested call is refused even for a path that is already
    // cached.
    if (cache_busy_) internal_error("the parse cache is used while it changes");
    auto it = parse_cache.find(path);
    // A null entry is a hit too: a path without text is not asked of the reader again.
    if (it != parse_cache.end()) return it->second;
    CacheChange change(cache_busy_);
    std::optional<std::string> text;
    if (reader) text = reader(path);
    ParsedScriptPtr entry;
    if (text) {
        auto parsed = parse_file(*text, dialect);
        auto script = std::make_shared<ParsedScript>();
        // Moved after parsing, which reads the text, and kept for a failed parse as well.
        script->source = std::move(*text);
        if (parsed) {
            script->state = std::move(parsed.value());
        } else {
            script->state = std::move(parsed.error());
        }
        entry = std::move(script);
    }
    parse_cache.emplace(path, entry);
    return entry;
}

std::optional<std::vector<std::string>> ScriptLoader::resolve_include(const std::string& path) {
    ParsedScriptPtr entry = get_parsed_script(path);
    if (!entry) return std::nullopt;
    if (const ScriptFile* file = entry->parsed()) return function_names(*file);
    if (const ParsedScript::Dropped* dropped = entry->dropped()) return dropped->function_names;
    // The file counts as found, and its parse error is reported when `compile_script` reaches it
    // as a reference.
    return std::vector<std::string>{};
}

Outcome<std::optional<std::set<std::string>>, LoadError> ScriptLoader::compile_script(
    gsc::vm::Vm& vm, const std::string& path, const std::string* referrer, std::vector<std::string>& compiled_now,
    std::vector<FuncRef>& installed_now) {
    using Refs = std::optional<std::set<std::string>>;
    // Marking the path before compiling ends cycles: if a calls b and b calls a, the second visit
    // to a yields none. An empty set is different: it means compiled now, with no references.
    if (!compiled_paths.insert(path).second) return Refs{};
    // Recorded ahead of the first possible failure, so that undoing can erase the path again.
    compiled_now.push_back(path);

    ParsedScriptPtr entry = get_parsed_script(path);
    if (!entry) {
        std::string msg = referrer != nullptr ? fmt::format("script not found (referenced from {})", *referrer)
                                              : std::string("script not found");
        return LoadError{path, 0, std::move(msg)};
    }
    // Compiling needs the syntax tree, which a dropped entry no longer has. This arises when a
    // path leaves `compiled_paths` while its entry stays cached.
    if (entry->dropped() != nullptr) return LoadError{path, 0, "compiled once already, its parse dropped"};
    if (const ParseError* failed = entry->failed()) return LoadError{path, failed->line, failed->msg};
    const ScriptFile& file = *entry->parsed();

    for (const std::string& tree : file.animtrees) anim_trees.insert(fold_text(tree));

    // Goes through the cache, so the later visit to an included script reuses the parse made here.
    IncludeResolver resolver = [this](std::string_view p) { return resolve_include(std::string(p)); };
    auto compiled = compile_script_file(file, path, vm.atoms(), resolver, &builtin_name_test, dialect);
    if (!compiled) return LoadError{path, compiled.error().line, std::move(compiled.error().msg)};

    // A script that calls its own functions lists itself here; that visit finds the path marked
    // and yields none.
    std::set<std::string> refs;
    for (const IncludeDecl& inc : file.includes) refs.insert(inc.path);
    for (const CompiledFunction& fn : compiled.value()) {
        for (const Op& op : fn.code) {
            if (op.kind == OpKind::Call) refs.insert(vm.atoms().folded_text(op.func.file));
        }
        // A function stored as a value, as in `a = maps\mp\y::f;`, names a script without any
        // `Call` to it.
        for (const Value& v : fn.constants) {
            if (v.kind() == ValueKind::Function) refs.insert(vm.atoms().folded_text(v.as_function().file));
        }
    }

    // Comes after the references are collected, because the compiled functions are moved away
    // here.
    BROV_TRY(install_functions(vm, path, std::move(compiled.value()), &installed_now));
    return Refs{std::move(refs)};
}

ScriptLoader new_loader_state(gsc::vm::ScriptFileReader reader, ScriptDialect dialect) {
    return ScriptLoader(std::move(reader), dialect);
}

void set_builtin_name_test(ScriptLoader& loader, BuiltinNameTest test) { loader.set_builtin_name_test(std::move(test)); }

Outcome<void, LoadError> install_functions(gsc::vm::Vm& vm, std::string_view path, std::vector<CompiledFunction> functions,
                                           std::vector<FuncRef>* installed) {
    // Verifies the whole batch before the VM's function table is touched, so one bad function
    // keeps the others out too.
    for (CompiledFunction& fn : functions) {
        auto verified = verify_and_record_depths(fn.code, vm.size_atom());
        if (!verified) return LoadError{std::string(path), 0, verified.error().message()};
        fn.fused = std::move(verified->fused);
        fn.depths = std::move(verified->depths);
        fn.max_depth = verified->max_depth;
    }
    // Catches repeats within the batch, which `find_function` cannot see because none of it is
    // installed yet.
    std::unordered_set<FuncRef, FuncRefHash> seen;
    for (const CompiledFunction& fn : functions) {
        FuncRef key{fn.file, fn.name};
        if (vm.find_function(key.file, key.name) != nullptr || !seen.insert(key).second) {
            return LoadError{std::string(path), 0, gsc::vm::loader_error_record(vm.atoms(), path, key).message};
        }
        if (auto sound = check_operands(fn); !sound) return LoadError{std::string(path), 0, std::move(sound).error()};
    }
    std::vector<gsc::vm::FunctionRecord> records;
    records.reserve(functions.size());
    // Empties `functions`, which is why the installed names below are read from the records.
    for (CompiledFunction& fn : functions) records.push_back(std::make_shared<const CompiledFunction>(std::move(fn)));
    if (!vm.install(path, records)) internal_error("checked functions install");
    if (installed != nullptr) {
        for (const vm::FunctionRecord& r : records) installed->push_back(FuncRef{r->file, r->name});
    }
    return {};
}

Outcome<void, LoadError> load_script_set(gsc::vm::Vm& vm, ScriptLoader& loader, std::string_view root_text) {
    // `compiled_now` would not do for this: an include can be cached while its own compile has not
    // begun.
    std::set<std::string> cached_before;
    for (const auto& [path, entry] : loader.parse_cache) cached_before.insert(path);
    const gsc::vm::InstallMark mark = vm.install_mark();
    std::vector<std::string> compiled_now;
    std::vector<FuncRef> installed_now;

    auto undo = [&](LoadError e) -> Outcome<void, LoadError> {
        vm.roll_back(mark, installed_now);
        for (const std::string& p : compiled_now) loader.compiled_paths.erase(p);
        for (auto it = loader.parse_cache.begin(); it != loader.parse_cache.end();) {
            // `erase` returns the following entry, so the loop advances by hand.
            it = cached_before.count(it->first) != 0 ? std::next(it) : loader.parse_cache.erase(it);
        }
        return e;
    };

    const std::string root = normalise_script_path(root_text);
    auto first = loader.compile_script(vm, root, nullptr, compiled_now, installed_now);
    if (!first) return undo(std::move(first.error()));

    struct Entry {
        std::string path;
        std::vector<std::string> refs;
        std::size_t next = 0;
    };
    std::vector<Entry> stack;
    // Empty when an earlier root already compiled this path; the walk is skipped and the load
    // succeeds.
    if (*first) stack.push_back(Entry{root, {first.value()->begin(), first.value()->end()}, 0});
    while (!stack.empty()) {
        Entry& top = stack.back();
        if (top.next >= top.refs.size()) {
            stack.pop_back();
            continue;
        }
        // Advances `next` before the push below, which may reallocate the stack and leave `top`
        // dangling.
        std::string ref = top.refs[top.next++];
        std::string referrer = top.path;
        auto r = loader.compile_script(vm, ref, &referrer, compiled_now, installed_now);
        if (!r) return undo(std::move(r.error()));
        if (*r) stack.push_back(Entry{ref, {r.value()->begin(), r.value()->end()}, 0});
    }

    for (const std::string& p : compiled_now) {
        auto it = loader.parse_cache.find(p);
        if (it == loader.parse_cache.end() || !it->second || it->second->parsed() == nullptr) {
            internal_error("a compiled script has its parse cached");
        }
        // Entries are shared as const, so a new one takes the old one's place; whoever still holds
        // the old pointer keeps the full parse.
        auto dropped = std::make_shared<ParsedScript>();
        dropped->source = it->second->source;
        dropped->state = ParsedScript::Dropped{function_names(*it->second->parsed())};
        it->second = std::move(dropped);
    }
    return {};
}

ScriptLoadResult finish_script_load(const ScriptLoader& loader) {
    return ScriptLoadResult{loader.compiled_paths, loader.parse_cache, loader.anim_trees};
}

vm::ScriptSourceCache script_source_cache(const ScriptLoadResult& result) {
    vm::ScriptSourceCache out;
    for (const auto& [path, parsed] : result.parse_cache) {
        // A failed or dropped parse still gives its source, and a null entry stays listed as none.
        out.emplace(path, parsed ? std::optional<std::string>(parsed->source) : std::nullopt);
    }
    return out;
}

}  // namespace brov::gsc
