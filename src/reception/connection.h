#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The client side of a KISS TCP server (a receiver flowgraph, packet TNC
// software), in plain POSIX sockets: every wait has a time limit, so a server
// that never answers cannot hold the reception.
namespace vornal::reception {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
};

// "host:port", an IPv6 address in brackets; nothing when the text is not of that
// form or the port is not 1 to 65535.
std::optional<ServerAddress> parseServerAddress(std::string_view text);
// The inverse: "host:port", "[::1]:port".
std::string serverAddressText(const ServerAddress& address);

class TcpConnection {
 public:
  TcpConnection() = default;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection() { close(); }

  // Connects to the first of the server's addresses that answers within `limitMs`
  // in all; the reason ("Connection refused", "timed out") when none does.
  std::optional<std::string> connect(const ServerAddress& address, int limitMs);

  enum class ReadResult { Data, Nothing, Closed };
  // Waits at most `limitMs` for bytes and reads up to buffer.size() of them into
  // buffer (count in `received`). Closed: the server ended the connection or it
  // broke, with the reason in `reason`.
  ReadResult read(std::span<std::uint8_t> buffer, int limitMs, std::size_t& received, std::string& reason);

  // A descriptor whose turning readable ends any wait (connect, read) at once:
  // a stop asked from another thread. -1: none; not owned.
  void setInterrupt(int fd) { interrupt_ = fd; }

  bool isOpen() const { return fd_ >= 0; }
  // The socket, for an event loop that waits on it (a window's).
  int descriptor() const { return fd_; }
  void close();

  // A server host that is gone without a word (power cut, cable) shows as a
  // broken connection after about this long rather than never.
  static constexpr int kKeepAliveIdleSeconds = 30;
  static constexpr int kKeepAliveIntervalSeconds = 10;
  static constexpr int kKeepAliveProbes = 3;

 private:
  int fd_ = -1;
  int interrupt_ = -1;
};

}  // namespace vornal::reception
