#pragma once
// Start-up: the processor clock rate, the configuration file and the order in
// which the program brings its parts up.

#include <cstddef>
#include <cstdint>

#include "hash/hashconfig.h"
#include "position/flags.h"

// The environment variable that names a configuration file to read instead of
// the system-wide one.
constexpr const char *CONFIG_ENV = "VOREK_CONFIG";
constexpr const char *CONFIG_FILE = "/etc/vorekenginerc";
// The permanent-hash files live by default in the per-user state directory:
// $XDG_STATE_HOME/vorekengine, else ~/.local/state/vorekengine.
constexpr const char *STATE_HOME_ENV = "XDG_STATE_HOME";
constexpr const char *STATE_DIR_NAME = "vorekengine";

// owned here (with flags, mode and the settings of hash/hashconfig.h)
extern int cpuclock;

// Largest table size a configuration key may give, in bytes (the tables are
// further limited by memory when they are made).
constexpr uint64_t MAX_CONFIG_HASH_SIZE = uint64_t(1) << 40;

// The largest configuration file read; a longer one is refused whole.
constexpr long long MAX_CONFIG_BYTES = 65536;

int vorekMain(int argc, char **argv);

// Start-up steps, callable on their own so tests can point them at files of
// their own.
int readCpuClock(const char *path); // MHz, or 1000 when unknown
void setDefaultSettings();          // paths and table sizes
// The per-user state directory into out; 0 (and "") when there is none
// (no usable XDG_STATE_HOME or home directory, or a path too long).
int stateDir(char *out, size_t size);
// Creates it 0700, with a zeroed info file 0600, when the paths lie in it.
void makeStateDir();
// Missing file (or the null device): nothing changes. A name that holds no
// regular file, or a file beyond MAX_CONFIG_BYTES, is not read, with a
// message. A value that does not fit its key (a path
// too long, a size out of range or no number) is refused with a message
// naming the key; the setting keeps its value.
void readConfig(const char *path);
const char *configPath(); // VOREK_CONFIG, else the system file
