/* The I/O floor of a local run, as a program of its own: the least a run
 * must do with its files. It reads the previous bulletin (the store) whole,
 * then replaces files (the two bulletins, and the web page and the JSON of a
 * run that writes them) with new ones of the given sizes, made of the
 * bytes read over and over. With "durable" each goes to a new file that is
 * synced, renamed over the old one, and the folder is synced, as the door's
 * file system does; with "plain" each is written in place and nothing is
 * synced.
 *
 *   durable_floor durable|plain PREVIOUS FILE SIZE [FILE SIZE]...
 *
 * Plain C on libc alone, so that it starts as fast as a program can. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char *readWhole(const char *path, size_t *size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return NULL;
  size_t room = st.st_size > 0 ? (size_t)st.st_size : 1;
  char *bytes = malloc(room);
  size_t have = 0;
  ssize_t n;
  while (bytes && have < room && (n = read(fd, bytes + have, room - have)) > 0)
    have += (size_t)n;
  close(fd);
  *size = have;
  return bytes;
}

static int writeSized(const char *path, const char *source, size_t sourceSize,
                      size_t size, int durable) {
  char temp[4096];
  const char *target = path;
  if (durable) {
    if ((size_t)snprintf(temp, sizeof temp, "%s.new", path) >= sizeof temp)
      return 0;
    target = temp;
  }
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  int ok = 1;
  while (size > 0 && ok) {
    size_t chunk = sourceSize == 0 ? 1 : size < sourceSize ? size : sourceSize;
    ssize_t n = write(fd, sourceSize == 0 ? " " : source, chunk);
    ok = n > 0;
    if (ok) size -= (size_t)n;
  }
  if (durable) ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!durable) return ok;
  ok = ok && rename(temp, path) == 0;
  /* The folder of `path`: what precedes its last slash, else ".". */
  char folder[4096];
  const char *slash = strrchr(path, '/');
  size_t length = slash ? (size_t)(slash - path) : 0;
  if (length >= sizeof folder) return 0;
  memcpy(folder, path, length);
  folder[length] = 0;
  int dir = open(slash ? (length ? folder : "/") : ".",
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ok;
}

int main(int argc, char **argv) {
  if (argc < 5 || argc % 2 == 0) {
    fputs(
        "usage: durable_floor durable|plain PREVIOUS FILE SIZE [FILE "
        "SIZE]...\n",
        stderr);
    return 2;
  }
  int durable = strcmp(argv[1], "durable") == 0;
  size_t sourceSize = 0;
  char *source = readWhole(argv[2], &sourceSize);
  if (!source) return 1;
  int ok = 1;
  for (int i = 3; ok && i + 1 < argc; i += 2)
    ok = writeSized(argv[i], source, sourceSize, strtoul(argv[i + 1], NULL, 10),
                    durable);
  return ok ? 0 : 1;
}
