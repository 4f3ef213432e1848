/*
 * Carries out the operations on script values: rebuilding them from raw words, printing them,
 * comparing, adding, multiplying and dividing them, and reading numbers out of text. Script text
 * has a single source, render_value_text, which uses format_script_number for floats; comparing a
 * string with a number relies on it, and concatenation must agree with it. Operands a script may
 * get wrong come back as a VmError inside a VmResult, while states the code holds impossible go to
 * internal_error. Strings are atoms in a table the caller passes in, and add_values is the one
 * operation here that adds to it.
 */
#include "gsc/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace brov::gsc {

// ---------------------------------------------------------------------------
// Value

const char* kind_name(ValueKind kind) {
    // The switch has no default, so a compiler can warn when a new kind is left out. debug_form
    // prints these names for the atom kinds, so a changed spelling changes that output too.
    switch (kind) {
        case ValueKind::Undefined: return "Undefined";
        case ValueKind::Int: return "Int";
        case ValueKind::Float: return "Float";
        case ValueKind::String: return "String";
        case ValueKind::Localized: return "Localized";
        case ValueKind::Vector: return "Vector";
        case ValueKind::Entity: return "Entity";
        case ValueKind::Struct: return "Struct";
        case ValueKind::Array: return "Array";
        case ValueKind::Function: return "Function";
        case ValueKind::Anim: return "Anim";
    }
    internal_error("value kind outside the tag table");
}

void Value::wrong_tag() { internal_error("value payload read with the wrong tag"); }

// Rebuilds a value from its tag and payload words, and zeroes the words its kind does not use: an
// Int given words 5, 9, 9 is stored as 5, 0, 0. Leftover words therefore cannot make two equal
// values differ.
Value Value::from_raw(std::uint32_t tag, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
    // The test has to precede the cast, and it takes Anim as the highest tag: a kind placed after
    // Anim would be refused here until the bound moves.
    if (tag > static_cast<std::uint32_t>(ValueKind::Anim)) internal_error("value tag out of range");
    auto k = static_cast<ValueKind>(tag);
    switch (k) {
        case ValueKind::Undefined: return Value();
        case ValueKind::Vector: return Value(k, w0, w1, w2);
        // These two have payloads of two parts, a number with a generation and a file with a name,
        // so the second word must be kept.
        case ValueKind::Entity:
        case ValueKind::Function: return Value(k, w0, w1, 0);
        default: return Value(k, w0, 0, 0);
    }
}

math::Vec3 Value::as_vector() const {
    // The tag is checked before the words are read, because they mean three float bit patterns for
    // a Vector alone.
    expect(ValueKind::Vector);
    return math::Vec3{from_bits(words_[0]), from_bits(words_[1]), from_bits(words_[2])};
}

std::string_view VmError::text() const {
    // The text sits in one of two members depending on the kind. Treat the view as valid only
    // while this error lives, since a Custom text is built at run time. Kinds that carry no text
    // give an empty view.
    switch (kind_) {
        case VmErrorKind::BadType:
        case VmErrorKind::GameError: return fixed_;
        case VmErrorKind::Custom:
        case VmErrorKind::Panic: return owned_;
        default: return {};
    }
}

// ---------------------------------------------------------------------------
// Debug forms

std::string debug_float(float f) {
    // NaN and the infinities leave first, so the code below deals with finite numbers only.
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    float a = std::fabs(f);
    // Very large and very small magnitudes take the exponent form. Zero is kept out of it,
    // although it is below 1e-4, so that it prints as "0.0".
    if (a != 0.0f && (a >= 1e16f || a < 1e-4f)) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
        if (ec != std::errc()) internal_error("shortest float digits did not fit");
        std::string_view s(buf, static_cast<std::size_t>(end - buf));
        auto e = s.find('e');
        if (e == std::string_view::npos) internal_error("scientific float text has no exponent");
        std::string out(s.substr(0, e));
        std::string_view exp = s.substr(e + 1);
        // to_chars writes a signed exponent of at least two digits; the plus sign and leading
        // zeros are dropped here. 1e16 goes from "1e+16" to "1e16", and 0.00001 from "1e-05" to
        // "1e-5".
        bool neg = false;
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
            neg = exp[0] == '-';
            exp.remove_prefix(1);
        }
        while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
        out += 'e';
        if (neg) out += '-';
        out += exp;
        return out;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    if (ec != std::errc()) internal_error("shortest float digits did not fit");
    std::string out(buf, end);
    // A whole number gets a fraction so that it still reads as a float: 3 prints as "3.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // The range test needs the unsigned byte. Where char is signed, bytes from 0x80 up are
        // negative and would pass as control characters; this way they are copied unchanged.
        auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", b);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string debug_form(Atom a) { return fmt::format("Atom({})", a.id); }
