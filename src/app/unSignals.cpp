#include "unSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

namespace {

// The self-pipe: the signal handler writes a byte to one end, the event loop
// reads it from the other. A handler may do little more than that safely.
int Pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int Signal) {
    const int SavedErrno = errno;
    const char Byte = static_cast<char>(Signal);
    [[maybe_unused]] const ssize_t Written = write(Pipe[1], &Byte, 1);
    errno = SavedErrno;
}

void OpenPipe() {
    if (Pipe[0] >= 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Pipe) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    struct sigaction Action {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(Signal, &Action, nullptr);
}

// Empties the pipe, so one notification stands for every signal so far.
void DrainPipe() {
    char Buffer[64];
    while (read(Pipe[0], Buffer, sizeof Buffer) > 0) {
    }
}

}  // namespace

void OnTerminationSignals(QObject& Receiver, std::function<void()> Handler) {
    OpenPipe();
    auto* Notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, &Receiver);
    QObject::connect(Notifier, &QSocketNotifier::activated, &Receiver,
                     [Handler = std::move(Handler)] {
                         DrainPipe();
                         Handler();
                     });
}
