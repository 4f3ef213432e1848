/*
 * Turns GSC source text into a syntax tree by recursive descent over a token list. Control runs
 * from parse_file through the tokenizer to parse_items, then down through functions, blocks and
 * statements to expressions, where precedence climbing handles the binary operators and a postfix
 * loop handles fields, indexes and method calls. The parsing methods share two pieces of state:
 * pos_, the next token to read, and depth_, the nesting charged so far. Nothing resynchronises
 * after a mistake, so the first error ends the parse and is handed back in place of a tree.
 */
#include "gsc/parse.h"

#include "base/error.h"
#include "base/text.h"
#include "gsc/script_path.h"

#include <fmt/format.h>

namespace brov::gsc {
namespace {

// Slashes go between segments and never at either end, so {"maps", "mp", "foo"} becomes
// "maps/mp/foo". The backslashes of the source are gone by now, because each was eaten as a token
// of its own.
std::string join_path(const std::vector<std::string>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out.push_back('/');
        out += segments[i];
    }
    return out;
}

// A larger prec binds tighter. Operators with equal prec group from the left, which
// parse_expression arranges.
struct BinaryInfo {
    BinaryOp op;
    int prec;
};

// The lowest level is 1, so parse_expression(0) accepts every operator listed. Comparisons (6 and
// 7) bind tighter than the bitwise operators (3 to 5), so a | b == c reads as a | (b == c).
std::optional<BinaryInfo> binary_info(TokenKind kind) {
    switch (kind) {
        case TokenKind::OrOr: return BinaryInfo{BinaryOp::Or, 1};
        case TokenKind::AndAnd: return BinaryInfo{BinaryOp::And, 2};
        case TokenKind::Pipe: return BinaryInfo{BinaryOp::BitOr, 3};
        case TokenKind::Caret: return BinaryInfo{BinaryOp::BitXor, 4};
        case TokenKind::Amp: return BinaryInfo{BinaryOp::BitAnd, 5};
        case TokenKind::EqEq: return BinaryInfo{BinaryOp::Eq, 6};
        case TokenKind::NotEq: return BinaryInfo{BinaryOp::Ne, 6};
        case TokenKind::Lt: return BinaryInfo{BinaryOp::Lt, 7};
        case TokenKind::Gt: return BinaryInfo{BinaryOp::Gt, 7};
        case TokenKind::Le: return BinaryInfo{BinaryOp::Le, 7};
        case TokenKind::Ge: return BinaryInfo{BinaryOp::Ge, 7};
        case TokenKind::Shl: return BinaryInfo{BinaryOp::Shl, 8};
        case TokenKind::Shr: return BinaryInfo{BinaryOp::Shr, 8};
        case TokenKind::Plus: return BinaryInfo{BinaryOp::Add, 9};
        case TokenKind::Minus: return BinaryInfo{BinaryOp::Sub, 9};
        case TokenKind::Star: return BinaryInfo{BinaryOp::Mul, 10};
        case TokenKind::Slash: return BinaryInfo{BinaryOp::Div, 10};
        case TokenKind::Percent: return BinaryInfo{BinaryOp::Mod, 10};
        // An empty result is how an expression ends: a semicolon, comma, closing bracket or
        // assignment token lands here and stops the operator loop without being consumed.
        default: return std::nullopt;
    }
}

// The lower-case spelling of a keyword that may stand as a field name or as
// a segment of a script path.
const char* keyword_field_name(TokenKind kind) {
    switch (kind) {
        case TokenKind::WaitTillFrameEnd: return "waittillframeend";
        case TokenKind::If: return "if";
        case TokenKind::Else: return "else";
        case TokenKind::While: return "while";
        case TokenKind::Do: return "do";
        case TokenKind::For: return "for";
        case TokenKind::Switch: return "switch";
        case TokenKind::Case: return "case";
        case TokenKind::Default: return "default";
        case TokenKind::Break: return "break";
        case TokenKind::Continue: return "continue";
        case TokenKind::Return: return "return";
        case TokenKind::Thread: return "thread";
        case TokenKind::Wait: return "wait";
        // Null covers every other kind, plain identifiers included, so callers test this function
        // first and fall back to expect_ident.
        default: return nullptr;
    }
}

// The right operand that ++ and -- are given when they are rewritten as an addition or a
// subtraction.
Expr int_one() { return Expr{Expr::Int{1}}; }

}  // namespace

