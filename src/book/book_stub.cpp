// Temporary stand-in until the book lands.
#include "book/book.h"

void initBook() {}
Move *bookMoves(Move *list) { return list; }
