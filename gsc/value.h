#pragma once
// Script values and errors, and the operations on them.
//
// A `Value` is a 16-byte tagged record: a u32 tag and 12 payload bytes. It is
// copied freely and owns nothing: texts are atoms (gsc/atom.h), objects are
// ids into the heap (gsc/heap.h), functions are (file, name) atom pairs. The
// tag numbers are fixed; they index per-tag tables and are stored in the
// 16-byte field cells of entities.
//
// Every script operation returns a value or a `VmError`. `BadType` and
// `Custom` are the recoverable kinds (a thread may run on after them); every
// other kind ends the thread or the immediate call.
//
// The value operations (equality, truth, arithmetic, number texts) are pure
// functions of their operands and a few VM settings; they return their errors
// and never change their operands. Number texts print like the C library's
// %g with six significant digits, except that NaN prints "NaN".

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/hash.h"
#include "base/internal_error.h"
#include "base/outcome.h"
#include "gsc/atom.h"
#include "math/vec3.h"

namespace brov::gsc {

// ---------------------------------------------------------------------------
// Identifiers

// An entity or HUD element slot and the generation it had when the reference
// was taken; a stale generation reads as no entity where it is used.
struct EntId {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    friend constexpr bool operator==(EntId a, EntId b) { return a.number == b.number && a.generation == b.generation; }
    friend constexpr bool operator!=(EntId a, EntId b) { return !(a == b); }
};

struct StructId {
    std::uint32_t id = 0;
    friend constexpr bool operator==(StructId a, StructId b) { return a.id == b.id; }
    friend constexpr bool operator!=(StructId a, StructId b) { return a.id != b.id; }
};

struct ArrayId {
    std::uint32_t id = 0;
    friend constexpr bool operator==(ArrayId a, ArrayId b) { return a.id == b.id; }
    friend constexpr bool operator!=(ArrayId a, ArrayId b) { return a.id != b.id; }
};

// A script function: the atom of its script path and the atom of its name.
// The same function only when both atoms agree.
struct FuncRef {
    Atom file;
    Atom name;
    friend constexpr bool operator==(FuncRef a, FuncRef b) { return a.file == b.file && a.name == b.name; }
    friend constexpr bool operator!=(FuncRef a, FuncRef b) { return !(a == b); }
};

// Unseeded word hashes for maps keyed by ids.
struct EntIdHash {
    std::size_t operator()(EntId e) const { return static_cast<std::size_t>(word_hash_pair(e.number, e.generation)); }
};
struct FuncRefHash {
    std::size_t operator()(FuncRef f) const { return static_cast<std::size_t>(word_hash_pair(f.file.id, f.name.id)); }
};

// ---------------------------------------------------------------------------
// Value

enum class ValueKind : std::uint32_t {
    Undefined = 0,
    Int = 1,
    Float = 2,
    String = 3,
    Localized = 4,
    Vector = 5,
    Entity = 6,
    Struct = 7,
    Array = 8,
    Function = 9,
    Anim = 10,
};

// The kind name as the debug form writes it ("Undefined", "Int", ...).
const char* kind_name(ValueKind kind);

class Value {
public:
    // Undefined.
    constexpr Value() = default;

    static Value integer(std::int32_t v) { return Value(ValueKind::Int, static_cast<std::uint32_t>(v), 0, 0); }
    static Value number(float v) { return Value(ValueKind::Float, bits(v), 0, 0); }
    static Value string(Atom a) { return Value(ValueKind::String, a.id, 0, 0); }
    static Value localized(Atom a) { return Value(ValueKind::Localized, a.id, 0, 0); }
    static Value vector(math::Vec3 v) { return Value(ValueKind::Vector, bits(v[0]), bits(v[1]), bits(v[2])); }
    static Value entity(EntId e) { return Value(ValueKind::Entity, e.number, e.generation, 0); }
    static Value structure(StructId s) { return Value(ValueKind::Struct, s.id, 0, 0); }
    static Value array(ArrayId a) { return Value(ValueKind::Array, a.id, 0, 0); }
    static Value function(FuncRef f) { return Value(ValueKind::Function, f.file.id, f.name.id, 0); }
    static Value anim(Atom a) { return Value(ValueKind::Anim, a.id, 0, 0); }

