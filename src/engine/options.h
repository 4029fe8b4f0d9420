#pragma once
// The interface's engine options: protover announces them (one
// "feature option=" line each, then memory and smp), `option NAME=VALUE`
// sets one, `memory N` shares N MiB among the tables, `cores N` is answered
// (one search thread). Dispatcher handlers return the words they consumed,
// or -1 after a usage line.

#include <cstdint>

void announceOptions();
int cmdOption(char **args);
int cmdMemory(char **args);
int cmdCores(char **args);
// `threads`, `threads N`, `threads N fixed`: the selective search's thread
// count (the machine's cores at most); "fixed" makes later `cores` change
// nothing, so that a side's count holds whatever the interface sends.
int cmdThreads(char **args);
int maxSearchThreads();
// Sets the count, limited to 1..maxSearchThreads(); returns what was set.
int setSearchThreads(long n);

// Which size wins: `memory N` shares N MiB among the tables that were given
// no size of their own in this run (4/7 to the main table, 1/7 to the pawn
// cache and to each piece cache); a size given to a table itself (the
// option "Main table MiB", UCI Hash, hash, hashp, hasha) holds against every
// later `memory`. tableSizeGiven records such a size (after the resize).
struct HashTable;
void tableSizeGiven(const HashTable &table, uint64_t bytes);
// The main table's size in MiB as last asked for (at start-up the configured
// one), which both protocols announce: the user's number, not the
// power-of-two table made of it.
int mainTableMib();
// The option and UCI Hash: resize the main table and record the size given.
void setMainTableMib(int mib);
