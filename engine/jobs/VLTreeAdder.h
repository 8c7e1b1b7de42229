#pragma once

#include "platform/core/VLError.h"

#include <QSet>
#include <QString>

#include <functional>

class VLEncryptedArchive;

// Adds a source tree's entries to a container in the order the walk gives them (a folder before
// its contents), the walk on the calling thread and the records built on the container's workers
// meanwhile, so that a tree of many small files does not hold up saving by one core's pace.
// The records and their order are those of adding each entry in turn with addItemFromRoot.
class VLTreeAdder final
{
public:
    enum class Outcome {
        Added,          // every entry of the tree
        EntryFailed,    // an entry could not be added (failedEntry(), failure()); the entries before it were
        WalkIncomplete, // the walk met an error entry; what it gave before was added
        Stopped,        // shouldStop answered true; the tree is partly added
    };

    explicit VLTreeAdder(VLEncryptedArchive &archive);
    Q_DISABLE_COPY_MOVE(VLTreeAdder)

    // Adds source and everything under it, each record's path cut from root as addItemFromRoot
    // does. A source that is a symbolic link is stored as what it leads to, under the link's
    // name (links inside stay links); one that leads to no item fails, naming it.
    // shouldStop is asked for each entry, on the calling thread.
    [[nodiscard]] Outcome addTree(const QString &source, const QString &root,
                                  const std::function<bool()> &shouldStop = {});
    // Adds the folders between root and source (not source itself), so that sources from
    // different folders keep their layout inside the container; a folder in `added` is not added
    // again, and each one added joins it. The first folder that cannot be added, or empty.
    [[nodiscard]] static QString addFoldersBetween(VLEncryptedArchive &archive, const QString &root,
                                                   const QString &source, QSet<QString> &added);
    // The entry that could not be added, after EntryFailed: every entry that cannot be examined,
    // listed or stored fails so, none is left out.
    QString failedEntry() const { return m_failedEntry; }
    // Why: a VLItemRefusal, or the system's error; null when nothing more is known.
    VLError failure() const { return m_failure; }

private:
    VLEncryptedArchive &m_archive;
    QString m_failedEntry;
    VLError m_failure;
};