std::string debug_form(EntId e) { return fmt::format("EntId({}, {})", e.number, e.generation); }
std::string debug_form(StructId s) { return fmt::format("StructId({})", s.id); }
std::string debug_form(ArrayId a) { return fmt::format("ArrayId({})", a.id); }
std::string debug_form(FuncRef f) {
    return fmt::format("FuncRef {{ file: {}, name: {} }}", debug_form(f.file), debug_form(f.name));
}

std::string debug_form(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Undefined: return "Undefined";
        case ValueKind::Int: return fmt::format("Int({})", v.as_int());
        case ValueKind::Float: return fmt::format("Float({})", debug_float(v.as_float()));
        case ValueKind::String:
        case ValueKind::Localized:
        // No atom table is at hand, so the output shows the atom's id and not its text, as in
        // String(Atom(5)).
        case ValueKind::Anim: return fmt::format("{}({})", kind_name(v.kind()), debug_form(v.as_atom()));
        case ValueKind::Vector: {
            math::Vec3 x = v.as_vector();
            return fmt::format("Vector([{}, {}, {}])", debug_float(x[0]), debug_float(x[1]), debug_float(x[2]));
        }
        case ValueKind::Entity: return fmt::format("Entity({})", debug_form(v.as_entity()));
        case ValueKind::Struct: return fmt::format("Struct({})", debug_form(v.as_struct()));
        case ValueKind::Array: return fmt::format("Array({})", debug_form(v.as_array()));
        case ValueKind::Function: return fmt::format("Function({})", debug_form(v.as_function()));
    }
    internal_error("value kind outside the tag table");
}

std::string debug_form(const VmError& e) {
    // Message texts go through debug_quoted, so a quote or newline inside one cannot be mistaken
    // for the end of the form.
    switch (e.kind()) {
        case VmErrorKind::MissingBuiltin: return fmt::format("MissingBuiltin({})", debug_form(e.builtin()));
        case VmErrorKind::BadType: return fmt::format("BadType({})", debug_quoted(e.text()));
        case VmErrorKind::Budget: return "Budget";
        case VmErrorKind::StackOverflow: return "StackOverflow";
        case VmErrorKind::SuspendedInImmediateCall: return "SuspendedInImmediateCall";
        case VmErrorKind::Custom: return fmt::format("Custom({})", debug_quoted(e.text()));
        case VmErrorKind::GameError: return fmt::format("GameError({})", debug_quoted(e.text()));
        case VmErrorKind::TooManyVariables: return "TooManyVariables";
        case VmErrorKind::Panic: return fmt::format("Panic({})", debug_quoted(e.text()));
    }
    internal_error("error kind outside the kind table");
}

// ---------------------------------------------------------------------------
// Value text

