#include <fcntl.h>
#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "eqlin/plan_cache.h"
#include "eqlin/run_eqlin.h"

int main(int argc, char** argv) {
  // A console stream closed at the start would be taken by the first file the run opens, and
  // progress lines written into it: /dev/null takes its place (open gives the lowest free one).
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null != fd && null >= 0) ::close(null);
    }
  }
  // A pipe whose reader is gone and a file-size limit are write errors that the run reports
  // once its results are complete, not deaths by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A motion's buffers of a megabyte or more are freed and made again by the next motion: by
  // default glibc maps each afresh, and returns the heap's free top, so every motion faulted its
  // pages in again (a suite on fifteen processors took twice the page faults and 7 % more
  // processor time). Kept in the heaps, they are reused; the peak is the same.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  eqlin::PlanCache plans(eqlin::default_plan_cache_file());
  return eqlin::run_eqlin(arguments, std::cout, std::cerr);
}
