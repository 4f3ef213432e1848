/*
 * Buffers client-log lines into a file and routes the CoD1 server's lines there. open_client_log
 * creates the writer, puts it in a process-wide slot, turns the switch on and registers a
 * WriterSink, which looks the writer up again for each write. Writes and flushes save errno before
 * note_disk_write, so that call cannot disturb the reported error.
 */
#include "server/client_log.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/disk_writes.h"
#include "hosts/cod1/client_log_cod1.h"

namespace brov::server {
namespace {

std::unique_ptr<ClientLogWriter>& writer_slot() {
    static std::unique_ptr<ClientLogWriter> writer;
    return writer;
}

// Loaded and stored in relaxed order: the flag carries its own value and orders no other data,
// such as the writer slot.
std::atomic<bool> logging_on{false};

// The CoD1 server's lines reach the installed writer through this; a lost
// write loses its line only.
class WriterSink final : public hosts::cod1::ClientLogSinkCod1 {
public:
    double elapsed_ms() override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_).count();
    }
    void write(std::string_view lines) override {
        if (ClientLogWriter* writer = client_log_writer()) (void)writer->write_line(lines);
    }

private:
    // Set when the sink is built, so elapsed_ms counts from the last step of open_client_log, not
    // from process start.
    std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
};

}  // namespace

ClientLogWriter::ClientLogWriter(std::FILE* file) : file_(file) {
    // setvbuf must come before the first write on the stream. The buffer is a member and has to
    // outlive the stream; fclose in the destructor body flushes it before the member goes.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
}

ClientLogWriter::~ClientLogWriter() {
    std::fclose(file_);
    note_disk_write();
}

Result<std::unique_ptr<ClientLogWriter>> ClientLogWriter::create(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return os_error(errno);
    note_disk_write();
    return std::unique_ptr<ClientLogWriter>(new ClientLogWriter(f));
}

// The line feed is tried just when the whole line went in; an empty line writes the line feed
// alone.
Status ClientLogWriter::write_line(std::string_view line) {
    // A full buffer goes to the file inside the write.
    const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fputc('\n', file_) != EOF;
    const int e = errno;
    note_disk_write();
    if (!written) return os_error(e);
    return ok();
}

Status ClientLogWriter::flush() {
    const bool flushed = std::fflush(file_) == 0;
    const int e = errno;
    note_disk_write();
    if (!flushed) return os_error(e);
    return ok();
}

void set_client_log_writer(std::unique_ptr<ClientLogWriter> writer) { writer_slot() = std::move(writer); }

ClientLogWriter* client_log_writer() { return writer_slot().get(); }

void set_client_logging(bool on) { logging_on.store(on, std::memory_order_relaxed); }

bool client_logging() { return logging_on.load(std::memory_order_relaxed); }

Status open_client_log(const std::filesystem::path& path, std::string_view header) {
    std::string context = fmt::format("opening --client-log {}", path.string());
    auto writer = BROV_TRY_CONTEXT(ClientLogWriter::create(path), context);
    // The header goes out before anything is installed, so a failure here leaves the earlier
    // writer and the switch as they were.
    BROV_TRY_CONTEXT(writer->write_line(fmt::format("# {}", header)), context);
    set_client_log_writer(std::move(writer));
    set_client_logging(true);
    hosts::cod1::set_client_log_sink_cod1(std::make_unique<WriterSink>());
    return ok();
}

}  // namespace brov::server