// The same dialect goes to the tokenizer and to the parser, since both depend on it. A tokenizer
// error is returned unchanged and no Parser is built.
Outcome<ScriptFile, ParseError> parse_file(std::string_view source, ScriptDialect dialect) {
    auto tokens = tokenize(source, dialect);
    if (!tokens) return std::move(tokens).error();
    return Parser(std::move(tokens).value(), dialect).parse_items();
}

Parser::Parser(std::vector<Token> tokens, ScriptDialect dialect) : tokens_(std::move(tokens)), dialect_(dialect) {
    // The parser never moves past the final Eof; make sure there is one.
    if (tokens_.empty() || tokens_.back().kind != TokenKind::Eof) {
        Token eof;
        eof.kind = TokenKind::Eof;
        // The added Eof borrows the line of the last real token, so an error about input that ends
        // too soon still points near the end of the script.
        if (!tokens_.empty()) eof.line = tokens_.back().line;
        tokens_.push_back(std::move(eof));
    }
}

// Looking past the end yields the last token, which the constructor guarantees to be Eof.
// Lookahead such as peek(2) therefore needs no bounds check by the caller.
const Token& Parser::peek(std::size_t ahead) const {
    std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

Parser::Pos Parser::here() const { return Pos{peek().line, peek().column}; }

void Parser::advance() {
    // Staying put on Eof keeps pos_ a valid index however often this is called.
    if (peek().kind != TokenKind::Eof) ++pos_;
}

// Consumes the token only on a match, so a false result leaves the position untouched and the
// caller can try another alternative.
bool Parser::eat(TokenKind kind) {
    if (peek().kind != kind) return false;
    advance();
    return true;
}

// The message names the current token and takes its line, so call this while the offending token
// is still unread; after an advance it would describe the one behind it.
ParseError Parser::fail(std::string_view expected) const {
    return ParseError{fmt::format("{}, found {}", expected, token_debug(peek())), peek().line};
}

Outcome<void, ParseError> Parser::expect(TokenKind kind) {
    if (eat(kind)) return {};
    return fail(fmt::format("expected {}", token_kind_name(kind)));
}

Outcome<std::string, ParseError> Parser::expect_ident() {
    if (peek().kind != TokenKind::Ident) return fail("expected an identifier");
    // The text is copied out because the token list is only read, never changed, during the parse.
    // References from peek therefore stay valid across advance.
    std::string text = peek().text;
    advance();
    return text;
}

Outcome<std::string, ParseError> Parser::expect_path_segment() {
    // Released scripts live in folders named like keywords (rules\default), and
    // a path is lower-cased anyway, so the keyword's own spelling serves.
    if (const char* kw = keyword_field_name(peek().kind)) {
        advance();
        return std::string(kw);
    }
    return expect_ident();
}

// Every construct that recurses or deepens the tree is charged here, because very deep input would
// otherwise exhaust the call stack. Exactly MAX_NESTING levels pass and the next one fails.
// Callers lower depth_ themselves on success; on failure the count is left raised, which does no
// harm as the error ends the parse.
Outcome<void, ParseError> Parser::enter_nesting() {
    ++depth_;
    if (depth_ > MAX_NESTING) return fail(fmt::format("nested past {} levels", MAX_NESTING));
    return {};
}

Outcome<ScriptFile, ParseError> Parser::parse_items() {
    ScriptFile file;
    while (peek().kind != TokenKind::Eof) {
        const Token& t = peek();
        if (t.kind == TokenKind::UsingAnimtree) {
            std::string name = t.text;
            advance();
            BROV_TRY(expect(TokenKind::Semi));
            file.animtrees.push_back(std::move(name));
        } else if (t.kind == TokenKind::Include) {
            const std::uint32_t line = t.line;
            advance();
            std::vector<std::string> segments;
            // The first segment has to be a plain identifier; only the segments after a backslash
            // may be spelled like keywords.
            segments.push_back(BROV_TRY(expect_ident()));
            while (eat(TokenKind::Backslash)) segments.push_back(BROV_TRY(expect_path_segment()));
            BROV_TRY(expect(TokenKind::Semi));
            file.includes.push_back(IncludeDecl{normalise_script_path(join_path(segments)), line});
        } else {
            // Anything that is neither of the two directives must be a function, so a stray token
            // at the top level is reported as a missing identifier.
            file.functions.push_back(BROV_TRY(parse_function()));
        }
        // Each item starts with the full nesting allowance. The methods balance their own charges
        // on success, so the count is already back to zero here and the reset only pins that down.
        depth_ = 0;
    }
    return file;
}

Outcome<FunctionDef, ParseError> Parser::parse_function() {
    FunctionDef f;
    f.line = peek().line;
    f.name = BROV_TRY(expect_ident());
    BROV_TRY(expect(TokenKind::LParen));
    if (!eat(TokenKind::RParen)) {
        for (;;) {
            // A name is required after each comma, so f(a,) is rejected while f() is taken by the
            // test above.
            f.params.push_back(BROV_TRY(expect_ident()));
            if (!eat(TokenKind::Comma)) break;
        }
        BROV_TRY(expect(TokenKind::RParen));
    }
    f.body = BROV_TRY(parse_block());
    return f;
}

// Statements are appended to one flat list, because parse_statement may give back none or several.
// For { a(); { b(); c(); } ; } the result is a, b, c: inner braces and lone semicolons leave no
// node behind.
Outcome<std::vector<Stmt>, ParseError> Parser::parse_block() {
    BROV_TRY(expect(TokenKind::LBrace));
    std::vector<Stmt> out;
    // Eof needs no test of its own. It is not a closing brace, so parse_statement is tried, finds
    // no expression there and fails, which ends the loop.
    while (peek().kind != TokenKind::RBrace) {
        BROV_TRY(enter_nesting());
        auto stmts = BROV_TRY(parse_statement());
        --depth_;
        for (auto& s : stmts) out.push_back(std::move(s));
    }
    advance();
    return out;
}

// Reads the body of if, else, while and for, and the statements within a switch. A body is a list
// whether or not it has braces, so later stages see one shape for both.
Outcome<std::vector<Stmt>, ParseError> Parser::parse_nested_statement() {
    BROV_TRY(enter_nesting());
    auto stmts = BROV_TRY(parse_statement());
    --depth_;
    return stmts;
}

// Returns a list so that a bare block can yield its contents and an empty statement can yield
// nothing; the remaining forms yield exactly one entry. The position is taken before anything is
// consumed, so a statement is placed at its first token.
Outcome<std::vector<Stmt>, ParseError> Parser::parse_statement() {
    const Pos start = here();
    auto one = [&](Stmt::Node node) {
        std::vector<Stmt> out;
        out.push_back(Stmt{std::move(node), start.line, start.column});
        return out;
    };
    switch (peek().kind) {
        case TokenKind::LBrace:
            return parse_block();
        case TokenKind::Semi:
            advance();
            return std::vector<Stmt>{};
        case TokenKind::If: {
            advance();
            BROV_TRY(expect(TokenKind::LParen));
            Expr cond = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::RParen));
            auto then_body = BROV_TRY(parse_nested_statement());
            std::optional<std::vector<Stmt>> else_body;
            // An else goes to the nearest if, because the inner statement is parsed first and
            // takes it: in if (a) if (b) x(); else y(); the else belongs to b. With no else the
            // optional stays unset, whereas "else ;" sets it to an empty list.
            if (eat(TokenKind::Else)) else_body = BROV_TRY(parse_nested_statement());
            return one(Stmt::If{std::move(cond), std::move(then_body), std::move(else_body)});
        }
        case TokenKind::While: {
            advance();
            BROV_TRY(expect(TokenKind::LParen));
            Expr cond = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::RParen));
            auto body = BROV_TRY(parse_nested_statement());
            return one(Stmt::While{std::move(cond), std::move(body)});
        }
        case TokenKind::Do: {
            advance();
            BROV_TRY(enter_nesting());
            auto body = BROV_TRY(parse_statement());
            --depth_;
            BROV_TRY(expect(TokenKind::While));
            BROV_TRY(expect(TokenKind::LParen));
            Expr cond = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::RParen));
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::DoWhile{std::move(body), std::move(cond)});
        }
        case TokenKind::For: {
            advance();
            BROV_TRY(expect(TokenKind::LParen));
            Stmt::For f;
            // Each of the three header parts may be left out, and for (;;) leaves all of them
            // unset. The separators are consumed here, which is why parse_simple_statement must
            // not take a semicolon itself.
            if (peek().kind != TokenKind::Semi) f.init = std::make_unique<Stmt>(BROV_TRY(parse_simple_statement()));
            BROV_TRY(expect(TokenKind::Semi));
            if (peek().kind != TokenKind::Semi) f.cond = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::Semi));
            if (peek().kind != TokenKind::RParen) f.step = std::make_unique<Stmt>(BROV_TRY(parse_for_step()));
            BROV_TRY(expect(TokenKind::RParen));
            f.body = BROV_TRY(parse_nested_statement());
            return one(std::move(f));
        }
        case TokenKind::Switch: {
            advance();
            BROV_TRY(expect(TokenKind::LParen));
            Stmt::Switch sw{BROV_TRY(parse_expression(0)), {}};
            BROV_TRY(expect(TokenKind::RParen));
            BROV_TRY(expect(TokenKind::LBrace));
            while (!eat(TokenKind::RBrace)) {
                if (eat(TokenKind::Case)) {
                    Expr label = BROV_TRY(parse_expression(0));
                    BROV_TRY(expect(TokenKind::Colon));
                    // Each label opens its own entry with an empty body, so case 1: case 2: x();
                    // gives two entries and only the second holds x. That keeps the fall-through
                    // visible in the tree. An entry without a label value stands for default.
                    sw.cases.push_back(SwitchCase{std::move(label), {}});
                } else if (eat(TokenKind::Default)) {
                    BROV_TRY(expect(TokenKind::Colon));
                    sw.cases.push_back(SwitchCase{std::nullopt, {}});
                } else {
                    auto stmts = BROV_TRY(parse_nested_statement());
                    if (sw.cases.empty()) {
                        return fail("statement before any case label");
                    }
                    // Statements join the most recent label, and a braced group after a label is
                    // flattened into the same body.
                    for (auto& s : stmts) sw.cases.back().body.push_back(std::move(s));
                }
            }
            return one(std::move(sw));
        }
        case TokenKind::Return: {
            advance();
            if (eat(TokenKind::Semi)) return one(Stmt::Return{});
            Expr value = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::Return{std::move(value)});
        }
        case TokenKind::Break:
            advance();
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::Break{});
        case TokenKind::Continue:
            advance();
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::Continue{});
        case TokenKind::WaitTillFrameEnd:
            advance();
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::WaitTillFrameEnd{});
        case TokenKind::Wait: {
            advance();
            Expr duration = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::Wait{std::move(duration)});
        }
        // Covers a thread call with no receiver. A form such as self thread foo(); starts with an
        // expression and takes the default branch, where parse_postfix handles the keyword.
        case TokenKind::Thread: {
            advance();
            Expr call = BROV_TRY(parse_threaded_call());
            BROV_TRY(expect(TokenKind::Semi));
            return one(Stmt::ExprStmt{std::move(call)});
        }
        default: {
            Stmt s = BROV_TRY(parse_simple_statement());
            BROV_TRY(expect(TokenKind::Semi));
            std::vector<Stmt> out;
            out.push_back(std::move(s));
            return out;
        }
    }
}

