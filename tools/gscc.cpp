// gscc: compiles the loose .gsc scripts under a directory the way a level
// load does and prints one line per root: "{root}: ok" or
// "{root}: {path}:{line}: {msg}", the first error a load of that root alone
// into a fresh VM would meet.
//
//   gscc --dialect cod1|cod2|cod4 [--builtins FILE] DIR [ROOT...]
//
// Without ROOTs every script under DIR is a root, in sorted order. Scripts are
// found ignoring case; only regular files under DIR are read (symbolic links
// are not followed). `--builtins` names the game's builtins, one a line, for
// the builtin-name test. Exit status: 0 when every root loads, 1 when any
// fails, 2 on a usage error.
//
// Whether a script compiles, and what it references, depends only on the
// script, the function names of the scripts it includes, the dialect and the
// builtins, never on what else a VM holds. So every script is read, compiled
// and verified once per run into one VM, and each root's report comes from
// walking the references from it in the loader's order over those outcomes:
// a tree of many roots that share their scripts costs one compilation of the
// tree, not one per root.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "gsc/atom.h"
#include "gsc/load.h"
#include "gsc/script_path.h"

namespace {

namespace stdfs = std::filesystem;
using namespace brov::gsc;

std::optional<std::string> read_file(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Normalised script path -> file, for every regular .gsc file under `dir`.
std::map<std::string, stdfs::path> scan(const stdfs::path& dir) {
    std::map<std::string, stdfs::path> out;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(dir, stdfs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string rel = stdfs::relative(it->path(), dir, ec).generic_string();
        if (ec) continue;
        if (rel.size() < 4 || fold_text(rel.substr(rel.size() - 4)) != ".gsc") continue;
        out.emplace(normalise_script_path(rel), it->path());
    }
    return out;
}

// The scripts of one run, each compiled at most once, and the reports of
// roots over them.
class Compilations {
public:
    explicit Compilations(ScriptLoader& loader) : loader_(loader) {}

    // The first error a load of `root` (normalised) alone would meet, in the
    // order `load_script_set` visits scripts: the root, then depth first
    // each script's references in ascending order, each script once.
    std::optional<LoadError> first_error(const std::string& root) {
        std::set<std::string> visited{root};
        const Outcome& first = outcome_of(root);
        if (first.missing) return LoadError{root, 0, "script not found"};
        if (first.error) return first.error;
        struct Entry {
            const std::string* path;
            const std::vector<std::string>* refs;
            std::size_t next = 0;
        };
        std::vector<Entry> stack{Entry{&root, &first.refs}};
        while (!stack.empty()) {
            Entry& top = stack.back();
            if (top.next >= top.refs->size()) {
                stack.pop_back();
                continue;
            }
            const std::string& ref = (*top.refs)[top.next++];
            if (!visited.insert(ref).second) continue;
            const Outcome& o = outcome_of(ref);
            if (o.missing) return LoadError{ref, 0, "script not found (referenced from " + *top.path + ")"};
            if (o.error) return o.error;
            stack.push_back(Entry{&ref, &o.refs});
        }
        return std::nullopt;
    }

private:
    struct Outcome {
        bool missing = false;            // the reader has no text for the path
        std::optional<LoadError> error;  // the script's own parse, compile or install error
        std::vector<std::string> refs;   // when it compiled: what it references, ascending
    };

    const Outcome& outcome_of(const std::string& path) {
        // std::map keeps its nodes in place, so the references handed out
        // stay valid while the walk adds outcomes.
        auto it = outcomes_.find(path);
        if (it != outcomes_.end()) return it->second;
        Outcome o;
        if (!loader_.get_parsed_script(path)) {
            o.missing = true;
        } else {
            std::vector<std::string> compiled_now;
            std::vector<FuncRef> installed_now;
            auto r = loader_.compile_script(vm_, path, nullptr, compiled_now, installed_now);
            if (!r) {
                o.error = std::move(r.error());
            } else if (*r) {
                o.refs.assign(r.value()->begin(), r.value()->end());
                drop_parse(path);
            }
        }
        return outcomes_.emplace(path, std::move(o)).first->second;
    }

    // As a level load does after a script compiled: its syntax tree is not
    // needed again, only its function names for the includes of others, and
    // a whole mod's trees would otherwise stay in memory to the end.
    void drop_parse(const std::string& path) {
        auto it = loader_.parse_cache.find(path);
        if (it == loader_.parse_cache.end() || !it->second || !it->second->parsed()) return;
        auto dropped = std::make_shared<ParsedScript>();
        ParsedScript::Dropped names;
        for (const FunctionDef& def : it->second->parsed()->functions) {
            names.function_names.push_back(def.name);
        }
        dropped->state = std::move(names);
        it->second = std::move(dropped);
    }

    ScriptLoader& loader_;
    brov::gsc::vm::Vm vm_ = brov::gsc::vm::create_vm();
    std::map<std::string, Outcome> outcomes_;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Compile GSC scripts as a level load does"};
    std::string dialect_text;
    std::string builtins_file;
    std::string dir;
    std::vector<std::string> roots;
    app.add_option("--dialect", dialect_text, "cod1, cod2 or cod4")->required();
    app.add_option("--builtins", builtins_file, "a file listing builtin names, one a line");
    app.add_option("dir", dir, "the directory holding the scripts")->required();
    app.add_option("roots", roots, "root scripts (default: every script)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "gscc: " << e.what() << "\n";
        return 2;
    }

    ScriptDialect dialect;
    if (dialect_text == "cod1") {
        dialect = ScriptDialect::Cod1;
    } else if (dialect_text == "cod2") {
        dialect = ScriptDialect::Cod2;
    } else if (dialect_text == "cod4") {
        dialect = ScriptDialect::Cod4;
    } else {
        std::cerr << "gscc: --dialect takes cod1, cod2 or cod4, got " << dialect_text << "\n";
        return 2;
    }

    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) {
        std::cerr << "gscc: " << dir << " is not a directory\n";
        return 2;
    }
    std::optional<std::set<std::string>> builtins;
    if (!builtins_file.empty()) {
        auto text = read_file(builtins_file);
        if (!text) {
            std::cerr << "gscc: cannot read " << builtins_file << "\n";
            return 2;
        }
        builtins.emplace();
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            if (!line.empty()) builtins->insert(fold_text(line));
        }
    }

    const auto files = scan(dir);
    if (roots.empty()) {
        for (const auto& [path, file] : files) roots.push_back(path);
    }

    ScriptLoader loader(
        [&files](std::string_view p) -> std::optional<std::string> {
            auto it = files.find(std::string(p));
            if (it == files.end()) return std::nullopt;
            // As the server reads a script: one that is not UTF-8 is Latin-1.
            std::optional<std::string> bytes = read_file(it->second);
            if (!bytes) return std::nullopt;
            return brov::file_text(*bytes);
        },
        dialect);
    if (builtins) {
        loader.set_builtin_name_test(
            [&builtins](std::string_view n) { return builtins->count(std::string(n)) != 0; });
    }
    Compilations compilations(loader);

    int status = 0;
    for (const std::string& root : roots) {
        auto checked = check_script_root(root);
        if (!checked) {
            std::cout << root << ": " << checked.error().message() << "\n";
            status = 1;
            continue;
        }
        if (auto e = compilations.first_error(*checked)) {
            std::cout << root << ": " << e->path << ":" << e->line << ": " << e->msg << "\n";
            status = 1;
        } else {
            std::cout << root << ": ok\n";
        }
    }
    return status;
}
