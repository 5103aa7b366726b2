/*
 * Changes the working folder, creates folders and copies files for callers that pass Windows
 * paths. Each function first maps its path to a host path, works on that, and puts the caller's
 * own spelling into the error it throws. No state is kept here apart from the process's working
 * folder.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_errors.h"
#include "platform/file_names.h"
#include "platform/run_time_error.h"

namespace platform {
namespace fs = std::filesystem;

void set_current_folder(std::string_view windows_path) {
  fs::path folder = map_windows_path(windows_path);
  std::error_code ec;
  // A failure of any kind, a file in the folder's place included, is reported as 76.
  fs::current_path(folder, ec);
  if (ec) throw RunTimeError(ErrorNumber::path_not_found, std::string(windows_path));
}

void make_folder(std::string_view windows_path) {
  fs::path folder = map_windows_path(windows_path);
  if (folder.filename().empty()) folder = folder.parent_path();  // "c:\temp\site\"
  std::error_code ec;
  // create_directory() returns false without setting `ec` when the folder already exists, so the
  // result is tested and not `ec`.
  if (!fs::create_directory(folder, ec)) throw access_error(folder, windows_path);
}

void copy_file(std::string_view source, std::string_view destination) {
  fs::path from = map_windows_path(source);
  fs::path to = map_windows_path(destination);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    throw RunTimeError(ErrorNumber::file_not_found, std::string(source));
  }
  // Checked before the opening, whose failures are all reported as 75, so that a missing folder
  // gets 76.
  if (!folder_exists(to.parent_path())) {
    throw RunTimeError(ErrorNumber::path_not_found, std::string(destination));
  }
  // Copied by hand so that the error names the file at fault: the source when it cannot be
  // read, the destination when it cannot be written.
  auto source_error = [source] {
    return RunTimeError(ErrorNumber::path_file_access_error, std::string(source));
  };
  auto destination_error = [destination] {
    return RunTimeError(ErrorNumber::path_file_access_error, std::string(destination));
  };
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw source_error();
  struct stat status;
  if (::fstat(in, &status) != 0) {
    ::close(in);
    throw source_error();
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    throw destination_error();
  }
  // The mode given to open() counts only for a new file and is cut by the umask; fchmod() also
  // covers a replaced file.
  bool read_failed = false, write_failed = ::fchmod(out, status.st_mode & 07777) != 0;
  char buffer[1 << 16];
  while (!write_failed) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_failed = true;
    if (got <= 0) break;
    // write() may take only part: of 65536 bytes it takes 40000, and the next turn sends 25536
    // from offset 40000.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        write_failed = true;
        break;
      }
      done += put;
    }
  }
  ::close(in);
  // A delayed write error may show up only when the file is closed.
  if (::close(out) != 0) write_failed = true;
  if (read_failed) throw source_error();
  if (write_failed) throw destination_error();
}

}  // namespace platform
