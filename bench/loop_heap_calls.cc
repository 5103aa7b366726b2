// Preloaded into Tavro by loop_heap_calls.sh: counts the heap calls of the frequency loop, those
// of the worker threads and those of the main thread from the start of the last worker to the
// first join, and prints the counts at the end of the run. A worker's only free is that of its
// thread's state, as the thread ends.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

thread_local bool computing = false;
std::atomic<bool> in_loop{false};
std::atomic<long> worker_allocations{0}, main_allocations{0}, worker_frees{0}, main_frees{0};

using Malloc = void* (*)(std::size_t);
using Free = void (*)(void*);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using Join = int (*)(pthread_t, void**);
Malloc real_malloc;
Free real_free;
Calloc real_calloc;
Realloc real_realloc;
Create real_create;
Join real_join;

// dlsym itself may allocate before the real functions are known.
alignas(16) char early[8192];
std::size_t early_used = 0;
void* early_allocation(std::size_t n) {
  void* p = early + early_used;
  early_used += (n + 15) & ~std::size_t{15};
  return p;
}

void count(bool allocation) {
  if (computing) {
    ++(allocation ? worker_allocations : worker_frees);
  } else if (in_loop) {
    ++(allocation ? main_allocations : main_frees);
  }
}

struct Start {
  void* (*routine)(void*);
  void* argument;
};

void* run_counted(void* start) {
  Start s = *static_cast<Start*>(start);
  real_free(start);
  computing = true;
  void* result = s.routine(s.argument);
  computing = false;
  return result;
}

__attribute__((constructor)) void find_real_functions() {
  real_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  real_free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
  real_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
  real_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  real_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  real_join = reinterpret_cast<Join>(dlsym(RTLD_NEXT, "pthread_join"));
}

__attribute__((destructor)) void report() {
  char line[160];
  int n = std::snprintf(line, sizeof line,
                        "frequency loop: allocations %ld on the workers, %ld on the main thread; "
                        "frees %ld on the workers, %ld on the main thread\n",
                        worker_allocations.load(), main_allocations.load(), worker_frees.load(),
                        main_frees.load());
  if (write(2, line, static_cast<std::size_t>(n)) < 0) return;
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) {
  if (real_malloc == nullptr) return early_allocation(n);
  count(true);
  return real_malloc(n);
}

void* calloc(std::size_t a, std::size_t b) {
  if (real_calloc == nullptr) return std::memset(early_allocation(a * b), 0, a * b);
  count(true);
  return real_calloc(a, b);
}

void* realloc(void* p, std::size_t n) {
  count(true);
  return real_realloc(p, n);
}

void free(void* p) {
  if (p == nullptr || (p >= early && p < early + sizeof early)) return;
  count(false);
  real_free(p);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument) {
  auto* start = static_cast<Start*>(real_malloc(sizeof(Start)));
  *start = Start{routine, argument};
  int result = real_create(thread, attributes, run_counted, start);
  main_allocations = 0;  // from the start of the last worker on
  main_frees = 0;
  in_loop = true;
  return result;
}

int pthread_join(pthread_t thread, void** result) {
  in_loop = false;
  return real_join(thread, result);
}

}  // extern "C"