    // Builds a value from its raw tag and payload words (entity field cells
    // store values this way). A tag above 10 is an internal error.
    static Value from_raw(std::uint32_t tag, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2);

    ValueKind kind() const { return kind_; }
    std::uint32_t tag() const { return static_cast<std::uint32_t>(kind_); }
    std::uint32_t word(int i) const { return words_[static_cast<std::size_t>(i)]; }

    bool is_undefined() const { return kind_ == ValueKind::Undefined; }
    bool is_int() const { return kind_ == ValueKind::Int; }
    bool is_float() const { return kind_ == ValueKind::Float; }
    bool is_number() const { return kind_ == ValueKind::Int || kind_ == ValueKind::Float; }
    // String, Localized or Anim: the kinds whose payload is an atom.
    bool has_atom() const {
        return kind_ == ValueKind::String || kind_ == ValueKind::Localized || kind_ == ValueKind::Anim;
    }

    // Payload accessors. Each requires its kind (the `as_atom` family: String,
    // Localized or Anim; `as_f32`: Int or Float, an Int converted to f32);
    // reading the payload of another kind is an internal error, since every
    // consumer tests the tag first.
    // Inline, so that a read right after its kind test costs no call.
    std::int32_t as_int() const {
        expect(ValueKind::Int);
        return static_cast<std::int32_t>(words_[0]);
    }
    float as_float() const {
        expect(ValueKind::Float);
        return from_bits(words_[0]);
    }
    float as_f32() const {
        if (kind_ == ValueKind::Int) return static_cast<float>(static_cast<std::int32_t>(words_[0]));
        expect(ValueKind::Float);
        return from_bits(words_[0]);
    }
    Atom as_atom() const {
        if (!has_atom()) wrong_tag();
        return Atom{words_[0]};
    }
    math::Vec3 as_vector() const;
    EntId as_entity() const {
        expect(ValueKind::Entity);
        return EntId{words_[0], words_[1]};
    }
    StructId as_struct() const {
        expect(ValueKind::Struct);
        return StructId{words_[0]};
    }
    ArrayId as_array() const {
        expect(ValueKind::Array);
        return ArrayId{words_[0]};
    }
    FuncRef as_function() const {
        expect(ValueKind::Function);
        return FuncRef{Atom{words_[0]}, Atom{words_[1]}};
    }

    // Identity: same kind and same meaningful payload bits (a Float NaN equals
    // the same NaN bits). Not the script's `==`; see `values_equal`.
    friend bool operator==(const Value& a, const Value& b) { return a.kind_ == b.kind_ && a.words_ == b.words_; }
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

private:
    constexpr Value(ValueKind k, std::uint32_t a, std::uint32_t b, std::uint32_t c) : kind_(k), words_{a, b, c} {}
    static std::uint32_t bits(float f) {
        std::uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        return w;
    }
    static float from_bits(std::uint32_t w) {
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    [[noreturn]] static void wrong_tag();
    void expect(ValueKind k) const {
        if (kind_ != k) wrong_tag();
    }

    ValueKind kind_ = ValueKind::Undefined;
    // Unused payload words are kept zero, so identity can compare all three.
    std::array<std::uint32_t, 3> words_{};
};

static_assert(sizeof(Value) == 16, "a Value is a u32 tag and 12 payload bytes");
static_assert(alignof(Value) == 4, "a Value is 4-byte aligned");
static_assert(std::is_trivially_copyable_v<Value>, "a Value is copied freely and owns nothing");

// ---------------------------------------------------------------------------
// Receiver and errors

// The object a call runs on, a notify is sent to, or a wait or endon listens
// on. Equal when kind and both words agree (the factories zero unused words).
struct Receiver {
    static constexpr std::uint32_t ENTITY = 0;
    static constexpr std::uint32_t STRUCT = 1;
    static constexpr std::uint32_t NONE = 2;

    std::uint32_t kind = NONE;
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;

    static constexpr Receiver entity(EntId e) { return Receiver{ENTITY, e.number, e.generation}; }
    static constexpr Receiver structure(StructId s) { return Receiver{STRUCT, s.id, 0}; }
    static constexpr Receiver none() { return Receiver{NONE, 0, 0}; }

