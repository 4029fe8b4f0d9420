#pragma once
// Game log and settings commands.

#include <cstdint>
#include <cstdio>

// owned here
extern FILE *logfile;

// First step of every root search: when logging is asked for, opens the next
// free "vorek%04d.log" if none is open and writes the board into it.
void logSearchStart();
// Closes the game log. new and setboard call it after the search has been
// stopped: the search thread writes its thinking lines to the file.
void closeLog();
// 1 while a game log is open (any thread).
int logIsOpen();
// MiB argument of the table-size commands in bytes; 0 = unusable.
uint64_t hashArgBytes(const char *arg);
// Every change of a table's size: stops a running search (its move is still
// played), then sizes the table and its twin (the other piece cache) to
// `bytes`, or to what half the physical memory leaves beside the other tables
// if that is less. Returns the bytes granted.
struct HashTable;
uint64_t resizeTable(HashTable &table, HashTable *twin, uint64_t bytes);
// Command handlers: they get the words after their own and return how many
// they consumed, or -1 after a usage error.
int cmdLog(char **args);
int cmdNolog(char **args);
int cmdPost(char **args);
int cmdNopost(char **args);
int cmdBook(char **args);
int cmdNobook(char **args);
int cmdDebug(char **args);
int cmdHash(char **args);
int cmdHashp(char **args);
int cmdHasha(char **args);
int cmdMinmaxbook(char **args);
// selective on|off: the search of the next searches.
int cmdSelective(char **args);
// Sets the Polyglot book ("" or nullptr: none) and says what came of it;
// returns the entries read, 0 for none, -1 when the file was refused.
long applyPolyglotBook(const char *path);
// polyglotbook [path]: the Polyglot book asked before the own book; without a
// path, none.
int cmdPolyglotbook(char **args);
// polyglotbest on|off: the Polyglot move of the greatest weight, or one at
// random by weight.
int cmdPolyglotbest(char **args);
// evaluation specified|tuned: the selective search's evaluation.
int cmdEvaluation(char **args);
// evalweights [specified|tuned]: list an evaluation's weights by name.
int cmdEvalweights(char **args);
// evalterm [<group> on|off]: the tuned evaluation's groups of terms, or one
// left out of play.
int cmdEvalterm(char **args);
