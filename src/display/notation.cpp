// Move text: str2move finds a typed, sent or test-suite move in a generated
// list; moveToStr writes the engine's own long algebraic form.

#include <cstring>

#include "display/display.h"

namespace {

// Criteria a text sets; a negative value (kind 0) matches anything.
struct Wanted {
  int to = -1;
  int fromFile = -1;
  int fromRank = -1;
  int kind = 0;
  int type = -1;
};

bool keep(char c) { return (c >= 'a' && c <= 'r') || (c >= 'A' && c <= 'R') || (c >= '0' && c <= '9'); }

int kindOf(const Move &m) { return m.piece < 0 ? -m.piece : m.piece; }

int promotionType(char c) {
  switch (c) {
  case 'R':
  case 'r': return MT_PROMO_ROOK;
  case 'Q':
  case 'q': return MT_PROMO_QUEEN;
  case 'B':
  case 'b': return MT_PROMO_BISHOP;
  case 'N':
  case 'n': return MT_PROMO_KNIGHT;
  default: return -1;
  }
}

int pieceKind(char c) {
  switch (c) {
  case 'R':
  case 'r': return ROOK;
  case 'B':
  case 'b': return BISHOP;
  case 'Q':
  case 'q': return QUEEN;
  case 'N':
  case 'n': return KNIGHT;
  case 'K':
  case 'k': return KING;
  default: return 0;
  }
}

// Copies every entry that meets the criteria to *out and counts them.
int matchList(const Wanted &w, Move *out, const Move *first, const Move *end) {
  int count = 0;
  for (const Move *m = first; m < end; m++) {
    if (w.to >= 0 && m->to != w.to) continue;
    if (w.fromFile >= 0 && fileOf(m->from) != w.fromFile) continue;
    if (w.fromRank >= 0 && rankOf(m->from) != w.fromRank) continue;
    if (w.kind != 0 && kindOf(*m) != w.kind) continue;
    if (w.type >= 0 && m->type != w.type) continue;
    *out = *m;
    count++;
  }
  return count;
}

} // namespace

int str2move(const char *text, Move *out, const Move *first, const Move *end) {
  if (text == nullptr) return 0;

  // Keep a..r, A..R and digits. Past five kept characters the text
  // fails anyway, so the scan stops there whatever the length of the text.
  char c[6];
  int n = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (!keep(*p)) continue;
    if (n == 5) return 0;
    c[n++] = *p;
  }
  // Two to five characters.
  if (n < 2) return 0;
  c[n] = '\0';

  Wanted w;
  int count = 0;
  // Castling in its spellings asks only for the move type.
  if (!std::strcmp(c, "000") || !std::strcmp(c, "ooo") || !std::strcmp(c, "OOO")) {
    w.type = MT_CASTLE_QUEEN;
    return matchList(w, out, first, end) == 1;
  }
  if (!std::strcmp(c, "00") || !std::strcmp(c, "oo") || !std::strcmp(c, "OO")) {
    w.type = MT_CASTLE_KING;
    return matchList(w, out, first, end) == 1;
  }

  // Read from the end. cur is the index of the character at the
  // cursor; cur + 1 characters remain.
  int cur = n - 1;
  // A promotion letter.
  if (promotionType(c[cur]) >= 0) w.type = promotionType(c[cur--]);
  // The target. A file outside a..h or a rank outside 1..8 is
  // refused: a square code built from it would alias onto another square
  // ("q3" would be a4).
  if (cur < 1) return 0;
  const int file = c[cur - 1] - 'a', rank = c[cur] - '1';
  if (file < 0 || file > 7 || rank < 0 || rank > 7) return 0;
  w.to = sqCode(file, rank);
  cur -= 2;
  // Nothing before the target: a pawn move.
  if (cur < 0) {
    w.kind = PAWN;
    return matchList(w, out, first, end) == 1;
  }
  // A from rank.
  if (c[cur] >= '1' && c[cur] <= '8') {
    w.fromRank = c[cur--] - '1';
    if (cur < 0) return matchList(w, out, first, end) == 1;
  }
  // A from file, lower case only. The b rule: a leading 'b' without
  // a from rank is first read as the b pawn capturing on the target; when
  // that is not unique, it is the bishop letter, and the pawn candidates
  // counted stay counted.
  if (c[cur] >= 'a' && c[cur] <= 'h') {
    if (c[cur] == 'b' && cur == 0 && w.fromRank < 0) {
      if (file != 1) {
        for (const Move *m = first; m < end; m++) {
          if (kindOf(*m) != PAWN || m->to != w.to || fileOf(m->from) != 1) continue;
          if (w.type >= 0 && m->type != w.type) continue;
          *out = *m;
          count++;
        }
        if (count == 1) return 1;
      }
    } else {
      w.fromFile = c[cur--] - 'a';
    }
  }
  // A piece letter.
  if (cur >= 0) {
    w.kind = pieceKind(c[cur--]);
    if (w.kind == 0) return 0;
  }
  // Nothing may be left.
  if (cur >= 0) return 0;

  // Matching.
  count += matchList(w, out, first, end);
  return count == 1;
}

const char *moveToStr(const Move &m) {
  if (m.type == MT_CASTLE_QUEEN) return "0-0-0";
  if (m.type == MT_CASTLE_KING) return "0-0";
  static char buffer[256];
  static const char letters[7] = {0, 'R', 'B', 'Q', 'N', 0, 'K'};
  char *p = buffer;
  const int kind = kindOf(m);
  if (kind >= 1 && kind <= 6 && letters[kind] != 0) *p++ = letters[kind];
  *p++ = char('a' + fileOf(m.from));
  *p++ = char('1' + rankOf(m.from));
  *p++ = m.capture ? 'x' : '-';
  *p++ = char('a' + fileOf(m.to));
  *p++ = char('1' + rankOf(m.to));
  switch (m.type) {
  case MT_PROMO_QUEEN: *p++ = 'Q'; break;
  case MT_PROMO_KNIGHT: *p++ = 'N'; break;
  case MT_PROMO_BISHOP: *p++ = 'B'; break;
  case MT_PROMO_ROOK: *p++ = 'R'; break;
  default: break;
  }
  if (m.check) *p++ = '+';
  *p = '\0';
  return buffer;
}
