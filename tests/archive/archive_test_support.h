#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_files.h"

// A fresh, empty archive per test on either back end, and plain SQL on it for
// checking what was stored. PostgreSQL archives live in a database of their own
// on the server that VORNAL_TEST_PG_URI names (scripts/with-postgres.sh).
namespace vornal::test_support {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// The URI with its database name replaced.
inline std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t query = uri.find('?');
  const std::size_t slash = uri.rfind('/', query);
  return uri.substr(0, slash + 1) + database + (query == std::string::npos ? "" : uri.substr(query));
}

class ScratchArchive {
 public:
  explicit ScratchArchive(Backend backend) : backend_(backend) {
    if (backend == Backend::Sqlite) {
      location_ = folder_.file("archive.sqlite");
      return;
    }
    const char* uri = std::getenv("VORNAL_TEST_PG_URI");
    if (uri == nullptr || *uri == '\0') {
      skipReason_ = "VORNAL_TEST_PG_URI is not set (scripts/with-postgres.sh starts a server)";
      return;
    }
    static std::atomic<int> counter{0};
    database_ = "vornal_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    adminUri_ = uri;
    pgExec(adminUri_, "DROP DATABASE IF EXISTS " + database_);
    pgExec(adminUri_, "CREATE DATABASE " + database_);
    location_ = withDatabase(adminUri_, database_);
  }
  ScratchArchive(const ScratchArchive&) = delete;
  ScratchArchive& operator=(const ScratchArchive&) = delete;
  ~ScratchArchive() {
    if (!database_.empty()) pgExec(adminUri_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }

  // Empty when the back end can be used; otherwise why not.
  const std::string& skipReason() const { return skipReason_; }
  const std::string& location() const { return location_; }
  Backend backend() const { return backend_; }
  const TempFolder& folder() const { return folder_; }

  // Every row of the query, each value as text ("NULL" for NULL). Fails the
  // calling test on an error.
  std::vector<std::vector<std::string>> query(const std::string& sql) const {
    return backend_ == Backend::Sqlite ? sqliteQuery(sql) : pgQuery(location_, sql);
  }
  // The single value of a one-row, one-column query.
  std::string value(const std::string& sql) const {
    const auto rows = query(sql);
    if (rows.size() != 1 || rows[0].size() != 1) {
      ADD_FAILURE() << "not one value: " << sql;
      return {};
    }
    return rows[0][0];
  }
  // A station or file name column as text, in this back end's SQL
  // (PostgreSQL keeps names as bytes).
  std::string nameText(const std::string& column) const {
    return backend_ == Backend::Sqlite ? column : "convert_from(" + column + ", 'UTF8')";
  }
  // Upper-case hex of a blob column, in this back end's SQL.
  std::string hexOf(const std::string& column) const {
    return backend_ == Backend::Sqlite ? "hex(" + column + ")" : "upper(encode(" + column + ", 'hex'))";
  }

 private:
  std::vector<std::vector<std::string>> sqliteQuery(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(location_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << location_;
      sqlite3_close(db);
      return rows;
    }
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.push_back(text == nullptr ? "NULL" : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
        rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }

  static std::vector<std::vector<std::string>> pgQuery(const std::string& uri, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    PGconn* conn = PQconnectdb(uri.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      ADD_FAILURE() << "cannot connect: " << PQerrorMessage(conn);
      PQfinish(conn);
      return rows;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    } else {
      for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(result); ++c) {
          row.push_back(PQgetisnull(result, r, c) ? "NULL" : std::string(PQgetvalue(result, r, c)));
        }
        rows.push_back(std::move(row));
      }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
  }

  static void pgExec(const std::string& uri, const std::string& sql) { pgQuery(uri, sql); }

  Backend backend_;
  TempFolder folder_;
  std::string location_;
  std::string skipReason_;
  std::string adminUri_;
  std::string database_;
};

}  // namespace vornal::test_support
