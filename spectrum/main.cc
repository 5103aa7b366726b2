// DULM, the example's response-spectrum program: started in a site folder without arguments,
// it turns the history that DULM.inp names into the response spectrum file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "spectrum/dulm_error.h"
#include "spectrum/run_dulm.h"

namespace {

// A console descriptor left closed would be taken by the first file the run opens, and console
// text written into it. /dev/null takes its place, opened for reading only: a write there fails
// (EBADF) as it would on the closed descriptor, so a lost console line is still reported.
void guard_console_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null != fd && null >= 0) ::close(null);
    }
  }
  // A closed pipe and a file-size limit are write errors to report, not deaths by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// Writes `text` on standard output; a console line that cannot be written is a failed run.
void write_console(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 &&
      !std::ferror(stdout))
    return;
  const int error = errno;
  throw spectrum::DulmError("standard output", std::string("cannot be written: ") +
                                                   (error ? std::strerror(error) : "write error"));
}

}  // namespace

int main() {
  guard_console_descriptors();
  try {
    std::ostringstream console;
    spectrum::run_dulm(console);
    write_console(console.str());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "DULM: " << error.what() << '\n';
    return 1;
  }
}
