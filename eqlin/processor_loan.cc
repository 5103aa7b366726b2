#include "eqlin/processor_loan.h"

#include <algorithm>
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
  std::condition_variable all_done;
  std::size_t helpers_running = 0;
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
  // A helper's last touch of the job: the notice is given under the lock, so the caller, which
  // needs the lock to see it, cannot end the job before it is given.
  void helper_finished() {
    const std::lock_guard guard(lock);
    if (--helpers_running == 0) all_done.notify_all();
  }
};

}  // namespace

struct Loan::Helper {
  std::mutex lock;
  std::condition_variable posted;
  Job* job = nullptr;
  unsigned participant = 0;
  bool stop = false;
  std::thread thread;

  Helper() : thread([this] { serve(); }) {}

  void post(Job* next, unsigned as) {
    {
      const std::lock_guard guard(lock);
      job = next;
      participant = as;
    }
    posted.notify_one();
  }
  void serve() {
    for (;;) {
      Job* taken;
      unsigned as;
      {
        std::unique_lock guard(lock);
        posted.wait(guard, [this] { return job != nullptr || stop; });
        if (!job) return;
        taken = std::exchange(job, nullptr);
        as = participant;
      }
      taken->work(as);
      taken->helper_finished();
    }
  }
  void finish() {
    {
      const std::lock_guard guard(lock);
      stop = true;
    }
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
  job.helpers_running = helping;
  for (std::size_t h = 0; h < helping; ++h) helpers_[h]->post(&job, static_cast<unsigned>(h + 1));
  job.work(0);
  {
    std::unique_lock guard(job.lock);
    job.all_done.wait(guard, [&] { return job.helpers_running == 0; });
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

ProcessorLoan& ProcessorLoan::process() {
  static ProcessorLoan office;
  return office;
}

ProcessorLoan::ProcessorLoan() = default;

ProcessorLoan::~ProcessorLoan() {
  for (const std::unique_ptr<Loan::Helper>& helper : helpers_) helper->finish();
}

void ProcessorLoan::set_idle(unsigned processors) {
  const std::lock_guard guard(lock_);
  idle_ = processors;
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
