/*
 * Turns an error's chain into text by walking it backwards, since the outermost context is stored
 * last.
 */
#include "base/error.h"

#include <system_error>

namespace brov {

std::string Error::joined() const {
    std::string out;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (it != chain_.rbegin()) out += ": ";
        out += *it;
    }
    return out;
}

std::string Error::report() const {
    std::string out = "Error: " + message();
    if (chain_.size() > 1) {
        out += "\n\nCaused by:";
        // Starts one past the outermost message, which the first line already shows.
        for (auto it = chain_.rbegin() + 1; it != chain_.rend(); ++it) {
            out += "\n    ";
            out += *it;
        }
    }
    return out;
}

Error os_error(int err) { return Error(std::system_category().message(err) + fmt::format(" (os error {})", err)); }

}  // namespace brov
