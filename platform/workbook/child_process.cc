/*
 * Runs a workbook reader in a forked child, so that its crash or hang becomes an exception in the
 * caller and not the end of the program. The child sets its limits, calls the reader and sends one
 * encoded reply through a pipe. The parent collects it until end of file or the deadline, reaps
 * the child, and only then judges how it ended and decodes. encode() and decode() must change
 * together, as they share one field order. With LORVANE_READERS_IN_PROCESS defined there is no
 * child, but the reply still takes the same form.
 */
#include "platform/workbook/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define LORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer by a macro, Clang through __has_feature. The test is nested because
// a compiler without __has_feature could not parse it in the #elif line.
#define LORVANE_ADDRESS_SANITIZER 1
#endif
#endif

namespace platform {
namespace {

// What the child sends: 'S' and the sheets, or 'X' and the message of the exception it caught.
// Numbers are little-endian as the machine holds them: both ends are this program.
enum CellKind : char { number = 'n', text = 't', boolean = 'b', error = 'e' };

template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void put_text(std::string& out, std::string_view s) {
  put(out, static_cast<std::uint64_t>(s.size()));
  out.append(s);
}

// Counts and lengths take 8 bytes, rows and columns 4 each. One sheet "A" with the number 2 in A1
// is 1 + 8 for tag and count, 8 + 1 for the name, 8 for the cell count, 4 + 4 for the position and
// 1 + 8 for kind and value: 43 bytes.
std::string encode(const std::vector<SheetData>& sheets) {
  std::string out = "S";
  put(out, static_cast<std::uint64_t>(sheets.size()));
  for (const SheetData& sheet : sheets) {
    put_text(out, sheet.name);
    put(out, static_cast<std::uint64_t>(sheet.cells.size()));
    for (const auto& [position, value] : sheet.cells) {
      put(out, static_cast<std::int32_t>(position.first));
      put(out, static_cast<std::int32_t>(position.second));
      if (const double* d = std::get_if<double>(&value)) {
        out.push_back(number);
        put(out, *d);
      } else if (const std::string* s = std::get_if<std::string>(&value)) {
        out.push_back(text);
        put_text(out, *s);
      } else if (const bool* b = std::get_if<bool>(&value)) {
        out.push_back(boolean);
        out += *b ? '\1' : '\0';
      } else if (const CellError* e = std::get_if<CellError>(&value)) {
        out.push_back(error);
        put_text(out, e->text);
      } else {
        out.push_back(text);  // an empty cell is never stored; send it as empty text
        put_text(out, "");
      }
    }
  }
  return out;
}

// Reads the reply front to back. Each read first asks need() whether enough bytes are left, so a
// short reply ends in an exception and not in a read past the end.
class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  template <class T>
  T get() {
    T value;
    need(sizeof value);
    // Fields follow each other without padding, so a value may be unaligned and is copied out, not
    // read through a cast pointer.
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string text() {
    auto size = get<std::uint64_t>();
    need(size);
    std::string s(in_.substr(at_, size));
    at_ += size;
    return s;
  }
  char kind() { return get<char>(); }
  bool at_end() const { return at_ == in_.size(); }

 private:
  void need(std::uint64_t size) const {
    // `at_` never passes the end, so the subtraction cannot wrap; `at_ + size` could, for a huge
    // length.
    if (size > in_.size() - at_) throw std::runtime_error("its reader's reply is cut short");
  }
  std::string_view in_;
  std::size_t at_ = 0;
};

std::vector<SheetData> decode(std::string_view reply) {
  Decoder in(reply);
  char tag = in.kind();
  // The child's own failure turns back into an exception here, with the message it sent.
  if (tag == 'X') throw std::runtime_error(in.text());
  if (tag != 'S') throw std::runtime_error("its reader's reply is not understood");
  std::vector<SheetData> sheets;
  // The count is not used to reserve memory: one that is too large simply runs into the end of the
  // reply.
  for (auto count = in.get<std::uint64_t>(); count > 0; --count) {
    SheetData sheet{in.text(), {}};
    for (auto cells = in.get<std::uint64_t>(); cells > 0; --cells) {
      int row = in.get<std::int32_t>();
      int column = in.get<std::int32_t>();
      CellValue value;
      switch (in.kind()) {
        case number:
          value = in.get<double>();
          break;
        case text:
          value = in.text();
          break;
        case boolean:
          value = in.get<char>() != 0;
          break;
        case error:
          value = CellError{in.text()};
          break;
        default:
          throw std::runtime_error("its reader's reply is not understood");
      }
      // Should a position come twice, the first value stays.
      sheet.cells.emplace(std::pair{row, column}, std::move(value));
    }
    sheets.push_back(std::move(sheet));
  }
  // Bytes left over mean that the two ends disagree about the format, so the sheets are refused.
  if (!in.at_end()) throw std::runtime_error("its reader's reply is not understood");
  return sheets;
}

#if !defined(LORVANE_READERS_IN_PROCESS)
// More than this from the child is refused: it would come from a workbook beyond its limits.
constexpr std::size_t max_reply_bytes = std::size_t{1} << 30;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A pipe may take less than offered, so the loop goes on with what is left.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Never returns into the caller's code, of which the child holds only a copy. SIGPIPE is ignored
// so that a parent that stopped reading shows as a failed write() and not as a death by signal.
[[noreturn]] void run_child(int fd, const std::function<std::vector<SheetData>()>& read,
                            const ChildLimits& limits) {
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  ::signal(SIGPIPE, SIG_IGN);
  // A crash is the child's death by its signal, seen by the parent: no handler of this program
  // (a sanitizer's, a fuzzer's) reports it as its own.
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, SIG_DFL);
  rlimit cpu{limits.cpu_seconds, limits.cpu_seconds};
  ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(LORVANE_ADDRESS_SANITIZER)
  // AddressSanitizer reserves terabytes of address space for its shadow memory.
  rlimit memory{limits.memory_bytes, limits.memory_bytes};
  ::setrlimit(RLIMIT_AS, &memory);
#endif
  std::string reply;
  try {
    reply = encode(read());
  } catch (const std::bad_alloc&) {
    reply = "X";
    put_text(reply, "it needs more memory than a workbook may take");
  } catch (const std::exception& e) {
    reply = "X";
    put_text(reply, readable_reason(e.what()));
  } catch (...) {
    reply = "X";
    put_text(reply, "its reader failed");
  }
  // _exit() skips exit handlers and the flushing of stdio buffers copied from the parent, which
  // would otherwise be written twice. A reply with 'X' also ends with 0: it arrived whole, and the
  // parent takes the reason from it.
  _exit(write_all(fd, reply) ? 0 : 3);
}

std::string signal_text(int signal) {
  // The function gives "SEGV" without the prefix, and null for a number it has no name for.
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}
#endif

}  // namespace

