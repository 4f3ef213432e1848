/*
 * Turns the parsed functions of one script file into stack bytecode. compile_script_file fills a
 * shared context with the file's own functions and its includes, then runs one FunctionCompiler
 * over the functions in source order. Statements leave the stack as they found it, and an
 * expression adds one value; the depth rules of the bytecode rest on that. Jumps to code not yet
 * emitted go out with target 0 and are patched once the place is known. The first error ends the
 * compilation and is returned in place of the output.
 */
#include "gsc/compile.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/internal_error.h"
#include "gsc/uninit.h"

namespace brov::gsc {

namespace {

using Step = Outcome<void, CompileError>;

// The kinds are compared first, so an int label and a string label differ even if their texts read
// the same.
bool same_label(const Expr& a, const Expr& b) { return a.kind() == b.kind() && tree_text(a) == tree_text(b); }

}  // namespace

FunctionCompiler::FunctionCompiler(const FileCompileContext& file) : file_(file) {
    // The methods below use the atom table without testing it, so a null table is stopped here.
    if (file_.atoms == nullptr) internal_error("a file compile context holds its atom table");
}

// Returns the index of the new instruction, which callers keep for patch_jump. The line and
// position come from members, so these must be set before emitting.
std::uint32_t FunctionCompiler::emit(Op op) { return emit_op(fn_, std::move(op), line_, position_); }

void FunctionCompiler::patch_jump(std::uint32_t index, std::uint32_t target) { gsc::patch_jump(fn_, index, target); }

Outcome<std::uint16_t, CompileError> FunctionCompiler::resolve_local(std::string_view name) {
    // Names are folded first, so spellings that differ only in case share a slot.
    std::string key = fold_text(name);
    auto it = locals_.find(key);
    if (it != locals_.end()) return it->second;
    // The first mention of a name creates its slot, whether it is read, written or bound by
    // waittill. With parameters a and b in slots 0 and 1, the next new name gets 2. Slots are not
    // given back at the end of a block, so next_slot_ is also the final local count.
    if (next_slot_ >= MAX_LOCALS) return error("too many locals");
    auto slot = static_cast<std::uint16_t>(next_slot_++);
    locals_.emplace(std::move(key), slot);
    return slot;
}

Step FunctionCompiler::push_constant(const Value& value) {
    // Constants are not shared: `1 + 1` takes two entries. The limit therefore counts literals
    // used in the function, plus the undefined values pushed after event calls.
    if (fn_.constants.size() >= MAX_CONSTANTS) return error("too many constants");
    fn_.constants.push_back(value);
    emit(Op::slot(OpKind::Const, static_cast<std::uint16_t>(fn_.constants.size() - 1)));
    return {};
}

// ---------------------------------------------------------------------------
// Functions

Outcome<CompiledFunction, CompileError> FunctionCompiler::compile_function(const FunctionDef& def) {
    // The compiler is reused for the next function, and the return at the end moves fn_ away, so
    // the whole per-function state starts afresh here. Keeping locals_ would hand old slots to new
    // names.
    fn_ = CompiledFunction{};
    locals_.clear();
    next_slot_ = 0;
    switch_counter_ = 0;
    break_stack_.clear();
    continue_stack_.clear();
    line_ = def.line;
    position_ = {def.line, 0};

    // Parameters take the first slots in declaration order, before the body can claim one. If two
    // names fold to the same key, both still use up a slot and the name refers to the later one.
    for (const std::string& param : def.params) {
        if (next_slot_ >= MAX_LOCALS) return error("too many locals");
        locals_[fold_text(param)] = static_cast<std::uint16_t>(next_slot_++);
    }
    // Checked before the count is narrowed to 8 bits for param_count.
    if (def.params.size() > MAX_PARAMS) return CompileError{"too many parameters", def.line};

    BROV_TRY(compile_statements(def.body));
    // Only the last top-level statement counts. An `if` that returns in both branches still gets a
    // ReturnUndef, and needs it: the jump over the else part is patched to the index after the
    // last statement, so an instruction must stand there. After a closing Return no pending jump
    // points past the end.
    if (def.body.empty() || def.body.back().kind() != StmtKind::Return) emit(Op::plain(OpKind::ReturnUndef));

    fn_.file = file_.file;
    fn_.name = file_.atoms->intern_atom(def.name);
    fn_.local_count = static_cast<std::uint16_t>(next_slot_);
    fn_.param_count = static_cast<std::uint8_t>(def.params.size());
    return std::move(fn_);
}

// ---------------------------------------------------------------------------
// Statements

Step FunctionCompiler::compile_statements(const std::vector<Stmt>& stmts) {
    for (const Stmt& s : stmts) BROV_TRY(compile_statement(s));
    return {};
}

Step FunctionCompiler::compile_statement(const Stmt& stmt) {
    // Set before any code of the statement goes out, because emit stamps instructions with these
    // members.
    line_ = stmt.line;
    position_ = {stmt.line, stmt.column};
    switch (stmt.kind()) {
        case StmtKind::ExprStmt: {
            BROV_TRY(compile_expression(stmt.as<Stmt::ExprStmt>()->expr));
            // Drops the unused result. This relies on an expression leaving one value, which is
            // why event calls push undefined.
            emit(Op::plain(OpKind::Pop));
            return {};
        }
        case StmtKind::Assign: return compile_assign(*stmt.as<Stmt::Assign>());
        case StmtKind::If: {
            const auto& s = *stmt.as<Stmt::If>();
            BROV_TRY(compile_expression(s.cond));
            std::uint32_t j = emit(Op::jump(OpKind::JumpIfFalse, 0));
            BROV_TRY(compile_statements(s.then_body));
            if (!s.else_body) {
                patch_jump(j, here());
            } else {
                // Skips the else part after the then part has run. It must be emitted before `j`
                // is patched, so that a false condition lands behind this jump, on the first else
                // instruction.
                std::uint32_t k = emit(Op::jump(OpKind::Jump, 0));
                patch_jump(j, here());
                BROV_TRY(compile_statements(*s.else_body));
                patch_jump(k, here());
            }
            return {};
        }
        case StmtKind::While: {
            const auto& s = *stmt.as<Stmt::While>();
            // `continue` returns here too, so the condition is evaluated again before the next
            // round.
            std::uint32_t top = here();
            BROV_TRY(compile_expression(s.cond));
            std::uint32_t j = emit(Op::jump(OpKind::JumpIfFalse, 0));
            break_stack_.emplace_back();
            continue_stack_.emplace_back();
            BROV_TRY(compile_statements(s.body));
            for (std::uint32_t c : continue_stack_.back()) patch_jump(c, top);
            continue_stack_.pop_back();
            emit(Op::jump(OpKind::Jump, top));
            // The false condition and the breaks leave to the same place, just past the jump back.
            // Patching them before that jump is emitted would send them round the loop again.
            patch_jump(j, here());
            for (std::uint32_t b : break_stack_.back()) patch_jump(b, here());
            break_stack_.pop_back();
            return {};
        }
        case StmtKind::DoWhile: {
            const auto& s = *stmt.as<Stmt::DoWhile>();
            std::uint32_t top = here();
            break_stack_.emplace_back();
            continue_stack_.emplace_back();
            BROV_TRY(compile_statements(s.body));
            // Here `continue` goes forward to the condition, whose index is known only after the
            // body. That is why the sites are collected and patched instead of being given a
            // target at once.
            for (std::uint32_t c : continue_stack_.back()) patch_jump(c, here());
            continue_stack_.pop_back();
            BROV_TRY(compile_expression(s.cond));
            emit(Op::jump(OpKind::JumpIfTrue, top));
            for (std::uint32_t b : break_stack_.back()) patch_jump(b, here());
            break_stack_.pop_back();
            return {};
        }
        case StmtKind::For: {
            const auto& s = *stmt.as<Stmt::For>();
            // The initialiser stays ahead of `top`, so the jump back does not run it again.
            if (s.init) BROV_TRY(compile_statement(*s.init));
            std::uint32_t top = here();
            // Stays empty for a loop without a condition; such a loop is left only by break or
            // return.
            std::optional<std::uint32_t> j;
            if (s.cond) {
                BROV_TRY(compile_expression(*s.cond));
                j = emit(Op::jump(OpKind::JumpIfFalse, 0));
            }
            break_stack_.emplace_back();
            continue_stack_.emplace_back();
            BROV_TRY(compile_statements(s.body));
            // `continue` lands on the step, not on the condition, or the counter would not
            // advance. For `for (i = 0; i < 3; i++)` the order is init, test, body, step, then a
            // jump to the test.
            for (std::uint32_t c : continue_stack_.back()) patch_jump(c, here());
            continue_stack_.pop_back();
            if (s.step) BROV_TRY(compile_statement(*s.step));
            emit(Op::jump(OpKind::Jump, top));
            if (j) patch_jump(*j, here());
            for (std::uint32_t b : break_stack_.back()) patch_jump(b, here());
            break_stack_.pop_back();
            return {};
        }
        case StmtKind::Switch: return compile_switch(*stmt.as<Stmt::Switch>());
        case StmtKind::Return: {
            const auto& s = *stmt.as<Stmt::Return>();
            if (s.value) {
                BROV_TRY(compile_expression(*s.value));
                emit(Op::plain(OpKind::Return));
            } else {
                emit(Op::plain(OpKind::ReturnUndef));
            }
            return {};
        }
        case StmtKind::Break:
            if (break_stack_.empty()) return error("break outside a loop or switch");
            // The target 0 is a placeholder. The index goes to the innermost open loop or switch,
            // which patches it when it ends.
            break_stack_.back().push_back(emit(Op::jump(OpKind::Jump, 0)));
            return {};
        case StmtKind::Continue:
            // A switch opens no entry in continue_stack_, so `continue` inside a switch belongs to
            // the loop around it and is refused if there is none.
            if (continue_stack_.empty()) return error("continue outside a loop");
            continue_stack_.back().push_back(emit(Op::jump(OpKind::Jump, 0)));
            return {};
        case StmtKind::Wait:
            BROV_TRY(compile_expression(stmt.as<Stmt::Wait>()->duration));
            emit(Op::plain(OpKind::Wait));
            return {};
        case StmtKind::WaitTillFrameEnd: emit(Op::plain(OpKind::WaitTillFrameEnd)); return {};
    }
    // Reached only if a kind is added without a case above.
    internal_error("statement of no known kind");
}

Step FunctionCompiler::compile_assign(const Stmt::Assign& assign) {
    const Expr& target = assign.target;
    if (const auto* local = target.as<Expr::LocalVar>()) {
        // The value is compiled before the target's slot is looked up. In `x = y` with both names
        // new, y gets the lower slot.
        BROV_TRY(compile_expression(assign.value));
        auto slot = resolve_local(local->name);
        if (!slot) return std::move(slot.error());
        emit(Op::slot(OpKind::StoreLocal, *slot));
        return {};
    }
    if (const auto* field = target.as<Expr::Field>()) {
        // Entries of `game` are reached by index, as in game["x"], not as fields. The same test
        // guards array targets and field reads.
        if (field->base->kind() == ExprKind::GameRef) return error("not an object");
        // The value goes below the object on the stack, the order StoreField works with.
        BROV_TRY(compile_expression(assign.value));
        BROV_TRY(compile_expression(*field->base));
        emit(Op::field(OpKind::StoreField, file_.atoms->intern_atom(field->name)));
        return {};
    }
    if (const auto* index = target.as<Expr::Index>()) {
        BROV_TRY(check_index_base(*index->base));
        // Decided by the literal `undefined` in the source. A variable that happens to hold
        // undefined takes the ordinary store below.
        if (assign.value.kind() == ExprKind::Undefined) {
            if (const auto* base_local = index->base->as<Expr::LocalVar>()) {
                auto slot = resolve_local(base_local->name);
                if (!slot) return std::move(slot.error());
                // Clearing uses OwnLocal for a plain local, where a store would use
                // EnsureArrayLocal. Other bases go through the same target code as a store.
                emit(Op::slot(OpKind::OwnLocal, *slot));
            } else {
                BROV_TRY(compile_array_target(*index->base));
            }
            BROV_TRY(compile_expression(*index->index));
            emit(Op::plain(OpKind::ClearIndex));
            return {};
        }
        // The order is value, array, index. With v, a and i in slots 1, 2 and 3, `a[i] = v`
        // becomes LoadLocal(1), EnsureArrayLocal(2), LoadLocal(3), StoreIndex, the run that fuses
        // into StoreIndexLocals(1, 2, 3).
        BROV_TRY(compile_expression(assign.value));
        BROV_TRY(compile_array_target(*index->base));
        BROV_TRY(compile_expression(*index->index));
        emit(Op::plain(OpKind::StoreIndex));
        return {};
    }
    return error("assignment target must be a variable, field or index");
}

Step FunctionCompiler::compile_switch(const Stmt::Switch& sw) {
    BROV_TRY(compile_expression(sw.subject));
    // When SwitchKey branches, the key is already off the stack, so its target must expect the
    // depth from before the switch. It is patched to the end and passes over the default case as
    // well.
    std::uint32_t s = emit(Op::jump(OpKind::SwitchKey, 0));
    // The key is kept in a hidden local, because a later test needs it again and the bodies run at
    // the outer depth. The counter goes into the name, so a switch nested in a body gets
    // `$switch1` while the outer one still uses `$switch0`.
    auto key = resolve_local(fmt::format("$switch{}", switch_counter_));
    if (!key) return std::move(key.error());
    switch_counter_ += 1;
    emit(Op::slot(OpKind::StoreLocal, *key));

    // Label pass: one test and jump site per labelled case.
    std::vector<std::uint32_t> sites;
    bool seen_default = false;
    for (std::size_t i = 0; i < sw.cases.size(); ++i) {
        const SwitchCase& c = sw.cases[i];
        if (!c.label) {
            // A second default is reported with the text of a repeated label.
            if (seen_default) return error("duplicate case expression");
            seen_default = true;
            continue;
        }
        // Compares the label with the earlier ones, so the error falls on the later of two equal
        // labels. The work grows with the square of the number of cases.
        for (std::size_t k = 0; k < i; ++k) {
            if (sw.cases[k].label && same_label(*sw.cases[k].label, *c.label)) {
                return error("duplicate case expression");
            }
        }
        // The node kind decides and nothing is evaluated, so a label such as `1 + 1` is refused
        // although it would give an int.
        if (c.label->kind() != ExprKind::Int && c.label->kind() != ExprKind::Str) {
            return error("case expression must be an int or string");
        }
        emit(Op::slot(OpKind::LoadLocal, *key));
        BROV_TRY(compile_expression(*c.label));
        emit(Op::plain(OpKind::CaseEq));
        sites.push_back(emit(Op::jump(OpKind::JumpIfTrue, 0)));
    }
    // Reached when no label matched. Its target is the default body, wherever that stands among
    // the cases, or the end.
    std::uint32_t d = emit(Op::jump(OpKind::Jump, 0));

    // Body pass: a run of empty cases joins the next case with statements.
    break_stack_.emplace_back();
    std::size_t next_site = 0;
    std::vector<std::uint32_t> group;
    bool default_in_group = false;
    std::optional<std::uint32_t> default_target;
    for (const SwitchCase& c : sw.cases) {
        if (c.label) {
            // Both passes walk the cases in the same order and give default no site, so sites are
            // used up in step with the labels.
            if (next_site >= sites.size()) internal_error("one jump site per case arm");
            group.push_back(sites[next_site++]);
        } else {
            default_in_group = true;
        }
        // The label stays in `group` and waits for the next case that has a body. In `case 1:
        // default: case 2: x(); case 3: y();` the sites of 1 and 2 and the default all lead to
        // x().
        if (c.body.empty()) continue;
        for (std::uint32_t site : group) patch_jump(site, here());
        if (default_in_group) default_target = here();
        group.clear();
        default_in_group = false;
        // No jump is emitted after a body, so without a break it runs on into the next one.
        BROV_TRY(compile_statements(c.body));
    }
    patch_jump(s, here());
    // Labels at the end with no body after them skip to the end of the switch. A default in that
    // last run has no target either, and value_or sends it to the same place.
    for (std::uint32_t site : group) patch_jump(site, here());
    patch_jump(d, default_target.value_or(here()));
    for (std::uint32_t b : break_stack_.back()) patch_jump(b, here());
    break_stack_.pop_back();
    return {};
}

// ---------------------------------------------------------------------------
// Expressions

Step FunctionCompiler::check_index_base(const Expr& base) const {
    // Used for index bases in assignments; reads do not call it. `game` is missing from the list
    // because game["x"] may be stored to. The dialect changes only the wording of the error.
    switch (base.kind()) {
        case ExprKind::SelfRef:
        case ExprKind::LevelRef:
        case ExprKind::AnimRef:
            return error(file_.dialect == ScriptDialect::Cod1 ? "not an array, string, or vector" : "not an lvalue");
        default: return {};
    }
}

// Compiles the base of an indexed store with the Ensure forms in place of plain loads, recursing
// from the outermost index down to the root. For `a[i][j] = v` the code is v, EnsureArrayLocal a,
// i, EnsureArrayIndex, j, StoreIndex, where the last two come from compile_assign.
Step FunctionCompiler::compile_array_target(const Expr& expr) {
    if (const auto* local = expr.as<Expr::LocalVar>()) {
        auto slot = resolve_local(local->name);
        if (!slot) return std::move(slot.error());
        emit(Op::slot(OpKind::EnsureArrayLocal, *slot));
        return {};
    }
    if (const auto* field = expr.as<Expr::Field>()) {
        if (field->base->kind() == ExprKind::GameRef) return error("not an object");
        BROV_TRY(compile_expression(*field->base));
        emit(Op::field(OpKind::EnsureArrayField, file_.atoms->intern_atom(field->name)));
        return {};
    }
    if (const auto* index = expr.as<Expr::Index>()) {
        BROV_TRY(check_index_base(*index->base));
        BROV_TRY(compile_array_target(*index->base));
        BROV_TRY(compile_expression(*index->index));
        emit(Op::plain(OpKind::EnsureArrayIndex));
        return {};
    }
    // Other bases, such as `game` or a call result, are loaded like any value. Direct uses of
    // self, level and anim were refused before this point.
    return compile_expression(expr);
}

Step FunctionCompiler::compile_expression(const Expr& expr) {
    AtomTable& atoms = *file_.atoms;
    switch (expr.kind()) {
        case ExprKind::Undefined: return push_constant(Value());
        case ExprKind::Int: return push_constant(Value::integer(expr.as<Expr::Int>()->value));
        case ExprKind::Float: return push_constant(Value::number(expr.as<Expr::Float>()->value));
        // Literal text is interned with intern_exact, while names go through intern_atom.
        case ExprKind::Str: return push_constant(Value::string(atoms.intern_exact(expr.as<Expr::Str>()->text)));
        case ExprKind::Localized:
            return push_constant(Value::localized(atoms.intern_exact(expr.as<Expr::Localized>()->text)));
        case ExprKind::AnimLit: return push_constant(Value::anim(atoms.intern_atom(expr.as<Expr::AnimLit>()->name)));
        case ExprKind::AnimtreeLit:
            // With no animtree declared in the file, the literal becomes undefined and is not an
            // error.
            return push_constant(file_.anim_tree ? Value::anim(*file_.anim_tree) : Value());
        case ExprKind::Vector: {
            const auto& v = *expr.as<Expr::Vector>();
            BROV_TRY(compile_expression(*v.x));
            BROV_TRY(compile_expression(*v.y));
            BROV_TRY(compile_expression(*v.z));
            emit(Op::plain(OpKind::MakeVector));
            return {};
        }
        case ExprKind::EmptyArray: emit(Op::plain(OpKind::NewArray)); return {};
        case ExprKind::LocalVar: {
            // Reading an unknown name creates a slot and raises no error here. For dialects other
            // than Cod1, check_uninitialised has already gone over the function.
            auto slot = resolve_local(expr.as<Expr::LocalVar>()->name);
            if (!slot) return std::move(slot.error());
            emit(Op::slot(OpKind::LoadLocal, *slot));
            return {};
        }
        case ExprKind::SelfRef: emit(Op::plain(OpKind::LoadSelf)); return {};
        case ExprKind::LevelRef: emit(Op::plain(OpKind::LoadLevel)); return {};
        case ExprKind::GameRef: emit(Op::plain(OpKind::LoadGame)); return {};
        case ExprKind::AnimRef: emit(Op::plain(OpKind::LoadAnim)); return {};
        case ExprKind::Field: {
            const auto& f = *expr.as<Expr::Field>();
            // `game.size` is the one field read allowed on game. The name is folded, so `.SIZE`
            // passes too.
            if (fold_text(f.name) != "size" && f.base->kind() == ExprKind::GameRef) return error("not an object");
            BROV_TRY(compile_expression(*f.base));
            emit(Op::field(OpKind::LoadField, atoms.intern_atom(f.name)));
            return {};
        }
        case ExprKind::Index: {
            const auto& ix = *expr.as<Expr::Index>();
            BROV_TRY(compile_expression(*ix.base));
            BROV_TRY(compile_expression(*ix.index));
            emit(Op::plain(OpKind::LoadIndex));
            return {};
        }
        case ExprKind::FuncLit: {
            const auto& lit = *expr.as<Expr::FuncLit>();
            Atom name = atoms.intern_atom(lit.name);
            // Without a path, the file itself is assumed. An included function replaces that only
            // if the file has none of that name, and a name found in neither place keeps this file
            // without an error.
            Atom file = file_.file;
            if (!lit.path.empty()) {
                file = atoms.intern_atom(lit.path);
            } else if (file_.own_functions.count(name) == 0) {
                auto inc = file_.includes.find(name);
                if (inc != file_.includes.end()) file = inc->second;
            }
            return push_constant(Value::function(FuncRef{file, name}));
        }
        case ExprKind::Call: {
            const auto& call = *expr.as<Expr::Call>();
            // Arguments may hold calls of their own. In `f(g()) + 1` the position returns to f's
            // after g, so that f's Call is stamped correctly, and then to the outer one for the
            // Add. It is put back on failure too, since the result is held in `r`.
            auto saved = position_;
            position_ = {call.line, call.column};
            Step r = compile_call(call);
            position_ = saved;
            return r;
        }
        case ExprKind::Binary: return compile_binary(*expr.as<Expr::Binary>());
        case ExprKind::Unary: {
            const auto& u = *expr.as<Expr::Unary>();
            BROV_TRY(compile_expression(*u.operand));
            emit(Op::plain(u.op == UnaryOp::Neg ? OpKind::Neg : OpKind::Not));
            return {};
        }
        case ExprKind::Cast: {
            const auto& c = *expr.as<Expr::Cast>();
            BROV_TRY(compile_expression(*c.operand));
            switch (c.kind) {
                case CastKind::Int: emit(Op::plain(OpKind::CastInt)); break;
                case CastKind::Float: emit(Op::plain(OpKind::CastFloat)); break;
                case CastKind::Vector: emit(Op::plain(OpKind::CastVector)); break;
            }
            return {};
        }
    }
    internal_error("expression of no known kind");
}

Step FunctionCompiler::compile_binary(const Expr::Binary& bin) {
    if (bin.op == BinaryOp::And || bin.op == BinaryOp::Or) {
        // The result is an operand itself, not a truth value. For `a && b`, Dup makes two copies
        // of a and the jump uses up one. If a is false, the other stays as the result; otherwise
        // Pop removes it and b takes its place. Both paths meet at depth 1, as the verifier
        // demands.
        BROV_TRY(compile_expression(*bin.lhs));
        emit(Op::plain(OpKind::Dup));
        std::uint32_t j = emit(Op::jump(bin.op == BinaryOp::And ? OpKind::JumpIfFalse : OpKind::JumpIfTrue, 0));
        emit(Op::plain(OpKind::Pop));
        BROV_TRY(compile_expression(*bin.rhs));
        patch_jump(j, here());
        return {};
    }
    BROV_TRY(compile_expression(*bin.lhs));
    BROV_TRY(compile_expression(*bin.rhs));
    const ScriptDialect d = file_.dialect;
    OpKind k = OpKind::Add;
    switch (bin.op) {
        case BinaryOp::Add: k = OpKind::Add; break;
        case BinaryOp::Sub: k = OpKind::Sub; break;
        case BinaryOp::Mul:
            // Multiplication and division are the only operators here whose instruction depends on
            // the dialect.
            k = d == ScriptDialect::Cod1 ? OpKind::Mul : d == ScriptDialect::Cod2 ? OpKind::MulNumber : OpKind::MulVector;
            break;
        case BinaryOp::Div:
            k = d == ScriptDialect::Cod1 ? OpKind::Div : d == ScriptDialect::Cod2 ? OpKind::DivFloat : OpKind::DivVector;
            break;
        case BinaryOp::Mod: k = OpKind::Mod; break;
        case BinaryOp::Eq: k = OpKind::Eq; break;
        case BinaryOp::Ne: k = OpKind::Ne; break;
        case BinaryOp::Lt: k = OpKind::Lt; break;
        case BinaryOp::Gt: k = OpKind::Gt; break;
        case BinaryOp::Le: k = OpKind::Le; break;
        case BinaryOp::Ge: k = OpKind::Ge; break;
        case BinaryOp::BitAnd: k = OpKind::BitAnd; break;
        case BinaryOp::BitOr: k = OpKind::BitOr; break;
        case BinaryOp::BitXor: k = OpKind::BitXor; break;
        case BinaryOp::Shl: k = OpKind::Shl; break;
        case BinaryOp::Shr: k = OpKind::Shr; break;
        case BinaryOp::And:
        case BinaryOp::Or: internal_error("short-circuit ops are compiled separately");
    }
    emit(Op::plain(k));
    return {};
}

std::optional<FuncRef> FunctionCompiler::resolve_call_target(std::string_view name, Atom atom) const {
    // The file's own function wins over a builtin of the same name.
    if (file_.own_functions.count(atom) != 0) return FuncRef{file_.file, atom};
    auto inc = file_.includes.find(atom);
    if (inc != file_.includes.end()) {
        const BuiltinNameTest* test = file_.builtin_name_test;
        // An included function, unlike an own one, gives way to a builtin. Without a name test the
        // include is used. An empty result makes the caller emit CallBuiltin, so an unknown name
        // is not an error at this stage.
        if (test != nullptr && *test && (*test)(fold_text(name))) return {};
        return FuncRef{inc->second, atom};
    }
    return {};
}

Step FunctionCompiler::compile_call(const Expr::Call& call) {
    if (const auto* named = std::get_if<Callee::Name>(&call.callee.target)) {
        std::string lower = fold_text(named->name);
        // Only calls by plain name can be events; a path or pointer call goes on below. Outside
        // Cod4, waittillmatch and the prof names are compiled as ordinary calls.
        bool every = lower == "endon" || lower == "notify" || lower == "waittill";
        bool cod4 = file_.dialect == ScriptDialect::Cod4 &&
                    (lower == "waittillmatch" || lower == "prof_begin" || lower == "prof_end");
        if (every || cod4) return compile_event_call(call, lower);
    }

    // The stack order is receiver, arguments from left to right, and for a pointer call the
    // function value on top. That gives the 5 values a pointer call with a receiver and 3
    // arguments takes off.
    if (call.receiver) BROV_TRY(compile_expression(*call.receiver));
    for (const Expr& arg : call.args) BROV_TRY(compile_expression(arg));
    // Must come before the cast, which would cut a larger count down to 8 bits.
    if (call.args.size() > MAX_CALL_ARGS) return error("too many arguments");
    auto argc = static_cast<std::uint8_t>(call.args.size());
    bool has_recv = call.receiver != nullptr;

    if (const auto* named = std::get_if<Callee::Name>(&call.callee.target)) {
        Atom atom = file_.atoms->intern_atom(named->name);
        if (auto func = resolve_call_target(named->name, atom)) {
            emit(Op::call(*func, argc, has_recv, call.threaded));
        } else {
            emit(Op::call_builtin(atom, argc, has_recv));
        }
        return {};
    }
    if (const auto* path = std::get_if<Callee::Path>(&call.callee.target)) {
        // The path and name are taken as written; whether such a function exists is not looked up
        // here.
        FuncRef func{file_.atoms->intern_atom(path->path), file_.atoms->intern_atom(path->name)};
        emit(Op::call(func, argc, has_recv, call.threaded));
        return {};
    }
    const auto& ptr = std::get<Callee::Pointer>(call.callee.target);
    if (!ptr.expr) internal_error("a pointer call holds its expression");
    BROV_TRY(compile_expression(*ptr.expr));
    emit(Op::call_ptr(argc, has_recv, call.threaded));
    return {};
}

Step FunctionCompiler::compile_event_call(const Expr::Call& call, std::string_view lower) {
    // Profiling calls vanish: neither receiver nor arguments are compiled, so their side effects
    // do not happen. Only the undefined result remains for the surrounding code.
    if (lower == "prof_begin" || lower == "prof_end") return push_constant(Value());

    const std::string name(lower);
    if (!call.receiver) return error(fmt::format("{} needs a receiver", name));
    BROV_TRY(compile_expression(*call.receiver));
    if (call.args.empty()) return error(fmt::format("{} needs an event name", name));

    if (lower == "endon") {
        BROV_TRY(compile_expression(call.args[0]));
        emit(Op::plain(OpKind::EndOn));
    } else if (lower == "notify" || lower == "waittillmatch") {
        for (const Expr& arg : call.args) BROV_TRY(compile_expression(arg));
        bool notify = lower == "notify";
        std::size_t limit = notify ? MAX_NOTIFY_ARGS : MAX_MATCH_VALUES;
        if (call.args.size() - 1 > limit) return error(notify ? "too many notify arguments" : "too many match values");
        // The event name is on the stack but not in the count: `self notify("hit", 3)` gives
        // Notify(1). The subtraction cannot wrap, as an empty argument list was refused above.
        auto argc = static_cast<std::uint8_t>(call.args.size() - 1);
        emit(Op::count(notify ? OpKind::Notify : OpKind::WaitTillMatch, argc));
    } else {
        BROV_TRY(compile_expression(call.args[0]));
        std::vector<std::uint16_t> binds;
        for (std::size_t i = 1; i < call.args.size(); ++i) {
            const auto* local = call.args[i].as<Expr::LocalVar>();
            // The arguments after the event name are places to store into, not values, so they are
            // turned into slots and no code is emitted for them. A new name gets its slot here,
            // which lets waittill introduce a variable.
            if (local == nullptr) return error("waittill bind target must be a local variable");
            auto slot = resolve_local(local->name);
            if (!slot) return std::move(slot.error());
            binds.push_back(*slot);
        }
        emit(Op::wait_till(std::move(binds)));
    }
    // The event instructions leave no value, so undefined is pushed to make the call behave like
    // any other expression.
    return push_constant(Value());
}

// ---------------------------------------------------------------------------
// Files

Outcome<std::vector<CompiledFunction>, CompileError> compile_script_file(const ScriptFile& file, std::string_view path,
                                                                         AtomTable& atoms,
                                                                         const IncludeResolver& resolve_include,
                                                                         const BuiltinNameTest* builtin_name_test,
                                                                         ScriptDialect dialect) {
    FileCompileContext ctx;
    ctx.atoms = &atoms;
    ctx.path = std::string(path);
    ctx.file = atoms.intern_atom(path);
    // If the file declares several animtrees, the last one holds for the whole file.
    if (!file.animtrees.empty()) ctx.anim_tree = atoms.intern_atom(file.animtrees.back());
    ctx.builtin_name_test = builtin_name_test;
    ctx.dialect = dialect;

    // The whole set is filled before any body is compiled, so a function can call one defined
    // further down. The include loop needs it as well for its clash test.
    for (const FunctionDef& def : file.functions) {
        if (!ctx.own_functions.insert(atoms.intern_atom(def.name)).second) {
            std::string msg = dialect == ScriptDialect::Cod1
                                  ? fmt::format("function {} is defined twice in {}", def.name, path)
                                  : fmt::format("function '{}' already defined in '{}'", def.name, path);
            return CompileError{std::move(msg), def.line};
        }
    }

    std::unordered_set<std::string> seen_includes;
    for (const IncludeDecl& inc : file.includes) {
        // Paths are compared as written, with no folding.
        if (!seen_includes.insert(inc.path).second) {
            return CompileError{fmt::format("Duplicate #include {}", inc.path), inc.line};
        }
        std::optional<std::vector<std::string>> names;
        // Without a resolver `names` stays empty, so any include fails as a script that could not
        // be found.
        if (resolve_include) names = resolve_include(inc.path);
        if (!names) return CompileError{fmt::format("could not find script '{}'", inc.path), inc.line};
        Atom inc_atom = atoms.intern_atom(inc.path);
        for (const std::string& n : *names) {
            Atom a = atoms.intern_atom(n);
            // A name may come from one place only: clashes with an own function and with an
            // earlier include are both refused. The error carries the line of the include, as
            // there is no definition in this file to point to in the second case.
            if (ctx.own_functions.count(a) != 0 || ctx.includes.count(a) != 0) {
                return CompileError{fmt::format("function '{}' already defined in '{}.gsc'", n, path), inc.line};
            }
            ctx.includes.emplace(a, inc_atom);
        }
    }

    std::vector<CompiledFunction> out;
    out.reserve(file.functions.size());
    // Created once the context is complete and used for the functions in turn; compile_function
    // resets its state.
    FunctionCompiler fc(ctx);
    for (const FunctionDef& def : file.functions) {
        // Cod1 scripts skip this check. It runs right before its function is compiled, so errors
        // of either sort appear in source order.
        if (dialect != ScriptDialect::Cod1) {
            BROV_TRY(check_uninitialised(def, dialect));
        }
        auto fn = fc.compile_function(def);
        if (!fn) return std::move(fn.error());
        out.push_back(std::move(fn.value()));
    }
    return out;
}

}  // namespace brov::gsc
