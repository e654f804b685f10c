#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/kiss_server.h"
#include "support/temp_files.h"

// A PostgreSQL server of one test's own, which the test may stop and start
// again (the server scripts/with-postgres.sh starts is shared by every test
// running at the time). Made as with-postgres.sh makes its server: initdb
// into a scratch folder, run as "nobody" when the tests run as root.
namespace vornal::test_support {

class PrivatePostgres {
 public:
  PrivatePostgres() : port_(freeLoopbackPort()) {
    const char* bin = std::getenv("PG_BIN");
    bin_ = bin != nullptr && *bin != '\0' ? bin : "/usr/lib/postgresql/15/bin";
    if (!std::filesystem::exists(bin_ + "/initdb") || !std::filesystem::exists(bin_ + "/pg_ctl")) {
      skipReason_ = bin_ + "/initdb not found (Debian package postgresql-15)";
      return;
    }
    if (::geteuid() == 0) {
      asOwner_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
      ::chown(folder_.path().c_str(), 65534, 65534);
    }
    ::chmod(folder_.path().c_str(), 0700);
    if (!run(bin_ + "/initdb -D " + data() + " -U vornal --auth=trust --no-sync -E UTF8 --locale=C")) {
      skipReason_ = "initdb failed; see " + folder_.file("commands.log");
      return;
    }
    if (!start() || !run(bin_ + "/createdb -h " + folder_.path().string() + " -p " + std::to_string(port_) +
                         " -U vornal archive")) {
      skipReason_ = "the server did not start; see " + folder_.file("server.log");
    }
  }
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;
  ~PrivatePostgres() {
    if (skipReason_.empty()) stop();
  }

  // Empty when the server runs; otherwise why there is none.
  const std::string& skipReason() const { return skipReason_; }
  std::string location() const {
    return "postgresql://vornal@127.0.0.1:" + std::to_string(port_) + "/archive?sslmode=disable";
  }

  // A fast shutdown: sessions are ended, nothing is lost.
  bool stop() { return run(bin_ + "/pg_ctl -D " + data() + " -m fast -w stop"); }
  bool start() {
    return run(bin_ + "/pg_ctl -D " + data() + " -l " + folder_.file("server.log") + " -w -t 60 -o \"-h 127.0.0.1 -p " +
               std::to_string(port_) + " -k " + folder_.path().string() + " -c fsync=off\" start");
  }

 private:
  std::string data() const { return folder_.file("data"); }
  bool run(const std::string& command) const {
    return std::system((asOwner_ + command + " >>" + folder_.file("commands.log") + " 2>&1").c_str()) == 0;
  }

  TempFolder folder_;
  std::uint16_t port_;
  std::string bin_;
  std::string asOwner_;
  std::string skipReason_;
};

}  // namespace vornal::test_support
