#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace vornal::archive {

// The shared back end: a PostgreSQL database named by a postgresql:// URI, for
// several stations writing into one archive. An ingest is sent as one COPY and
// merged in one transaction; concurrent ingests of the same frames store each
// once, and a transaction that loses a deadlock is run again. Opened for
// reading, the database must hold an archive already; nothing is created.
// Every wait for the server is limited by its silence (30 s without a byte,
// VORNAL_ARCHIVE_SILENCE_SECONDS), the connection by 10 s (the URI's
// connect_timeout, VORNAL_ARCHIVE_CONNECT_SECONDS), never the length of an
// operation that goes on receiving.
// Why a postgresql:// location cannot be used: not a URI libpq reads, or one
// that would show part of a password wherever it is named. Nothing when it
// can.
std::optional<std::string> postgresLocationFault(std::string_view location);

std::unique_ptr<Archive> openPostgresArchive(const std::string& uri, OpenMode mode);

}  // namespace vornal::archive