std::string trim_number_text(std::string_view text) {
    std::string out(text);
    // Without a point the zeros are significant: "100" must not shrink to "1". With one, "1.50000"
    // becomes "1.5" and "2.00000" becomes "2".
    if (out.find('.') == std::string::npos) return out;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Writes a float with at most six significant digits. A first print in exponent form yields the
// decimal exponent, which then selects fixed or exponent notation: 1234.5 has exponent 3, is
// printed with 5 - 3 = 2 decimals as "1234.50" and trimmed to "1234.5".
std::string format_script_number(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Negative zero compares equal to zero, so it also gives "0", without a sign.
    if (x == 0.0f) return "0";
    const double d = x;
    char buf[64];
    // The exponent is read from the printed text because rounding can raise it: 999999.75 prints
    // as 1.00000e+06, so it counts as exponent 6 and ends up as "1e+06".
    int n = std::snprintf(buf, sizeof buf, "%.5e", d);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) internal_error("{:e} always has an exponent");
    std::string_view s(buf, static_cast<std::size_t>(n));
    auto e = s.find('e');
    if (e == std::string_view::npos) internal_error("{:e} always has an exponent");
    std::string_view exp = s.substr(e + 1);
    bool neg = false;
    // from_chars does not accept a leading plus sign, so the sign is taken off by hand and applied
    // again after the parse.
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        neg = exp[0] == '-';
        exp.remove_prefix(1);
    }
    int p = 0;
    auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), p);
    if (ec != std::errc() || ptr != exp.data() + exp.size() || exp.empty())
        internal_error("{:e} exponent is an integer");
    if (neg) p = -p;
    // The exponent has a sign and at least two digits here, unlike in debug_float: 0.00001 gives
    // "1e-05".
    if (p < -4 || p > 5) {
        return fmt::format("{}e{}{:02}", trim_number_text(s.substr(0, e)), p >= 0 ? "+" : "-", p < 0 ? -p : p);
    }
    char fixed[64];
    // With p between -4 and 5 the precision runs from 9 down to 0 and cannot go negative. 123456
    // has p = 5, so it prints without a point and the trim leaves it alone.
    int m = std::snprintf(fixed, sizeof fixed, "%.*f", 5 - p, d);
    if (m <= 0 || static_cast<std::size_t>(m) >= sizeof fixed) internal_error("fixed script number did not fit");
    return trim_number_text(std::string_view(fixed, static_cast<std::size_t>(m)));
}

namespace {

std::string two_decimals(float f) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(f));
    if (n <= 0) internal_error("two-decimal float text failed");
    // snprintf returns the length the full text needs even when it cuts it short, so a result
    // below the buffer size proves that the text is complete.
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    // A float of large magnitude needs up to 39 integer digits plus three.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.2f", static_cast<double>(f));
    // The extra byte was room for the terminator snprintf writes; it is not part of the text.
    big.resize(static_cast<std::size_t>(n));
    return big;
}

}  // namespace

// Gives the text a script sees for a value, or nothing for kinds that have none. An Int or Float
// always has a text, and values_equal depends on that when it dereferences the result unchecked.
std::optional<std::string> render_value_text(const Value& v, const AtomTable& atoms) {
    switch (v.kind()) {
        case ValueKind::Int: return std::to_string(v.as_int());
        case ValueKind::Float: return format_script_number(v.as_float());
        case ValueKind::String:
        case ValueKind::Localized:
            return std::string(atoms.text_view(v.as_atom()));
        case ValueKind::Vector: {
            math::Vec3 x = v.as_vector();
            // The table's setting selects the style of the components: the same vector reads (1,
            // 0.5, 0) when it is nonzero and (1.00, 0.50, 0.00) when it is zero.
            if (atoms.vector_text_numbers != 0) {
                return fmt::format("({}, {}, {})", format_script_number(x[0]), format_script_number(x[1]),
                                   format_script_number(x[2]));
            }
            return fmt::format("({}, {}, {})", two_decimals(x[0]), two_decimals(x[1]), two_decimals(x[2]));
        }
        case ValueKind::Undefined:
        case ValueKind::Entity:
        case ValueKind::Struct:
        case ValueKind::Array:
        case ValueKind::Function:
        case ValueKind::Anim: return std::nullopt;
    }
    internal_error("value kind outside the tag table");
}

// ---------------------------------------------------------------------------
// Equality and truth

bool numbers_equal(float a, float b, bool single_precision_compare) {
    // The tolerance is kept as a bit pattern and copied into a float, which gives exactly that
    // value with no decimal rounding.
    float t;
    const std::uint32_t tb = EQUALITY_TOLERANCE_BITS;
    std::memcpy(&t, &tb, sizeof t);
    if (single_precision_compare) {
        // In this mode the difference is rounded to float before the comparison, so it may decide
        // differently from the double path when the difference lies close to the tolerance.
        float d = std::fabs(a - b);
        return d < t;
    }
    const double da = a;
    const double db = b;
    const double td = t;
    // Floats convert to double exactly, but their difference can still round when the magnitudes
    // are far apart. T is itself a double, so rounding cannot carry a difference across it: a
    // result other than T already settles the answer, and only a result of exactly T needs the
    // step below.
    const double diff = da - db;
    const double m = std::fabs(diff);
    if (m != td) return m < td;  // a NaN lands here and compares unequal
    // The double difference is exactly T: the rounding error of the
    // subtraction tells which side of T the exact difference lies on.
    const double err = -db - (diff - da) + (da - (diff - (diff - da)));
    // The exact difference is diff + err. For a negative diff its magnitude is m - err, hence the
    // flipped sign; h is then how far the magnitude lies above T.
    const double h = diff >= 0 ? err : -err;
    // The exact difference must lie below T by more than 2^-84 to count as equal. A difference of
    // exactly T gives h = 0 and is unequal, in line with the strict comparisons above.
    return h < -0x1p-84;
}

