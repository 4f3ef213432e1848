#pragma once
// The GSC parser: one script file's source becomes a `ScriptFile` or exactly
// one `ParseError` (of the lexer or the parser).
//
// Statements and expressions are read by recursive descent, binary operators
// by precedence climbing. Every level of recursion passes `enter_nesting`, so
// statements, blocks and expressions together nest at most `MAX_NESTING` deep
// and no input can exhaust the C++ stack. Errors read "{}, found {}": what was
// expected, then the debug form of the current token, at that token's line.
// There is no recovery: the first error ends the parse.

#include "gsc/ast.h"
#include "gsc/compile_error.h"
#include "gsc/lex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brov::gsc {

inline constexpr std::uint32_t MAX_NESTING = 256;

// Lexes and parses one file in `dialect`.
Outcome<ScriptFile, ParseError> parse_file(std::string_view source, ScriptDialect dialect);

// The state of one parse. Methods that can fail return the error, and the
// caller stops with it.
class Parser {
public:
    // `tokens` must end in `Eof`, as `tokenize` gives them.
    Parser(std::vector<Token> tokens, ScriptDialect dialect);

    Outcome<ScriptFile, ParseError> parse_items();

    // Reads one expression whose binary operators bind at least as tight as
    // `min_prec`; callers outside the expression parser pass 0.
    Outcome<Expr, ParseError> parse_expression(int min_prec);

private:
    struct Pos {
        std::uint32_t line = 0;
        std::uint32_t column = 0;
    };

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::uint32_t depth_ = 0;
    ScriptDialect dialect_;

    const Token& peek(std::size_t ahead = 0) const;
    Pos here() const;
    void advance();
    bool eat(TokenKind kind);
    // "{expected}, found {the current token}" at the current line.
    ParseError fail(std::string_view expected) const;
    Outcome<void, ParseError> expect(TokenKind kind);
    Outcome<std::string, ParseError> expect_ident();
    // A segment of a backslash path: an identifier as written, or a keyword
    // in its lower-case spelling; else "expected an identifier".
    Outcome<std::string, ParseError> expect_path_segment();
    Outcome<void, ParseError> enter_nesting();

    Outcome<FunctionDef, ParseError> parse_function();
    Outcome<std::vector<Stmt>, ParseError> parse_statement();
    Outcome<std::vector<Stmt>, ParseError> parse_nested_statement();
    Outcome<std::vector<Stmt>, ParseError> parse_block();
    Outcome<Stmt, ParseError> parse_simple_statement();
    // The step of a `for`: a simple statement, or a `wait` without its `;`.
    Outcome<Stmt, ParseError> parse_for_step();

    Outcome<Expr, ParseError> parse_unary();
    Outcome<Expr, ParseError> parse_primary();
    Outcome<Expr, ParseError> parse_postfix(Expr base);
    Outcome<std::pair<Callee, Pos>, ParseError> parse_call_target();
    Outcome<Callee, ParseError> parse_path_tail(std::string first);
    Outcome<Expr, ParseError> parse_call_args(ExprPtr receiver, Callee callee, bool threaded, Pos pos);
    Outcome<std::pair<Expr, Pos>, ParseError> parse_pointer();
    Outcome<Expr, ParseError> parse_threaded_call();
};

}  // namespace brov::gsc
