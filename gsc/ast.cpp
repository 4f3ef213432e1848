/*
 * Makes deep copies of syntax trees and prints them as compact one-line text. Both jobs visit the
 * variant inside each node and recurse through its children, from function to statements to
 * expressions, and from a call back into its callee and arguments. A copy gets new boxes for all
 * its children, so it can be changed or destroyed without touching the source. Copies keep the
 * source positions, while the text leaves them out, so trees that differ only in position print
 * alike.
 */
#include "gsc/ast.h"

#include "gsc/lex.h"

#include <fmt/format.h>

#include <type_traits>

namespace brov::gsc {
namespace {

// Merges several lambdas into one object that `std::visit` can call, with overload resolution
// choosing by node type. A node type that none of them accepts stops the build, so a new one
// cannot be forgotten where this is used.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Lets `Overloaded{...}` take its template arguments from the lambdas, whose types cannot be
// written out.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A null child stays null; any other is copied in full into a box of its own.
ExprPtr clone_ptr(const ExprPtr& p) { return p ? boxed(clone(*p)) : nullptr; }

// Used for the init and step of a for loop, either of which may be absent.
std::unique_ptr<Stmt> clone_ptr(const std::unique_ptr<Stmt>& p) {
    return p ? std::make_unique<Stmt>(clone(*p)) : nullptr;
}

// Keeps an absent expression absent, such as a bare return's value or the label of a default case.
std::optional<Expr> clone_opt(const std::optional<Expr>& e) {
    if (!e) return std::nullopt;
    return clone(*e);
}

// Prints a mark for a missing child instead of dereferencing it, so incomplete trees can still be
// printed.
std::string text_of(const ExprPtr& p) { return p ? tree_text(*p) : "<null>"; }

}  // namespace

// Only the pointer form holds an expression and needs the recursion; the other two copy their
// strings.
Callee clone(const Callee& callee) {
    return std::visit(Overloaded{
                          [](const Callee::Name& n) { return Callee{Callee::Name{n.name}}; },
                          [](const Callee::Path& p) { return Callee{Callee::Path{p.path, p.name}}; },
                          [](const Callee::Pointer& p) { return Callee{Callee::Pointer{clone_ptr(p.expr)}}; },
                      },
                      callee.target);
}

// One generic lambda is instantiated for each node type, and `if constexpr` drops the branches
// whose members that type lacks. A type without a branch falls through to the plain copy at the
// end, so a new node that owns children needs a branch of its own.
Expr clone(const Expr& expr) {
    return std::visit(
        [](const auto& n) -> Expr {
            using T = std::decay_t<decltype(n)>;
            // `T` has its reference and const removed; compared with them still on, no type would
            // match and every node would be treated as a leaf.
            if constexpr (std::is_same_v<T, Expr::Vector>) {
                return Expr{Expr::Vector{clone_ptr(n.x), clone_ptr(n.y), clone_ptr(n.z)}};
            } else if constexpr (std::is_same_v<T, Expr::Field>) {
                return Expr{Expr::Field{clone_ptr(n.base), n.name}};
            } else if constexpr (std::is_same_v<T, Expr::Index>) {
                return Expr{Expr::Index{clone_ptr(n.base), clone_ptr(n.index)}};
            } else if constexpr (std::is_same_v<T, Expr::Call>) {
                // Filled member by member, so a member added to `Call` must be copied here too or
                // the clone silently keeps its default.
                Expr::Call c;
                c.args.reserve(n.args.size());
                for (const auto& a : n.args) c.args.push_back(clone(a));
                c.callee = clone(n.callee);
                c.receiver = clone_ptr(n.receiver);
                c.line = n.line;
                c.column = n.column;
                c.threaded = n.threaded;
                return Expr{std::move(c)};
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                return Expr{Expr::Binary{n.op, clone_ptr(n.lhs), clone_ptr(n.rhs)}};
            } else if constexpr (std::is_same_v<T, Expr::Unary>) {
                return Expr{Expr::Unary{n.op, clone_ptr(n.operand)}};
            } else if constexpr (std::is_same_v<T, Expr::Cast>) {
                return Expr{Expr::Cast{n.kind, clone_ptr(n.operand)}};
            } else {
                // Leaves: plain values, copied as they stand.
                return Expr{n};
            }
        },
        expr.node);
}

// Recurses with the statement overload below: a block clones its statements, and those clone their
// own blocks. Order is kept.
std::vector<Stmt> clone(const std::vector<Stmt>& stmts) {
    std::vector<Stmt> out;
    out.reserve(stmts.size());
    for (const auto& s : stmts) out.push_back(clone(s));
    return out;
}

Stmt clone(const Stmt& stmt) {
    // The lambda names its return type because the branches return different statement types,
    // which must all convert to the one variant.
    Stmt::Node node = std::visit(
        [](const auto& n) -> Stmt::Node {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
                return Stmt::ExprStmt{clone(n.expr)};
            } else if constexpr (std::is_same_v<T, Stmt::Assign>) {
                return Stmt::Assign{clone(n.target), clone(n.value)};
            } else if constexpr (std::is_same_v<T, Stmt::If>) {
                // An absent else and an empty one are kept apart: only the second has a value, and
                // it prints as " Else {}".
                std::optional<std::vector<Stmt>> else_body;
                if (n.else_body) else_body = clone(*n.else_body);
                return Stmt::If{clone(n.cond), clone(n.then_body), std::move(else_body)};
            } else if constexpr (std::is_same_v<T, Stmt::While>) {
                return Stmt::While{clone(n.cond), clone(n.body)};
            } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
                return Stmt::DoWhile{clone(n.body), clone(n.cond)};
            } else if constexpr (std::is_same_v<T, Stmt::For>) {
                return Stmt::For{clone_ptr(n.init), clone_opt(n.cond), clone_ptr(n.step), clone(n.body)};
            } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
                // The cases are added after construction, in source order, and a default case
                // keeps its missing label.
                Stmt::Switch s{clone(n.subject), {}};
                s.cases.reserve(n.cases.size());
                for (const auto& c : n.cases) s.cases.push_back(SwitchCase{clone_opt(c.label), clone(c.body)});
                return s;
            } else if constexpr (std::is_same_v<T, Stmt::Return>) {
                return Stmt::Return{clone_opt(n.value)};
            } else if constexpr (std::is_same_v<T, Stmt::Wait>) {
                return Stmt::Wait{clone(n.duration)};
            } else {
                // Reached by statements without children, such as break and continue, which can be
                // copied as they stand.
                return n;
            }
        },
        stmt.node);
    // The position belongs to the statement, not to the variant inside it, so it has to be passed
    // on separately.
    return Stmt{std::move(node), stmt.line, stmt.column};
}

