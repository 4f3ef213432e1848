#pragma once
// The CoD1 client log of `--client-log`: a buffered file writer, the
// process-wide destination it is installed as, and the switch that lets the
// CoD1 server write its lines.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brov::server {

// A file written through a 1024-byte buffer; flushed and closed when destroyed.
class ClientLogWriter {
public:
    // Creates (or truncates) the file.
    static Result<std::unique_ptr<ClientLogWriter>> create(const std::filesystem::path& path);
    ~ClientLogWriter();
    ClientLogWriter(const ClientLogWriter&) = delete;
    ClientLogWriter& operator=(const ClientLogWriter&) = delete;

    // Writes `line` and a line feed.
    Status write_line(std::string_view line);
    Status flush();

private:
    explicit ClientLogWriter(std::FILE* file);
    std::FILE* file_;
    char buffer_[1024];
};

// Installs the writer as the client-log destination, replacing any earlier one.
void set_client_log_writer(std::unique_ptr<ClientLogWriter> writer);
// The installed writer, or null. Used on the main thread only.
ClientLogWriter* client_log_writer();

// The process-wide client-logging switch, off at start.
void set_client_logging(bool on);
bool client_logging();

// Creates the file, writes "# " + header, installs the writer and turns the
// switch on. Fails with the context "opening --client-log {}".
Status open_client_log(const std::filesystem::path& path, std::string_view header);

}  // namespace brov::server
