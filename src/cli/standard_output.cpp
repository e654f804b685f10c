/*
 * DescriptorOutputBuffer puts an 8 KiB buffer in front of write(2) on a file descriptor. overflow,
 * xsputn and sync all go through drain and writeOut. writeOut keeps the errno of the first failed
 * write and refuses every later write. finishStandardOutput flushes the stream and reads that
 * errno back to word its message on err.
 */
#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "export/output_files.h"

namespace vornal::cli {

namespace {

// Standard output carries a few lines, or a log that passes the buffer by.
constexpr std::size_t kOutputBuffer = std::size_t{1} << 13;
constexpr std::string_view kStandardOutputName = "standard output";
constexpr int kExitFailure = 1;

std::string writeErrorReason(const std::ostream& out) {
  if (const auto* buffer = dynamic_cast<const DescriptorOutputBuffer*>(out.rdbuf());
      buffer != nullptr && buffer->error() != 0) {
    // Only a DescriptorOutputBuffer with a recorded errno yields the system's message; any other
    // buffer or failure is called "write error".
    return std::system_category().message(buffer->error());
  }
  return "write error";
}

}  // namespace

int finishStandardOutput(std::string_view program, int status, std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return status;
  err << program << ": " << exports::couldNotBeWritten(kStandardOutputName, writeErrorReason(out)) << '\n';
  err.flush();
  // A status that is already non-zero, such as 2, is kept as it is.
  return status == 0 ? kExitFailure : status;
}

DescriptorOutputBuffer::DescriptorOutputBuffer(int fd) : fd_(fd), buffer_(kOutputBuffer) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutputBuffer::~DescriptorOutputBuffer() { drain(); }

bool DescriptorOutputBuffer::writeOut(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      // An interrupted write is retried, and a partial write loops until every byte is out.
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool DescriptorOutputBuffer::drain() {
  const bool ok = writeOut(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The buffered bytes are dropped even when the write failed, so the full buffer is not kept.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

DescriptorOutputBuffer::int_type DescriptorOutputBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // An EOF passed to overflow only asks for the buffer to be drained, and not_eof reports that as
  // success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutputBuffer::xsputn(const char* data, std::streamsize size) {
  const auto count = static_cast<std::size_t>(size);
  // For example, 100 bytes with 8192 free are copied into the buffer, while a 10000-byte stretch
  // of log goes out directly.
  if (count <= static_cast<std::size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
  }
  // Larger than the room left (the debug log): straight out after what is buffered.
  if (!drain() || !writeOut(data, count)) return 0;
  return size;
}

int DescriptorOutputBuffer::sync() { return drain() ? 0 : -1; }

}  // namespace vornal::cli
