// The Polyglot book: its key of a position, the file read whole into memory
// and checked, the entries of a position found by bisection and turned into
// legal moves of the engine, and the choice by weight.

#include "book/polyglot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "book/book.h"
#include "movegen/movegen.h"
#include "position/endian.h"
#include "position/output.h"
#include "position/safefile.h"

std::atomic<char> polyglotBest{0};

// The book in use. The command thread replaces it while the search thread
// may be looking a position up at the start of a search: both hold the lock,
// the loading itself is done before it is taken.
static std::mutex polyglotLock;
static std::unique_ptr<PolyglotEntry[]> polyglotStore;
static long polyglotCount = 0;
static std::array<char, POLYGLOT_PATH_SIZE> polyglotPath{};

// Polyglot's kind numbers, pawn 0 to king 5, by the engine's piece kind.
static constexpr int POLYGLOT_KIND[7] = {-1, 3, 2, 4, 1, 0, 5};

uint64_t polyglotKey(const Board &b) {
  uint64_t key = 0;
  for (int rank = 0; rank < 8; rank++)
    for (int file = 0; file < 8; file++) {
      const int piece = pieceAt(b, sqCode(file, rank));
      if (piece == EMPTY)
        continue;
      const int kind = 2 * POLYGLOT_KIND[piece < 0 ? -piece : piece] + (piece > 0 ? 1 : 0);
      key ^= polyglotRandom[64 * kind + 8 * rank + file];
    }
  const int rights[4] = {CASTLE_WK, CASTLE_WQ, CASTLE_BK, CASTLE_BQ};
  for (int i = 0; i < 4; i++)
    if (b.castling & rights[i])
      key ^= polyglotRandom[POLYGLOT_CASTLE + i];
  // The format counts the en-passant file only when a pawn of the side to
  // move stands beside the pawn that made the double step (pinned or not).
  if (b.epSquare) {
    const int file = fileOf(b.epSquare);
    const int own = PAWN * b.side;
    if ((file > 0 && pieceAt(b, b.epSquare - 4) == own) || (file < 7 && pieceAt(b, b.epSquare + 4) == own))
      key ^= polyglotRandom[POLYGLOT_EP + file];
  }
  if (b.side > 0)
    key ^= polyglotRandom[POLYGLOT_TURN];
  return key;
}

PolyglotEntry decodePolyglotEntry(const uint8_t in[POLYGLOT_ENTRY_BYTES]) {
  return PolyglotEntry{load64BE(in), load16BE(in + 8), load16BE(in + 10), load32BE(in + 12)};
}

void encodePolyglotEntry(const PolyglotEntry &e, uint8_t out[POLYGLOT_ENTRY_BYTES]) {
  store64BE(out, e.key);
  store16BE(out + 8, e.move);
  store16BE(out + 10, e.weight);
  store32BE(out + 12, e.learn);
}

// The reason a file is not used, in `why` (POLYGLOT_REASON_SIZE bytes).
__attribute__((format(printf, 2, 3))) static void refuse(char *why, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, POLYGLOT_REASON_SIZE, format, args);
  va_end(args);
}

