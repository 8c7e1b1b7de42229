#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A process whose address space is limited, as on a machine with little memory: an allocation
// past the limit fails (std::bad_alloc) instead of being served from swap or overcommit.
namespace AddressSpaceLimit {

// The sanitizers map terabytes of shadow memory for their own use; under them no limit is set
// and the tests check the outcome alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool available = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool available = false;
#else
constexpr bool available = true;
#endif
#else
constexpr bool available = true;
#endif

constexpr quint64 MiB = 1024 * 1024;

// What the workers of one operation map, one for each core: a stack and a share of the
// allocator's arenas.
inline quint64 workersAllowance()
{
    return 16 * MiB * std::max(1u, std::thread::hardware_concurrency());
}

// The address space the calling process maps now, in bytes (0 when it cannot be read).
inline quint64 mappedNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression vmSize(QStringLiteral("^VmSize:\\s+(\\d+) kB"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = vmSize.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toULongLong() * 1024 : 0;
}

// The allocator reserves 64 MiB of address space for each thread's arena without using it: a
// limited process keeps to one arena, so that its limit measures memory and not reservations.
constexpr char arenasVariable[] = "MALLOC_ARENA_MAX";

inline void keepToOneArena(QProcessEnvironment &environment)
{
    environment.insert(QString::fromLatin1(arenasVariable), QStringLiteral("1"));
}

// What limits a program that a QProcess starts to `bytes` of address space, as its child-process
// modifier (async-signal-safe: it runs between fork and exec). Empty where no limit is set. The
// program's environment should keep it to one arena (keepToOneArena).
inline std::function<void()> childModifier(quint64 bytes)
{
    if (!available)
        return {};
    return [bytes] {
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    };
}

inline void applyTo(QProcess &process, quint64 bytes)
{
    const std::function<void()> modifier = childModifier(bytes);
    if (!modifier)
        return;
    process.setChildProcessModifier(modifier);
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    keepToOneArena(environment);
    process.setProcessEnvironment(environment);
}

// The exit status of a child whose work threw.
constexpr int uncaughtException = 4;

// How a child ended: the value its work returned, or the signal or status that ended it.
struct Outcome
{
    bool returned = false;
    qint64 value = 0;
    int signal = 0;
    int status = 0;

    QString description() const
    {
        if (signal)
            return QStringLiteral("ended by signal %1").arg(signal);
        if (status == uncaughtException)
            return QStringLiteral("ended by an exception");
        return QStringLiteral("ended with status %1").arg(status);
    }
};

// Runs work in a forked child whose address space may grow by at most `headroom` beyond what the
// test process maps when it forks. The value comes back through a pipe; a child that dies on the
// way (std::bad_alloc ends it with SIGABRT) returns nothing.
inline Outcome runInChild(quint64 headroom, const std::function<qint64()> &work,
                          std::chrono::milliseconds timeout = std::chrono::minutes(1))
{
    Outcome outcome;
    // Without a limit there is nothing to fork for, and a sanitizer may not let a forked child
    // of a process with threads start threads of its own: the work runs here.
    if (!available) {
        try {
            outcome.value = work();
            outcome.returned = true;
        } catch (...) {
            outcome.status = uncaughtException;
        }
        return outcome;
    }
    int channel[2];
    if (::pipe(channel) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The test framework's crash handlers would try to report from a process that has run
        // out of memory, and hang there: the child just dies.
        for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            std::signal(signal, SIG_DFL);
        ::mallopt(M_ARENA_MAX, 1);
        const quint64 bytes = mappedNow() + headroom;
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        // An exception (std::bad_alloc) ends the child as it would end a program: it must not
        // reach the test framework, which would go on running the tests in the child.
        try {
            const qint64 value = work();
            (void)!::write(channel[1], &value, sizeof value);
        } catch (...) {
            ::_exit(uncaughtException);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return outcome;
    }
    qint64 value = 0;
    ssize_t got = 0;
    pollfd ready{channel[0], POLLIN, 0};
    int polled = 0;
    do
        polled = ::poll(&ready, 1, int(timeout.count()));
    while (polled < 0 && errno == EINTR);
    if (polled > 0) {
        do
            got = ::read(channel[0], &value, sizeof value);
        while (got < 0 && errno == EINTR);
    } else {
        ::kill(child, SIGKILL); // a child that does not finish is a failure, not a hung test
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    else if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.returned = got == ssize_t(sizeof value) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.value = value;
    return outcome;
}

} // namespace AddressSpaceLimit
