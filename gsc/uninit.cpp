/*
 * Finds the first read of a local variable that may be unassigned on some path, by walking a
 * function's statement tree without running it. The walk carries a State, the set of names
 * assigned so far: assignments add to it, reads look names up in it, and join keeps the names
 * common to paths that meet. break and continue store their state on stacks, which the enclosing
 * loop or switch joins later. The first error ends the walk.
 */
#include "gsc/uninit.h"

#include "base/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace brov::gsc {
namespace {

// When reachable is false the set has no meaning, and join ignores it.
struct State {
    bool reachable = true;
    std::set<std::string> assigned;

    static State unreachable() { return State{false, {}}; }
};

// An unreachable side puts no limit on the other: after `if (a) return; else x = 1;` x counts as
// assigned. If both are reachable, {x, y} and {x} give {x}.
State join(const State& a, const State& b) {
    if (!a.reachable) return b;
    if (!b.reachable) return a;
    State out;
    std::set_intersection(a.assigned.begin(), a.assigned.end(), b.assigned.begin(), b.assigned.end(),
                          std::inserter(out.assigned, out.assigned.end()));
    return out;
}

// Only a nonzero literal counts, which includes `true`, since it parses as 1. `-1` is a negation
// node and gives false, so a loop on it is assumed to be able to end.
bool constant_true(const Expr& e) {
    if (const auto* i = e.as<Expr::Int>()) return i->value != 0;
    if (const auto* f = e.as<Expr::Float>()) return f->value != 0.0f || std::isnan(f->value);
    return false;
}

class Checker {
public:
    std::optional<CompileError> error;

    void run(const FunctionDef& function) {
        State state;
        // Names are folded here and at every lookup; one stored unfolded could be missed by a
        // later read.
        for (const auto& p : function.params) state.assigned.insert(fold_name(p));
        check_body(function.body, state);
    }

private:
    // Line of the current statement, used in errors. Nested statements overwrite it, so a loop
    // that checks an expression after them must set it again.
    std::uint32_t line_ = 0;
    // One list for each open loop or switch, innermost last, with the state at each break.
    std::vector<std::vector<State>> breaks_;
    // Loops alone add a list here, so a continue inside a switch reaches the loop around it.
    std::vector<std::vector<State>> continues_;

    bool failed() const { return error.has_value(); }

    void check_body(const std::vector<Stmt>& body, State& state) {
        for (const auto& s : body) {
            if (failed()) return;
            check_statement(s, state);
        }
    }