    bool is_entity() const { return kind == ENTITY; }
    bool is_none() const { return kind == NONE; }
    // Any kind other than entity and none reads as a struct.
    bool is_struct() const { return kind != ENTITY && kind != NONE; }
    EntId entity_id() const { return EntId{word0, word1}; }
    StructId struct_id() const { return StructId{word0}; }
    // The receiver as a root value: Struct for a struct, Undefined otherwise.
    Value as_root() const { return is_struct() ? Value::structure(struct_id()) : Value(); }

    friend constexpr bool operator==(Receiver a, Receiver b) {
        return a.kind == b.kind && a.word0 == b.word0 && a.word1 == b.word1;
    }
    friend constexpr bool operator!=(Receiver a, Receiver b) { return !(a == b); }
};

enum class VmErrorKind : std::uint32_t {
    MissingBuiltin = 0,
    BadType = 1,
    Budget = 2,
    StackOverflow = 3,
    SuspendedInImmediateCall = 4,
    Custom = 5,
    GameError = 6,
    TooManyVariables = 7,
    Panic = 8,
};

// The error of every script operation. `BadType` and `GameError` refer to
// constant text (the caller passes a literal or other text of static storage
// duration); `Custom` and `Panic` own theirs.
class VmError {
public:
    static VmError missing_builtin(Atom name) { return VmError(VmErrorKind::MissingBuiltin, name, {}, {}); }
    static VmError bad_type(std::string_view static_text) { return VmError(VmErrorKind::BadType, {}, static_text, {}); }
    static VmError budget() { return VmError(VmErrorKind::Budget, {}, {}, {}); }
    static VmError stack_overflow() { return VmError(VmErrorKind::StackOverflow, {}, {}, {}); }
    static VmError suspended_in_immediate_call() { return VmError(VmErrorKind::SuspendedInImmediateCall, {}, {}, {}); }
    static VmError custom(std::string text) { return VmError(VmErrorKind::Custom, {}, {}, std::move(text)); }
    static VmError game_error(std::string_view static_text) {
        return VmError(VmErrorKind::GameError, {}, static_text, {});
    }
    static VmError too_many_variables() { return VmError(VmErrorKind::TooManyVariables, {}, {}, {}); }
    static VmError panic(std::string text) { return VmError(VmErrorKind::Panic, {}, {}, std::move(text)); }

    VmErrorKind kind() const { return kind_; }
    // BadType and Custom: a thread may run on after them.
    bool is_recoverable() const { return kind_ == VmErrorKind::BadType || kind_ == VmErrorKind::Custom; }
    // The builtin's name atom of a MissingBuiltin; Atom 0 for other kinds.
    Atom builtin() const { return builtin_; }
    // The text of BadType, Custom, GameError and Panic; empty for other kinds.
    std::string_view text() const;

    friend bool operator==(const VmError& a, const VmError& b) {
        return a.kind_ == b.kind_ && a.builtin_ == b.builtin_ && a.text() == b.text();
    }
    friend bool operator!=(const VmError& a, const VmError& b) { return !(a == b); }

private:
    VmError(VmErrorKind k, Atom b, std::string_view fixed, std::string owned)
        : kind_(k), builtin_(b), fixed_(fixed), owned_(std::move(owned)) {}