// Reads an assignment, a compound assignment, a step by one or a bare expression, and leaves the
// terminator to the caller, so it serves both ordinary statements and for headers.
Outcome<Stmt, ParseError> Parser::parse_simple_statement() {
    const Pos start = here();
    Expr lhs = BROV_TRY(parse_expression(0));
    auto make = [&](Stmt::Node node) { return Stmt{std::move(node), start.line, start.column}; };
    auto compound = [&](BinaryOp op, Expr rhs) {
        // The target is needed on both sides of the assignment, so it is cloned before the
        // original is moved away. i += 2 becomes i = i + 2, and i++ becomes i = i + 1; the tree
        // has no separate node for either.
        Expr copy = clone(lhs);
        Expr value{Expr::Binary{op, boxed(std::move(copy)), boxed(std::move(rhs))}};
        return make(Stmt::Assign{std::move(lhs), std::move(value)});
    };
    std::optional<BinaryOp> op;
    switch (peek().kind) {
        case TokenKind::Assign: {
            advance();
            // parse_primary does not accept a leading thread keyword, so this is the one place
            // where x = thread foo() can be read, and the Cod1 dialect rejects it. With a
            // receiver, as in x = self thread foo(), parse_postfix takes it in every dialect.
            if (dialect_ != ScriptDialect::Cod1 && eat(TokenKind::Thread)) {
                Expr value = BROV_TRY(parse_threaded_call());
                return make(Stmt::Assign{std::move(lhs), std::move(value)});
            }
            Expr value = BROV_TRY(parse_expression(0));
            return make(Stmt::Assign{std::move(lhs), std::move(value)});
        }
        case TokenKind::PlusAssign: op = BinaryOp::Add; break;
        case TokenKind::MinusAssign: op = BinaryOp::Sub; break;
        case TokenKind::StarAssign: op = BinaryOp::Mul; break;
        case TokenKind::SlashAssign: op = BinaryOp::Div; break;
        case TokenKind::PipeAssign: op = BinaryOp::BitOr; break;
        case TokenKind::PercentAssign: op = BinaryOp::Mod; break;
        case TokenKind::PlusPlus:
            advance();
            return compound(BinaryOp::Add, int_one());
        case TokenKind::MinusMinus:
            advance();
            return compound(BinaryOp::Sub, int_one());
        default:
            // No assignment token follows, so the expression stands alone, typically as a call.
            return make(Stmt::ExprStmt{std::move(lhs)});
    }
    advance();
    // The whole right side is parsed before the operator is applied, so x *= a + b means x * (a +
    // b). Every branch that reaches this point has set op; the others have returned.
    Expr rhs = BROV_TRY(parse_expression(0));
    return compound(*op, std::move(rhs));
}

