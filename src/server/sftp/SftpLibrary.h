#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

// libssh2_init for the whole process, once, before the first session.
void EnsureLibssh2();

// Owners of libssh2 handles. Closing a session that is still connected is done explicitly
// (SftpWorker::Close) so the server gets a proper goodbye; these only free.
struct Libssh2SessionFree {
    void operator()(LIBSSH2_SESSION* s) const { libssh2_session_free(s); }
};
struct Libssh2SftpShutdown {
    void operator()(LIBSSH2_SFTP* s) const { libssh2_sftp_shutdown(s); }
};
struct Libssh2HandleClose {
    void operator()(LIBSSH2_SFTP_HANDLE* h) const { libssh2_sftp_close_handle(h); }
};
using SessionPtr = std::unique_ptr<LIBSSH2_SESSION, Libssh2SessionFree>;
using SftpPtr = std::unique_ptr<LIBSSH2_SFTP, Libssh2SftpShutdown>;
using SftpHandlePtr = std::unique_ptr<LIBSSH2_SFTP_HANDLE, Libssh2HandleClose>;
