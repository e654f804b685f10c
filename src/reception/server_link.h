#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "reception/connection.h"

namespace vornal::reception {

// A KISS TCP server kept connected: the first connection and every later one
// are tried again every retryMs while the server refuses, cannot be reached or
// went away, until stop(). One turn at a time, on the thread that runs it; the
// service's receiver turns it in its own loop, the window on a thread of its
// own, so that no wait of it (a silent host's connect, a read) ever holds the
// window.
class ServerLink {
 public:
  // What a turn brings, on the thread that turns the link.
  class Listener {
   public:
    virtual ~Listener() = default;
    // An attempt to connect begins.
    virtual void attempting() {}
    virtual void connected() = 0;
    virtual void received(std::span<const std::uint8_t> bytes) = 0;
    // An attempt failed ("Connection refused", "no answer within 5 s"); the next
    // one is made retryMs later.
    virtual void attemptFailed(const std::string& reason) = 0;
    // The connection ended or broke; the next attempt is made retryMs later.
    virtual void lost(const std::string& reason) = 0;
  };

  ServerLink(ServerAddress server, int retryMs, std::size_t readSize);
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;
  ~ServerLink();

  // An attempt when one is due, else a wait of at most kTurnMs for bytes or for
  // the next attempt. Does nothing once stopped.
  void turn(Listener& listener);

  // Callable from any thread, and from a signal handler: the wait under way
  // ends at once, and no attempt or read follows.
  void stop();
  bool stopped() const { return stopped_.load(); }
  // Ends the connection, if any; the next turn tries again at once.
  void close();

  bool isConnected() const { return connection_.isOpen(); }
  const ServerAddress& server() const { return server_; }
  int retryMs() const { return retryMs_; }

  static constexpr int kConnectLimitMs = 5000;
  static constexpr int kTurnMs = 200;

 private:
  ServerAddress server_;
  int retryMs_;
  TcpConnection connection_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t nextAttemptMs_ = 0;
  int wake_[2] = {-1, -1};  // a pipe whose reading end turns readable at stop()
  std::atomic<bool> stopped_{false};
};

}  // namespace vornal::reception
