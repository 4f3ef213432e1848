#include "gsc/vm/vm.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace brov::gsc::vm {

std::size_t ErrorReportHash::operator()(const ErrorReportKey& k) const {
    unsigned char bytes[17];
    std::uint32_t words[4] = {k.kind, k.file.id, k.function.id, k.line};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
    }
    bytes[16] = k.runs_on ? 1 : 0;
    return static_cast<std::size_t>(siphash13(keys, bytes, sizeof bytes));
}

LoaderError loader_error_record(const AtomTable& atoms, std::string_view path, FuncRef dup) {
    return LoaderError{std::string(path),
                       fmt::format("duplicate function {}::{}", atoms.text(dup.file), atoms.text(dup.name)), 0};
}

LoaderError loader_error_record(std::string_view path, std::string message) {
    return LoaderError{std::string(path), std::move(message), 0};
}

bool script_sources_unchanged(const ScriptSourceCache& cached, const ScriptFileReader& read) {
    std::vector<const ScriptSourceCache::value_type*> entries;
    entries.reserve(cached.size());
    for (const auto& e : cached) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* e : entries) {
        std::optional<std::string> now = read(e->first);
        if (now.has_value() != e->second.has_value()) return false;
        if (now && *now != *e->second) return false;
    }
    return true;
}

Vm::Vm(const Program& program) : atoms(program.atoms.clone_table()) {
    level = heap.alloc_struct();
    game = heap_alloc_object(heap, ArrayRecord{});
    anim = heap.alloc_struct();
    size_atom = atoms.intern_atom("size");
    function_table = program.function_table;
    file_numbers = program.file_numbers;
    function_bases = program.function_bases;
    installed_instructions = program.installed_instructions;
}

Program Vm::snapshot_program() const {
    Program p{atoms.clone_table(), function_table, file_numbers, function_bases, installed_instructions};
    return p;
}

const FunctionRecord* Vm::find_function(Atom file, Atom name) const {
    auto it = function_table.find(FuncRef{file, name});
    return it == function_table.end() ? nullptr : &it->second;
}

FuncRef Vm::intern_func_ref(std::string_view path, std::string_view name) {
    Atom f = atoms.intern_atom(path);
    Atom n = atoms.intern_atom(name);
    return FuncRef{f, n};
}

ThreadLookup Vm::find_thread(std::uint32_t id) const {
    auto it = std::lower_bound(threads.begin(), threads.end(), id,
                               [](const ScriptThread& t, std::uint32_t x) { return t.id < x; });
    auto index = static_cast<std::size_t>(it - threads.begin());
    return ThreadLookup{it != threads.end() && it->id == id, index};
}

Vm create_vm() { return Vm(Program{}); }

std::string script_error_location(const Vm& vm, const LocatedError& e) {
    std::string err = e.error.kind() == VmErrorKind::MissingBuiltin
                          ? fmt::format("MissingBuiltin({})", vm.atoms.text(e.error.builtin()))
                          : debug_form(e.error);
    return fmt::format("{}::{}:{}: {}", vm.atoms.text(e.file), vm.atoms.text(e.function), e.line, err);
}

}  // namespace brov::gsc::vm