VmResult<bool> values_equal(const AtomTable& atoms, bool single_precision_compare, const Value& l, const Value& r) {
    const ValueKind lk = l.kind();
    const ValueKind rk = r.kind();
    // Undefined is settled first: two of them are equal, while one against a value is an error and
    // not merely false.
    if (lk == ValueKind::Undefined && rk == ValueKind::Undefined) return true;
    if (lk == ValueKind::Undefined || rk == ValueKind::Undefined)
        return VmError::bad_type("cannot compare undefined against a value");
    // Ints are compared as integers, because a float cannot tell 16777217 from 16777216.
    if (lk == ValueKind::Int && rk == ValueKind::Int) return l.as_int() == r.as_int();
    if (l.is_number() && r.is_number()) return numbers_equal(l.as_f32(), r.as_f32(), single_precision_compare);
    // A string meets a number as text, not by value: "1.5" equals 1.5, but "1.50" does not, since
    // the number renders as "1.5".
    if (lk == ValueKind::String && r.is_number())
        return atoms.text_view(l.as_atom()) == *render_value_text(r, atoms);
    if (rk == ValueKind::String && l.is_number())
        return *render_value_text(l, atoms) == atoms.text_view(r.as_atom());
    // From here on different kinds are simply unequal, with no error. A String and a Localized
    // holding the same text also end here.
    if (lk != rk) return false;
    switch (lk) {
        case ValueKind::String:
        case ValueKind::Localized:
        case ValueKind::Anim: return l.as_atom() == r.as_atom();
        case ValueKind::Vector: {
            math::Vec3 a = l.as_vector();
            math::Vec3 b = r.as_vector();
            // Components must match exactly; the tolerance used for plain numbers is not applied.
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
        case ValueKind::Entity: return l.as_entity() == r.as_entity();
        case ValueKind::Function: return l.as_function() == r.as_function();
        case ValueKind::Struct: return l.as_struct() == r.as_struct();
        case ValueKind::Array: return l.as_array() == r.as_array();
        // The branches above have already returned for these kinds. They are listed so that the
        // switch still names every kind.
        case ValueKind::Undefined:
        case ValueKind::Int:
        case ValueKind::Float: break;
    }
    internal_error("equality fell through its kinds");
}

// The answer is inverted: true means that the value counts as false in a condition. Kinds with no
// truth value give an error.
VmResult<bool> value_is_false(const Value& v, const AtomTable& atoms) {
    switch (v.kind()) {
        case ValueKind::Int: return v.as_int() == 0;
        // The test is against exact zero, so a tiny float counts as true, and so does NaN.
        case ValueKind::Float: return v.as_float() == 0.0f;
        case ValueKind::String:
        case ValueKind::Localized: {
            const std::string_view text = atoms.text_view(v.as_atom());
            // Text counts by its leading integer: "12abc" reads as 12 and is true, "0.5" reads as
            // 0 and is false, and "abc" has no number and is an error.
            if (auto n = parse_int_text(text)) return *n == 0;
            return VmError::custom(fmt::format("cannot cast \"{}\" to bool", text));
        }
        case ValueKind::Vector: return VmError::bad_type("cannot cast a vector to bool");
        case ValueKind::Undefined: return VmError::bad_type("cannot cast undefined to bool");
        case ValueKind::Entity:
        case ValueKind::Struct:
        case ValueKind::Array:
        case ValueKind::Function:
        case ValueKind::Anim: return VmError::bad_type("cannot cast that to bool");
    }
    internal_error("value kind outside the tag table");
}

// Call this only for a value already refused as a switch key. An Int or a String is a valid key
// and ends in internal_error.
VmError switch_key_error(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Undefined: return VmError::bad_type("cannot switch on undefined");
        case ValueKind::Float: return VmError::bad_type("cannot switch on float");
        case ValueKind::Localized: return VmError::bad_type("cannot switch on localized string");
        case ValueKind::Vector: return VmError::bad_type("cannot switch on vector");
        case ValueKind::Entity:
        case ValueKind::Struct:
        case ValueKind::Array: return VmError::bad_type("cannot switch on object");
        case ValueKind::Function: return VmError::bad_type("cannot switch on function");
        case ValueKind::Anim: return VmError::bad_type("cannot switch on animation");
        case ValueKind::Int:
        case ValueKind::String: break;
    }
    internal_error("entered unreachable code: an int or a string switches");
}

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

