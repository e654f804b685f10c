// PostgreSQL servers that stop answering, answer without end, or answer
// slowly but steadily: real TCP servers on the loopback, each a thread of the
// test, speaking as much of the protocol as the case needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/archive_test_support.h"
#include "telemetry/beacon_definitions.h"

namespace {

using namespace vornal;
using Clock = std::chrono::steady_clock;

enum class Behaviour {
  Mute,                // accepts and never says a word
  SilentAfterStartup,  // lets the client in, then never answers a query
  Flood,               // answers the first query with an error message without end
  SlowRelay,           // passes everything on to a real server, its answers in slow pieces
};

// Waits until the socket can be read or the server is stopping; false then.
bool readable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

bool readExactly(int fd, void* data, std::size_t size, const std::atomic<bool>& stopping) {
  auto* at = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    if (!readable(fd, stopping)) return false;
    const ssize_t got = ::read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

void appendInt32(std::string& out, std::uint32_t value) {
  const std::uint32_t big = htonl(value);
  out.append(reinterpret_cast<const char*>(&big), 4);
}

// The startup packet (after refusing TLS), then: authentication ok, a key for
// cancel requests, ready for a query.
bool admit(int fd, const std::atomic<bool>& stopping) {
  for (;;) {
    std::uint32_t length = 0;
    if (!readExactly(fd, &length, 4, stopping)) return false;
    std::vector<std::uint8_t> body(ntohl(length) - 4);
    if (!readExactly(fd, body.data(), body.size(), stopping)) return false;
    std::uint32_t code = 0;
    std::memcpy(&code, body.data(), 4);
    if (ntohl(code) == 80877103) {  // TLS request
      if (!writeAll(fd, "N", 1)) return false;
      continue;
    }
    break;
  }
  std::string answer = "R";
  appendInt32(answer, 8);
  appendInt32(answer, 0);
  answer += 'K';
  appendInt32(answer, 12);
  appendInt32(answer, 4242);
  appendInt32(answer, 4343);
  answer += 'Z';
  appendInt32(answer, 5);
  answer += 'I';
  return writeAll(fd, answer.data(), answer.size());
}

class FakeServer {
 public:
  explicit FakeServer(Behaviour behaviour, int upstreamPort = 0) : behaviour_(behaviour), upstream_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& client : clients_) client.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void acceptAll() {
    while (readable(listener_, stopping_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      clients_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  void serve(int fd) {
    switch (behaviour_) {
      case Behaviour::Mute:
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      case Behaviour::SilentAfterStartup:
        if (!admit(fd, stopping_)) return;
        // Reads what it is sent (cancel requests come on connections of their own).
        for (std::array<char, 4096> sink{}; readable(fd, stopping_) && ::read(fd, sink.data(), sink.size()) > 0;) {
        }
        return;
      case Behaviour::Flood: {
        if (!admit(fd, stopping_) || !readable(fd, stopping_)) return;
        // An error message announced as 96 MiB long (libpq makes room for all
        // of it at once), sent as fast as it is taken.
        std::string head = "E";
        appendInt32(head, 96u << 20);
        head += "SERROR";
        head += '\0';
        head += 'M';
        if (!writeAll(fd, head.data(), head.size())) return;
        const std::string filler(1 << 16, 'x');
        while (!stopping_ && writeAll(fd, filler.data(), filler.size())) {
        }
        return;
      }
      case Behaviour::SlowRelay:
        relay(fd);
        return;
    }
  }

  // Client to server at once; server to client in pieces of at most 64
  // bytes, each after a pause well within the client's silence limit.
  void relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(upstream_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(server);
      return;
    }
    std::array<char, 65536> buffer{};
    for (bool open = true; open && !stopping_;) {
      std::array<pollfd, 2> fds{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t got = ::read(client, buffer.data(), buffer.size());
        open = got > 0 && writeAll(server, buffer.data(), static_cast<std::size_t>(got));
      }
      if (open && fds[1].revents != 0) {
        const ssize_t got = ::read(server, buffer.data(), 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        open = got > 0 && writeAll(client, buffer.data(), static_cast<std::size_t>(got));
      }
    }
    ::close(server);
  }

  Behaviour behaviour_;
  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> clients_;
};

// The limits short, for the length of a test.
class ShortLimits {
 public:
  explicit ShortLimits(const char* connectSeconds = "1") {
    ::setenv("VORNAL_ARCHIVE_SILENCE_SECONDS", "1", 1);
    ::setenv("VORNAL_ARCHIVE_CONNECT_SECONDS", connectSeconds, 1);
  }
  ShortLimits(const ShortLimits&) = delete;
  ShortLimits& operator=(const ShortLimits&) = delete;
  ~ShortLimits() {
    ::unsetenv("VORNAL_ARCHIVE_SILENCE_SECONDS");
    ::unsetenv("VORNAL_ARCHIVE_CONNECT_SECONDS");
  }
};

TEST(ServerLimitsTest, AServerThatStopsAnsweringEndsTheWaitWithItsNameAndTheReason) {
  struct Case {
    Behaviour behaviour;
    const char* reason;
  };
  const ShortLimits limits;
  for (const Case& c : {Case{Behaviour::Mute, "could not be reached: no connection within 1 s"},
                        Case{Behaviour::SilentAfterStartup, "no answer for 1 s"},
                        Case{Behaviour::Flood, "an answer of more than 64 MiB"}}) {
    SCOPED_TRACE(c.reason);
    FakeServer server(c.behaviour);
    const std::string location =
        "postgresql://station:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/archive?sslmode=disable";
    for (const bool writing : {true, false}) {
      const auto started = Clock::now();
      try {
        if (writing) {
          archive::openArchive(location);
        } else {
          archive::openExistingArchive(location);
        }
        ADD_FAILURE() << "opened";
      } catch (const archive::ArchiveError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("postgresql://station:***@127.0.0.1:" + std::to_string(server.port())),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
      }
      // Not a measure of speed: without the limits these waits never end.
      // The flood's 64 MiB cost libpq CPU time that grows faster than the
      // bytes (it reads the unfinished message again as more arrives): tens
      // of seconds on a loaded 2-core machine, which a bound of 30 s missed.
      EXPECT_LT(Clock::now() - started, std::chrono::minutes(10));
    }
  }
}

// The limit is on silence, not on length: an archive whose every answer
// arrives in slow pieces is read to the end, however long that takes.
TEST(ServerLimitsTest, AServerThatKeepsAnsweringSlowlyIsWaitedFor) {
  test_support::ScratchArchive scratch(test_support::Backend::Postgres);
  if (!scratch.skipReason().empty()) GTEST_SKIP() << scratch.skipReason();
  archive::ingestFiles(*archive::openArchive(scratch.location()), {"examples/sample-pass.kss"}, "alpha");
  // The server's port, for the relay.
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(scratch.location().c_str(), &error);
  ASSERT_NE(options, nullptr) << error;
  std::string host;
  int port = 5432;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    if (std::string_view(option->keyword) == "port") port = std::atoi(option->val);
    if (std::string_view(option->keyword) == "host") host = option->val;
  }
  PQconninfoFree(options);
  if (host != "127.0.0.1" && host != "localhost") GTEST_SKIP() << "the test server is not on the loopback";
  FakeServer relay(Behaviour::SlowRelay, port);
  std::string location = scratch.location();
  location.replace(location.find(":" + std::to_string(port)), std::to_string(port).size() + 1,
                   ":" + std::to_string(relay.port()));
  // The connection's several round trips take longer than a second here.
  const ShortLimits limits("30");
  const auto started = Clock::now();
  const auto reader = archive::openExistingArchive(location);
  const archive::ArchiveInfo info = reader->info();
  EXPECT_EQ(info.types.size(), telemetry::kBeaconTypes.size());
  // Longer than the silence limit, or the case shows nothing.
  EXPECT_GT(Clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
