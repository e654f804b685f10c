/*
 * Parses "host:port" text into a ServerAddress and writes it back, and opens and reads a TCP
 * connection over non-blocking sockets whose every wait is a poll with a limit. connect resolves
 * the host and tries its addresses in turn against one shared deadline, keeping the first that
 * connects; read polls that socket before each recv. Both polls also watch the optional interrupt
 * descriptor, which ends a connect wait with "stopped" and a read wait with nothing read.
 */
#include "reception/connection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "reception/clock.h"

namespace vornal::reception {

// The last colon splits off the port, so an IPv6 host needs brackets: "[::1]:8001" gives "::1" and
// 8001, while "::1:8001" is refused. from_chars must use the whole port text, so "80x", "+80" and
// an empty port fail, as do 0 and values above 65535.
std::optional<ServerAddress> parseServerAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets to tell the port from it
  }
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (host.empty() || ec != std::errc{} || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return ServerAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

// Brackets any host that contains a colon, so parseServerAddress reads the text back.
std::string serverAddressText(const ServerAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

namespace {

// Waits for the socket's connection to be made or refused, within the limit,
// or for the interrupt.
std::optional<std::string> finishConnect(int fd, int interrupt, int limitMs) {
  pollfd entries[2] = {{fd, POLLOUT, 0}, {interrupt, POLLIN, 0}};
  const int ready = ::poll(entries, interrupt >= 0 ? 2 : 1, limitMs);
  // A signal (SIGTERM) ends the wait: whoever sent it should not wait out the limit.
  if (ready < 0) return std::strerror(errno);
  if (ready == 0) return "no answer within " + std::to_string(limitMs / 1000) + " s";
  if (entries[1].revents != 0) return std::string("stopped");
  // Writable only means the attempt ended; SO_ERROR says whether it connected or why not.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return std::strerror(errno);
  if (error != 0) return std::strerror(error);
  return std::nullopt;
}

// The kernel probes after 30 idle seconds, then every 10 s, and gives up after 3 unanswered
// probes: about a minute in all.
void keepAlive(int fd) {
  const int on = 1;
  const int idle = TcpConnection::kKeepAliveIdleSeconds;
  const int interval = TcpConnection::kKeepAliveIntervalSeconds;
  const int probes = TcpConnection::kKeepAliveProbes;
  // Best effort: a connection without them still works, it only notices a
  // vanished host later.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

std::optional<std::string> TcpConnection::connect(const ServerAddress& address, int limitMs) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  // The resolver keeps its own time limits (resolv.conf's timeout and attempts).
  const int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) return status == EAI_SYSTEM ? std::string(std::strerror(errno)) : ::gai_strerror(status);

  // Holds the latest failure, so when every address fails the caller gets the last one's reason.
  std::optional<std::string> reason = std::string("no address");
  // One deadline for all addresses: if the first of them uses all 5000 ms, the next gets 0 and its
  // poll returns at once.
  const std::int64_t deadline = steadyMilliseconds() + limitMs;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS at once and poll bounds the wait.
    const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      reason.reset();
    } else if (errno == EINPROGRESS) {
      const auto left = static_cast<int>(std::max<std::int64_t>(0, deadline - steadyMilliseconds()));
      reason = finishConnect(fd, interrupt_, left);
    } else {
      reason = std::strerror(errno);
    }
    if (!reason) {
      keepAlive(fd);
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return reason;
}

TcpConnection::ReadResult TcpConnection::read(std::span<std::uint8_t> buffer, int limitMs, std::size_t& received,
                                              std::string& reason) {
  // Zeroed first, so no return path leaves a count from an earlier call.
  received = 0;
  if (fd_ < 0) {
    reason = "not connected";
    return ReadResult::Closed;
  }
  pollfd entries[2] = {{fd_, POLLIN, 0}, {interrupt_, POLLIN, 0}};
  const int ready = ::poll(entries, interrupt_ >= 0 ? 2 : 1, limitMs);
  if (ready < 0) {
    // A signal counts as an empty wait, so the caller's loop can check for a stop.
    if (errno == EINTR) return ReadResult::Nothing;
    reason = std::strerror(errno);
    return ReadResult::Closed;
  }
  // Also Nothing when only the interrupt woke the wait.
  if (ready == 0 || entries[0].revents == 0) return ReadResult::Nothing;
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    return ReadResult::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadResult::Nothing;
  reason = n == 0 ? "the server closed the connection" : std::strerror(errno);
  return ReadResult::Closed;
}

void TcpConnection::close() {
  // Further calls do nothing once fd_ is -1.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vornal::reception
