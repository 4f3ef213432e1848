#pragma once
// The lexer of GSC script source: the bytes of one file become a list of
// tokens ending in exactly one `Eof`, or one `ParseError`.
//
// Comments and developer blocks (`/# ... #/`) never reach the parser; the
// directives `#include`, `#using_animtree(...)` and `#animtree` become single
// tokens. Any byte sequence is accepted as input, and string literals keep
// their bytes as written (released scripts carry Latin-1 text), so they need
// not be UTF-8; every fault is a `ParseError` with the line it refers to. The
// lexer keeps all state in the call and is safe on any thread.

#include "gsc/compile_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brov::gsc {

// The script dialect of a load: it selects syntax, instructions and checks.
enum class ScriptDialect : std::uint8_t {
    Cod1 = 0,  // CoD 1.1, 1.5 and United Offensive
    Cod2 = 1,
    Cod4 = 2,
};

// The token kinds in their fixed order.
#define BROV_GSC_TOKEN_KINDS(X)                                                                  \
    X(Ident) X(Int) X(Float) X(Str) X(Localized) X(Anim) X(UsingAnimtree) X(AnimtreeRef)         \
    X(Include) X(WaitTillFrameEnd) X(If) X(Else) X(While) X(Do) X(For) X(Switch) X(Case)         \
    X(Default) X(Break) X(Continue) X(Return) X(Thread) X(Wait) X(Plus) X(Minus) X(Star)         \
    X(Slash) X(Percent) X(Assign) X(PlusAssign) X(MinusAssign) X(StarAssign) X(SlashAssign)      \
    X(PipeAssign) X(PercentAssign) X(PlusPlus) X(MinusMinus) X(EqEq) X(NotEq) X(Lt) X(Gt) X(Le)  \
    X(Ge) X(AndAnd) X(OrOr) X(Not) X(Amp) X(Pipe) X(Shl) X(Shr) X(Caret) X(Dot) X(Comma) X(Semi) \
    X(Colon) X(ColonColon) X(Backslash) X(LParen) X(RParen) X(LBrace) X(RBrace) X(LBracket)      \
    X(RBracket) X(Eof)

enum class TokenKind : std::uint8_t {
#define BROV_GSC_TOKEN_ENUM(name) name,
    BROV_GSC_TOKEN_KINDS(BROV_GSC_TOKEN_ENUM)
#undef BROV_GSC_TOKEN_ENUM
};

inline constexpr int TOKEN_KIND_COUNT = static_cast<int>(TokenKind::Eof) + 1;

// The kind's name as the parser's messages show it ("Semi", "LParen").
std::string_view token_kind_name(TokenKind kind);

// One lexical item. Only the payload field of its kind is meaningful:
// `int_value` for `Int`, `float_value` for `Float`, `text` for `Ident`, `Str`,
// `Localized`, `Anim` and `UsingAnimtree`.
struct Token {
    TokenKind kind = TokenKind::Eof;
    std::int32_t int_value = 0;
    float float_value = 0.0f;
    std::string text;
    std::uint32_t line = 1;    // 1-based line of the token's first byte
    std::uint32_t column = 0;  // byte offset of the first byte from its line's start

    // Same kind and same payload; positions are not compared.
    bool same_as(const Token& other) const;
};

// The debug form used in messages: `Semi`, `Ident("origin")`, `Int(5)`,
// `Float(0.5)`, `Float(1.0)`, `Str("a\"b")`. Floats are the shortest text that
// reads back, with ".0" added when it has no fraction; texts escape `"`, `\`,
// line feed, carriage return, tab, NUL, and other control bytes as `\u{1b}`.
std::string token_debug(const Token& token);

// The same escaping, with the surrounding double quotes.
std::string quoted_text(std::string_view text);

// A float as the debug form shows it ("0.5", "1.0", "inf").
std::string float_debug(float value);

// The single error of the lexer and the parser.
struct ParseError {
    std::string msg;
    std::uint32_t line = 0;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Lexes one file. Returns the tokens, the last and only the last one `Eof`,
// or the first error.
Outcome<std::vector<Token>, ParseError> tokenize(std::string_view source, ScriptDialect dialect);

}  // namespace brov::gsc
