#pragma once

#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

// Standard output of the command-line programs: output that did not arrive (a
// full disk, a closed pipe) is a failure of the command like any other file's.
namespace vornal::cli {

// An output stream buffer over a file descriptor that keeps the errno of its
// first failed write, so that a full disk or a closed pipe behind standard
// output can be named.
class DescriptorOutputBuffer : public std::streambuf {
 public:
  explicit DescriptorOutputBuffer(int fd);
  DescriptorOutputBuffer(const DescriptorOutputBuffer&) = delete;
  DescriptorOutputBuffer& operator=(const DescriptorOutputBuffer&) = delete;
  ~DescriptorOutputBuffer() override;

  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool drain();
  bool writeOut(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// Flushes out; when anything written to it did not arrive, names that on err
// ("<program>: standard output could not be written: <reason>") and turns a
// status of success into 1. Gives the status the program exits with.
int finishStandardOutput(std::string_view program, int status, std::ostream& out, std::ostream& err);

}  // namespace vornal::cli
