#include "reception/server_link.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "reception/clock.h"

namespace vornal::reception {

ServerLink::ServerLink(ServerAddress server, int retryMs, std::size_t readSize)
    : server_(std::move(server)), retryMs_(retryMs), buffer_(readSize) {
  // Without the pipe a stop is still seen, only after the turn's own limit.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) connection_.setInterrupt(wake_[0]);
}

ServerLink::~ServerLink() {
  connection_.close();
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void ServerLink::stop() {
  stopped_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 1;
    // Never read back: the end stays readable, so every later wait ends too.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }
}

void ServerLink::close() {
  connection_.close();
  nextAttemptMs_ = 0;
}

void ServerLink::turn(Listener& listener) {
  if (stopped()) return;
  if (!connection_.isOpen()) {
    const std::int64_t wait = nextAttemptMs_ - steadyMilliseconds();
    if (wait > 0) {
      pollfd entry{wake_[0], POLLIN, 0};
      ::poll(&entry, wake_[0] >= 0 ? 1 : 0, static_cast<int>(std::min<std::int64_t>(wait, kTurnMs)));
      return;
    }
    listener.attempting();
    const auto reason = connection_.connect(server_, kConnectLimitMs);
    if (stopped()) {
      connection_.close();
      return;  // the stop cut the attempt short: nothing to say about it
    }
    if (reason) {
      nextAttemptMs_ = steadyMilliseconds() + retryMs_;
      listener.attemptFailed(*reason);
    } else {
      listener.connected();
    }
    return;
  }
  std::size_t received = 0;
  std::string reason;
  switch (connection_.read(buffer_, kTurnMs, received, reason)) {
    case TcpConnection::ReadResult::Data:
      listener.received(std::span<const std::uint8_t>(buffer_.data(), received));
      break;
    case TcpConnection::ReadResult::Nothing:
      break;
    case TcpConnection::ReadResult::Closed:
      connection_.close();
      nextAttemptMs_ = steadyMilliseconds() + retryMs_;
      listener.lost(reason);
      break;
  }
}

}  // namespace vornal::reception
