/*
 * Turns script bytes into tokens in one forward pass, and renders tokens as text for messages. A
 * `Lexer` alternates between skipping blanks and reading one token, choosing the reader by the
 * token's first byte. The readers share `pos_` and `line_`, so whatever consumes a line feed must
 * also advance `line_`. A failure travels up as `false` with `error_` filled in, and the first one
 * ends the run. Besides the bytes, the dialect and, for `%`, the previous token decide what comes
 * out.
 */
#include "gsc/lex.h"

#include "base/float_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace brov::gsc {

// The cases expand from the same list as the enumeration, so a kind added there gets its name
// here. A value outside the list matches no case and yields "?".
std::string_view token_kind_name(TokenKind kind) {
    switch (kind) {
#define BROV_GSC_TOKEN_NAME(name) \
    case TokenKind::name:         \
        return #name;
        BROV_GSC_TOKEN_KINDS(BROV_GSC_TOKEN_NAME)
#undef BROV_GSC_TOKEN_NAME
    }
    return "?";
}

bool Token::same_as(const Token& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case TokenKind::Int:
            return int_value == other.int_value;
        case TokenKind::Float:
            // Compared by value and sign, so -0 and 0 differ.
            return std::signbit(float_value) == std::signbit(other.float_value) &&
                   (float_value == other.float_value ||
                    (std::isnan(float_value) && std::isnan(other.float_value)));
        case TokenKind::Ident:
        case TokenKind::Str:
        case TokenKind::Localized:
        case TokenKind::Anim:
        case TokenKind::UsingAnimtree:
            return text == other.text;
        // The remaining kinds carry no payload, so equal kinds are enough. A new kind with a
        // payload must be listed above, or differing tokens would compare as the same.
        default:
            return true;
    }
}

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        // Plain `char` may be signed; without the cast a byte such as 0xe9 would be negative, pass
        // the `b < 0x20` test and be escaped instead of copied.
        auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", b);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string float_debug(float value) {
    std::string text = float_text(value);
    // Infinity has no '.' in its text either, so it must leave before the next step or it would
    // read "inf.0".
    if (!std::isfinite(value)) return text;
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string token_debug(const Token& token) {
    std::string_view name = token_kind_name(token.kind);
    switch (token.kind) {
        case TokenKind::Int:
            return fmt::format("{}({})", name, token.int_value);
        case TokenKind::Float:
            return fmt::format("{}({})", name, float_debug(token.float_value));
        case TokenKind::Ident:
        case TokenKind::Str:
        case TokenKind::Localized:
        case TokenKind::Anim:
        case TokenKind::UsingAnimtree:
            return fmt::format("{}({})", name, quoted_text(token.text));
        default:
            return std::string(name);
    }
}

namespace {

bool is_ident_start(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_'; }
bool is_ident_char(unsigned char b) { return is_ident_start(b) || (b >= '0' && b <= '9'); }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only `a`, so `lower` must already be lower case: a capital in it would never match.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != lower[i]) return false;
    }
    return true;
}

struct Keyword {
    std::string_view word;
    TokenKind kind;
};

// Matched against whole words without regard to case, so the order of entries does not matter.
// `true`, `false` and `waittillframeend` are absent because `lex_token` gives them rules of their
// own.
constexpr Keyword KEYWORDS[] = {
    {"if", TokenKind::If},         {"else", TokenKind::Else},       {"while", TokenKind::While},
    {"do", TokenKind::Do},         {"for", TokenKind::For},         {"switch", TokenKind::Switch},
    {"case", TokenKind::Case},     {"default", TokenKind::Default}, {"break", TokenKind::Break},
    {"continue", TokenKind::Continue}, {"return", TokenKind::Return}, {"thread", TokenKind::Thread},
    {"wait", TokenKind::Wait},
};

// Converts the decimal text of a float literal (digits, one '.', digits) to
// the nearest float. Past the float range the result is infinity; below the
// smallest subnormal it is zero.
float decimal_to_float(std::string_view text) {
    std::string buf;
    // `.5` becomes `0.5`, so there is always an integer part for the range check below to inspect.
    if (!text.empty() && text.front() == '.') buf.push_back('0');
    buf.append(text);
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    (void)ptr;
    if (ec == std::errc()) return value;
    // Out of range leaves `value` unset: decide by the integer part, which is
    // non-zero exactly when the literal is too large rather than too small.
    for (char c : buf) {
        // Sixty nines stop at the first digit and give infinity; `0.` followed by sixty zeros and
        // a 1 reaches the '.' and gives zero.
        if (c == '.') break;
        if (c != '0') return std::numeric_limits<float>::infinity();
    }
    return 0.0f;
}

