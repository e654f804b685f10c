#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace vornal::archive {

// The shared back end: a PostgreSQL database named by a postgresql:// URI, for
// several stations writing into one archive. An ingest is sent as one COPY and
// merged in one transaction; concurrent ingests of the same frames store each
// once, and a transaction that loses a deadlock is run again.
std::unique_ptr<Archive> openPostgresArchive(const std::string& uri);

}  // namespace vornal::archive
