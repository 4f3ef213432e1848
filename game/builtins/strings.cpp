/*
 * Gives scripts a string type test, a substring search, cutting, lower-casing and splitting. The
 * functions ignore the host and the receiver, test their arguments before reading any text, and
 * ignore surplus arguments. Text is read from the atom table and new text is interned back into
 * it, so a view of an atom's text must not be used after interning.
 */
#include "game/builtins/strings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// The bounds test comes first, so a missing argument counts as not a string.
bool strings_is_plain_string(std::span<const Value> args, std::size_t i) {
    return i < args.size() && args[i].kind() == ValueKind::String;
}

// The view points into the atom table; `v` must already be known to be a string.
std::string_view strings_text(gsc::vm::ScriptCtx& ctx, const Value& v) { return ctx.atoms().text(v.as_atom()); }

}  // namespace

VmResult<Value> builtin_isstring(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return Value::integer(strings_is_plain_string(args, 0) ? 1 : 0);
}

VmResult<Value> builtin_issubstr(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                 std::span<const Value> args) {
    if (!strings_is_plain_string(args, 0) || !strings_is_plain_string(args, 1)) {
        return VmError::bad_type("isSubStr takes two strings");
    }
    const std::string_view text = strings_text(ctx, args[0]);
    // Compares bytes, so case matters. An empty second string is found at position 0 and gives 1.
    return Value::integer(text.find(strings_text(ctx, args[1])) != std::string_view::npos ? 1 : 0);
}

// Bounds are byte offsets with the end excluded: "abcdef" with 2 and 4 gives "cd", and an end of
// 99 is clamped to 6.
VmResult<Value> builtin_getsubstr(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    if (!strings_is_plain_string(args, 0)) return VmError::bad_type("getSubStr takes a string");
    if (args.size() == 1) return args[0];
    if (!args[1].is_int() || (args.size() > 2 && !args[2].is_int())) {
        return VmError::bad_type("getSubStr takes int bounds");
    }
    const std::string_view text = strings_text(ctx, args[0]);
    // Signed, so that a negative bound clamps to 0 and does not turn into a huge offset.
    const auto size = static_cast<std::int64_t>(text.size());
    const std::int64_t start = std::clamp<std::int64_t>(args[1].as_int(), 0, size);
    const std::int64_t end = args.size() > 2 ? std::clamp<std::int64_t>(args[2].as_int(), 0, size) : size;
    // Must precede the cut: with start 4 and end 2 the length would wrap when cast to an unsigned
    // size.
    if (end <= start) return Value::string(ctx.intern_exact(""));
    const std::string_view cut = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // A cut through a multi-byte character leaves a broken sequence, which
    // reads back as the replacement character.
    return Value::string(ctx.intern_exact(utf8_lossy(cut)));
}

VmResult<Value> builtin_tolower(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    if (!strings_is_plain_string(args, 0)) return VmError::bad_type("toLower takes a string");
    std::string text(strings_text(ctx, args[0]));
    // Changes ASCII letters only; the bytes of multi-byte characters are left as they are.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return Value::string(ctx.intern_exact(text));
}

// Each character of the second string is a delimiter by itself, and empty pieces are dropped:
// "a,,b" split at "," gives "a" and "b" under keys 0 and 1.
VmResult<Value> builtin_strtok(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                               std::span<const Value> args) {
    if (!strings_is_plain_string(args, 0) || !strings_is_plain_string(args, 1)) {
        return VmError::bad_type("strTok takes two strings");
    }
    // Copies: interning a token may move the atom table's texts.
    const std::string text(strings_text(ctx, args[0]));
    const std::string delimiters(strings_text(ctx, args[1]));
    const gsc::ArrayId array = ctx.new_array();
    std::int32_t next = 0;
    std::size_t piece = 0;
    // Stores the text from `piece` up to `end`. `next` advances only for a stored token, so the
    // keys have no gaps.
    auto flush = [&](std::size_t end) {
        if (end > piece) {
            const gsc::Atom token = ctx.intern_exact(std::string_view(text).substr(piece, end - piece));
            ctx.array_set(array, gsc::ArrayKey::int_key(next++), Value::string(token));
        }
    };
    // `next_code_point` moves `pos`, so a multi-byte delimiter is matched as a whole character and
    // not byte by byte.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        next_code_point(text, pos);
        const std::string_view character = std::string_view(text).substr(start, pos - start);
        if (delimiters.find(character) == std::string::npos) continue;
        flush(start);
        piece = pos;
    }
    // The last token has no delimiter after it. Empty text leaves the array empty.
    flush(text.size());
    return Value::array(array);
}

}  // namespace brov::game::builtins