// Holds the state of a single pass. `run` moves the tokens or the error out, so an object is good
// for one call, and `src_` is a view whose bytes must outlive it.
class Lexer {
public:
    Lexer(std::string_view src, ScriptDialect dialect) : src_(src), dialect_(dialect) {}

    Outcome<std::vector<Token>, ParseError> run() {
        for (;;) {
            // `skip_blank` and `lex_token` return false only by way of `fail`, so `error_` holds a
            // value here.
            if (!skip_blank()) return std::move(*error_);
            Token tok;
            // The position is taken before the token is read, because `lex_token` moves `pos_` and
            // may move `line_` when a string or directive spans lines.
            tok.line = line_;
            tok.column = column_at(pos_);
            if (pos_ >= src_.size()) {
                tok.kind = TokenKind::Eof;
                tokens_.push_back(std::move(tok));
                return std::move(tokens_);
            }
            if (!lex_token(tok)) return std::move(*error_);
            tokens_.push_back(std::move(tok));
        }
    }

private:
    std::string_view src_;
    ScriptDialect dialect_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::vector<Token> tokens_;
    std::optional<ParseError> error_;
    // Column bookkeeping: the start of the line holding `scanned_to_`.
    std::size_t scanned_to_ = 0;
    std::size_t line_start_ = 0;

    bool fail(std::string msg, std::uint32_t line) {
        error_ = ParseError{std::move(msg), line};
        return false;
    }

    bool at_end(std::size_t k = 0) const { return pos_ + k >= src_.size(); }
    // Past the end this yields 0, which lets lookahead go without bounds checks. A NUL byte in the
    // source also reads as 0, so loops test `at_end` rather than compare with 0.
    unsigned char peek(std::size_t k = 0) const {
        return at_end(k) ? 0 : static_cast<unsigned char>(src_[pos_ + k]);
    }

    // Requires that `p` does not decrease between calls. Line feeds inside comments and strings
    // are seen too. In "a b\n  c" the line feed at offset 3 sets `line_start_` to 4, and `c` at
    // offset 6 gets column 2.
    std::uint32_t column_at(std::size_t p) {
        // Scans only the bytes since the previous token, so the pass stays linear.
        for (std::size_t k = scanned_to_; k < p; ++k) {
            if (src_[k] == '\n') line_start_ = k + 1;
        }
        scanned_to_ = p;
        return static_cast<std::uint32_t>(p - line_start_);
    }

