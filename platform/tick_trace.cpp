/*
 * Writes trace labels through a fixed buffer owned by the thread that opened the file.
 * `open_tick_trace` installs a `TraceWriter` in a thread-local pointer and then sets the
 * process-wide switch; writes and flushes on a thread without a writer do nothing. Closing removes
 * the writer but leaves the switch on, so labels are still formatted afterwards and then dropped.
 */
#include "platform/tick_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/disk_writes.h"

namespace brov::platform {
namespace {

std::atomic<bool> trace_switch{false};


class TraceWriter {
public:
    explicit TraceWriter(int fd) : fd_(fd) {}
    ~TraceWriter() {
        // `close` sets -1, so a writer closed explicitly doesn't close its descriptor a second
        // time here.
        if (fd_ < 0) return;
        (void)flush();
        ::close(fd_);
    }
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void write_line(std::string_view label) {
        append(label);
        append("\n");
    }

    // The first write error, if any; the buffer is emptied either way.
    Status flush() {
        std::size_t done = 0;
        Status result;
        while (done < used_) {
            ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n < 0) {
                // An interrupted write is retried from `done`, so the bytes already written aren't
                // repeated.
                if (errno == EINTR) continue;
                result = os_error(errno);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Emptied even after an error, since `append` needs room to go on; the unwritten bytes are
        // lost.
        used_ = 0;
        note_disk_write();
        return result;
    }

    Status close() {
        Status result = flush();
        // A flush error takes precedence over one from closing.
        if (::close(fd_) != 0 && result) result = os_error(errno);
        fd_ = -1;
        return result;
    }

private:
    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            // Flushes when more bytes meet a full buffer, so a label may be split across two
            // writes and may be longer than the buffer.
            if (used_ == TICK_TRACE_BUFFER) (void)flush();
            std::size_t n = std::min(bytes.size(), TICK_TRACE_BUFFER - used_);
            std::memcpy(buffer_ + used_, bytes.data(), n);
            used_ += n;
            bytes.remove_prefix(n);
        }
    }

    int fd_;
    std::size_t used_ = 0;
    char buffer_[TICK_TRACE_BUFFER];
};

thread_local std::unique_ptr<TraceWriter> thread_writer;

}  // namespace

bool tick_trace_on() { return trace_switch.load(std::memory_order_relaxed); }

Status open_tick_trace(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Returning before `reset` leaves an earlier writer in place when the new file can't be
    // opened.
    if (fd < 0) return os_error(errno);
    note_disk_write();
    thread_writer.reset();  // flushes and closes an earlier one
    thread_writer = std::make_unique<TraceWriter>(fd);
    trace_switch.store(true, std::memory_order_relaxed);
    return ok();
}

void tick_trace_write(std::string_view label) {
    if (thread_writer) thread_writer->write_line(label);
}

void tick_trace_flush() {
    if (thread_writer) (void)thread_writer->flush();
}

Status close_tick_trace() {
    if (!thread_writer) return ok();
    // The local pointer takes ownership, so the thread has no writer left even if closing fails.
    std::unique_ptr<TraceWriter> writer = std::move(thread_writer);
    return writer->close();
}

namespace testing {
void reset_tick_trace_switch() { trace_switch.store(false, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace brov::platform
