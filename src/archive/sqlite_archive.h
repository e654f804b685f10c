#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace vornal::archive {

// The embedded back end: one SQLite file in WAL mode, created on first use.
// Writers take the file's write lock for the whole ingest and wait for each
// other (busy timeout), so concurrent ingests queue.
std::unique_ptr<Archive> openSqliteArchive(const std::string& path);

// An archive file that exists, opened read-only for looking: anything that is
// not an archive is refused unchanged. On read-only media (or in a folder not
// ours) where SQLite cannot make its shared-memory file, the file is read as
// unchanging, but only when no -wal file beside it shows a writer at work.
std::unique_ptr<Archive> openSqliteArchiveForReading(const std::string& path);

// An archive in this process's memory, gone when it is destroyed, for a fuzz
// target that ingests into one archive input after input. It keeps no rollback
// journal, so an ingest that fails part-way leaves it in no defined state (the
// fuzz target stops at its first failure anyway).
std::unique_ptr<Archive> openMemorySqliteArchive();

// Removes every frame and reception of an archive that openSqliteArchive
// opened, in one transaction: it is then as a new one, without its tables being
// made again (what a fuzz target's archive in memory needs between inputs).
void emptySqliteArchive(Archive& archive);

}  // namespace vornal::archive
