// Runs a program as on a file system that has no flock(): every flock()
// call of the program and of what it starts fails with ENOLCK, by a seccomp
// filter installed before the exec. For the tests of the lock without
// flock.
//
//   flock_refused PROGRAM [ARGUMENT...]
#include <errno.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/posix/refused_calls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: flock_refused PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (!callroll::refuseSystemCalls({SYS_flock}, ENOLCK)) {
    perror("flock_refused: seccomp");
    return 126;
  }
  execvp(argv[1], argv + 1);
  perror("flock_refused: exec");
  return 127;
}
