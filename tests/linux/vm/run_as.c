/* Runs a command as another user: busybox in the guest cannot drop root.
 * Usage: run_as UID GID COMMAND [ARG...] */
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const uid_t uid = (uid_t)atoi(argv[1]);
  const gid_t gid = (gid_t)atoi(argv[2]);
  if (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    perror("run_as");
    return 1;
  }
  execv(argv[3], argv + 3);
  perror("run_as");
  return 1;
}
