#pragma once

#include "platform/core/VLError.h"

#include <QDateTime>
#include <QString>

#include <chrono>

// Copies of results handed to another program by their path, which that program may read long
// after this one has quit (a mail program attaches a file when the message goes). They live in
// the Library's "Shared/", beside the work-folder area and out of reach of its cleans, one
// folder per share so that two shares of the same name never meet; a launch removes the ones
// older than keptAge. Only share folders ever go: real folders named by an upper-case UUID, as
// makeShareFolder names them; anything else in the area (a file of the user's, a link, a folder
// of another name) stays. An area that is a symbolic link is the user's chosen place: it is
// used, under the same rule, and said so in the log.
class VLSharedCopies final
{
public:
    // Long enough for a draft to be sent days later.
    static constexpr std::chrono::hours keptAge{7 * 24};

    // The area's path (which need not exist); empty without a Library.
    static QString area();

    // A new, empty folder (0700) for one share inside the area, named by a new UUID; empty, with
    // the error, when it cannot be made.
    static QString makeShareFolder(VLError *error);

    // Removes every share folder of the area last changed before now less keptAge, with its
    // content; younger ones stay. A failed removal is logged and the next entry tried.
    static void removeExpired(const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Removes one share's folder and its content (a share that was never handed over).
    static void removeShareFolder(const QString &path);

    VLSharedCopies() = delete;
};
