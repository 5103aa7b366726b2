#include "eqlin/processor_loan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace eqlin {

namespace {

// One run of pieces, on the caller's stack while the helpers take part.
struct Job {
  Job(std::size_t pieces, void* stored, void (*caller)(void*, std::size_t, unsigned))
      : count(pieces), piece(stored), call(caller) {}
  std::size_t count;
  void* piece;
  void (*call)(void*, std::size_t, unsigned);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::exception_ptr failure;

  void work(unsigned participant) {
    for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next++) < count;) {
      try {
        call(piece, k, participant);
      } catch (...) {
        const std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  }
};

// A thread woken from sleep takes tens of microseconds to run here, as long as an iteration's
// inverse transforms on every processor: a helper watches for its next job, and the caller for
// the helpers' ends, this long before they sleep.
constexpr auto watch = std::chrono::microseconds(300);

template <class Ready>
bool watched(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + watch;
  for (int polls = 0;; ++polls) {
    if (ready()) return true;
    if (polls % 64 == 63 && std::chrono::steady_clock::now() > until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

// A thread of the pool. Its state lives as long as the pool, so a caller may watch it after
// the job on the caller's stack is gone.
struct Loan::Helper {
  std::mutex lock;
  std::condition_variable posted, ended;
  std::atomic<Job*> job{nullptr};
  std::atomic<bool> finished{true};
  std::atomic<bool> stop{false};
  unsigned participant = 0;
  std::thread thread;

  Helper() : thread([this] { serve(); }) {}
  // A helper dropped before the pool holds it (its place could not be made) still ends.
  ~Helper() {
    if (thread.joinable()) finish();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void post(Job* next, unsigned as) {
    participant = as;
    finished.store(false, std::memory_order_relaxed);
    job.store(next, std::memory_order_release);
    // Under the lock, so that a helper between its last look and its sleep is not missed.
    { const std::lock_guard guard(lock); }
    posted.notify_one();
  }
  void wait_until_finished() {
    if (watched([this] { return finished.load(std::memory_order_acquire); })) return;
    std::unique_lock guard(lock);
    ended.wait(guard, [this] { return finished.load(std::memory_order_acquire); });
  }
  void serve() {
    const auto has_work = [this] {
      return job.load(std::memory_order_acquire) != nullptr || stop.load();
    };
    for (;;) {
      if (!watched(has_work)) {
        std::unique_lock guard(lock);
        posted.wait(guard, has_work);
      }
      Job* taken = job.exchange(nullptr, std::memory_order_acquire);
      if (!taken) return;  // stopped
      taken->work(participant);
      finished.store(true, std::memory_order_release);
      { const std::lock_guard guard(lock); }
      ended.notify_one();
    }
  }
  void finish() {
    stop = true;
    { const std::lock_guard guard(lock); }
    posted.notify_one();
    thread.join();
  }
};

Loan::Loan(Loan&& other) noexcept
    : office_(std::exchange(other.office_, nullptr)), helpers_(std::move(other.helpers_)) {
  other.helpers_.clear();
}

Loan::~Loan() {
  if (office_ && !helpers_.empty()) office_->give_back(helpers_);
}

void Loan::run_pieces(std::size_t count, void* piece, Call call) {
  Job job(count, piece, call);
  // No more helpers than pieces after the caller's first.
  const std::size_t helping = std::min(helpers_.size(), count > 0 ? count - 1 : 0);
  for (std::size_t h = 0; h < helping; ++h) helpers_[h]->post(&job, static_cast<unsigned>(h + 1));
  job.work(0);
  for (std::size_t h = 0; h < helping; ++h) helpers_[h]->wait_until_finished();
  if (job.failure) std::rethrow_exception(job.failure);
}

ProcessorLoan& ProcessorLoan::process() {
  // Never destroyed: the process ends without joining its sleeping helpers (a quarter of a
  // millisecond for fourteen here), and a helper still watching for work touches only state
  // that lives on.
  static ProcessorLoan* const office = new ProcessorLoan;
  return *office;
}

ProcessorLoan::ProcessorLoan() = default;

ProcessorLoan::~ProcessorLoan() {
  {
    std::unique_lock guard(lock_);
    recruited_.wait(guard, [this] { return !recruiting_; });
  }
  for (const std::unique_ptr<Loan::Helper>& helper : helpers_) helper->finish();
}

void ProcessorLoan::set_idle(unsigned processors) {
  const std::lock_guard guard(lock_);
  idle_ = processors;
  if (helpers_.size() >= processors || recruiting_) return;
  // Threads take 0.1 ms each to start here: they are started on a thread of their own while
  // the run reads its input (a loan before they are all there starts the rest itself).
  try {
    std::thread([this, wanted = processors] {
      for (;;) {
        std::unique_ptr<Loan::Helper> helper;
        {
          const std::lock_guard recruiting(lock_);
          if (helpers_.size() >= wanted) break;
        }
        try {
          helper = std::make_unique<Loan::Helper>();
        } catch (const std::system_error&) {
          break;
        }
        const std::lock_guard recruiting(lock_);
        free_.push_back(helper.get());
        helpers_.push_back(std::move(helper));
      }
      const std::lock_guard recruiting(lock_);
      recruiting_ = false;
      recruited_.notify_all();
    }).detach();
    recruiting_ = true;
  } catch (const std::system_error&) {
    recruiting_ = false;  // no thread to start them on: borrow() starts them as they are wanted
  }
}

void ProcessorLoan::add_idle(unsigned processors) {
  const std::lock_guard guard(lock_);
  idle_ += processors;
}

unsigned ProcessorLoan::idle() const {
  const std::lock_guard guard(lock_);
  return idle_;
}

Loan ProcessorLoan::borrow(std::size_t participants) {
  const std::lock_guard guard(lock_);
  const auto wanted = std::min<std::size_t>(idle_, participants > 0 ? participants - 1 : 0);
  std::vector<Loan::Helper*> helpers;
  helpers.reserve(wanted);
  while (helpers.size() < wanted) {
    if (free_.empty()) {
      // A thread the system will not start leaves the loan smaller, not the run failed.
      try {
        helpers_.push_back(std::make_unique<Loan::Helper>());
      } catch (const std::system_error&) {
        break;
      }
      free_.push_back(helpers_.back().get());
    }
    helpers.push_back(free_.back());
    free_.pop_back();
  }
  idle_ -= static_cast<unsigned>(helpers.size());
  return Loan(this, std::move(helpers));
}

void ProcessorLoan::give_back(std::vector<Loan::Helper*>& helpers) {
  const std::lock_guard guard(lock_);
  idle_ += static_cast<unsigned>(helpers.size());
  free_.insert(free_.end(), helpers.begin(), helpers.end());
  helpers.clear();
}

}  // namespace eqlin
