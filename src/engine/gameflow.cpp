// Game flow: moves typed by the user or sent by the interface, the engine's
// own moves when a search ends, pondering on the opponent's time, and the
// commands that steer play.
//
// Everything here runs on the command thread. The board is changed only
// while no search runs (after stop(), after the search thread has parked),
// or, on a ponder hit, not at all.

#include <pthread.h>

#include "display/display.h"
#include "engine/clock.h"
#include "engine/gameflow.h"
#include "engine/workthread.h"
#include "hash/stats.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"
#include "search/search.h"

char pondermode = 1;
std::atomic<int> resignMoves{0};
std::atomic<int> resignThreshold{DEFAULT_RESIGN_THRESHOLD};
Move ponderMoveOld;
std::atomic<char> ponderDone{0};

// A search stopped before it had any move, in a position with legal moves, is
// run again once instead of ending the game; this counts the retries, so that
// a search that keeps coming back empty cannot loop.
static int emptyRetries;

// The engine's moves in a row whose score was below the resign threshold,
// and the game ply of the last of them. Touched by one thread at a time: the
// command thread under xboard, the thread that answers bestmove under UCI.
static std::atomic<int> lowScoreMoves{0};
static std::atomic<int> lowScorePly{-1};

void resetResignCount() {
  lowScoreMoves = 0;
  lowScorePly = -1;
}

bool resignDue(float score, int ply) {
  const int moves = resignMoves;
  if (moves <= 0)
    return false;
  if (score * 100.0f >= -static_cast<float>(resignThreshold.load())) {
    resetResignCount();
    return false;
  }
  // In a row: the engine's previous move was two plies before this one.
  const int last = lowScorePly;
  lowScoreMoves = last >= 0 && ply == last + 2 ? lowScoreMoves + 1 : 1;
  lowScorePly = ply;
  if (lowScoreMoves < moves)
    return false;
  resetResignCount();
  return true;
}

// After the engine's own move, in protocol mode: the result line when the
// game has ended by rule, for the interface to end the game with (it checks
// each claim). Returns true when the game has ended.
static bool announceGameEnd() {
  const char *text = nullptr;
  switch (gameEndByRule(board)) {
  case GAME_GOES_ON:
    return false;
  case GAME_MATED:
    text = board.side > 0 ? "0-1 {Black mates}" : "1-0 {White mates}";
    break;
  case GAME_STALEMATE:
    text = "1/2-1/2 {Stalemate}";
    break;
  case GAME_FIFTY_MOVES:
    text = "1/2-1/2 {Draw by fifty move rule}";
    break;
  case GAME_REPETITION:
    text = "1/2-1/2 {Draw by repetition}";
    break;
  case GAME_NO_MATERIAL:
    text = "1/2-1/2 {Draw by insufficient material}";
    break;
  }
  output("%s\n", text);
  return true;
}

// Makes the move and tests that the mover's king is not left attacked; an
// illegal move is taken back at once. The board must not be under search.
static bool makeIfLegal(const Move &m) {
  doMove(board, m);
  if (inCheck(board, board.side)) {
    undoMove(board);
    return false;
  }
  return true;
}

// Finds the move with the type and squares of `m` among the legal moves of
// the position on the board; the list is generated afresh, since after a
// ponder hit mList still describes the position before the predicted move.
static bool findLegal(const Move &m, Move *out) {
  return !moveIsEmpty(m) && findLegalMove(board, &m, out);
}

static bool firstLegal(Move *out) { return findLegalMove(board, nullptr, out); }

// The rest of a game move after doMove: the side, the repetition record,
// the game position and the clocks.
static void finishGameMove() {
  board.side = -board.side;
  gameSide = board.side;
  insertRep(board);
  copyBoard();
  setTC();
}

static void takeBackPonderMove() {
  setThinkingLead(nullptr);
  deleteRep(board);
  board.side = -board.side;
  undoMove(board);
  board.gameTop = board.undoTop;
  gameSide = board.side;
  pondering = 0;
  ponderDone = 0;
}

void abandonSearch() {
  // stop() returns once the search thread has parked, after the search's
  // last line: the next search speaks again.
  muteThinking();
  stop();
  unmuteThinking();
}

void unPonder() {
  if (!pondering)
    return;
  abandonSearch();
  // The ponder search's result is dropped with the predicted move.
  searchFini = 0;
  takeBackPonderMove();
}

// Tests and plays a user move on a board no search is using. Returns false
// (with the message) when the move is refused.
static bool playUserMove(const Move &m, const char *text) {
  if (gameStackFull(board)) {
    output("\nillegal move (game too long): %s\n", text);
    return false;
  }
  if (!makeIfLegal(m)) {
    output("\nillegal move: %s\n", text);
    return false;
  }
  finishGameMove();
  return true;
}

static void ponderHit() {
  // The search's root is the interface's position from now on.
  setThinkingLead(nullptr);
  // The clock switch charges the opponent and gives the running ponder
  // search the engine's real limits, counted from its start.
  setTC();
  computerTurn = 1;
  pondering = 0;
  if (ponderDone) {
    // The ponder search is over: answer with its move at once, or search
    // afresh when it found none or a command cut it short.
    ponderDone = 0;
    if (!moveIsEmpty(returnMove) && !searchStopped)
      searchFini = 1;
    else
      start();
  }
}

