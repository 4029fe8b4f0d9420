// Fits the tuned evaluation's weights to game results by Texel's method: the
// mean squared error between each position's result and a sigmoid of its
// evaluation, 1 / (1 + 10^(-K e / 400)), is minimised, first over the scale K
// (with the specified evaluation, so the fitted weights keep the pawn scale
// the search's margins were set for), then over every weight at that K.
//
// The evaluation is linear in its weights: each position is reduced once to
// its trace (the counts of tunedTrace and the game phase), and the error and
// its gradient are sums over the traces, shared out among THREADS threads.
// The weights move by Adam steps on the whole data set.
//
// usage: tune --data FILE [--threads N] [--epochs N] [--rate CP]
//             [--output FILE] [--limit POSITIONS]
// Data: lines "<FEN> <result>" as datagen writes them. Output: the C++ source
// of the fitted set (src/eval/tunedfitted.cpp), each weight named.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"
#include "position/safefile.h"
#include "toolinit.h"

namespace {

struct Options {
  std::string data;
  std::string output = "src/eval/tunedfitted.cpp";
  int threads = 1;
  int epochs = 2000;
  double rate = 1.0;
  long limit = 0;
};

constexpr int MAX_THREADS = 4;

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char *v = argv[i + 1];
    if (a == "--data") o.data = v;
    else if (a == "--output") o.output = v;
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--epochs") o.epochs = std::atoi(v);
    else if (a == "--rate") o.rate = std::atof(v);
    else if (a == "--limit") o.limit = std::atol(v);
    else return false;
  }
  return argc % 2 == 1 && !o.data.empty() && o.threads >= 1 && o.threads <= MAX_THREADS && o.epochs >= 0 &&
         o.rate > 0;
}

// The traces, packed: position p's nonzero counts are entries
// first[p]..first[p + 1] - 1.
struct Data {
  std::vector<uint32_t> first;
  std::vector<uint16_t> index;
  std::vector<int16_t> count;
  std::vector<uint8_t> phase;
  std::vector<uint8_t> scale;
  std::vector<float> result;
  std::vector<float> specified; // the specified evaluation, centipawns, White's view
  size_t size() const { return result.size(); }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool load(const Options &o, Data &d) {
  FILE *in = std::fopen(o.data.c_str(), "r");
  if (!in) {
    std::fprintf(stderr, "tune: cannot read %s\n", o.data.c_str());
    return false;
  }
  char line[256];
  long lineNo = 0, refused = 0;
  TunedTrace t;
  d.first.push_back(0);
  while (std::fgets(line, sizeof line, in) && (o.limit == 0 || long(d.size()) < o.limit)) {
    lineNo++;
    char *last = std::strrchr(line, ' ');
    if (!last) {
      refused++;
      continue;
    }
    *last = '\0';
    const double r = std::atof(last + 1);
    if ((r != 0 && r != 0.5 && r != 1) || placeEPD(line) != 0) {
      refused++;
      continue;
    }
    tunedTrace(board, t);
    for (int i = 0; i < tw::COUNT; i++)
      if (t.coef[i]) d.index.push_back(uint16_t(i)), d.count.push_back(t.coef[i]);
    d.first.push_back(uint32_t(d.index.size()));
    d.phase.push_back(uint8_t(t.phase));
    d.scale.push_back(uint8_t(t.scale));
    d.result.push_back(float(r));
    // The specified evaluation as the search sees it at a root.
    eval(board);
    d.specified.push_back((board.undoTop->move.score + dynEval(board)) * 100.0f);
  }
  std::fclose(in);
  if (refused) std::fprintf(stderr, "tune: %ld of %ld lines refused\n", refused, lineNo);
  return d.size() > 0;
}

// 10^x as exp(x ln 10): the same value, a fraction of pow's time.
inline double sigmoid(double k, double e) { return 1.0 / (1.0 + std::exp(-k * e * (2.302585092994046 / 400.0))); }

// Shares [0, n) among the threads; fn(thread, begin, end).
template <class Fn>
void parallel(int threads, size_t n, Fn fn) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] { fn(t, n * size_t(t) / size_t(threads), n * size_t(t + 1) / size_t(threads)); });
  for (std::thread &th : pool) th.join();
}

