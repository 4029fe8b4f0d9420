#pragma once
// Start-up: the processor clock rate, the configuration file and the order in
// which the program brings its parts up.

#include "hash/hashconfig.h"
#include "position/flags.h"

// The environment variable that names a configuration file to read instead of
// the system-wide one.
constexpr const char *CONFIG_ENV = "VOREK_CONFIG";
constexpr const char *CONFIG_FILE = "/etc/vorekenginerc";

// owned here (with flags, mode and the settings of hash/hashconfig.h)
extern int cpuclock;

int vorekMain(int argc, char **argv);

// Start-up steps, callable on their own so tests can point them at files of
// their own.
int readCpuClock(const char *path);   // MHz, or 1000 when unknown
void setDefaultSettings();            // paths and table sizes
void readConfig(const char *path);    // missing file: nothing changes
const char *configPath();             // VOREK_CONFIG, else the system file
