#pragma once
// Whole-file writes that never leave a cut file behind: the bytes go to
// "<path>.tmp", are flushed to disk and renamed over the path, so a crash
// or a failed write leaves the old file whole, and a symbolic link at the
// path is replaced rather than written through.

#include <filesystem>
#include <string_view>

namespace brov::fs {

// Writes every byte to the descriptor, going on after interrupted writes;
// false (errno set) on any other failure.
bool write_all_fd(int fd, std::string_view bytes);

// Replaces the file at `path` with `bytes`. 0 on success, else the errno of
// the failing step; the temporary file is removed on failure.
int replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brov::fs
