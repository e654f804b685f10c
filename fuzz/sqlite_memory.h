#pragma once

namespace vornal::fuzz {

// Hands SQLite's allocations to a pool of this process instead of
// AddressSanitizer's malloc; aborts unless it is called before SQLite is first
// used. The system's SQLite is built without lookaside, so every cursor, value
// and page buffer of every statement step was an instrumented malloc and free
// (about a third of the archive target's time). The pool keeps
// AddressSanitizer's view of the memory: a block is addressable exactly as far
// as SQLite asked, its header and every free block are poisoned, and a freed
// block goes to the back of its size's queue, so it stays poisoned until every
// block freed before it of that size is reused. Not kept: the leak check of
// SQLite's own blocks (a statement left unfinalized is still reachable from
// its connection, so that check could not see it either).
void useSqlitePool();

}  // namespace vornal::fuzz
