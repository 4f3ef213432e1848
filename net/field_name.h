#pragma once
// A netfield name built per write ("pos.trBase[2]", "events[1]") in a fixed
// buffer on the stack, so that writing a state by field name allocates
// nothing. The names of every table fit in far fewer than the 63 bytes
// kept; a longer result is cut there, and no row has such a name.

#include <array>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

namespace brov::net {

class FieldName {
public:
    template <typename... Args>
    explicit FieldName(fmt::format_string<Args...> format, Args&&... args) {
        const auto out = fmt::format_to_n(buffer_.data(), buffer_.size(), format, std::forward<Args>(args)...);
        size_ = out.size < buffer_.size() ? out.size : buffer_.size();
    }

    std::string_view view() const { return {buffer_.data(), size_}; }
    operator std::string_view() const { return view(); }

private:
    std::array<char, 63> buffer_{};
    std::size_t size_ = 0;
};

}  // namespace brov::net