// Adds as unsigned because signed overflow is undefined in C++; the result wraps, so 2147483647 +
// 1 gives -2147483648.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Keeps the low 32 bits of the product, so 65536 * 65536 gives 0.
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

math::Vec3 scale(math::Vec3 v, float s) { return math::Vec3{v[0] * s, v[1] * s, v[2] * s}; }

// Room for the decimal digits of any i32 with its sign.
struct IntText {
    // The longest text, "-2147483648", takes 11 characters. No terminator is stored; the length
    // comes from the end pointer to_chars returns.
    std::array<char, 12> digits;
};

// The text a concatenation joins for an operand, as `render_value_text`
// gives it: an atom's text in place, an Int in `digits`, other kinds in
// `owned`; none for the kinds without a text.
std::optional<std::string_view> concat_operand_text(const Value& v, const AtomTable& atoms, IntText& digits,
                                                    std::optional<std::string>& owned) {
    if (v.kind() == ValueKind::String || v.kind() == ValueKind::Localized)
        return atoms.text_view(v.as_atom());
    if (v.is_int()) {
        const auto end =
            std::to_chars(digits.digits.data(), digits.digits.data() + digits.digits.size(), v.as_int()).ptr;
        return std::string_view(digits.digits.data(), static_cast<std::size_t>(end - digits.digits.data()));
    }
    // The returned view may point into `owned`, `digits` or the atom table, so the caller must
    // keep these alive and unchanged while it uses the view.
    owned = render_value_text(v, atoms);
    if (!owned) return std::nullopt;
    return std::string_view(*owned);
}

}  // namespace

// Tries the operand pairs in a fixed order: two Ints wrap, two vectors add by component, a String
// on either side concatenates, and what is left must be numbers.
VmResult<Value> add_values(AtomTable& atoms, std::uint64_t atom_text_cap, const Value& l, const Value& r) {
    if (l.is_int() && r.is_int()) return Value::integer(wrap_add(l.as_int(), r.as_int()));
    if (l.kind() == ValueKind::Vector && r.kind() == ValueKind::Vector) {
        math::Vec3 a = l.as_vector();
        math::Vec3 b = r.as_vector();
        return Value::vector(math::Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]});
    }
    // One side has to be a String. A Localized joins onto a String, but two Localized texts, or a
    // Localized and a number, fall through to the error at the end.
    if (l.kind() == ValueKind::String || r.kind() == ValueKind::String) {
        // A text operand is read in place and an Int written on the stack;
        // only a float or vector is rendered into a string.
        const bool left_atom = l.kind() == ValueKind::String || l.kind() == ValueKind::Localized;
        IntText li;
        IntText ri;
        // These hold rendered floats and vectors that `first` and `second` may point into, so they
        // have to live until the join is done.
        std::optional<std::string> lt;
        std::optional<std::string> rt;
        const std::optional<std::string_view> first = concat_operand_text(l, atoms, li, lt);
        const std::optional<std::string_view> second_text = concat_operand_text(r, atoms, ri, rt);
        if (!first || !second_text) return VmError::bad_type("+ cannot concatenate that onto a string");
        const std::string_view second = *second_text;
        // The length is tested before the join, so an oversized text creates no atom. A text of
        // exactly MAX_STRING_BYTES is accepted.
        if (first->size() + second.size() > MAX_STRING_BYTES) return VmError::bad_type("string too long");
        // When the left operand is already an atom, its handle is passed on instead of its text.
        std::optional<Atom> joined = left_atom ? atoms.join_temporary(l.as_atom(), second, atom_text_cap)
                                               : atoms.join_temporary(*first, second, atom_text_cap);
        if (!joined) return VmError::too_many_variables();
        // The result is a String even if one operand was Localized.
        return Value::string(*joined);
    }
    if (l.is_number() && r.is_number()) return Value::number(l.as_f32() + r.as_f32());
    return VmError::bad_type("+ needs numbers, strings or vectors");
}