Outcome<Stmt, ParseError> Parser::parse_for_step() {
    // Released scripts pace a loop from its step (`for (;; wait 0.05)`).
    if (peek().kind != TokenKind::Wait) return parse_simple_statement();
    const Pos start = here();
    advance();
    Expr duration = BROV_TRY(parse_expression(0));
    return Stmt{Stmt::Wait{std::move(duration)}, start.line, start.column};
}

// Expects the thread keyword to be consumed already. The null receiver marks a call made on no
// object.
Outcome<Expr, ParseError> Parser::parse_threaded_call() {
    auto [callee, pos] = BROV_TRY(parse_call_target());
    return parse_call_args(nullptr, std::move(callee), true, pos);
}

// Precedence climbing: reads one operand, then keeps folding in operators whose level is at least
// min_prec. On return, the next token is one that this level may not take.
Outcome<Expr, ParseError> Parser::parse_expression(int min_prec) {
    Expr lhs = BROV_TRY(parse_unary());
    std::uint32_t taken = 0;
    for (;;) {
        auto info = binary_info(peek().kind);
        if (!info || info->prec < min_prec) break;
        advance();
        // A chain such as a + b + c + d is built by this loop without recursion, yet its tree is
        // three levels deep on the left. Each operator is therefore charged and stays charged
        // until the loop ends.
        BROV_TRY(enter_nesting());
        ++taken;
        // The extra 1 makes equal levels group from the left. In a - b - c the right side is
        // parsed with minimum 10, so it stops at the second minus (9) and yields (a - b) - c. In a
        // + b * c the star (10) passes, which yields a + (b * c).
        Expr rhs = BROV_TRY(parse_expression(info->prec + 1));
        lhs = Expr{Expr::Binary{info->op, boxed(std::move(lhs)), boxed(std::move(rhs))}};
    }
    depth_ -= taken;
    return lhs;
}