    VmErrorKind kind_;
    Atom builtin_;
    std::string_view fixed_;
    std::string owned_;
};

// A `VmError` with the script file atom, the function name atom and the line
// where it arose.
struct LocatedError {
    VmError error;
    Atom file;
    Atom function;
    std::uint32_t line = 0;
};

// A value or a `VmError`.
template <typename T>
using VmResult = Outcome<T, VmError>;

// ---------------------------------------------------------------------------
// Debug forms: "Int(-7)", "Vector([1.0, 0.5, -2.0])", "BadType(\"...\")", ...
// Texts are quoted with \" \\ \n \t \r \0 escaped and other control bytes
// (below 0x20 and 0x7F) as \u{hex}; bytes from 0x80 pass unchanged. An f32 is
// its shortest round-trip decimal with at least one digit after the point, in
// exponent form ("1e16", "1e-5") when its magnitude is at least 1e16 or below
// 1e-4 and not zero; "NaN", "inf", "-inf".

std::string debug_float(float f);
std::string debug_quoted(std::string_view text);
std::string debug_form(Atom a);
std::string debug_form(EntId e);
std::string debug_form(StructId s);
std::string debug_form(ArrayId a);
std::string debug_form(FuncRef f);
std::string debug_form(const Value& v);
std::string debug_form(const VmError& e);

// ---------------------------------------------------------------------------
// Value text

// The script number form: six significant digits like %g, trailing fraction
// zeros dropped; "0" for either zero; "inf", "-inf", and "NaN" for a NaN of
// either sign. Any f32.
std::string format_script_number(float x);

// Drops trailing "0"s after a "." and then a trailing "."; a text without a
// "." is returned unchanged.
std::string trim_number_text(std::string_view text);

// The plain text of a value: Int decimal, Float `format_script_number`,
// String and Localized their atom's text, Vector "(x, y, z)" (script numbers
// when the table's `vector_text_numbers` is on, else two decimals each).
// Absent for Undefined, Entity, Struct, Array, Function and Anim. An atom
// outside the table is an internal error.
std::optional<std::string> render_value_text(const Value& v, const AtomTable& atoms);

// ---------------------------------------------------------------------------
// Value operations

// Bits of the f32 tolerance 1e-6 of number equality.
inline constexpr std::uint32_t EQUALITY_TOLERANCE_BITS = 0x358637BD;
// The most bytes a concatenation may produce.
inline constexpr std::size_t MAX_STRING_BYTES = 8192;

// Number equality of two f32: single precision |a - b| < T when
// `single_precision_compare`, else the x87 form (a double difference with the
// exact difference deciding at exactly T).
bool numbers_equal(float a, float b, bool single_precision_compare);

// Script `==`. Undefined against another kind, on either side, is BadType
// "cannot compare undefined against a value"; mismatched kinds are false.
VmResult<bool> values_equal(const AtomTable& atoms, bool single_precision_compare, const Value& l, const Value& r);

// Whether a value counts as false in a condition; errors for kinds without a
// truth value and for strings that do not read as integers.
VmResult<bool> value_is_false(const Value& v, const AtomTable& atoms);

// The error for a switch key that is neither Int nor String; an Int or a
// String is an internal error.
VmError switch_key_error(const Value& v);

// Script `+`: wrapping Int sums, vector sums, string concatenation (result a
// temporary atom, at most `MAX_STRING_BYTES`; a new text that would take the
// table's `total_bytes` past `atom_text_cap` is TooManyVariables unless it is
// already an atom), f32 sums.
VmResult<Value> add_values(AtomTable& atoms, std::uint64_t atom_text_cap, const Value& l, const Value& r);

// Script `*`: wrapping Int products, vector times scalar, f32 products.
VmResult<Value> mul_values(const Value& l, const Value& r);

// Component-wise vector product or quotient (scalars spread to all three
// components); two non-vectors multiply as `mul_values` or divide as f32.
VmResult<Value> mul_div_vector(const Value& l, const Value& r, bool divide);

// Leading white space, an optional sign, then the longest digit run,
// saturating to the i32 range. Absent when the result is 0 and the text is not
// zero-like (`text_is_zero`). Any bytes.
std::optional<std::int32_t> parse_int_text(std::string_view text);

// Leading white space, then [sign] digits [. digits] [e [sign] digits] read as
// a correctly rounded f32 (out-of-range magnitudes give inf or 0). Absent when
// the result is 0 and the text is not zero-like. Any bytes.
std::optional<float> parse_float_text(std::string_view text);

// Whether, after leading bytes at or below the space and one sign, the text
// starts with "0" or ".0".
bool text_is_zero(std::string_view text);

// The argument of the inverse trigonometric builtins: an Int or Float with
// |x| <= 1 as f32; a missing or non-number argument is BadType with
// `static_message`; a number out of range is Custom "{} out of range".
VmResult<float> number_in_unit_range(const std::optional<Value>& arg, std::string_view static_message);

// Pushes onto a value stack of logical length `sp` (slots at or above it are
// stale): overwrites slot `sp` when it exists, else appends. Returns sp + 1.
// An `sp` above the storage length is an internal error.
std::uint32_t push_stack_value(std::vector<Value>& stack, std::uint32_t sp, const Value& v);

}  // namespace brov::gsc

template <>
struct fmt::formatter<brov::gsc::Value> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const brov::gsc::Value& v, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(brov::gsc::debug_form(v), ctx);
    }
};

template <>
struct fmt::formatter<brov::gsc::VmError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const brov::gsc::VmError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(brov::gsc::debug_form(e), ctx);
    }
};
