// The `stat` report: the statistics record and the traffic of the four hash
// tables as HTML table rows, for tuning. It only reads counters, which the
// search may be bumping meanwhile, so a report taken during a search is a
// snapshot whose rows need not agree with each other.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "engine/report.h"
#include "hash/hash.h"
#include "hash/stats.h"
#include "position/output.h"
#include "position/timelimits.h"

namespace {

constexpr int REPORT_SIZE = 4096; // the 38 rows take well under 3 KB

// Appends formatted text, never past the end of the buffer.
struct Report {
  char *out;
  int size;
  int len = 0;
  void row(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

void Report::row(const char *format, ...) {
  if (len >= size - 1) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out + len, static_cast<size_t>(size - len), format, args);
  va_end(args);
  if (n > 0) len = std::min(len + n, size - 1);
}

double u(uint64_t counter) { return static_cast<double>(counter); }
double k(uint64_t counter) { return u(counter) * 0.001; }
int per1024(uint64_t n) { return static_cast<int>(n / 1024); }

void tableRows(Report &r) {
  const HashTable &m = mainHash, &p = pawnHash, &w = whiteHash, &b = blackHash;
  r.row("<tr><td>main TT probes</td><td>%.0f</td></tr>", k(m.probes));
  r.row("<tr><td>main TT 1st level stores</td><td>%.0f</td></tr>", k(m.stores));
  r.row("<tr><td>main TT 2nd level stores</td><td>%.0f</td></tr>", k(stats.ttStores2));
  r.row("<tr><td>main TT stores & shift</td><td>%.0f</td></tr>", k(stats.ttShift2));
  r.row("<tr><td>main TT fill</td><td>%d/%d</td></tr>", per1024(m.fill), per1024(m.entries));
  r.row("<tr><td>main TT 1st level hits</td><td>%.0f</td></tr>", k(m.hits));
  r.row("<tr><td>main TT 2nd level hits</td><td>%.0f</td></tr>", k(stats.ttHits2));
  if (m.probes != 0)
    r.row("<tr><td>main TT hit ratio</td><td>%.0f%%</td></tr>", (u(stats.ttHits2) + u(m.hits)) * 100.0 / u(m.probes));
  r.row("<tr><td>main TT return</td><td>%.0f</td></tr>", k(stats.ttReturn));
  r.row("<tr><td>main TT alpha return</td><td>%.0f</td></tr>", k(stats.ttAlphaReturn));
  r.row("<tr><td>main TT beta return</td><td>%.0f</td></tr>", k(stats.ttBetaReturn));
  r.row("<tr><td>main TT pre cut</td><td>%.0f</td></tr>", k(stats.ttPreCut));
  r.row("<tr><td>main TT best move</td><td>%.0f</td></tr>", k(stats.ttBestMove));
  r.row("<tr><td>pawn TT probes</td><td>%.0f</td></tr>", k(p.probes));
  r.row("<tr><td>pawn TT stores</td><td>%.0f</td></tr>", k(p.stores));
  r.row("<tr><td>pawn TT fill</td><td>%d/%d</td></tr>", per1024(p.fill), per1024(p.entries));
  r.row("<tr><td>pawn TT hits</td><td>%.0f</td></tr>", k(p.hits));
  if (p.probes != 0)
    r.row("<tr><td>pawn TT miss ratio</td><td>%.0f%%</td></tr>", u(p.stores) * 100.0 / u(p.probes));
  r.row("<tr><td>piece TT probes</td><td>%.0f</td><td>%.0f</td></tr>", k(w.probes), k(b.probes));
  r.row("<tr><td>piece TT stores</td><td>%.0f</td><td>%.0f</td></tr>", k(w.stores), k(b.stores));
  r.row("<tr><td>piece TT fill</td><td>%d/%d</td><td>%d/%d</td></tr>", per1024(w.fill), per1024(w.entries),
        per1024(b.fill), per1024(b.entries));
  r.row("<tr><td>piece TT hits</td><td>%.0f</td><td>%.0f</td></tr>", k(w.hits), k(b.hits));
  if (w.probes != 0 && b.probes != 0)
    r.row("<tr><td>piece TT miss ratio</td><td>%.0f%%</td><td>%.0f%%</td></tr>", u(w.stores) * 100.0 / u(w.probes),
          u(b.stores) * 100.0 / u(b.probes));
}

} // namespace

int statReport(char *out, int size) {
  Report r{out, size};
  out[0] = '\0';
  // Each counter is read once, so a row's figures stay consistent with each
  // other while the search runs on.
  const uint64_t pos = stats.positions, qPos = stats.qPositions, moves = stats.moves, qMoves = stats.qMoves;
  const double P = u(pos) + u(qPos), M = u(moves) + u(qMoves);
  // E is not 0 once a search has started; before the first one it is the
  // whole clock reading. A clock that has not advanced counts 1 microsecond.
  const double E = std::max(static_cast<double>(searchTime() - stats.startTime.get()), 1.0);

  r.row("stat <table>");
  // The depth completed, in whole plies as the thinking lines show it: after
  // the last iteration the depth is kept a fraction below the next one.
  r.row("<tr><td>ply</td><td>%.2f</td><td></td></tr>", double(stats.ply.get() / 256));
  r.row("<tr><td>move #</td><td>%d/%d</td></tr>", stats.rootMoveIndex.get() + 1, stats.rootMoveCount.get());
  r.row("<tr><td>positions</td><td>%.0f</td><td>%.0f</td></tr>", P * 0.001, P * 1000.0 / E);
  r.row("<tr><td>moves done</td><td>%.0f</td><td>%.0f</td></tr>", M * 0.001, M * 1000.0 * (1.0 / E));
  if (P != 0 && M != 0)
    r.row("<tr><td>quiescence positions/moves</td><td>%.2f%%</td><td>%.2f%%</td></tr>", u(qPos) * 100.0 / P,
          u(qMoves) * 100.0 / M);
  tableRows(r);
  r.row("<tr><td>pawn extension</td><td>%.0f</td></tr>", k(stats.pawnExtensions));
  r.row("<tr><td>mate extension</td><td>%.0f</td></tr>", k(stats.mateExtensions));
  r.row("<tr><td>check extension</td><td>%.0f</td></tr>", k(stats.checkExtensions));
  r.row("<tr><td>threat extension</td><td>%.0f</td></tr>", k(stats.threatExtensions));
  r.row("<tr><td>recapture extension</td><td>%.0f</td></tr>", k(stats.recaptureExtensions));
  r.row("<tr><td>null move cutoff</td><td>%.0f</td></tr>", k(stats.nullCutoffs));
  r.row("<tr><td>of</td><td>%.0f</td></tr>", k(stats.nullTries));
  r.row("<tr><td>zugzwang detected</td><td>%.0f</td></tr>", k(stats.zugzwangs));
  r.row("</table>\n");
  return r.len;
}

int cmdStat(char **) {
  // One message: in protocol mode the report is a single line ending with
  // "</table>" (output() ends every message with a line break, so row by row
  // would give 38 lines); in console mode the message row shows its start
  // instead of the bare "</table>" of the last row.
  std::array<char, REPORT_SIZE> text;
  statReport(text.data(), REPORT_SIZE);
  output("%s", text.data());
  return 0;
}