// Prefix operators and casts take another unary as operand, so they bind looser than postfix steps
// and tighter than binary operators: -a.b * c reads as (-(a.b)) * c. A negative number is a
// negation node around a positive literal.
Outcome<Expr, ParseError> Parser::parse_unary() {
    BROV_TRY(enter_nesting());
    std::optional<Expr> result;
    if (eat(TokenKind::Not)) {
        Expr operand = BROV_TRY(parse_unary());
        result = Expr{Expr::Unary{UnaryOp::Not, boxed(std::move(operand))}};
    } else if (eat(TokenKind::Minus)) {
        Expr operand = BROV_TRY(parse_unary());
        result = Expr{Expr::Unary{UnaryOp::Neg, boxed(std::move(operand))}};
    } else if (peek().kind == TokenKind::LParen && peek(1).kind == TokenKind::Ident &&
               peek(2).kind == TokenKind::RParen) {
        // A cast looks just like a parenthesised name, so only these three words count as one. For
        // anything else, such as (foo), no token has been consumed yet and the code below reads it
        // as an ordinary expression.
        std::string word = fold_name(peek(1).text);
        std::optional<CastKind> kind;
        if (word == "int") kind = CastKind::Int;
        if (word == "float") kind = CastKind::Float;
        if (word == "vector") kind = CastKind::Vector;
        if (kind) {
            advance();
            advance();
            advance();
            Expr operand = BROV_TRY(parse_unary());
            result = Expr{Expr::Cast{*kind, boxed(std::move(operand))}};
        }
    }
    if (!result) {
        Expr base = BROV_TRY(parse_primary());
        result = BROV_TRY(parse_postfix(std::move(base)));
    }
    --depth_;
    return std::move(*result);
}