    // Leaves `pos_` on the first byte of a token or at the end. A `//` comment stops before its
    // line feed, so the next round counts that line.
    bool skip_blank() {
        while (!at_end()) {
            unsigned char b = peek();
            // A carriage return is blank, so CRLF adds one line through its line feed, and a lone
            // CR adds none.
            if (b == ' ' || b == '\t' || b == 0x0C || b == '\r') {
                ++pos_;
            } else if (b == '\n') {
                ++pos_;
                ++line_;
            } else if (b == '/' && peek(1) == '/') {
                while (!at_end() && peek() != '\n') ++pos_;
            } else if (b == '/' && (peek(1) == '*' || peek(1) == '#')) {
                const char closer = static_cast<char>(peek(1));
                const std::uint32_t start_line = line_;
                pos_ += 2;
                for (;;) {
                    if (at_end()) {
                        return fail(closer == '*' ? "unterminated block comment" : "unterminated developer block",
                                    start_line);
                    }
                    if (peek() == closer && peek(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    if (peek() == '\n') ++line_;
                    ++pos_;
                }
            } else {
                break;
            }
        }
        return true;
    }

    std::string_view lex_ident() {
        std::size_t start = pos_;
        while (!at_end() && is_ident_char(peek())) ++pos_;
        return src_.substr(start, pos_ - start);
    }

    bool expect_char(char c, std::uint32_t line) {
        if (!at_end() && peek() == static_cast<unsigned char>(c)) {
            ++pos_;
            return true;
        }
        return fail(fmt::format("expected '{}'", c), line);
    }

    // Reads a string body; the current byte is the opening quote.
    bool lex_string(std::string& out) {
        const std::uint32_t start_line = line_;
        ++pos_;
        for (;;) {
            if (at_end()) return fail("unterminated string", start_line);
            unsigned char b = peek();
            if (b == '"') {
                ++pos_;
                break;
            }
            if (b == '\\') {
                if (at_end(1)) return fail("unterminated string", start_line);
                unsigned char e = peek(1);
                pos_ += 2;
                if (e == '"') {
                    out.push_back('"');
                } else if (e == '\\') {
                    out.push_back('\\');
                } else if (e == 'n') {
                    out.push_back('\n');
                } else {
                    // Any other escaped byte stays as written, a line feed
                    // included; that line feed still counts as a line.
                    out.push_back('\\');
                    out.push_back(static_cast<char>(e));
                    if (e == '\n') ++line_;
                }
                continue;
            }
            if (b == '\n') {
                // Cod1 alone takes a raw line feed in a string. An escaped one never gets here, as
                // the backslash branch above consumes it, so it is accepted in every dialect.
                if (dialect_ != ScriptDialect::Cod1) {
                    return fail("bad token '\"': a line break in a string", start_line);
                }
                ++line_;
            }
            out.push_back(static_cast<char>(b));
            ++pos_;
        }
        return true;
    }

    // Expects at least one byte left, since `run` handles the end. Words come first, then numbers,
    // strings, `%` and `#`; what remains must be an operator or an error.
    bool lex_token(Token& tok) {
        const unsigned char b = peek();
        if (is_ident_start(b)) {
            std::string_view run = lex_ident();
            // Compared exactly and ahead of the keyword table: `true` is the integer 1, while
            // `True` falls through and becomes an identifier.
            if (run == "true" || run == "false") {
                tok.kind = TokenKind::Int;
                tok.int_value = run == "true" ? 1 : 0;
                return true;
            }
            if (dialect_ != ScriptDialect::Cod1 && equals_ignore_case(run, "waittillframeend")) {
                tok.kind = TokenKind::WaitTillFrameEnd;
                return true;
            }
            for (const auto& kw : KEYWORDS) {
                if (equals_ignore_case(run, kw.word)) {
                    tok.kind = kw.kind;
                    return true;
                }
            }
            tok.kind = TokenKind::Ident;
            tok.text = std::string(run);
            return true;
        }
        if (is_digit(b) || (b == '.' && is_digit(peek(1)))) return lex_number(tok);
        if (b == '"' || (b == '&' && peek(1) == '"')) {
            if (b == '&') ++pos_;
            tok.kind = b == '&' ? TokenKind::Localized : TokenKind::Str;
            return lex_string(tok.text);
        }
        if (b == '%') return lex_percent(tok);
        if (b == '#') return lex_directive(tok);
        return lex_operator(tok);
    }

    bool lex_number(Token& tok) {
        const std::size_t start = pos_;
        bool is_float = false;
        if (peek() == '.') {
            is_float = true;
            ++pos_;
            while (!at_end() && is_digit(peek())) ++pos_;
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
            // A '.' joins the number only when a digit follows, so `5.` is Int 5 and Dot. A second
            // '.' starts a new token: `1.2.3` gives 1.2 and 0.3.
            if (peek() == '.' && is_digit(peek(1))) {
                is_float = true;
                ++pos_;
                while (!at_end() && is_digit(peek())) ++pos_;
            }
        }
        std::string_view text = src_.substr(start, pos_ - start);
        if (is_float) {
            tok.kind = TokenKind::Float;
            tok.float_value = decimal_to_float(text);
            return true;
        }
        std::int64_t value = 0;
        for (char c : text) {
            // Capping after every digit keeps `value` at 2147483647 or less, so the next step
            // reaches at most 21474836479 and cannot overflow 64 bits. `2147483648` thus ends as
            // 2147483647.
            value = value * 10 + (c - '0');
            if (value > std::numeric_limits<std::int32_t>::max()) {
                value = std::numeric_limits<std::int32_t>::max();
                // Further digits cannot bring it back under the cap.
            }
        }
        tok.kind = TokenKind::Int;
        tok.int_value = static_cast<std::int32_t>(value);
        return true;
    }

    // Tells remainder from animation name by the last token stored, so each token must be pushed
    // before the next is read. After an operand, `x %y` is Percent and Ident; `= %run` is Assign
    // and Anim.
    bool lex_percent(Token& tok) {
        bool operand_before = false;
        if (!tokens_.empty()) {
            switch (tokens_.back().kind) {
                case TokenKind::Ident:
                case TokenKind::Int:
                case TokenKind::Float:
                case TokenKind::RParen:
                case TokenKind::RBracket:
                    operand_before = true;
                    break;
                default:
                    break;
            }
        }
        ++pos_;
        // Checked first, so `%=` is an operator even with no operand before it.
        if (peek() == '=') {
            ++pos_;
            tok.kind = TokenKind::PercentAssign;
        } else if (is_ident_start(peek()) && !operand_before) {
            tok.kind = TokenKind::Anim;
            tok.text = std::string(lex_ident());
        } else {
            tok.kind = TokenKind::Percent;
        }
        return true;
    }

    bool lex_directive(Token& tok) {
        // Later errors about a parenthesis refer to this line, because skipping blanks may carry
        // `line_` further down.
        const std::uint32_t hash_line = line_;
        ++pos_;
        if (!is_ident_start(peek())) return fail("unexpected '#'", line_);
        std::string_view run = lex_ident();
        if (equals_ignore_case(run, "animtree")) {
            tok.kind = TokenKind::AnimtreeRef;
            return true;
        }
        if (equals_ignore_case(run, "include") && dialect_ != ScriptDialect::Cod1) {
            tok.kind = TokenKind::Include;
            return true;
        }
        if (equals_ignore_case(run, "using_animtree")) {
            // Blanks and comments may stand between the parts, even across lines, yet the whole
            // directive becomes one token whose text is the string's content.
            if (!skip_blank()) return false;
            if (!expect_char('(', hash_line)) return false;
            if (!skip_blank()) return false;
            if (peek() != '"' || at_end()) return fail("expected a string after #using_animtree(", line_);
            if (!lex_string(tok.text)) return false;
            if (!skip_blank()) return false;
            if (!expect_char(')', hash_line)) return false;
            tok.kind = TokenKind::UsingAnimtree;
            return true;
        }
        return fail(fmt::format("unknown directive '#{}'", run), hash_line);
    }

    // Tries the two-byte forms before the one-byte form, so `a+++b` gives PlusPlus then Plus. At
    // the end `n` is 0 and matches no second byte, leaving the one-byte token.
    bool lex_operator(Token& tok) {
        const unsigned char b = peek();
        const unsigned char n = peek(1);
        auto one = [&](TokenKind k) {
            tok.kind = k;
            pos_ += 1;
            return true;
        };
        auto two = [&](TokenKind k) {
            tok.kind = k;
            pos_ += 2;
            return true;
        };
        // Outside Cod4 `>>` stays two Gt tokens, and `>>=` becomes Gt and Ge; in Cod4 the latter
        // is Shr and Assign.
        const bool shifts = dialect_ == ScriptDialect::Cod4;
        switch (b) {
            case '+':
                if (n == '=') return two(TokenKind::PlusAssign);
                if (n == '+') return two(TokenKind::PlusPlus);
                return one(TokenKind::Plus);
            case '-':
                if (n == '=') return two(TokenKind::MinusAssign);
                if (n == '-') return two(TokenKind::MinusMinus);
                return one(TokenKind::Minus);
            case '*':
                if (n == '=') return two(TokenKind::StarAssign);
                return one(TokenKind::Star);
            case '/':
                if (n == '=') return two(TokenKind::SlashAssign);
                return one(TokenKind::Slash);
            case '=':
                if (n == '=') return two(TokenKind::EqEq);
                return one(TokenKind::Assign);
            case '!':
                if (n == '=') return two(TokenKind::NotEq);
                return one(TokenKind::Not);
            case '|':
                if (n == '=') return two(TokenKind::PipeAssign);
                if (n == '|') return two(TokenKind::OrOr);
                return one(TokenKind::Pipe);
            case '&':
                if (n == '&') return two(TokenKind::AndAnd);
                return one(TokenKind::Amp);
            case '<':
                if (n == '=') return two(TokenKind::Le);
                if (n == '<' && shifts) return two(TokenKind::Shl);
                return one(TokenKind::Lt);
            case '>':
                if (n == '=') return two(TokenKind::Ge);
                if (n == '>' && shifts) return two(TokenKind::Shr);
                return one(TokenKind::Gt);
            case ':':
                if (n == ':') return two(TokenKind::ColonColon);
                return one(TokenKind::Colon);
            case '^': return one(TokenKind::Caret);
            case '.': return one(TokenKind::Dot);
            case ',': return one(TokenKind::Comma);
            case ';': return one(TokenKind::Semi);
            case '\\': return one(TokenKind::Backslash);
            case '(': return one(TokenKind::LParen);
            case ')': return one(TokenKind::RParen);
            case '{': return one(TokenKind::LBrace);
            case '}': return one(TokenKind::RBrace);
            case '[': return one(TokenKind::LBracket);
            case ']': return one(TokenKind::RBracket);
            default:
                return fail(fmt::format("unexpected byte 0x{:02x}", b), line_);
        }
    }
};

}  // namespace

Outcome<std::vector<Token>, ParseError> tokenize(std::string_view source, ScriptDialect dialect) {
    return Lexer(source, dialect).run();
}

}  // namespace brov::gsc