FunctionDef clone(const FunctionDef& function) {
    return FunctionDef{function.name, function.params, clone(function.body), function.line};
}

// These names become the operators in the printed trees, so changing one changes the text of every
// tree that uses it. The "?" at the end serves only values outside the enumerators.
const char* binary_op_name(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add: return "Add";
        case BinaryOp::Sub: return "Sub";
        case BinaryOp::Mul: return "Mul";
        case BinaryOp::Div: return "Div";
        case BinaryOp::Mod: return "Mod";
        case BinaryOp::Eq: return "Eq";
        case BinaryOp::Ne: return "Ne";
        case BinaryOp::Lt: return "Lt";
        case BinaryOp::Gt: return "Gt";
        case BinaryOp::Le: return "Le";
        case BinaryOp::Ge: return "Ge";
        case BinaryOp::And: return "And";
        case BinaryOp::Or: return "Or";
        case BinaryOp::BitAnd: return "BitAnd";
        case BinaryOp::BitOr: return "BitOr";
        case BinaryOp::BitXor: return "BitXor";
        case BinaryOp::Shl: return "Shl";
        case BinaryOp::Shr: return "Shr";
    }
    return "?";
}

const char* unary_op_name(UnaryOp op) {
    switch (op) {
        case UnaryOp::Neg: return "Neg";
        case UnaryOp::Not: return "Not";
    }
    return "?";
}

// Printed directly after "Cast", so an integer cast of `x` reads "CastInt(x)".
const char* cast_kind_name(CastKind kind) {
    switch (kind) {
        case CastKind::Int: return "Int";
        case CastKind::Float: return "Float";
        case CastKind::Vector: return "Vector";
    }
    return "?";
}

// Nesting takes the place of precedence: the tree that adds `a` to the product of `b` and 2 prints
// as "Add(a, Mul(b, 2))". The lambdas spell out `std::string` because `std::visit` needs one
// return type from all of them, and some return bare literals.
std::string tree_text(const Expr& expr) {
    return std::visit(
        Overloaded{
            [](const Expr::Undefined&) -> std::string { return "undefined"; },
            [](const Expr::Int& n) -> std::string { return std::to_string(n.value); },
            [](const Expr::Float& n) -> std::string { return float_debug(n.value); },
            [](const Expr::Str& n) -> std::string { return quoted_text(n.text); },
            [](const Expr::Localized& n) -> std::string { return fmt::format("&{}", quoted_text(n.text)); },
            [](const Expr::AnimLit& n) -> std::string { return fmt::format("%{}", n.name); },
            [](const Expr::AnimtreeLit&) -> std::string { return "#animtree"; },
            [](const Expr::Vector& n) -> std::string {
                return fmt::format("Vec({}, {}, {})", text_of(n.x), text_of(n.y), text_of(n.z));
            },
            [](const Expr::EmptyArray&) -> std::string { return "[]"; },
            [](const Expr::LocalVar& n) -> std::string { return n.name; },
            [](const Expr::SelfRef&) -> std::string { return "self"; },
            [](const Expr::LevelRef&) -> std::string { return "level"; },
            [](const Expr::GameRef&) -> std::string { return "game"; },
            [](const Expr::AnimRef&) -> std::string { return "anim"; },
            [](const Expr::Field& n) -> std::string { return fmt::format("Field({}, {})", text_of(n.base), n.name); },
            [](const Expr::Index& n) -> std::string {
                return fmt::format("Index({}, {})", text_of(n.base), text_of(n.index));
            },
            [](const Expr::FuncLit& n) -> std::string { return fmt::format("{}::{}", n.path, n.name); },
            [](const Expr::Call& n) -> std::string {
                // Built in the order receiver, thread mark, callee, arguments. A threaded call of
                // `run` in path `a` on self with arguments 1 and 2 gives "self thread a::run(1,
                // 2)". A callee held in an expression is set in double brackets, as in "[[f]]()".
                std::string out;
                if (n.receiver) out += fmt::format("{} ", text_of(n.receiver));
                if (n.threaded) out += "thread ";
                out += std::visit(Overloaded{
                                      [](const Callee::Name& c) { return c.name; },
                                      [](const Callee::Path& c) { return fmt::format("{}::{}", c.path, c.name); },
                                      [](const Callee::Pointer& c) { return fmt::format("[[{}]]", text_of(c.expr)); },
                                  },
                                  n.callee.target);
                out += "(";
                for (std::size_t i = 0; i < n.args.size(); ++i) {
                    if (i) out += ", ";
                    out += tree_text(n.args[i]);
                }
                return out + ")";
            },
            [](const Expr::Binary& n) -> std::string {
                return fmt::format("{}({}, {})", binary_op_name(n.op), text_of(n.lhs), text_of(n.rhs));
            },
            [](const Expr::Unary& n) -> std::string {
                return fmt::format("{}({})", unary_op_name(n.op), text_of(n.operand));
            },
            [](const Expr::Cast& n) -> std::string {
                return fmt::format("Cast{}({})", cast_kind_name(n.kind), text_of(n.operand));
            },
        },
        expr.node);
}

