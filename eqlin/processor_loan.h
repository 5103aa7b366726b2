#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace eqlin {

class ProcessorLoan;

/// Processors lent to one analysis for the parts of it that split into independent pieces (the
/// oscillators of the response spectra, the smoothing's centres, the layers' inverse
/// transforms). A piece's arithmetic does not depend on the thread that runs it, so every
/// result is the same bytes however many processors are lent. The processors go back when the
/// loan ends.
class Loan {
 public:
  Loan(Loan&&) noexcept;
  Loan& operator=(Loan&&) = delete;
  Loan(const Loan&) = delete;
  ~Loan();

  /// The threads that run pieces: the caller and the lent processors.
  unsigned participants() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  /// Runs piece(k, participant) for every k < count and returns when all have run;
  /// participant < participants() tells the threads apart, so each may use buffers of its own.
  /// The first exception a piece throws is rethrown here once every thread has stopped; the
  /// pieces not begun by then are not run.
  template <class Piece>
  void run(std::size_t count, Piece&& piece) {
    using Stored = std::remove_reference_t<Piece>;
    run_pieces(count, &piece, [](void* stored, std::size_t k, unsigned participant) {
      (*static_cast<Stored*>(stored))(k, participant);
    });
  }

 private:
  friend class ProcessorLoan;
  struct Helper;
  using Call = void (*)(void*, std::size_t, unsigned);
  Loan(ProcessorLoan* office, std::vector<Helper*> helpers)
      : office_(office), helpers_(std::move(helpers)) {}
  void run_pieces(std::size_t count, void* piece, Call call);

  ProcessorLoan* office_;
  std::vector<Helper*> helpers_;
};

/// The process's idle processors: none at first, so a program (or a test) that sets none runs
/// every piece on its own thread. A run sets those its workers leave idle and gives back each
/// worker's processor as it finishes, so the last motions of a suite, and a single motion, run
/// on every processor the run may use.
class ProcessorLoan {
 public:
  static ProcessorLoan& process();

  ProcessorLoan();
  ~ProcessorLoan();
  ProcessorLoan(const ProcessorLoan&) = delete;
  ProcessorLoan& operator=(const ProcessorLoan&) = delete;

  /// The processors idle beyond the threads that borrow; their threads are started meanwhile.
  void set_idle(unsigned processors);
  void add_idle(unsigned processors);
  unsigned idle() const;

  /// A loan of up to `participants` - 1 idle processors (none where none is idle).
  Loan borrow(std::size_t participants);

 private:
  friend class Loan;
  void give_back(std::vector<Loan::Helper*>& helpers);

  mutable std::mutex lock_;
  std::condition_variable recruited_;
  bool recruiting_ = false;  // helpers are being started for set_idle
  unsigned idle_ = 0;
  std::vector<std::unique_ptr<Loan::Helper>> helpers_;  // every thread made, for the joins
  std::vector<Loan::Helper*> free_;
};

}  // namespace eqlin