Outcome<Expr, ParseError> Parser::parse_primary() {
    const Token& t = peek();
    const Pos pos = here();
    switch (t.kind) {
        case TokenKind::Int: {
            Expr e{Expr::Int{t.int_value}};
            advance();
            return e;
        }
        case TokenKind::Float: {
            Expr e{Expr::Float{t.float_value}};
            advance();
            return e;
        }
        case TokenKind::Str: {
            Expr e{Expr::Str{t.text}};
            advance();
            return e;
        }
        case TokenKind::Localized: {
            Expr e{Expr::Localized{t.text}};
            advance();
            return e;
        }
        case TokenKind::Anim: {
            Expr e{Expr::AnimLit{t.text}};
            advance();
            return e;
        }
        case TokenKind::AnimtreeRef:
            advance();
            return Expr{Expr::AnimtreeLit{}};
        case TokenKind::ColonColon: {
            advance();
            std::string name = BROV_TRY(expect_ident());
            return Expr{Expr::FuncLit{"", std::move(name)}};
        }
        case TokenKind::LParen: {
            advance();
            Expr e = BROV_TRY(parse_expression(0));
            // A comma after the first expression turns the parentheses into a vector, which needs
            // exactly three parts, as in (0, 0, 90). Plain parentheses add no node, since the
            // shape of the tree already records the grouping.
            if (eat(TokenKind::Comma)) {
                Expr y = BROV_TRY(parse_expression(0));
                BROV_TRY(expect(TokenKind::Comma));
                Expr z = BROV_TRY(parse_expression(0));
                BROV_TRY(expect(TokenKind::RParen));
                return Expr{Expr::Vector{boxed(std::move(e)), boxed(std::move(y)), boxed(std::move(z))}};
            }
            BROV_TRY(expect(TokenKind::RParen));
            return e;
        }
        case TokenKind::LBracket: {
            advance();
            // An opening bracket in operand position is either the empty array [] or the first
            // half of a [[ ... ]] function pointer. Indexing is never seen here, because it needs
            // a base and belongs to parse_postfix.
            if (eat(TokenKind::RBracket)) return Expr{Expr::EmptyArray{}};
            BROV_TRY(expect(TokenKind::LBracket));
            auto [e, ppos] = BROV_TRY(parse_pointer());
            if (peek().kind == TokenKind::LParen) {
                return parse_call_args(nullptr, Callee{Callee::Pointer{boxed(std::move(e))}}, false, ppos);
            }
            // Without an argument list the brackets add nothing, and [[ f ]] is simply f. The move
            // is written out because a structured binding is not moved implicitly on return.
            return std::move(e);
        }
        case TokenKind::Ident: {
            std::string text = t.text;
            std::string lower = fold_name(text);
            advance();
            // These words are tested before any path or call is considered, so they cannot name a
            // local variable or a plain function here.
            if (lower == "undefined") return Expr{Expr::Undefined{}};
            if (lower == "self") return Expr{Expr::SelfRef{}};
            if (lower == "level") return Expr{Expr::LevelRef{}};
            if (lower == "game") return Expr{Expr::GameRef{}};
            if (lower == "anim") return Expr{Expr::AnimRef{}};
            std::vector<std::string> segments;
            segments.push_back(text);
            while (eat(TokenKind::Backslash)) segments.push_back(BROV_TRY(expect_path_segment()));
            if (eat(TokenKind::ColonColon)) {
                std::string name = BROV_TRY(expect_ident());
                // Follows the same grammar as parse_path_tail, but an operand has more outcomes: a
                // path without arguments is a function reference, and a single name without
                // arguments is a local variable. Only the path is folded; the function name keeps
                // its spelling.
                std::string path = fold_name(join_path(segments));
                if (peek().kind == TokenKind::LParen) {
                    return parse_call_args(nullptr, Callee{Callee::Path{std::move(path), std::move(name)}}, false,
                                           pos);
                }
                return Expr{Expr::FuncLit{std::move(path), std::move(name)}};
            }
            if (segments.size() == 1) {
                if (peek().kind == TokenKind::LParen) {
                    return parse_call_args(nullptr, Callee{Callee::Name{std::move(text)}}, false, pos);
                }
                return Expr{Expr::LocalVar{std::move(text)}};
            }
            return fail("expected :: to close a namespaced path");
        }
        default:
            return fail("expected an expression");
    }
}

