#pragma once
// Drives the real engine binary as an interface would: standard input and
// output through pipes (or a pseudo-terminal, or a file), every wait bounded
// by a timeout. Each run gets a fresh working directory and a configuration
// file of its own (through VOREK_CONFIG): small tables, permanent-hash files
// inside the working directory, so no test reads /etc or writes outside. The
// per-user state directory is the work directory's "state" too.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../timing.h"

#ifndef VOREK_BINARY
#error "VOREK_BINARY names the engine binary under test"
#endif

extern char **environ;

namespace vorektest {

constexpr int DEFAULT_TIMEOUT_MS = 20000;

enum class Input { Pipe,
                   DevNull,
                   File,
                   Terminal };

struct EngineOptions {
  std::vector<std::string> args; // command-line words after the program name
  Input input = Input::Pipe;
  std::string inputFile; // for Input::File: path, relative to the work directory
  std::string inputText; // for Input::File: written to inputFile before the start
  // Extra lines for the configuration file; `writeConfig` false runs with no
  // configuration file at all (VOREK_CONFIG then names a missing file).
  std::string configExtra;
  bool writeConfig = true;
  // Environment changes: "NAME=value" sets a variable, a bare "NAME" removes it.
  std::vector<std::string> environment;
};

class EngineProcess {
 public:
  explicit EngineProcess(const EngineOptions &opt = {}) {
    signal(SIGPIPE, SIG_IGN);
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      return;
    dir_ = tmpl;
    std::string config = dir_ + "/vorekenginerc";
    if (opt.writeConfig) {
      std::ofstream c(config);
      c << "permInfoFileName " << dir_ << "/perminfo.bin\n"
        << "permHashFileName " << dir_ << "/permhash.bin\n"
        << "permTempFileName " << dir_ << "/permtemp.bin\n"
        << "mainHashSize 1048576\npawnHashSize 262144\npieceHashSize 262144\n"
        << opt.configExtra;
    }
    if (opt.input == Input::File && !opt.inputText.empty())
      std::ofstream(dir_ + "/" + opt.inputFile) << opt.inputText;
    start(opt, config);
  }

  ~EngineProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeInput();
    if (out_ >= 0 && out_ != in_)
      close(out_);
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  EngineProcess(const EngineProcess &) = delete;
  EngineProcess &operator=(const EngineProcess &) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string &workDir() const { return dir_; }
  // Everything the engine wrote so far.
  const std::string &output() const { return buf_; }

  bool send(const std::string &text) {
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return done == text.size();
  }

  // End of input, as when the interface goes away. (A terminal gets Ctrl-D.)
  void closeInput() {
    if (in_ < 0)
      return;
    if (terminal_) {
      send("\x04");
      return;
    }
    close(in_);
    in_ = -1;
  }

  // Reads until the output holds `pattern` after position `from`.
  bool waitFor(const std::string &pattern, int timeoutMs = DEFAULT_TIMEOUT_MS, size_t from = 0) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buf_.find(pattern, from) == std::string::npos) {
      if (!readSome(deadline))
        return buf_.find(pattern, from) != std::string::npos;
    }
    return true;
  }

  // Reads until the engine closes its output (normally: it ended).
  bool readToEnd(int timeoutMs = DEFAULT_TIMEOUT_MS) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    while (readSome(deadline)) {
    }
    return eof_;
  }

  // The exit status; 128 + signal number when a signal ended it; -1 when it
  // was still running at the deadline (it is then killed).
  int wait(int timeoutMs = DEFAULT_TIMEOUT_MS) {
    if (pid_ <= 0)
      return status_;
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st)
                                                                    : -1;
        return status_;
      }
      if (clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return status_ = -1;
      }
      // Keep draining the output so the engine never blocks on a full pipe.
      readSome(clock::now() + std::chrono::milliseconds(10));
    }
  }

 private:
  using clock = std::chrono::steady_clock;

  void start(const EngineOptions &opt, const std::string &config) {
    std::vector<std::string> args = {VOREK_BINARY};
    args.insert(args.end(), opt.args.begin(), opt.args.end());
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    bool bookDirSet = false;
    auto named = [](const std::string &e, const std::string &name) {
      return e.compare(0, name.size(), name) == 0 && e.size() > name.size() && e[name.size()] == '=';
    };
    for (char **e = environ; *e; e++) {
      if (named(*e, "VOREK_CONFIG") || named(*e, "XDG_STATE_HOME"))
        continue;
      bookDirSet |= named(*e, "VOREK_BOOKDIR");
      env.emplace_back(*e);
    }
    env.push_back("VOREK_CONFIG=" + config);
    env.push_back("XDG_STATE_HOME=" + dir_ + "/state");
    // An installed book, or the source tree's, must not answer the test
    // positions: only a book in the test's own working directory counts,
    // unless the test says otherwise.
    if (!bookDirSet)
      env.push_back("VOREK_BOOKDIR=");
    for (const std::string &change : opt.environment) {
      std::string name = change.substr(0, change.find('='));
      std::erase_if(env, [&](const std::string &e) { return named(e, name); });
      if (change.find('=') != std::string::npos)
        env.push_back(change);
    }
    std::vector<char *> envp;
    for (auto &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string inputPath = dir_ + "/" + opt.inputFile;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1}, master = -1, slave = -1;
    if (opt.input == Input::Terminal) {
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return;
      terminal_ = true;
    } else {
      if (pipe(fromChild) != 0)
        return;
      if (opt.input == Input::Pipe && pipe(toChild) != 0)
        return;
    }

    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0)
        _exit(126);
      if (terminal_) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        close(master);
        close(slave);
      } else {
        int in = opt.input == Input::Pipe      ? toChild[0]
                 : opt.input == Input::DevNull ? open("/dev/null", O_RDONLY)
                                               : open(inputPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(fromChild[1], 1);
        close(fromChild[0]);
        close(fromChild[1]);
        if (toChild[1] >= 0)
          close(toChild[1]);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (terminal_) {
      close(slave);
      in_ = out_ = master;
    } else {
      close(fromChild[1]);
      out_ = fromChild[0];
      if (toChild[0] >= 0) {
        close(toChild[0]);
        in_ = toChild[1];
      }
    }
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }

  // Reads what is there, waiting until the deadline for something; false at
  // the deadline or at the end of the output.
  bool readSome(clock::time_point deadline) {
    if (out_ < 0 || eof_)
      return false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0)
        return false;
      pollfd p = {out_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        return false;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n > 0) {
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR))
        continue;
      eof_ = true; // 0 = end of pipe; EIO = the terminal's other side closed
      return false;
    }
  }

  std::string dir_;
  std::string buf_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
  bool eof_ = false;
  bool terminal_ = false;
};

struct RunResult {
  std::string out;
  int status;
};

// Sends all of `input`, ends the input, and collects the output and the exit
// status.
inline RunResult runEngine(const std::string &input, const EngineOptions &opt = {},
                           int timeoutMs = DEFAULT_TIMEOUT_MS) {
  EngineProcess e(opt);
  e.send(input);
  e.closeInput();
  e.readToEnd(timeoutMs);
  int status = e.wait(timeoutMs);
  return {e.output(), status};
}

// A scratch directory that outlives one engine run (a home directory, a
// file the configuration names).
struct TempDir {
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "vorek-home-XXXXXX").string();
    if (mkdtemp(t.data()))
      path = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

} // namespace vorektest
