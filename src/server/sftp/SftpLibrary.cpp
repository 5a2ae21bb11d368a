/*
 * Calls libssh2_init exactly once per process, whichever thread asks first.
 */
#include "SftpLibrary.h"

#include <mutex>

void EnsureLibssh2() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}
