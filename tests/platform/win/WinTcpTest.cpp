// The server session's Windows TCP layer (WinTcp.cpp), run under Wine against loopback listeners.
#include "WinTcp.h"
#include "TestHarness.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The listeners below need Winsock before the code under test first starts it.
const bool winsockUp = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

struct Listener {
    SOCKET s = INVALID_SOCKET;
    int port = 0;
    explicit Listener(int backlog) {
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s, backlog);
        int len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { closesocket(s); }
};

// A port nobody listens on: bound, read back, closed again.
int closedPort() {
    Listener l(1);
    return l.port;
}

long long connectTo(int port, int timeoutMs, wintcp::Failure* failure, int* code) {
    return wintcp::Connect(L"127.0.0.1", port, timeoutMs, failure, code);
}

} // namespace

TEST_CASE("connects to a listener: blocking socket with TCP_NODELAY") {
    Listener listener(4);
    wintcp::Failure failure = wintcp::Failure::Lookup;
    int code = -1;
    const long long s = connectTo(listener.port, 5000, &failure, &code);
    CHECK(s >= 0);
    CHECK(failure == wintcp::Failure::None);
    CHECK_EQ(code, 0);
    SOCKET peer = ::accept(listener.s, nullptr, nullptr);
    CHECK(peer != INVALID_SOCKET);

    BOOL noDelay = FALSE;
    int len = sizeof noDelay;
    CHECK_EQ(getsockopt(SOCKET(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &len), 0);
    CHECK(noDelay != FALSE);

    // Data sent a moment later still arrives: a non-blocking socket would fail the receive at once.
    std::thread late([peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::send(peer, "hello", 5, 0);
    });
    char buffer[8] = {};
    const int got = ::recv(SOCKET(s), buffer, sizeof buffer, 0);
    late.join();
    CHECK_EQ(got, 5);
    CHECK(std::string(buffer, 5) == "hello");
    closesocket(peer);
    wintcp::Close(s);
}

TEST_CASE("a port nobody listens on is a connection failure with the system's text") {
    wintcp::Failure failure = wintcp::Failure::None;
    int code = 0;
    const long long s = connectTo(closedPort(), 5000, &failure, &code);
    CHECK_EQ(s, -1LL);
    CHECK(failure == wintcp::Failure::Connect);
    CHECK_EQ(code, int(WSAECONNREFUSED));
    const std::wstring text = wintcp::ErrorText(code);
    CHECK(!text.empty());
    CHECK(text.rfind(L"error ", 0) != 0); // the system's wording, not the bare number
    CHECK(text.back() != L'\n');
}

TEST_CASE("a connection that gets no answer ends at the time-out") {
    // A listener whose queue is full drops further connection requests unanswered: the first
    // attempts fill the queue, a later one must end at its time-out.
    Listener listener(0);
    std::vector<long long> queued;
    bool timedOut = false;
    for (int attempt = 0; attempt < 4 && !timedOut; ++attempt) {
        wintcp::Failure failure = wintcp::Failure::None;
        int code = 0;
        const auto start = Clock::now();
        const long long s = connectTo(listener.port, 600, &failure, &code);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (s >= 0) {
            queued.push_back(s);
            continue;
        }
        timedOut = true;
        CHECK(failure == wintcp::Failure::Connect);
        CHECK_EQ(code, int(WSAETIMEDOUT));
        CHECK(took >= 500);
        CHECK(took < 4000);
    }
    for (long long s : queued)
        wintcp::Close(s);
    CHECK(timedOut);
    CHECK(!queued.empty());
}

// libssh2 waits in select() on a non-blocking socket; a plain blocking receive is checked too.
void checkShutdownWakes(bool throughSelect) {
    Listener listener(4);
    wintcp::Failure failure;
    int code = 0;
    const long long s = connectTo(listener.port, 5000, &failure, &code);
    CHECK(s >= 0);
    SOCKET peer = ::accept(listener.s, nullptr, nullptr);
    if (throughSelect) {
        u_long nonBlocking = 1;
        ioctlsocket(SOCKET(s), FIONBIO, &nonBlocking);
    }
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        if (throughSelect) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(SOCKET(s), &readable);
            timeval limit{20, 0};
            ::select(0, &readable, nullptr, nullptr, &limit);
        } else {
            char c;
            ::recv(SOCKET(s), &c, 1, 0); // nothing is ever sent
        }
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool early = returned;
    wintcp::Shutdown(s);
    for (int i = 0; i < 100 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool woke = returned;
    closesocket(peer); // lets a receive go even if the shutdown did not
    waiter.join();
    wintcp::Close(s);
    CHECK(!early);
    CHECK(woke);
}

TEST_CASE("shutting the socket down wakes a receive blocked in another thread") {
    checkShutdownWakes(false);
}

TEST_CASE("shutting the socket down wakes a select() waiting in another thread") {
    checkShutdownWakes(true);
}

int wmain() {
    return harness::runAll();
}
