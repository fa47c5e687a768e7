/*
 * Shuts off core dumps by two independent means, a zero size limit and the dumpable flag; the
 * second is tried even if the first fails.
 */
#include "platform/secret/CoreDumps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

void DisableCoreDumps() {
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0)
    std::fprintf(stderr, "无法关闭核心转储（setrlimit）：%s\n", std::strerror(errno));
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    std::fprintf(stderr, "无法关闭核心转储（prctl）：%s\n", std::strerror(errno));
}
