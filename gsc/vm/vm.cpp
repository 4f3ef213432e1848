/*
 * Builds a script world from a compiled program, installs and removes its functions, and finds
 * functions and threads in it. A load is meant to take `install_mark` first, call `install`, and
 * hand the mark and the functions that went in to `roll_back` when one is refused. Each change to
 * the function table also empties the lookup cache and draws a new table generation, so neither a
 * cached pointer nor a generation remembered in a frame outlives the table it came from. Ending an
 * entity's threads likewise rebuilds the sets and maps that refer to threads by id.
 */
#include "gsc/vm/vm.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "gsc/bytecode.h"

namespace brov::gsc::vm {

// Lays the key out as 17 bytes, low byte first, so padding and the machine's byte order never
// enter the hash. Byte 6, for example (w = 1, b = 2), holds bits 16 to 23 of the file atom's id.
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
    // Sorts pointers, not the texts, so that files are read in a fixed order; the map's own order
    // depends on its random keys.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* e : entries) {
        std::optional<std::string> now = read(e->first);
        // Catches both a file that appeared since and one that vanished.
        if (now.has_value() != e->second.has_value()) return false;
        if (now && *now != *e->second) return false;
    }
    return true;
}

namespace {

// A function table generation no VM of the process has had.
std::uint64_t fresh_table_generation() {
    // Starts at 1 because 0 in a frame's `lookup_generation` means no lookup. Relaxed order is
    // enough: the numbers need only be distinct.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Vm::Vm(const Program& program) : atoms_(program.atoms.clone_table()), table_generation_(fresh_table_generation()) {
    // `level` must be allocated before `anim`: the heap is empty here, and they are to get struct
    // ids 0 and 1.
    level_ = heap_.alloc_struct();
    game_ = heap_alloc_object(heap_, ArrayRecord{});
    anim_ = heap_.alloc_struct();
    size_atom_ = atoms_.intern_atom("size");
    function_table_ = program.function_table;
    file_numbers_ = program.file_numbers;
    function_bases_ = program.function_bases;
    installed_instructions_ = program.installed_instructions;
}

Program Vm::snapshot_program() const {
    Program p{atoms_.clone_table(), function_table_, file_numbers_, function_bases_, installed_instructions_};
    return p;
}

const FunctionRecord* Vm::find_function(Atom file, Atom name) const {
    const FuncRef key{file, name};
    // The top 8 bits of the hash pick one of 256 slots. Functions that share a slot replace each
    // other, and a failed lookup is not cached.
    FunctionCacheEntry& cached =
        function_cache_[static_cast<std::size_t>(FuncRefHash{}(key) >> (64 - FUNCTION_CACHE_BITS))];
    if (cached.record != nullptr && cached.key == key) return cached.record;
    auto it = function_table_.find(key);
    if (it == function_table_.end()) return nullptr;
    cached = FunctionCacheEntry{key, &it->second};
    return &it->second;
}

// Each record passes its checks before anything is changed for it, so a refused one leaves no
// trace of its own. `path` serves the error texts only; the key comes from the record's atoms.
Outcome<void, LoaderError> Vm::install(std::string_view path, const std::vector<FunctionRecord>& functions) {
    for (const FunctionRecord& fn : functions) {
        if (!fn) internal_error("installing a null function record");
        if (auto sound = check_operands(*fn); !sound) return loader_error_record(path, std::move(sound).error());
        FuncRef key{fn->file, fn->name};
        if (function_table_.count(key) != 0) return loader_error_record(atoms_, path, key);
        function_table_.emplace(key, fn);
        function_cache_.fill(FunctionCacheEntry{});
        table_generation_ = fresh_table_generation();
        if (file_numbers_.count(fn->file) == 0) {
            // Files are numbered 0, 1, 2 in order of first install.
            auto number = static_cast<std::uint32_t>(file_numbers_.size());
            file_numbers_.emplace(fn->file, number);
        }
        // Bases run on without gaps: from a total of 0, functions of 10 and 5 instructions get
        // bases 0 and 10, and the total becomes 15.
        function_bases_[key] = installed_instructions_;
        installed_instructions_ += static_cast<std::uint32_t>(fn->code.size());
    }
    return {};
}

InstallMark Vm::install_mark() const { return InstallMark{file_numbers_, installed_instructions_}; }

// `installed` must name every function added since `mark`, or a leftover one would share its base
// with later installs. Atoms interned meanwhile stay in the table.
void Vm::roll_back(const InstallMark& mark, std::span<const FuncRef> installed) {
    for (const FuncRef& f : installed) {
        function_table_.erase(f);
        function_cache_.fill(FunctionCacheEntry{});
        table_generation_ = fresh_table_generation();
        function_bases_.erase(f);
    }
    file_numbers_ = mark.file_numbers;
    installed_instructions_ = mark.installed_instructions;
}

std::optional<std::uint32_t> Vm::file_number(Atom file) const {
    auto it = file_numbers_.find(file);
    if (it == file_numbers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Vm::function_base(FuncRef f) const {
    auto it = function_bases_.find(f);
    if (it == function_bases_.end()) return std::nullopt;
    return it->second;
}

FuncRef Vm::intern_func_ref(std::string_view path, std::string_view name) {
    Atom f = atoms_.intern_atom(path);
    Atom n = atoms_.intern_atom(name);
    return FuncRef{f, n};
}

// With ids 2, 5 and 9, looking for 5 gives found at index 1, and looking for 6 gives not found at
// index 2.
ThreadLookup Vm::find_thread(std::uint32_t id) const {
    auto it = std::lower_bound(threads_.begin(), threads_.end(), id,
                               [](const ScriptThread& t, std::uint32_t x) { return t.id < x; });
    auto index = static_cast<std::size_t>(it - threads_.begin());
    return ThreadLookup{it != threads_.end() && it->id == id, index};
}

// Changes the thread list alone; entries for this id in the wake sets and wait maps are not
// touched here.
void Vm::remove_thread(std::uint32_t id) {
    ThreadLookup t = find_thread(id);
    if (t.found) threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(t.index));
}

void Vm::end_threads_of_receiver(Receiver self) {
    if (self.is_none()) return;
    const auto runs_on_self = [&](const ScriptThread& t) {
        // Only the innermost frame counts: a thread that merely has `self` further out goes on.
        // The empty check also keeps `back` off a stack moved out for running.
        return !t.frames.empty() && t.frames.back().receiver == self;
    };
    const auto first = std::remove_if(threads_.begin(), threads_.end(), runs_on_self);
    if (first == threads_.end()) return;
    threads_.erase(first, threads_.end());
    rebuild_wake_sets();
    rebuild_wait_maps();
}

Vm create_vm() { return Vm(Program{}); }

std::string script_error_location(const Vm& vm, const LocatedError& e) {
    std::string err = e.error.kind() == VmErrorKind::MissingBuiltin
                          ? fmt::format("MissingBuiltin({})", vm.atoms().text(e.error.builtin()))
                          : debug_form(e.error);
    return fmt::format("{}::{}:{}: {}", vm.atoms().text(e.file), vm.atoms().text(e.function), e.line, err);
}

}  // namespace brov::gsc::vm