std::string readable_reason(std::string_view text) {
  // liborcus's XML errors go on with an element stack on further lines.
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  // Only the first line that is not empty is kept.
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string reason;
  for (char c : text) {
    if (c == '\t') c = ' ';
    if (c == ' ' && (reason.empty() || reason.back() == ' ')) continue;
    reason += c >= ' ' && c <= '~' ? c : '?';
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  // Some of its errors wrap themselves once more: "kind: kind: what (at) (at)".
  if (const auto colon = reason.find(": "); colon != std::string::npos) {
    const std::string kind = reason.substr(0, colon + 2);
    // "a: a: b (x) (x)" has the kind "a: ", which is repeated at position 3, so one copy goes and
    // "a: b (x) (x)" is left.
    if (reason.compare(colon + 2, kind.size(), kind) == 0) reason.erase(0, kind.size());
  }
  if (const auto open = reason.rfind(" ("); open != std::string::npos && reason.back() == ')') {
    const std::string last = reason.substr(open);
    // There the last " (x)" starts at position 8 and the same 4 characters stand at 4, so the text
    // is cut at 8: "a: b (x)".
    if (open >= last.size() && reason.compare(open - last.size(), last.size(), last) == 0)
      reason.erase(open);
  }
  constexpr std::size_t longest = 200;
  // 197 characters and three dots make exactly 200.
  if (reason.size() > longest) reason = reason.substr(0, longest - 3) + "...";
  return reason.empty() ? "its reader failed" : reason;
}

#if defined(LORVANE_READERS_IN_PROCESS)
// The fuzz campaigns' build: the reader runs in this process, where libFuzzer sees its coverage
// and its crashes (tools/fuzz.sh runs these targets in fork mode, so that a library's crash
// does not end the campaign). Its limits are then libFuzzer's.
std::vector<SheetData> read_in_child(const std::function<std::vector<SheetData>()>& read,
                                     const ChildLimits&) {
  try {
    // Encoding and decoding at once changes nothing but empty cells, which come back as empty
    // text, as they do from a child.
    return decode(encode(read()));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("it needs more memory than a workbook may take");
  } catch (const std::exception& e) {
    throw std::runtime_error(readable_reason(e.what()));
  }
}
#else
std::vector<SheetData> read_in_child(const std::function<std::vector<SheetData>()>& read,
                                     const ChildLimits& limits) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for its reader");
  // The child gets a copy of the whole memory, so `read` and what it refers to are at hand there
  // without being sent.
  pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("no child process for its reader");
  }
  if (child == 0) {
    ::close(fds[0]);
    run_child(fds[1], read, limits);
  }
  ::close(fds[1]);

  // The parent's copy of the writing end is closed by now; while it was open, read() would never
  // report end of file. The reply is drained before waitpid(), because a child with more to send
  // than the pipe holds would block and never exit.
  std::string reply;
  bool too_long = false, too_large = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      too_long = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A wait lasts at most a second before the clock is looked at again: with 2500 ms left the
    // waits are 1000, 1000 and 500.
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[1 << 16];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of file, which comes when the child has exited, whether or not it finished
    // its reply.
    if (n <= 0) break;
    // Tested before appending, so `reply` never grows beyond the limit.
    if (reply.size() + static_cast<std::size_t>(n) > max_reply_bytes) {
      too_large = true;
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // A child that is still running must be killed first, or waitpid() could wait for it without
  // end.
  if (too_long || too_large) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // These two come before the look at the status: the parent's own SIGKILL would otherwise be
  // reported as a death of the reader.
  if (too_long)
    throw std::runtime_error("its reader took more than " + std::to_string(limits.wall_seconds) +
                             " s");
  if (too_large) throw std::runtime_error("it holds more cells than a workbook may");
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    if (signal == SIGXCPU)
      throw std::runtime_error("its reader took more than " + std::to_string(limits.cpu_seconds) +
                               " s of processor time");
    throw std::runtime_error("its reader died of " + signal_text(signal));
  }
  // Decoding needs a clean exit, since a child that failed to write everything ends with 3 and
  // leaves a partial reply.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
    throw std::runtime_error("its reader failed (exit status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  return decode(reply);
}
#endif

}  // namespace platform
