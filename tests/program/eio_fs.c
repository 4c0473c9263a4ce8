/* A file system for the tests that fails on demand, as a failing disk or a
 * network mount that times out does: it shows a backing folder as it is,
 * except that reads of a file named LASTCALL.ANS fail with EIO from a byte
 * offset on, while a control file holds that offset.
 *
 *   eio_fs BACKING CONTROL MOUNTPOINT [fuse options]
 *
 * CONTROL is read at every open of LASTCALL.ANS: a decimal offset makes
 * every read from that offset on fail (a read that starts before it ends
 * there); a missing file makes none fail. Such a file is read past the page
 * cache, so each read meets the failure. Locks are left to the kernel. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

static int backing = -1;
static const char* control = NULL;

/* The path relative to the backing folder: "." for the root. */
static const char* rel(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

static int failing(const char* path) {
  const char* name = strrchr(path, '/');
  return strcmp(name ? name + 1 : path, "LASTCALL.ANS") == 0;
}

/* The offset reads fail from, or -1. */
static long long failAt(void) {
  FILE* file = fopen(control, "r");
  long long at = -1;
  if (file == NULL) return -1;
  if (fscanf(file, "%lld", &at) != 1) at = -1;
  fclose(file);
  return at;
}

/* The offset from which each open file's reads fail (-1: none), by its
 * descriptor, which fh holds. */
static long long failFrom[65536];

static int errorOf(int result) { return result < 0 ? -errno : result; }

static int doGetattr(const char* path, struct stat* st,
                     struct fuse_file_info* fi) {
  if (fi != NULL) return errorOf(fstat((int)fi->fh, st));
  return errorOf(fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int doReaddir(const char* path, void* buf, fuse_fill_dir_t fill,
                     off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    close(fd);
    return -errno;
  }
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buf, entry->d_name, &st, 0, 0)) break;
  }
  closedir(dir);
  return 0;
}

static int opened(const char* path, int fd, struct fuse_file_info* fi) {
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  failFrom[fd % 65536] = -1;
  if (failing(path)) {
    failFrom[fd % 65536] = failAt();
    fi->direct_io = 1;
  }
  return 0;
}

static int doOpen(const char* path, struct fuse_file_info* fi) {
  return opened(path, openat(backing, rel(path), fi->flags & ~O_NOFOLLOW), fi);
}

static int doCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  return opened(path, openat(backing, rel(path), fi->flags, mode), fi);
}

static int doRead(const char* path, char* buf, size_t size, off_t offset,
                  struct fuse_file_info* fi) {
  (void)path;
  const long long at = failFrom[fi->fh % 65536];
  if (at >= 0) {
    if (offset >= at) return -EIO;
    if ((long long)(offset + (off_t)size) > at) size = (size_t)(at - offset);
  }
  return errorOf((int)pread((int)fi->fh, buf, size, offset));
}

static int doWrite(const char* path, const char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  (void)path;
  return errorOf((int)pwrite((int)fi->fh, buf, size, offset));
}

static int doRelease(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int doFsync(const char* path, int dataOnly, struct fuse_file_info* fi) {
  (void)path;
  return errorOf(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int doUnlink(const char* path) {
  return errorOf(unlinkat(backing, rel(path), 0));
}

static int doMkdir(const char* path, mode_t mode) {
  return errorOf(mkdirat(backing, rel(path), mode));
}

static int doRmdir(const char* path) {
  return errorOf(unlinkat(backing, rel(path), AT_REMOVEDIR));
}

static int doRename(const char* from, const char* to, unsigned int flags) {
  return errorOf(renameat2(backing, rel(from), backing, rel(to), flags));
}

static int doLink(const char* from, const char* to) {
  return errorOf(linkat(backing, rel(from), backing, rel(to), 0));
}

static int doSymlink(const char* target, const char* path) {
  return errorOf(symlinkat(target, backing, rel(path)));
}

static int doReadlink(const char* path, char* buf, size_t size) {
  ssize_t n = readlinkat(backing, rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int doChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi != NULL) return errorOf(fchmod((int)fi->fh, mode));
  return errorOf(fchmodat(backing, rel(path), mode, 0));
}

static int doChown(const char* path, uid_t uid, gid_t gid,
                   struct fuse_file_info* fi) {
  if (fi != NULL) return errorOf(fchown((int)fi->fh, uid, gid));
  return errorOf(fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int doTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi != NULL) return errorOf(ftruncate((int)fi->fh, size));
  int fd = openat(backing, rel(path), O_WRONLY);
  if (fd < 0) return -errno;
  int result = errorOf(ftruncate(fd, size));
  close(fd);
  return result;
}

static int doUtimens(const char* path, const struct timespec times[2],
                     struct fuse_file_info* fi) {
  if (fi != NULL) return errorOf(futimens((int)fi->fh, times));
  return errorOf(utimensat(backing, rel(path), times, AT_SYMLINK_NOFOLLOW));
}

static void* doInit(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->use_ino = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return NULL;
}

static const struct fuse_operations operations = {
    .getattr = doGetattr,
    .readlink = doReadlink,
    .mkdir = doMkdir,
    .unlink = doUnlink,
    .rmdir = doRmdir,
    .symlink = doSymlink,
    .rename = doRename,
    .link = doLink,
    .chmod = doChmod,
    .chown = doChown,
    .truncate = doTruncate,
    .open = doOpen,
    .read = doRead,
    .write = doWrite,
    .release = doRelease,
    .fsync = doFsync,
    .readdir = doReaddir,
    .init = doInit,
    .create = doCreate,
    .utimens = doUtimens,
};

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: eio_fs BACKING CONTROL MOUNTPOINT [options]\n");
    return 2;
  }
  backing = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (backing < 0) {
    perror(argv[1]);
    return 2;
  }
  /* fuse_main may leave the working folder: the control file by its full
   * path. */
  static char full[PATH_MAX];
  if (argv[2][0] == '/' || getcwd(full, sizeof full - 1) == NULL)
    control = argv[2];
  else if (snprintf(full + strlen(full), sizeof full - strlen(full), "/%s",
                    argv[2]) > 0)
    control = full;
  /* The modes come masked by the caller's umask already. */
  umask(0);
  /* fuse_main sees the program, the mount point and the options. */
  argv[2] = argv[0];
  return fuse_main(argc - 2, argv + 2, &operations, NULL);
}
