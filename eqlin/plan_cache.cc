#include "eqlin/plan_cache.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "eqlin/real_transform.h"

namespace eqlin {

namespace {

// A record beyond this (thousands of transform lengths) is dropped and begun afresh: reading it
// would cost more than the planning it saves.
constexpr std::uintmax_t largest_record_bytes = 4 << 20;

// The planner chooses among the processor's vector instructions, so its record holds only for
// processors with the same ones, and only for the FFTW that made it.
std::string machine_signature() {
  std::string features(planner_version());
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const std::pair<const char*, bool> flags[] = {
      {"sse2", __builtin_cpu_supports("sse2")},       {"avx", __builtin_cpu_supports("avx")},
      {"avx2", __builtin_cpu_supports("avx2")},       {"fma", __builtin_cpu_supports("fma")},
      {"avx512f", __builtin_cpu_supports("avx512f")},
  };
  for (const auto& [name, present] : flags)
    if (present) features.append(" ").append(name);
#endif
  // FNV-1a (Fowler, Noll & Vo), 64 bits: a name, not a secret.
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : features) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string read_record(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > largest_record_bytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

}  // namespace

PlanCache::PlanCache(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  std::string record = read_record(*file_);
  if (record.empty()) return;
  offer_planner_wisdom(record);
  adopted_ = std::move(record);
  try {
    adopting_ = std::thread(adopt_offered_wisdom);
  } catch (const std::system_error&) {
    adopting_ = std::thread();  // no thread: the first plan adopts it
  }
}

PlanCache::~PlanCache() {
  if (adopting_.joinable()) adopting_.join();
  save();
}

void PlanCache::save() {
  if (!file_ || !planned_beyond_wisdom()) return;
  const std::string record = planner_wisdom();
  if (record.empty() || record == adopted_) return;
  std::error_code error;
  std::filesystem::create_directories(file_->parent_path(), error);
  if (error) return;
  // Beside the cache, named for this process: two runs never write the same file.
  std::filesystem::path part = *file_;
  part += std::string(".").append(std::to_string(::getpid())).append(".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << record;
    out.close();
    if (!out) {
      std::filesystem::remove(part, error);
      return;
    }
  }
  std::filesystem::rename(part, *file_, error);
  if (error)
    std::filesystem::remove(part, error);
  else
    adopted_ = record;
}

std::optional<std::filesystem::path> default_plan_cache_file() {
  std::filesystem::path folder;
  if (const char* chosen = std::getenv("EQLIN_PLAN_CACHE")) {
    const std::string text(chosen);
    if (text.empty() || text == "off") return std::nullopt;
    folder = text;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    folder = std::filesystem::path(cache) / "eqlin";
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    folder = std::filesystem::path(home) / ".cache" / "eqlin";
  } else {
    return std::nullopt;
  }
  return folder / std::string("fftw-plans-").append(machine_signature()).append(".txt");
}

}  // namespace eqlin
