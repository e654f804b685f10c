#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// A real KISS TCP server on the loopback interface, as a receiver flowgraph
// serves its frames: it accepts one client at a time and sends it bytes.
namespace vornal::test_support {

// A port nobody listens on at the moment, for a server started later.
inline std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class KissServer {
 public:
  explicit KissServer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on port " << port;
    }
  }
  KissServer(const KissServer&) = delete;
  KissServer& operator=(const KissServer&) = delete;
  ~KissServer() {
    dropClient();
    ::close(fd_);
  }

  // Waits at most `limit` for a client; false when none came.
  bool accept(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) return false;
    client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

  // Sends the bytes to the client in slices of `slice` bytes, `pause` apart
  // (0: as fast as the client takes them).
  bool send(std::span<const std::uint8_t> bytes, std::size_t slice = 1 << 16,
            std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(slice, bytes.size());
      std::size_t done = 0;
      while (done < count) {
        const ssize_t n = ::send(client_, bytes.data() + done, count - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      bytes = bytes.subspan(count);
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
  }

  // Ends the connection as a server that stops does.
  void dropClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int fd_ = -1;
  int client_ = -1;
};

}  // namespace vornal::test_support