    void check_expression(const Expr& e, State& state) {
        if (failed()) return;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Expr::LocalVar>) {
                    if (!state.assigned.count(fold_name(n.name))) {
                        error = CompileError{fmt::format("uninitialised variable '{}'", n.name), line_};
                    }
                } else if constexpr (std::is_same_v<T, Expr::Field>) {
                    check_ptr(n.base, state);
                } else if constexpr (std::is_same_v<T, Expr::Index>) {
                    check_ptr(n.base, state);
                    check_ptr(n.index, state);
                } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                    check_ptr(n.lhs, state);
                    check_ptr(n.rhs, state);
                } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::Cast>) {
                    check_ptr(n.operand, state);
                } else if constexpr (std::is_same_v<T, Expr::Vector>) {
                    check_ptr(n.x, state);
                    check_ptr(n.y, state);
                    check_ptr(n.z, state);
                } else if constexpr (std::is_same_v<T, Expr::Call>) {
                    check_call(n, state);
                }
            },
            e.node);
    }

    // A child may be null, such as the receiver of a call that has none.
    void check_ptr(const ExprPtr& p, State& state) {
        if (p) check_expression(*p, state);
    }

    void check_call(const Expr::Call& call, State& state) {
        check_ptr(call.receiver, state);
        if (const auto* ptr = std::get_if<Callee::Pointer>(&call.callee.target)) check_ptr(ptr->expr, state);
        const auto* name = std::get_if<Callee::Name>(&call.callee.target);
        // In `self waittill("x", who)` the call assigns who instead of reading it. The first
        // argument, and later ones that are not plain locals, are read as usual.
        const bool binds = name && fold_name(name->name) == "waittill";
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (failed()) return;
            const Expr& arg = call.args[i];
            if (binds && i > 0) {
                if (const auto* local = arg.as<Expr::LocalVar>()) {
                    state.assigned.insert(fold_name(local->name));
                    continue;
                }
            }
            check_expression(arg, state);
        }
    }

    // The assigned-to side: a local, or the innermost local under indexes,
    // becomes assigned; anything else is read.
    void assign_target(const Expr& target, State& state) {
        if (const auto* local = target.as<Expr::LocalVar>()) {
            state.assigned.insert(fold_name(local->name));
        } else if (const auto* index = target.as<Expr::Index>()) {
            // For `a[i][j] = 1` this reads j, then i in the recursive call, and then marks a, so
            // the array needs no earlier assignment.
            check_ptr(index->index, state);
            if (failed() || !index->base) return;
            if (index->base->as<Expr::LocalVar>() || index->base->as<Expr::Index>()) {
                assign_target(*index->base, state);
            } else {
                check_expression(*index->base, state);
            }
        } else {
            check_expression(target, state);
        }
    }

    State loop_exit(const std::optional<Expr>& cond, const State& state) {
        if (!cond || constant_true(*cond)) return State::unreachable();
        return state;
    }

    void check_statement(const Stmt& stmt, State& state) {
        // Statements after a return, break or continue are skipped, so a read there is not
        // reported.
        if (failed() || !state.reachable) return;
        line_ = stmt.line;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
                    check_expression(n.expr, state);
                } else if constexpr (std::is_same_v<T, Stmt::Wait>) {
                    check_expression(n.duration, state);
                } else if constexpr (std::is_same_v<T, Stmt::Assign>) {
                    // The value comes before the target, so `x = x + 1` with x unassigned is an
                    // error; the other order would hide it.
                    check_expression(n.value, state);
                    if (!failed()) assign_target(n.target, state);
                } else if constexpr (std::is_same_v<T, Stmt::If>) {
                    check_expression(n.cond, state);
                    // The branch works on a copy. Without an else, state stays as it was after the
                    // condition, so names assigned only in the branch are lost in the join.
                    State then_state = state;
                    check_body(n.then_body, then_state);
                    if (n.else_body) check_body(*n.else_body, state);
                    state = join(then_state, state);
                } else if constexpr (std::is_same_v<T, Stmt::While>) {
                    check_expression(n.cond, state);
                    // Taken before the body, which may run zero times, so its assignments do not
                    // count after the loop.
                    State exit = constant_true(n.cond) ? State::unreachable() : state;
                    breaks_.emplace_back();
                    continues_.emplace_back();
                    // One pass is enough: sets only grow along a path, so a later round starts
                    // with at least these names.
                    State body = state;
                    check_body(n.body, body);
                    state = finish_loop(exit);
                } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
                    const std::uint32_t own_line = stmt.line;
                    breaks_.emplace_back();
                    continues_.emplace_back();
                    State body = state;
                    check_body(n.body, body);
                    // The body runs before the condition, so its assignments count there and at
                    // the exit, except those a continue may have jumped over.
                    State test = body;
                    for (const auto& c : continues_.back()) test = join(test, c);
                    if (test.reachable) {
                        // The condition belongs to the do statement itself.
                        line_ = own_line;
                        check_expression(n.cond, test);
                    }
                    State exit = constant_true(n.cond) ? State::unreachable() : test;
                    state = finish_loop(exit);
                } else if constexpr (std::is_same_v<T, Stmt::For>) {
                    if (n.init) check_statement(*n.init, state);
                    if (state.reachable && n.cond) {
                        line_ = stmt.line;
                        check_expression(*n.cond, state);
                    }
                    State exit = loop_exit(n.cond, state);
                    breaks_.emplace_back();
                    continues_.emplace_back();
                    State body = state;
                    check_body(n.body, body);
                    if (n.step) {
                        // The step runs after the body or a continue and may read names assigned
                        // on both. What it assigns is dropped, because exit is already fixed.
                        State step = body;
                        for (const auto& c : continues_.back()) step = join(step, c);
                        check_statement(*n.step, step);
                    }
                    state = finish_loop(exit);
                } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
                    check_expression(n.subject, state);
                    breaks_.emplace_back();
                    State fall = State::unreachable();
                    bool has_default = false;
                    for (const auto& c : n.cases) {
                        if (!c.label) has_default = true;
                        // A case is entered from the switch head or by falling out of the case
                        // before, so names assigned in that earlier case do not count here.
                        State entry = join(state, fall);
                        check_body(c.body, entry);
                        fall = std::move(entry);
                    }
                    State result = fall;
                    for (const auto& b : breaks_.back()) result = join(result, b);
                    breaks_.pop_back();
                    // Without a default no case may match, so the state before the cases is one
                    // more way out.
                    if (!has_default) result = join(result, state);
                    state = std::move(result);
                } else if constexpr (std::is_same_v<T, Stmt::Return>) {
                    if (n.value) check_expression(*n.value, state);
                    state = State::unreachable();
                } else if constexpr (std::is_same_v<T, Stmt::Break>) {
                    if (!breaks_.empty()) breaks_.back().push_back(state);
                    state = State::unreachable();
                } else if constexpr (std::is_same_v<T, Stmt::Continue>) {
                    if (!continues_.empty()) continues_.back().push_back(state);
                    state = State::unreachable();
                } else {
                    static_assert(std::is_same_v<T, Stmt::WaitTillFrameEnd>);
                }
            },
            stmt.node);
    }

    // Pops a loop's lists; the exit joins every break.
    State finish_loop(State exit) {
        // An endless loop without a break stays unreachable here, and the code after it is
        // skipped.
        for (const auto& b : breaks_.back()) exit = join(exit, b);
        breaks_.pop_back();
        continues_.pop_back();
        return exit;
    }
};

}  // namespace

Outcome<void, CompileError> check_uninitialised(const FunctionDef& function, ScriptDialect dialect) {
    // This dialect is exempt, so its functions pass without being walked.
    if (dialect == ScriptDialect::Cod1) return {};
    Checker checker;
    checker.run(function);
    if (checker.error) return std::move(*checker.error);
    return {};
}

}  // namespace brov::gsc
