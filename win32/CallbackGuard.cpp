#include "win32/CallbackGuard.h"

namespace {

// The engine runs its windows on one thread.
std::exception_ptr KeptException;

}  // namespace

void KeepCallbackException(std::exception_ptr failure) noexcept {
    if (!KeptException) KeptException = std::move(failure);
}

void RethrowCallbackException() {
    if (!KeptException) return;
    std::exception_ptr kept = std::move(KeptException);
    KeptException = nullptr;
    std::rethrow_exception(kept);
}