// Reads and checks the whole file into a fresh buffer: 1 with the entries,
// 0 with the reason the file is not used in `why`.
static int readPolyglotFile(const char *path, std::unique_ptr<PolyglotEntry[]> &store, long &count, char *why) {
  OpenResult r = openRegular(path, O_RDONLY, 0, LINKS_FOLLOWED);
  if (r.status != OPEN_OK) {
    refuse(why, "%s %s: no Polyglot book used", path, r.status == OPEN_MISSING ? "is missing" : openProblem(r));
    return 0;
  }
  int ok = 0;
  if (r.size == 0)
    refuse(why, "%s: empty: no Polyglot book used", path);
  else if (r.size % POLYGLOT_ENTRY_BYTES != 0)
    refuse(why, "%s: %lld bytes, not a whole number of 16-byte entries: no Polyglot book used", path, r.size);
  else if (r.size > BOOK_MAX_BYTES)
    refuse(why, "%s: %lld bytes, more than a book may hold (%lld): no Polyglot book used", path, r.size,
           (long long)BOOK_MAX_BYTES);
  else {
    count = long(r.size / POLYGLOT_ENTRY_BYTES);
    store.reset(new (std::nothrow) PolyglotEntry[size_t(count)]);
    if (!store)
      refuse(why, "%s: not enough memory for %ld entries: no Polyglot book used", path, count);
    else
      ok = 1;
  }
  // Read in chunks of whole entries; a file that changes size while it is
  // read, or whose keys are not in ascending order, is refused.
  long done = 0;
  std::array<uint8_t, 256 * POLYGLOT_ENTRY_BYTES> chunk;
  while (ok && done < count) {
    const size_t want = size_t(std::min<long>(count - done, 256)) * POLYGLOT_ENTRY_BYTES;
    size_t got = 0;
    while (got < want) {
      const ssize_t n = read(r.fd, chunk.data() + got, want - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += size_t(n);
    }
    if (got < want) {
      refuse(why, "%s: the file ended before its size said: no Polyglot book used", path);
      ok = 0;
      break;
    }
    for (size_t i = 0; i < want; i += POLYGLOT_ENTRY_BYTES, done++) {
      store[size_t(done)] = decodePolyglotEntry(chunk.data() + i);
      if (done > 0 && store[size_t(done)].key < store[size_t(done - 1)].key) {
        refuse(why, "%s: entry %ld is out of key order, not a Polyglot book: no Polyglot book used", path, done);
        ok = 0;
        break;
      }
    }
  }
  close(r.fd);
  if (!ok) {
    store.reset();
    count = 0;
  }
  return ok;
}

long setPolyglotBook(const char *path, char *why) {
  std::unique_ptr<PolyglotEntry[]> fresh;
  long count = 0;
  char reason[POLYGLOT_REASON_SIZE] = "";
  const bool off = !path || !*path;
  if (!off && std::strlen(path) >= POLYGLOT_PATH_SIZE) {
    refuse(reason, "Polyglot book path longer than %d characters: no Polyglot book used", POLYGLOT_PATH_SIZE - 1);
    path = "";
  } else if (!off && !readPolyglotFile(path, fresh, count, reason)) {
    path = "";
  }
  if (*reason) {
    if (why)
      std::memcpy(why, reason, POLYGLOT_REASON_SIZE);
    else
      output("%s", reason);
  }
  // A refused file leaves no book in use, not the one before: what is used is
  // always what was last asked for.
  const bool refused = !off && !*path;
  std::lock_guard<std::mutex> hold(polyglotLock);
  polyglotStore = std::move(fresh);
  polyglotCount = count;
  std::snprintf(polyglotPath.data(), polyglotPath.size(), "%s", off ? "" : path);
  if (refused)
    return -1;
  return count;
}

void polyglotBookPath(char out[POLYGLOT_PATH_SIZE]) {
  std::lock_guard<std::mutex> hold(polyglotLock);
  std::memcpy(out, polyglotPath.data(), POLYGLOT_PATH_SIZE);
}

static bool isPromotion(int type) {
  return type == MT_PROMO_QUEEN || type == MT_PROMO_ROOK || type == MT_PROMO_KNIGHT || type == MT_PROMO_BISHOP;
}

// The engine's move type of a Polyglot promotion code; 0 for none, -1 for a
// code the format does not define.
static int promotionType(int code) {
  static constexpr int TYPES[5] = {0, MT_PROMO_KNIGHT, MT_PROMO_BISHOP, MT_PROMO_ROOK, MT_PROMO_QUEEN};
  return code <= 4 ? TYPES[code] : -1;
}

// The legal move of list..end the stored move stands for, or nullptr.
static const Move *decodeMove(Board &b, uint16_t stored, const Move *list, const Move *end) {
  const int toFile = stored & 7, toRank = (stored >> 3) & 7;
  const int fromFile = (stored >> 6) & 7, fromRank = (stored >> 9) & 7;
  const int promo = promotionType((stored >> 12) & 7);
  if (promo < 0)
    return nullptr;
  const int from = sqCode(fromFile, fromRank);
  int to = sqCode(toFile, toRank);
  // Castling is stored as the king taking its rook; the engine's castling
  // move is the king's two steps. No other king move goes from the e-file
  // to a corner of its own rank.
  const int king = KING * b.side;
  if (pieceAt(b, from) == king && fromFile == 4 && toRank == fromRank && (toFile == 0 || toFile == 7))
    to = sqCode(toFile == 7 ? 6 : 2, fromRank);
  for (const Move *p = list; p < end; p++) {
    if (p->from != from || p->to != to)
      continue;
    if (promo ? p->type != promo : isPromotion(p->type))
      continue;
    return findLegalIn(b, p, p + 1, nullptr);
  }
  return nullptr;
}

int polyglotMoves(Board &b, PolyglotMove *out) {
  const uint64_t key = polyglotKey(b);
  std::array<Move, MAX_MOVES> list;
  const Move *end = movegen(b, list.data());
  int n = 0;
  std::lock_guard<std::mutex> hold(polyglotLock);
  const PolyglotEntry *first = polyglotStore.get();
  const PolyglotEntry *last = first + polyglotCount;
  const PolyglotEntry *at = std::lower_bound(first, last, key, [](const PolyglotEntry &e, uint64_t k) { return e.key < k; });
  for (int looked = 0; at < last && at->key == key && looked < POLYGLOT_MAX_ENTRIES_PER_KEY; at++, looked++) {
    const Move *m = decodeMove(b, at->move, list.data(), end);
    if (!m)
      continue;
    int i = 0;
    while (i < n && !sameMove(out[i].move, *m))
      i++;
    if (i == n)
      out[n++] = PolyglotMove{*m, 0};
    out[i].weight += at->weight;
  }
  return n;
}

int polyglotChoice(Board &b, Move *out) {
  std::array<PolyglotMove, MAX_MOVES> moves;
  const int n = polyglotMoves(b, moves.data());
  // At most POLYGLOT_MAX_ENTRIES_PER_KEY weights of 65535: the total fits.
  uint64_t total = 0;
  int best = -1;
  for (int i = 0; i < n; i++) {
    total += moves[i].weight;
    if (moves[i].weight > 0 && (best < 0 || moves[i].weight > moves[best].weight))
      best = i;
  }
  // Weight 0 marks a move the book knows but never plays.
  if (best < 0)
    return 0;
  if (!polyglotBest) {
    // rand, never seeded, as the own book's choice: a fresh process repeats
    // its games.
    uint64_t r = uint64_t(std::rand()) % total;
    for (best = 0; r >= moves[best].weight; best++)
      r -= moves[best].weight;
  }
  *out = moves[best].move;
  return 1;
}
