// Preloaded into the program by the tests: the Nth call of malloc in the
// process (N from SPUR7_FAIL_MALLOC, counted from 1) gives no memory, as a
// system that has none left would; every other call is the C library's.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

long failing_call = -1;  // -1: not read yet; 0: none fails
long calls = 0;

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (failing_call < 0) {
    // getenv takes no memory, so it can be asked from within malloc.
    const char* value = std::getenv("SPUR7_FAIL_MALLOC");
    failing_call = value != nullptr ? std::atol(value) : 0;
  }
  if (++calls == failing_call) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