// Separators go between statements only, so an empty body prints as "{}" and one of two as
// "{Break; Continue}".
std::string tree_text(const std::vector<Stmt>& body) {
    std::string out = "{";
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i) out += "; ";
        out += tree_text(body[i]);
    }
    return out + "}";
}

// Blocks go through the overload above, which calls back here for each statement, so nested bodies
// appear in their own braces.
std::string tree_text(const Stmt& stmt) {
    return std::visit(
        Overloaded{
            [](const Stmt::ExprStmt& n) { return tree_text(n.expr); },
            [](const Stmt::Assign& n) { return fmt::format("Assign({}, {})", tree_text(n.target), tree_text(n.value)); },
            [](const Stmt::If& n) {
                std::string out = fmt::format("If({}) {}", tree_text(n.cond), tree_text(n.then_body));
                // Tests presence and not emptiness, so an else without statements still shows.
                if (n.else_body) out += fmt::format(" Else {}", tree_text(*n.else_body));
                return out;
            },
            [](const Stmt::While& n) { return fmt::format("While({}) {}", tree_text(n.cond), tree_text(n.body)); },
            [](const Stmt::DoWhile& n) { return fmt::format("Do {} While({})", tree_text(n.body), tree_text(n.cond)); },
            [](const Stmt::For& n) {
                // A missing part prints as nothing but its semicolon stays, so an endless loop
                // around a break reads "For(; ; ) {Break}".
                return fmt::format("For({}; {}; {}) {}", n.init ? tree_text(*n.init) : "",
                                   n.cond ? tree_text(*n.cond) : "", n.step ? tree_text(*n.step) : "",
                                   tree_text(n.body));
            },
            [](const Stmt::Switch& n) {
                // The doubled brace is how fmt writes a single one; the closing brace is appended
                // outside any format string and stands alone. A finished switch reads "Switch(x)
                // {Case(1): {Break}; Default: {}}".
                std::string out = fmt::format("Switch({}) {{", tree_text(n.subject));
                for (std::size_t i = 0; i < n.cases.size(); ++i) {
                    if (i) out += "; ";
                    const auto& c = n.cases[i];
                    out += c.label ? fmt::format("Case({}): ", tree_text(*c.label)) : std::string("Default: ");
                    out += tree_text(c.body);
                }
                return out + "}";
            },
            [](const Stmt::Return& n) {
                // A bare return prints without parentheses, which keeps it apart from one that
                // returns undefined, "Return(undefined)".
                return n.value ? fmt::format("Return({})", tree_text(*n.value)) : std::string("Return");
            },
            [](const Stmt::Break&) { return std::string("Break"); },
            [](const Stmt::Continue&) { return std::string("Continue"); },
            [](const Stmt::Wait& n) { return fmt::format("Wait({})", tree_text(n.duration)); },
            [](const Stmt::WaitTillFrameEnd&) { return std::string("WaitTillFrameEnd"); },
        },
        stmt.node);
}

// A function `f` of `a` and `b` that returns `a` prints as "f(a, b) {Return(a)}"; without
// parameters the parentheses stay empty.
std::string tree_text(const FunctionDef& function) {
    std::string params;
    for (std::size_t i = 0; i < function.params.size(); ++i) {
        if (i) params += ", ";
        params += function.params[i];
    }
    return fmt::format("{}({}) {}", function.name, params, tree_text(function.body));
}

}  // namespace brov::gsc