VmResult<Value> mul_values(const Value& l, const Value& r) {
    if (l.is_int() && r.is_int()) return Value::integer(wrap_mul(l.as_int(), r.as_int()));
    const bool lv = l.kind() == ValueKind::Vector;
    const bool rv = r.kind() == ValueKind::Vector;
    if (lv && r.is_number()) return Value::vector(scale(l.as_vector(), r.as_f32()));
    if (rv && l.is_number()) return Value::vector(scale(r.as_vector(), l.as_f32()));
    // What remains with a vector is a pair of vectors, or a vector and something that is no
    // number; mul_div_vector, in contrast, multiplies two vectors by component.
    if (lv || rv) return VmError::bad_type("vector * needs a scalar");
    if (l.is_number() && r.is_number()) return Value::number(l.as_f32() * r.as_f32());
    return VmError::bad_type("* needs numbers, or a vector and a scalar");
}

// Multiplies or divides by component. A scalar beside a vector is spread over three components
// first, so 6 divided by (1, 2, 3) becomes (6, 6, 6) / (1, 2, 3) = (6, 3, 2).
VmResult<Value> mul_div_vector(const Value& l, const Value& r, bool divide) {
    const bool lv = l.kind() == ValueKind::Vector;
    const bool rv = r.kind() == ValueKind::Vector;
    if (lv || rv) {
        math::Vec3 a;
        math::Vec3 b;
        if (lv) {
            a = l.as_vector();
            if (r.is_number()) {
                float s = r.as_f32();
                b = math::Vec3{s, s, s};
            } else if (rv) {
                b = r.as_vector();
            } else {
                return VmError::bad_type("pair has unmatching types");
            }
        } else {
            if (!l.is_number()) return VmError::bad_type("pair has unmatching types");
            float s = l.as_f32();
            a = math::Vec3{s, s, s};
            b = r.as_vector();
        }
        if (!divide) return Value::vector(math::Vec3{a[0] * b[0], a[1] * b[1], a[2] * b[2]});
        // One zero component in the divisor fails the whole division; no partly divided vector is
        // returned.
        if (b[0] == 0.0f || b[1] == 0.0f || b[2] == 0.0f) return VmError::bad_type("divide by 0");
        return Value::vector(math::Vec3{a[0] / b[0], a[1] / b[1], a[2] / b[2]});
    }
    if (!divide) return mul_values(l, r);
    if (l.is_int() && r.is_int()) {
        if (r.as_int() == 0) return VmError::bad_type("division by zero");
        // Two Ints are divided as floats, so 7 / 2 gives 3.5 and is not cut to 3.
        return Value::number(l.as_f32() / r.as_f32());
    }
    if (r.is_float() && r.as_float() == 0.0f) return VmError::bad_type("division by zero");
    if (l.is_number() && r.is_number()) return Value::number(l.as_f32() / r.as_f32());
    return VmError::bad_type("/ needs numbers");
}

// ---------------------------------------------------------------------------
// Number texts

namespace {

// A fixed set of characters, unlike std::isspace, which depends on the locale and must not be
// given a negative char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Tells a written zero from text that holds no number, both of which the parsers below read as 0.
// "0abc" and "-.0" count as zero; an empty text, a lone sign and "abc" do not.
bool text_is_zero(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size()) return false;
    if (text[i] == '0') return true;
    return text[i] == '.' && i + 1 < text.size() && text[i + 1] == '0';
}

// Reads a leading integer and ignores what follows it, so "12abc" gives 12. Values beyond the
// range saturate: "99999999999" gives 2147483647.
std::optional<std::int32_t> parse_int_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    // One more than the largest positive value, so that -2147483648 can be reached; a positive
    // result is brought down by one below.
    constexpr std::int64_t MAX_MAGNITUDE = 2147483648LL;
    std::int64_t mag = 0;
    while (i < text.size() && is_digit(text[i])) {
        mag = mag * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten well inside 64 bits,
        // however long the digits run.
        if (mag > MAX_MAGNITUDE) mag = MAX_MAGNITUDE;
        ++i;
    }
    std::int64_t v = neg ? -mag : mag;
    if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
    auto result = static_cast<std::int32_t>(v);
    // A zero result is accepted only if the text really begins with a zero; otherwise no number
    // was found and the caller gets nothing.
    if (result != 0 || text_is_zero(text)) return result;
    return std::nullopt;
}

