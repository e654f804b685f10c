#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace vornal::archive {

// The embedded back end: one SQLite file in WAL mode, created on first use.
// Writers take the file's write lock for the whole ingest and wait for each
// other (busy timeout), so concurrent ingests queue.
std::unique_ptr<Archive> openSqliteArchive(const std::string& path);

}  // namespace vornal::archive
