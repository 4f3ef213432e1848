#pragma once
// The syntax tree of one GSC script file: what the parser makes of a file and
// what the function compiler turns into instructions.
//
// Every node owns its children and texts; nothing is shared and nothing points
// back. Blocks, parentheses, compound assignments, `++`/`--`, `#include` and
// `#using_animtree` leave no node of their own. A node's alternative index in
// its `node` variant is its kind, in the order of `ExprKind` and `StmtKind`.
// Child pointers are never null in a tree the parser built.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brov::gsc {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;

enum class BinaryOp : std::uint8_t { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or, BitAnd, BitOr, BitXor, Shl, Shr };
enum class UnaryOp : std::uint8_t { Neg, Not };
enum class CastKind : std::uint8_t { Int, Float, Vector };

enum class ExprKind : std::uint8_t {
    Undefined, Int, Float, Str, Localized, AnimLit, AnimtreeLit, Vector, EmptyArray, LocalVar,
    SelfRef, LevelRef, GameRef, AnimRef, Field, Index, FuncLit, Call, Binary, Unary, Cast,
};

// The function a call runs.
struct Callee {
    struct Name {
        std::string name;  // as written: a function of the same file or a builtin
    };
    struct Path {
        std::string path;  // lower-case, `/`-joined, no backslash
        std::string name;  // as written
    };
    struct Pointer {
        ExprPtr expr;  // evaluates to the function
    };
    std::variant<Name, Path, Pointer> target;
};

struct Expr {
    struct Undefined {};
    struct Int {
        std::int32_t value = 0;
    };
    struct Float {
        float value = 0.0f;
    };
    struct Str {
        std::string text;
    };
    struct Localized {
        std::string text;
    };
    struct AnimLit {
        std::string name;
    };
    struct AnimtreeLit {};
    struct Vector {
        ExprPtr x, y, z;
    };
    struct EmptyArray {};
    struct LocalVar {
        std::string name;  // as written
    };
    struct SelfRef {};
    struct LevelRef {};
    struct GameRef {};
    struct AnimRef {};
    struct Field {
        ExprPtr base;
        std::string name;  // as written; a keyword after the dot in its lower-case spelling
    };
    struct Index {
        ExprPtr base, index;
    };
    struct FuncLit {
        std::string path;  // empty for `::name`; else lower-case and `/`-joined
        std::string name;  // as written
    };
    struct Call {
        std::vector<Expr> args;
        Callee callee;
        ExprPtr receiver;  // null when the call has no receiver
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        bool threaded = false;
    };
    struct Binary {
        BinaryOp op;
        ExprPtr lhs, rhs;
    };
    struct Unary {
        UnaryOp op;
        ExprPtr operand;
    };
    struct Cast {
        CastKind kind;
        ExprPtr operand;
    };

    using Node = std::variant<Undefined, Int, Float, Str, Localized, AnimLit, AnimtreeLit, Vector, EmptyArray,
                              LocalVar, SelfRef, LevelRef, GameRef, AnimRef, Field, Index, FuncLit, Call, Binary,
                              Unary, Cast>;
    Node node;

    ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
    template <typename T>
    T* as() {
        return std::get_if<T>(&node);
    }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
};

enum class StmtKind : std::uint8_t {
    ExprStmt, Assign, If, While, DoWhile, For, Switch, Return, Break, Continue, Wait, WaitTillFrameEnd,
};

struct SwitchCase {
    std::optional<Expr> label;  // absent for `default:`
    std::vector<Stmt> body;     // up to the next label or the closing brace
};

struct Stmt {
    struct ExprStmt {
        Expr expr;
    };
    struct Assign {
        Expr target;
        Expr value;
    };
    struct If {
        Expr cond;
        std::vector<Stmt> then_body;
        std::optional<std::vector<Stmt>> else_body;
    };
    struct While {
        Expr cond;
        std::vector<Stmt> body;
    };
    struct DoWhile {
        std::vector<Stmt> body;
        Expr cond;
    };
    struct For {
        std::unique_ptr<Stmt> init;  // null when absent; an ExprStmt or an Assign
        std::optional<Expr> cond;
        std::unique_ptr<Stmt> step;  // null when absent; an ExprStmt, an Assign or a Wait
        std::vector<Stmt> body;
    };
    struct Switch {
        Expr subject;
        std::vector<SwitchCase> cases;  // in source order
    };
    struct Return {
        std::optional<Expr> value;
    };
    struct Break {};
    struct Continue {};
    struct Wait {
        Expr duration;
    };
    struct WaitTillFrameEnd {};

    using Node = std::variant<ExprStmt, Assign, If, While, DoWhile, For, Switch, Return, Break, Continue, Wait,
                              WaitTillFrameEnd>;
    Node node;
    std::uint32_t line = 0;    // of the statement's first token
    std::uint32_t column = 0;

    StmtKind kind() const { return static_cast<StmtKind>(node.index()); }
    template <typename T>
    T* as() {
        return std::get_if<T>(&node);
    }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
};

struct IncludeDecl {
    std::string path;  // normalised script path
    std::uint32_t line = 0;
};

struct FunctionDef {
    std::string name;                 // as written
    std::vector<std::string> params;  // as written, in order
    std::vector<Stmt> body;
    std::uint32_t line = 0;  // of the name token
};

struct ScriptFile {
    std::vector<std::string> animtrees;  // `#using_animtree` names in source order
    std::vector<IncludeDecl> includes;
    std::vector<FunctionDef> functions;  // in source order; duplicates are kept
};

// Deep copies: equal, independent subtrees.
Expr clone(const Expr& expr);
Callee clone(const Callee& callee);
Stmt clone(const Stmt& stmt);
std::vector<Stmt> clone(const std::vector<Stmt>& stmts);
FunctionDef clone(const FunctionDef& function);

// Puts an expression on the heap.
inline ExprPtr boxed(Expr expr) { return std::make_unique<Expr>(std::move(expr)); }

// Names of the operators as the tree printer shows them ("Add", "BitOr").
const char* binary_op_name(BinaryOp op);
const char* unary_op_name(UnaryOp op);
const char* cast_kind_name(CastKind kind);

// The compact tree printer of tests and diagnostics.
//   Expressions: literals as written (1, 0.5, 1.0, "text" escaped, &"KEY",
//   %anim, #animtree, undefined, self, level, game, anim, []), locals by name,
//   Vec(x, y, z), Field(base, name), Index(base, i), ::name and path::name,
//   Add(a, b) and the other binary operators by name, Neg(a), Not(a),
//   Cast<Int|Float|Vector>(a), and calls as [recv ][thread ]callee(args) with
//   a pointer callee as [[e]].
//   Statements: the call or expression alone, Assign(t, v), If(c) {..}
//   [Else {..}], While(c) {..}, Do {..} While(c), For(init; cond; step) {..},
//   Switch(s) {Case(l): ..; Default: ..}, Return, Return(v), Break, Continue,
//   Wait(d), WaitTillFrameEnd. A body is {s1; s2}.
std::string tree_text(const Expr& expr);
std::string tree_text(const Stmt& stmt);
std::string tree_text(const std::vector<Stmt>& body);
// "name(p1, p2) {body}".
std::string tree_text(const FunctionDef& function);

}  // namespace brov::gsc