double errorOfSpecified(const Data &d, double k, int threads) {
  std::vector<double> part(size_t(threads), 0.0);
  parallel(threads, d.size(), [&](int t, size_t a, size_t b) {
    double s = 0;
    for (size_t p = a; p < b; p++) {
      const double e = d.result[p] - sigmoid(k, d.specified[p]);
      s += e * e;
    }
    part[size_t(t)] = s;
  });
  double s = 0;
  for (double x : part) s += x;
  return s / double(d.size());
}

// K by a coarse scan, then golden sections.
double fitK(const Data &d, int threads) {
  double best = 1.0, bestErr = 1e9;
  for (double k = 0.1; k <= 3.0; k += 0.1) {
    const double e = errorOfSpecified(d, k, threads);
    if (e < bestErr) best = k, bestErr = e;
  }
  double lo = std::max(0.01, best - 0.1), hi = best + 0.1;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 40; i++) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (errorOfSpecified(d, a, threads) < errorOfSpecified(d, b, threads)) hi = b;
    else lo = a;
  }
  return (lo + hi) / 2;
}

inline double evalOf(const Data &d, size_t p, const std::vector<double> &mg, const std::vector<double> &eg) {
  const double ph = d.phase[p] / double(TUNED_PHASE_MAX);
  double m = 0, e = 0;
  for (uint32_t j = d.first[p]; j < d.first[p + 1]; j++) {
    m += d.count[j] * mg[d.index[j]];
    e += d.count[j] * eg[d.index[j]];
  }
  return (m * ph + e * (1 - ph)) * d.scale[p] / TUNED_SCALE_FULL;
}

// Mean squared error; with grad, its gradient over mg then eg.
double errorOf(const Data &d, double k, const std::vector<double> &mg, const std::vector<double> &eg, int threads,
               std::vector<double> *grad) {
  std::vector<double> part(size_t(threads), 0.0);
  std::vector<std::vector<double>> g(size_t(threads), std::vector<double>(grad ? 2 * tw::COUNT : 0, 0.0));
  const double scale = k * std::log(10.0) / 400.0;
  parallel(threads, d.size(), [&](int t, size_t a, size_t b) {
    double s = 0;
    std::vector<double> &gt = g[size_t(t)];
    for (size_t p = a; p < b; p++) {
      const double sg = sigmoid(k, evalOf(d, p, mg, eg));
      const double err = d.result[p] - sg;
      s += err * err;
      if (!grad) continue;
      const double ph = d.phase[p] / double(TUNED_PHASE_MAX);
      const double f = -2 * err * sg * (1 - sg) * scale * d.scale[p] / TUNED_SCALE_FULL;
      for (uint32_t j = d.first[p]; j < d.first[p + 1]; j++) {
        gt[d.index[j]] += f * d.count[j] * ph;
        gt[tw::COUNT + d.index[j]] += f * d.count[j] * (1 - ph);
      }
    }
    part[size_t(t)] = s;
  });
  double s = 0;
  for (double x : part) s += x;
  if (grad) {
    grad->assign(2 * tw::COUNT, 0.0);
    for (const auto &gt : g)
      for (int i = 0; i < 2 * tw::COUNT; i++) (*grad)[size_t(i)] += gt[size_t(i)] / double(d.size());
  }
  return s / double(d.size());
}

