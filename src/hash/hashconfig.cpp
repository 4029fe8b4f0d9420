// Table sizes and permanent-hash paths, as the configuration left them.

#include "hash/hashconfig.h"

char permInfoFileName[PATH_SIZE];
char permHashFileName[PATH_SIZE];
char permTempFileName[PATH_SIZE];
uint64_t mainHashSize = DEFAULT_MAIN_HASH_SIZE;
uint64_t pawnHashSize = DEFAULT_PAWN_HASH_SIZE;
uint64_t pieceHashSize = DEFAULT_PIECE_HASH_SIZE;
