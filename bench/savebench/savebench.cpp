// savebench: times a save of a tree as the result screens make it (the file services' transfer),
// so that the cost of writing under a temporary name, flushing once and renaming can be measured
// against a large tree of small files. Each run saves SRC to DEST (removed first) and prints the
// time of the save and of the save followed by a sync of the disk (what the save left unwritten).
#include "engine/files/KXAdditions.h"
#include "platform/core/Library.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileOperations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: savebench [--type 1|4] [--runs N] SRC DEST\n"
                         "  type 4 (default): copy with progress, as Save As; 1: plain copy\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    platform::setApplicationIdentity();
    QStringList arguments = application.arguments().mid(1);
    quint64 type = KXAdditions::TransferCopyWithProgress;
    int runs = 3;
    while (arguments.size() > 2) {
        const QString option = arguments.takeFirst();
        if (option == u"--type" && !arguments.isEmpty())
            type = arguments.takeFirst().toULongLong();
        else if (option == u"--runs" && !arguments.isEmpty())
            runs = arguments.takeFirst().toInt();
        else
            return usage();
    }
    if (arguments.size() != 2 || runs < 1)
        return usage();
    const QString source = arguments.at(0);
    const QString destination = arguments.at(1);
    for (int run = 1; run <= runs; ++run) {
        if (platform::fileKindAtPath(destination) != platform::FileKind::Missing)
            platform::removeItemAtPath(destination, platform::RemovalAccess::GrantOwner);
        ::sync();
        QElapsedTimer clock;
        clock.start();
        platform::Semaphore ended;
        bool finished = false;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), KXAdditions::TransferReplace, type,
            [&](quint64 state, bool *, const QVariantMap &) {
                if (state == KXAdditions::TransferFailed || state == KXAdditions::TransferFinished) {
                    finished = state == KXAdditions::TransferFinished;
                    ended.signal();
                }
            });
        ended.wait();
        const double saved = double(clock.nsecsElapsed()) / 1e9;
        ::sync();
        const double synced = double(clock.nsecsElapsed()) / 1e9;
        std::printf("run %d: %s, save %.2f s, save and sync %.2f s\n", run, finished ? "saved" : "FAILED", saved,
                    synced);
        std::fflush(stdout);
        if (!finished)
            return 1;
    }
    return 0;
}
