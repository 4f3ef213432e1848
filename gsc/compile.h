#pragma once
// The function compiler: the syntax tree of one script file becomes one
// `CompiledFunction` per function definition, in source order, or the single
// `CompileError` that ended the file.
//
// The file entry (`compile_script_file`) checks the file level first: the
// function names (matched without regard to ASCII case), the `#include`s and
// the anim tree. Each function is then compiled by a `FunctionCompiler`:
// parameters take the first local slots, every later variable takes the next
// slot the first time the compiler meets it, statements are stack-neutral,
// and a body that does not end in `return` gets a closing `ReturnUndef`.
//
// Only the plain instructions are emitted; nothing here verifies or fuses
// (the runtime's install step does). Calls are linked by name: a call of one
// of the file's own functions or of an included one becomes a `Call` of
// (file, name), anything else a `CallBuiltin` by name, and whether that
// builtin exists is the level loader's question, not the compiler's.
//
// Recursion follows the tree, whose depth the parser bounds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gsc/ast.h"
#include "gsc/atom.h"
#include "gsc/bytecode.h"
#include "gsc/compile_error.h"
#include "gsc/lex.h"

namespace brov::gsc {

// The loader's answer to "which functions does this script define": none when
// the script cannot be found, else its function names as written.
using IncludeResolver = std::function<std::optional<std::vector<std::string>>(std::string_view path)>;

// Answers whether a lower-cased name is one of the game's builtins.
using BuiltinNameTest = std::function<bool(std::string_view lower_name)>;

// What the file entry gathers before compiling functions; shared by every
// function of the file. Atoms are canonical (`intern_atom`), so they compare
// without regard to ASCII case.
struct FileCompileContext {
    AtomTable* atoms = nullptr;  // not null while compiling
    std::string path;            // the normalised script path
    Atom file;
    std::optional<Atom> anim_tree;  // the last `#using_animtree` name
    std::unordered_set<Atom, AtomHash> own_functions;
    std::unordered_map<Atom, Atom, AtomHash> includes;  // function name -> include path
    const BuiltinNameTest* builtin_name_test = nullptr;  // absent when null or empty
    ScriptDialect dialect = ScriptDialect::Cod1;
};

// The state while one function is compiled. Every method that can fail
// returns the error (or sets nothing and returns none on success); after an
// error the state is not used again.
class FunctionCompiler {
public:
    explicit FunctionCompiler(const FileCompileContext& file);

    // Compiles `def` from a reset state.
    Outcome<CompiledFunction, CompileError> compile_function(const FunctionDef& def);

    // Statements and lists of statements, in order.
    Outcome<void, CompileError> compile_statement(const Stmt& stmt);
    Outcome<void, CompileError> compile_statements(const std::vector<Stmt>& stmts);
    // Code that pushes exactly the expression's one value.
    Outcome<void, CompileError> compile_expression(const Expr& expr);

    // Appends `op` with the current line and position; its index.
    std::uint32_t emit(Op op);
    // Sets the target of the jump at `index` (internal error for a non-jump).
    void patch_jump(std::uint32_t index, std::uint32_t target);
    // The index the next instruction gets.
    std::uint32_t here() const { return static_cast<std::uint32_t>(fn_.code.size()); }

    // The slot of a variable (lower-cased), allocated on first mention; or
    // "too many locals".
    Outcome<std::uint16_t, CompileError> resolve_local(std::string_view name);
    // Appends a constant (never shared with an equal one) and emits its
    // `Const`; or "too many constants".
    Outcome<void, CompileError> push_constant(const Value& value);
    // The container of an indexed store.
    Outcome<void, CompileError> compile_array_target(const Expr& expr);

    // The function record built so far.
    const CompiledFunction& function() const { return fn_; }

private:
    CompileError error(std::string msg) const { return CompileError{std::move(msg), line_}; }
    Outcome<void, CompileError> compile_switch(const Stmt::Switch& sw);
    Outcome<void, CompileError> compile_assign(const Stmt::Assign& assign);
    Outcome<void, CompileError> compile_binary(const Expr::Binary& bin);
    Outcome<void, CompileError> compile_call(const Expr::Call& call);
    Outcome<void, CompileError> compile_event_call(const Expr::Call& call, std::string_view lower);
    Outcome<void, CompileError> check_index_base(const Expr& base) const;
    // A script function of this file or an include, or none for a builtin.
    std::optional<FuncRef> resolve_call_target(std::string_view name, Atom atom) const;

    const FileCompileContext& file_;
    CompiledFunction fn_;
    std::uint32_t line_ = 0;
    std::pair<std::uint32_t, std::uint32_t> position_{0, 0};
    std::unordered_map<std::string, std::uint16_t> locals_;
    std::uint32_t next_slot_ = 0;
    std::uint32_t switch_counter_ = 0;
    std::vector<std::vector<std::uint32_t>> break_stack_;
    std::vector<std::vector<std::uint32_t>> continue_stack_;
};

// Compiles one parsed script file. `path` is its normalised script path,
// `atoms` the VM's table the atoms are interned in, `resolve_include` the
// loader's answer for each `#include`, `builtin_name_test` optional (null or
// empty when the game gives none). The first error ends the file and no
// functions are returned.
Outcome<std::vector<CompiledFunction>, CompileError> compile_script_file(const ScriptFile& file, std::string_view path,
                                                                         AtomTable& atoms,
                                                                         const IncludeResolver& resolve_include,
                                                                         const BuiltinNameTest* builtin_name_test,
                                                                         ScriptDialect dialect);

}  // namespace brov::gsc
