#pragma once
// Start-up: the processor clock rate, the configuration file and the order in
// which the program brings its parts up.

#include <cstdint>
#include "hash/hashconfig.h"
#include "position/flags.h"

// The environment variable that names a configuration file to read instead of
// the system-wide one.
constexpr const char *CONFIG_ENV = "VOREK_CONFIG";
constexpr const char *CONFIG_FILE = "/etc/vorekenginerc";

// owned here (with flags, mode and the settings of hash/hashconfig.h)
extern int cpuclock;

// Largest table size a configuration key may give, in bytes (the tables are
// further limited by memory when they are made).
constexpr uint64_t MAX_CONFIG_HASH_SIZE = uint64_t(1) << 40;

int vorekMain(int argc, char **argv);

// Start-up steps, callable on their own so tests can point them at files of
// their own.
int readCpuClock(const char *path);   // MHz, or 1000 when unknown
void setDefaultSettings();            // paths and table sizes
// Missing file: nothing changes. A value that does not fit its key (a path
// too long, a size out of range or no number) is refused with a message
// naming the key; the setting keeps its value.
void readConfig(const char *path);
const char *configPath();             // VOREK_CONFIG, else the system file