// Wraps base in one node per step, working left to right, so level.a[0] foo() becomes a call of
// foo on the element at index 0 of level.a. As in parse_expression, the steps deepen the tree
// without recursion and stay charged until the loop ends.
Outcome<Expr, ParseError> Parser::parse_postfix(Expr base) {
    std::uint32_t steps = 0;
    for (;;) {
        const TokenKind k = peek().kind;
        if (k != TokenKind::Ident && k != TokenKind::Thread && k != TokenKind::Dot && k != TokenKind::LBracket) break;
        BROV_TRY(enter_nesting());
        ++steps;
        // An identifier right after a complete operand can only be a method name, with the operand
        // as its receiver. The recorded position is that of the method name, not of the receiver.
        if (k == TokenKind::Ident) {
            const Pos pos = here();
            std::string text = peek().text;
            advance();
            Callee callee = BROV_TRY(parse_path_tail(std::move(text)));
            base = BROV_TRY(parse_call_args(boxed(std::move(base)), std::move(callee), false, pos));
        } else if (k == TokenKind::Thread) {
            advance();
            auto [callee, pos] = BROV_TRY(parse_call_target());
            base = BROV_TRY(parse_call_args(boxed(std::move(base)), std::move(callee), true, pos));
        } else if (k == TokenKind::Dot) {
            advance();
            std::string name;
            if (const char* kw = keyword_field_name(peek().kind)) {
                name = kw;
                advance();
            } else {
                name = BROV_TRY(expect_ident());
            }
            base = Expr{Expr::Field{boxed(std::move(base)), std::move(name)}};
        } else if (peek(1).kind == TokenKind::LBracket) {
            auto [callee, pos] = BROV_TRY(parse_call_target());
            base = BROV_TRY(parse_call_args(boxed(std::move(base)), std::move(callee), false, pos));
        } else {
            advance();
            Expr index = BROV_TRY(parse_expression(0));
            BROV_TRY(expect(TokenKind::RBracket));
            base = Expr{Expr::Index{boxed(std::move(base)), boxed(std::move(index))}};
        }
    }
    depth_ -= steps;
    return base;
}

