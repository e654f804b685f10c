// A front end leaves a slow archive behind: interrupt() from another thread
// ends a long statement and a wait for another writer's lock at once.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/archive_test_support.h"
#include "archive/trend_schema.h"

namespace {

using namespace vornal;
using test_support::Backend;
using Clock = std::chrono::steady_clock;

// Another writer in the middle of its transaction, as long as it lives.
class LockHolder {
 public:
  LockHolder(Backend backend, const std::string& location) {
    if (backend == Backend::Sqlite) {
      EXPECT_EQ(sqlite3_open(location.c_str(), &sqlite_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      return;
    }
    pg_ = PQconnectdb(location.c_str());
    for (const std::string& sql : {std::string("BEGIN"), "SELECT pg_advisory_xact_lock(" +
                                                             std::to_string(archive::trend_sql::kTrendLockKey) + ")"}) {
      PGresult* result = PQexec(pg_, sql.c_str());
      EXPECT_EQ(PQresultStatus(result), PQresultStatus(result) == PGRES_TUPLES_OK ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)
          << PQerrorMessage(pg_);
      PQclear(result);
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);  // rolls back
    if (pg_ != nullptr) PQfinish(pg_);
  }

 private:
  sqlite3* sqlite_ = nullptr;
  PGconn* pg_ = nullptr;
};

class InterruptTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    archive::ingestFiles(*archive::openArchive(scratch_.location()), {"examples/sample-pass.kss"}, "alpha");
  }

  // A statement that would run for minutes on this back end.
  std::string longStatement() const {
    return GetParam() == Backend::Postgres
               ? "SELECT pg_sleep(120)"
               : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
                 "SELECT count(*) FROM c";
  }

  // Runs `work` on a thread, interrupts the archive after a moment, and
  // expects the work to end with ArchiveCancelled well before it would have
  // ended by itself.
  static void expectCancelled(archive::Archive& archive, const std::function<void()>& work) {
    std::promise<std::string> outcome;
    std::thread worker([&] {
      try {
        work();
        outcome.set_value("finished");
      } catch (const archive::ArchiveCancelled& e) {
        outcome.set_value(std::string("cancelled: ") + e.what());
      } catch (const std::exception& e) {
        outcome.set_value(std::string("failed: ") + e.what());
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto interrupted = Clock::now();
    archive.interrupt();
    std::future<std::string> result = outcome.get_future();
    // Not a measure of speed: without interrupt() these waits last minutes.
    const bool ended = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    worker.join();
    ASSERT_TRUE(ended);
    const std::string text = result.get();
    EXPECT_EQ(text.rfind("cancelled: ", 0), 0U) << text;
    EXPECT_NE(text.find(archive.describe()), std::string::npos) << text;
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(20));
  }

  test_support::ScratchArchive scratch_{GetParam()};
};

TEST_P(InterruptTest, EndsALongStatementAndEveryLaterOne) {
  const auto reader = archive::openExistingArchive(scratch_.location());
  expectCancelled(*reader, [&] { reader->readRows(longStatement(), {}, [](const archive::SqlRow&) {}); });
  // The archive is used up: a front end connects again.
  EXPECT_THROW(reader->info(), archive::ArchiveCancelled);
  EXPECT_FALSE(archive::openExistingArchive(scratch_.location())->info().types.empty());
}

TEST_P(InterruptTest, EndsAWaitForAnotherWritersLockAndAddsNothing) {
  const auto writer = archive::openArchive(scratch_.location());
  {
    const LockHolder holder(GetParam(), scratch_.location());
    expectCancelled(*writer, [&] { archive::ingestFiles(*writer, {"examples/sample-pass.kss"}, "beta"); });
  }
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions WHERE " + scratch_.nameText("station") + " = 'beta'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, InterruptTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);

}  // namespace