bool writeSet(const Options &o, const std::vector<double> &mg, const std::vector<double> &eg, double k,
              double before, double after, size_t n) {
  ReplaceFile r;
  FILE *out = beginReplace(r, o.output.c_str(), 0644);
  if (!out) {
    std::fprintf(stderr, "tune: cannot write %s\n", o.output.c_str());
    return false;
  }
  std::fprintf(out,
               "// The fitted set of the tuned evaluation, written by tools/tune (do not edit:\n"
               "// fit again). %zu positions, K = %.4f, mean squared error %.6f with the start\n"
               "// set, %.6f fitted. Each line: middle game, end game (centipawns).\n"
               "#include \"eval/tuned.h\"\n\n"
               "namespace {\n\n"
               "constexpr TunedWeights fitted() {\n"
               "  TunedWeights w{};\n",
               n, k, before, after);
  char name[64];
  for (int i = 0; i < tw::COUNT; i++) {
    tunedWeightName(i, name, sizeof name);
    std::fprintf(out, "  w.mg[%d] = %ld, w.eg[%d] = %ld; // %s\n", i, std::lrint(mg[size_t(i)]), i,
                 std::lrint(eg[size_t(i)]), name);
  }
  std::fprintf(out, "  return w;\n}\n\n} // namespace\n\nconst TunedWeights tunedFitted = fitted();\n");
  return endReplace(r, 1) == 1;
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: tune --data FILE [--threads 1-%d] [--epochs N] [--rate CP] [--output FILE] "
                         "[--limit POSITIONS]\n",
                 MAX_THREADS);
    return 2;
  }
  initToolEngine();
  evalDump = 0;

  const auto start = std::chrono::steady_clock::now();
  Data d;
  if (!load(o, d)) return 1;
  std::fprintf(stderr, "tune: %zu positions, %zu counts, read in %.1f s\n", d.size(), d.index.size(),
               seconds(start));
  const auto kStart = std::chrono::steady_clock::now();
  const double k = fitK(d, o.threads);
  std::fprintf(stderr, "tune: K = %.4f, error of the specified evaluation %.6f (%.1f s)\n", k,
               errorOfSpecified(d, k, o.threads), seconds(kStart));

  std::vector<double> mg(tw::COUNT), eg(tw::COUNT);
  for (int i = 0; i < tw::COUNT; i++) mg[size_t(i)] = tunedStart.mg[size_t(i)], eg[size_t(i)] = tunedStart.eg[size_t(i)];
  const double before = errorOf(d, k, mg, eg, o.threads, nullptr);
  std::fprintf(stderr, "tune: error of the start set %.6f\n", before);

  // Adam on the whole set.
  const auto fitStart = std::chrono::steady_clock::now();
  std::vector<double> grad, m1(2 * tw::COUNT, 0.0), m2(2 * tw::COUNT, 0.0);
  const double b1 = 0.9, b2 = 0.999;
  double err = before;
  for (int epoch = 1; epoch <= o.epochs; epoch++) {
    err = errorOf(d, k, mg, eg, o.threads, &grad);
    for (int i = 0; i < 2 * tw::COUNT; i++) {
      const size_t u = size_t(i);
      m1[u] = b1 * m1[u] + (1 - b1) * grad[u];
      m2[u] = b2 * m2[u] + (1 - b2) * grad[u] * grad[u];
      const double mh = m1[u] / (1 - std::pow(b1, epoch)), vh = m2[u] / (1 - std::pow(b2, epoch));
      const double step = o.rate * mh / (std::sqrt(vh) + 1e-12);
      (i < tw::COUNT ? mg[u] : eg[u - tw::COUNT]) -= step;
    }
    if (epoch % 100 == 0) std::fprintf(stderr, "tune: epoch %d, error %.6f (%.0f s)\n", epoch, err, seconds(fitStart));
  }
  // The engine plays with whole centipawns: the error of the rounded set.
  for (double &x : mg) x = double(std::lrint(x));
  for (double &x : eg) x = double(std::lrint(x));
  const double after = errorOf(d, k, mg, eg, o.threads, nullptr);
  std::fprintf(stderr, "tune: error %.6f before, %.6f after (%.0f s fitting, %.0f s in all)\n", before, after,
               seconds(fitStart), seconds(start));
  return writeSet(o, mg, eg, k, before, after, d.size()) ? 0 : 1;
}
