#pragma once
// Internal to move generation: writing one move entry, and the room a piece
// needs in the caller's list before its moves are generated.

#include <cstddef>
#include <cstring>

#include "position/position.h"

namespace scan {

inline void emit(Move *m, float score, int piece, int check, int capture, int type, int from, int to) {
  // piece, check, capture and type are the four adjacent bytes at offset 4:
  // one store instead of four.
  static_assert(offsetof(Move, check) == offsetof(Move, piece) + 1 &&
                offsetof(Move, capture) == offsetof(Move, piece) + 2 &&
                offsetof(Move, type) == offsetof(Move, piece) + 3);
  const uint32_t bytes = uint32_t(uint8_t(piece)) | uint32_t(uint8_t(check)) << 8 |
                         uint32_t(uint8_t(capture)) << 16 | uint32_t(uint8_t(type)) << 24;
  m->score = score;
  std::memcpy(reinterpret_cast<char *>(m) + offsetof(Move, piece), &bytes, sizeof bytes);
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