// Finds the extent of the number by hand, then lets from_chars convert exactly that slice. Text
// after the number is ignored, and the sign is applied at the end.
std::optional<float> parse_float_text(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    const std::size_t num_start = i;
    std::size_t int_end = i;
    while (int_end < n && is_digit(text[int_end])) ++int_end;
    std::size_t end = int_end;
    std::size_t frac_start = int_end;
    std::size_t frac_end = int_end;
    if (end < n && text[end] == '.') {
        frac_start = end + 1;
        frac_end = frac_start;
        while (frac_end < n && is_digit(text[frac_end])) ++frac_end;
        // The point belongs to the number only if a digit stands on one side of it: "5." and ".5"
        // qualify, a lone "." does not.
        if (int_end > num_start || frac_end > frac_start) end = frac_end;
    }
    float value = 0.0f;
    if (int_end > num_start || frac_end > frac_start) {
        // The exponent, when it has digits; kept saturated for the magnitude
        // estimate below.
        std::int64_t exp = 0;
        if (end < n && (text[end] == 'e' || text[end] == 'E')) {
            std::size_t k = end + 1;
            bool eneg = false;
            if (k < n && (text[k] == '+' || text[k] == '-')) {
                eneg = text[k] == '-';
                ++k;
            }
            std::size_t dstart = k;
            while (k < n && is_digit(text[k])) {
                exp = exp * 10 + (text[k] - '0');
                if (exp > 1000000000) exp = 1000000000;
                ++k;
            }
            // An "e" without digits is not an exponent: for "1e+" the number ends before the "e"
            // and reads as 1.
            if (k > dstart) {
                end = k;
                if (eneg) exp = -exp;
            } else {
                exp = 0;
            }
        }
        const char* first = text.data() + num_start;
        const char* last = text.data() + end;
        float parsed = 0.0f;
        // The slice starts after the sign, because from_chars would reject a plus sign.
        auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
        if (ec == std::errc()) {
            value = parsed;
        } else if (ec == std::errc::result_out_of_range) {
            // Past the f32 range either way: the decimal magnitude of the
            // first non-zero digit tells overflow from underflow.
            std::int64_t mag = 0;
            bool found = false;
            for (std::size_t k = num_start; k < int_end; ++k) {
                if (text[k] != '0') {
                    // Gives the power of ten of that digit: in "1200" the 1 has three digits after
                    // it, so mag is 3.
                    mag = static_cast<std::int64_t>(int_end - k) - 1;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (std::size_t k = frac_start; k < frac_end; ++k) {
                    if (text[k] != '0') {
                        // Digits after the point have negative powers: in "0.05" the 5 is at index
                        // 1 of the fraction, so mag is -2.
                        mag = -static_cast<std::int64_t>(k - frac_start) - 1;
                        found = true;
                        break;
                    }
                }
            }
            // With the exponent added, a power of zero or more means overflow: "1e400" gives 0 +
            // 400 and becomes infinity, while "0.001e-60" gives -3 - 60 and becomes 0.
            value = found && mag + exp >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
        }
        (void)ptr;
        if (neg) value = -value;
    }
    if (value != 0.0f || std::isnan(value) || text_is_zero(text)) return value;
    return std::nullopt;
}

VmResult<float> number_in_unit_range(const std::optional<Value>& arg, std::string_view static_message) {
    if (!arg || !arg->is_number()) return VmError::bad_type(static_message);
    float x = arg->as_f32();
    // Both ends are included. NaN fails this comparison, so it is reported as out of range like
    // 1.5.
    if (std::fabs(x) <= 1.0f) return x;
    return VmError::custom(fmt::format("{} out of range", format_script_number(x)));
}

// `sp` is the count of live values and may be lower than the vector's size; slots from `sp` up
// hold old values and are reused. The caller must store the returned height. Growing the vector
// can move its storage, so references into the stack do not survive a push.
std::uint32_t push_stack_value(std::vector<Value>& stack, std::uint32_t sp, const Value& v) {
    if (sp < stack.size()) {
        stack[sp] = v;
    } else if (sp == stack.size()) {
        stack.push_back(v);
    } else {
        // A push beyond the end would leave a gap of slots that were never written, so it is
        // refused.
        internal_error("stack push above the stack's storage");
    }
    return sp + 1;
}

}  // namespace brov::gsc
