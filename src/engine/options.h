#pragma once
// The interface's engine options: protover announces them (one
// "feature option=" line each, then memory and smp), `option NAME=VALUE`
// sets one, `memory N` shares N MiB among the tables, `cores N` is answered
// (one search thread). Dispatcher handlers return the words they consumed,
// or -1 after a usage line.

void announceOptions();
int cmdOption(char **args);
int cmdMemory(char **args);
int cmdCores(char **args);
