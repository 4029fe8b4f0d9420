#pragma once
// Internal to move generation: writing one move entry, and the room a piece
// needs in the caller's list before its moves are generated.

#include "position/position.h"

namespace scan {

inline void emit(Move *m, float score, int piece, int check, int capture, int type, int from, int to) {
  m->score = score;
  m->piece = int8_t(piece);
  m->check = uint8_t(check);
  m->capture = uint8_t(capture);
  m->type = int8_t(type);
  m->from = from;
  m->to = to;
}

// Most entries one piece can add: a queen 27, a rook 14, a bishop 13, a pawn
// 12 (three promotion targets of four), a knight or king 8, castling 2.
// Legal play never comes near 256 entries, but a FEN can set up fifteen queens;
// a generator stops before a piece that might not fit, so it never writes past
// the caller's MAX_MOVES entries (the list is then cut short).
constexpr int ROOM_QUEEN = 27, ROOM_ROOK = 14, ROOM_BISHOP = 13, ROOM_PAWN = 12;
constexpr int ROOM_KNIGHT = 8, ROOM_KING = 8, ROOM_CASTLING = 2;

} // namespace scan
