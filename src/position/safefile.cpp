// Opening and writing files without following links (see safefile.h).

#include "position/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE *beginReplace(ReplaceFile &r, const char *path, mode_t mode) {
  r.file = nullptr;
  r.target = path;
  // mkstemp creates exclusively (O_EXCL): a name planted in the meantime
  // makes it pick another, it never opens an existing file.
  if (std::snprintf(r.temp.data(), r.temp.size(), "%s.XXXXXX", path) >= int(r.temp.size()))
    return nullptr;
  int fd = mkstemp(r.temp.data());
  if (fd < 0)
    return nullptr;
  if (fchmod(fd, mode) != 0 || !(r.file = fdopen(fd, "w"))) {
    close(fd);
    unlink(r.temp.data());
    return nullptr;
  }
  return r.file;
}

int endReplace(ReplaceFile &r, int ok) {
  if (!r.file)
    return 0;
  ok = ok && !std::ferror(r.file);
  if (std::fclose(r.file) != 0)
    ok = 0;
  r.file = nullptr;
  if (ok && std::rename(r.temp.data(), r.target) == 0)
    return 1;
  unlink(r.temp.data());
  return 0;
}

// open() without blocking on a FIFO (O_NONBLOCK; cleared again once the file
// is known to be regular), and without following a link at the name unless
// asked to.
static int openNoFollow(const char *path, int flags, mode_t mode, LinkRule links) {
  return open(path, flags | (links == LINKS_FOLLOWED ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
}

OpenResult openRegular(const char *path, int flags, mode_t mode, LinkRule links) {
  OpenResult r;
  const bool create = flags & O_CREAT;
  flags &= ~(O_CREAT | O_EXCL);
  int fd = openNoFollow(path, flags, 0, links);
  if (fd < 0 && errno == ENOENT && create) {
    // Made here: exclusively, so a name that appears meanwhile is not taken.
    fd = openNoFollow(path, flags | O_CREAT | O_EXCL, mode, links);
    r.created = fd >= 0;
  }
  if (fd < 0) {
    r.error = errno;
    // ELOOP: the name is a symbolic link. ENXIO: a FIFO without a reader
    // opened for writing; EISDIR: a directory opened for writing. Refused as
    // what they are.
    r.status = errno == ENOENT                     ? OPEN_MISSING
               : errno == ELOOP                    ? OPEN_LINK
               : errno == ENXIO || errno == EISDIR ? OPEN_NOT_REGULAR
                                                   : OPEN_FAILED;
    return r;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    r.error = errno;
    close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode) || (links == NAME_UNIQUE && st.st_nlink > 1)) {
    r.status = S_ISREG(st.st_mode) ? OPEN_LINK : OPEN_NOT_REGULAR;
    close(fd);
    return r;
  }
  if (r.created)
    fchmod(fd, mode); // exactly the mode asked for, whatever the umask
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r.fd = fd;
  r.status = OPEN_OK;
  r.size = (long long)st.st_size;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  return r;
}

const char *openProblem(const OpenResult &r) {
  switch (r.status) {
  case OPEN_OK: return "is usable";
  case OPEN_MISSING: return "does not exist";
  case OPEN_LINK: return "is a link";
  case OPEN_NOT_REGULAR: return "is not a regular file";
  default: return std::strerror(r.error);
  }
}