// Reads what is to be called, stopping before the argument list, together with the position to
// report for the call. Both opening brackets are consumed here because parse_pointer starts at the
// expression inside them.
Outcome<std::pair<Callee, Parser::Pos>, ParseError> Parser::parse_call_target() {
    if (peek().kind == TokenKind::LBracket && peek(1).kind == TokenKind::LBracket) {
        advance();
        advance();
        auto [e, pos] = BROV_TRY(parse_pointer());
        return std::make_pair(Callee{Callee::Pointer{boxed(std::move(e))}}, pos);
    }
    const Pos pos = here();
    std::string first = BROV_TRY(expect_ident());
    Callee callee = BROV_TRY(parse_path_tail(std::move(first)));
    return std::make_pair(std::move(callee), pos);
}

// Continues after a first name that the caller has already consumed. foo alone gives a plain name
// and x::foo gives a path with one segment, while a\b with no :: after it is an error.
Outcome<Callee, ParseError> Parser::parse_path_tail(std::string first) {
    std::vector<std::string> segments;
    segments.push_back(std::move(first));
    while (eat(TokenKind::Backslash)) segments.push_back(BROV_TRY(expect_path_segment()));
    if (eat(TokenKind::ColonColon)) {
        std::string name = BROV_TRY(expect_ident());
        return Callee{Callee::Path{fold_name(join_path(segments)), std::move(name)}};
    }
    if (segments.size() == 1) return Callee{Callee::Name{std::move(segments[0])}};
    return fail("expected :: to close a namespaced path");
}

// Every form of call ends up here, so this is where the call node is filled in. The receiver may
// be null. The position comes from the caller, because by now the current token is the opening
// parenthesis rather than the name.
Outcome<Expr, ParseError> Parser::parse_call_args(ExprPtr receiver, Callee callee, bool threaded, Pos pos) {
    BROV_TRY(expect(TokenKind::LParen));
    Expr::Call call;
    if (!eat(TokenKind::RParen)) {
        for (;;) {
            call.args.push_back(BROV_TRY(parse_expression(0)));
            // After a comma another argument is mandatory, so f(a,) fails on the closing
            // parenthesis.
            if (eat(TokenKind::Comma)) continue;
            BROV_TRY(expect(TokenKind::RParen));
            break;
        }
    }
    call.callee = std::move(callee);
    call.receiver = std::move(receiver);
    call.line = pos.line;
    call.column = pos.column;
    call.threaded = threaded;
    return Expr{std::move(call)};
}

Outcome<std::pair<Expr, Parser::Pos>, ParseError> Parser::parse_pointer() {
    Pos pos = here();
    Expr e = BROV_TRY(parse_expression(0));
    // If the expression ends in an identifier, the call is placed there: for [[ level.callback
    // ]]() the position is that of callback, not level. For [[ handlers[0] ]]() the last token is
    // a bracket, so the start of the expression is kept. This must run before the closing brackets
    // are consumed, while pos_ - 1 is still the expression's last token.
    if (pos_ > 0 && tokens_[pos_ - 1].kind == TokenKind::Ident) {
        pos = Pos{tokens_[pos_ - 1].line, tokens_[pos_ - 1].column};
    }
    BROV_TRY(expect(TokenKind::RBracket));
    BROV_TRY(expect(TokenKind::RBracket));
    return std::make_pair(std::move(e), pos);
}

}  // namespace brov::gsc