void inputMove(const char *text) {
  Move m;
  if (!str2move(text, &m, mList, eList)) {
    output("\nillegal move: %s\n", text);
    return;
  }
  if (!flags.xboard)
    output("\nmove %s accepted\n", text);

  if (pondering) {
    if (sameMove(m, ponderMoveOld)) {
      ponderHit();
      return;
    }
    // Ponder miss: the predicted move goes, the user's move comes.
    abandonSearch();
    searchFini = 0;
    takeBackPonderMove();
    if (!playUserMove(m, text))
      return;
    computerTurn = 1;
    start();
    return;
  }

  bool wasRunning = !stopped();
  if (wasRunning) {
    // The engine is thinking on its own move: a move now is not the user's
    // to make.
    if (mode == MODE_PLAY)
      return;
    // The running search is of the position before this move: its result
    // is obsolete, whatever it turns out to be.
    abandonSearch();
    searchFini = 0;
  }
  if (!playUserMove(m, text)) {
    if (wasRunning)
      start();
    return;
  }
  computerTurn = 1;
  if (mode != MODE_FORCE)
    start();
}

static void startPonder() {
  Move p;
  if (!pondermode || gameStackFull(board) || !findLegal(ponderMove, &p))
    return;
  doMove(board, p);
  board.side = -board.side;
  // The clock switch of a ponder hit starts the engine's clock.
  gameSide = board.side;
  ponderMoveOld = p;
  insertRep(board);
  setThinkingLead(&p);
  pondering = 1;
  t0 = 0;
  t1 = 0;
  start();
}

// Plays the result of the finished search. Returns true when a move was
// played.
static bool playResult() {
  Move m;
  bool searched = findLegal(returnMove, &m);
  if (!searched) {
    Move first;
    // Mated or stalemated, or the position is not legal at all.
    if (inCheck(board, -board.side) || !firstLegal(&first)) {
      output("game has ended.");
      return false;
    }
    if (moveIsEmpty(returnMove) && emptyRetries < 1) {
      // A stop came before the search had any move: search again.
      emptyRetries++;
      start();
      return false;
    }
    // Never play an illegal move, whatever the search returned.
    m = first;
  }
  emptyRetries = 0;
  if (gameStackFull(board)) {
    output("\ngame too long: the engine stops playing\n");
    return false;
  }
  // Resigning comes instead of the move, as interfaces expect it.
  if (flags.xboard && resignDue(stats.bestScore, undoDepth(board))) {
    output("resign\n");
    computerTurn = 0;
    return false;
  }
  output("move %s\n", moveToStr(m));
  doMove(board, m);
  finishGameMove();
  // After a result line the interface ends the game: nothing to ponder.
  if (flags.xboard && announceGameEnd())
    return true;
  // The predicted reply belongs to the searched move only.
  if (mode == MODE_PLAY && searched)
    startPonder();
  return true;
}

void gameFlow() {
  if (!searchFini)
    return;
  // searchFini is set only after the search, so the thread has at
  // most its last few instructions left before it parks.
  pthread_mutex_lock(&searchingMutex);
  pthread_mutex_unlock(&searchingMutex);
  searchFini = 0;
  // A ponder search that ended by itself keeps its result for the hit.
  if (pondering) {
    ponderDone = 1;
    return;
  }
  // After "game has ended." and while a new search for the engine's
  // move runs, computerTurn stays set; it is cleared last, after a ponder
  // search has started.
  if (mode == MODE_PLAY) {
    if (computerTurn && playResult())
      computerTurn = 0;
  } else if (mode == MODE_AUTO) {
    playResult();
  }
}

void haltSearch() {
  unPonder();
  computerTurn = 0;
  abandonSearch();
  searchFini = 0;
  emptyRetries = 0;
}

// The clock switch starts the clock of the game's side to move. When no search
// runs the board says which it is (new and setboard set up a position without
// telling the clocks); a running search keeps the side it was started with.
static void switchClocks() {
  if (stopped())
    gameSide = board.side;
  setTC();
}

static void engineMoves(int newMode) {
  mode = newMode;
  if (pondering)
    unPonder();
  computerTurn = 1;
  switchClocks();
  start();
}

void cmdMove() { engineMoves(MODE_PLAY); }
void cmdAuto() { engineMoves(MODE_AUTO); }

void cmdForce() {
  mode = MODE_FORCE;
  if (pondering)
    unPonder();
  computerTurn = 0;
  // The time since the last switch goes to the no-clock slot.
  timeRunning = 0;
  abandonSearch();
  searchFini = 0;
  switchClocks();
}

void cmdAnalyze() {
  unPonder();
  mode = MODE_ANALYZE;
  // A timed search may be running: stop it, so that the analysis starts.
  abandonSearch();
  searchFini = 0;
  t0 = 0;
  t1 = 0;
  timeRunning = 0;
  start();
}

// `white` and `black`: with the side the position changes, so a running
// search is stopped and, when the side really changes, its move (of the other
// colour) dropped; the game position is refreshed so that moves are read for
// the new side. An analysis goes on with the new position, as after a move.
static void setSideToMove(int s) {
  unPonder();
  abandonSearch();
  if (board.side != s) {
    searchFini = 0;
    board.side = s;
    board.epSquare = 0;
    gameSide = s;
  }
  copyBoard();
  if (mode == MODE_ANALYZE)
    start();
}

void cmdWhite() { setSideToMove(1); }
void cmdBlack() { setSideToMove(-1); }
void cmdEasy() { pondermode = 0; }
void cmdHard() { pondermode = 1; }
