/*
 * Hands the command line to vorekMain and returns its result as exit status.
 */
#include "engine/startup.h"

int main(int argc, char **argv) { return vorekMain(argc, argv); }
