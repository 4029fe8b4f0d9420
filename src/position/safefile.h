#pragma once
// Files opened and written without following a link at their name. The
// engine writes into the working directory and into configured directories
// that may be shared: a link planted at one of its names must never make it
// overwrite, truncate or wait on the file the link points to.
//
// Kept on the ground floor so that every subsystem that writes a file (the
// evaluation dump, the book files, the permanent hash) uses the one helper.

#include <sys/types.h>
#include <array>
#include <cstdio>

// A whole file written anew: the text goes to a fresh file beside the name
// (created exclusively, so never through a link), which then replaces the
// name in one rename. A link at the name is replaced itself, its target left
// alone; readers never see half a file.
struct ReplaceFile {
  FILE *file = nullptr;
  const char *target = nullptr;
  std::array<char, 512> temp{};
};

// Opens the fresh file with exactly `mode` (the umask does not change it);
// nullptr when it cannot be created (the name is then untouched).
FILE *beginReplace(ReplaceFile &r, const char *path, mode_t mode);
// Closes the fresh file and, when `ok` and every write went through, renames
// it over the name; otherwise removes it. 1 when the name now holds the file.
int endReplace(ReplaceFile &r, int ok);

// What openRegular found at a name.
enum OpenStatus {
  OPEN_OK,
  OPEN_MISSING,     // nothing at the name
  OPEN_LINK,        // a link the rule refuses
  OPEN_NOT_REGULAR, // a FIFO, device or directory
  OPEN_FAILED,      // any other error (see `error`)
};

struct OpenResult {
  int fd = -1; // open descriptor when OPEN_OK
  OpenStatus status = OPEN_FAILED;
  int error = 0;        // errno of OPEN_FAILED
  bool created = false; // the file did not exist and was made (with `mode`)
  long long size = 0;   // bytes, when OPEN_OK
  unsigned long long device = 0, inode = 0;
};

// How openRegular treats links at the name.
enum LinkRule {
  LINKS_FOLLOWED, // reading a file the user may have linked to (the book)
  LINKS_REFUSED,  // a symbolic link at the name is refused
  NAME_UNIQUE,    // also a file with other hard links (a name elsewhere)
};

// Opens a regular file without waiting on it: a FIFO, device or directory at
// the name is refused at once, never read. `flags` is the access mode plus
// O_APPEND and O_CREAT as wanted; a file created gets exactly `mode`.
OpenResult openRegular(const char *path, int flags, mode_t mode, LinkRule links);
// The reason of a refusal in words ("is a link", "is not a regular file", the
// system's error text).
const char *openProblem(const OpenResult &r);
