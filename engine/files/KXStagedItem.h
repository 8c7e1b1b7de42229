#pragma once

#include "platform/core/VLError.h"

#include <QString>

#include <functional>

// Where a save, copy or move writes: under a temporary name in the destination's own folder,
// put on the disk once it is whole, and only then given its final name by one rename, which
// replaces an existing file in one step and a folder once the new tree is complete. Killed at
// any moment, the destination holds the old item under its name or the whole new one, never a
// part of it under the final name; a leftover carries a name that says what it is.
class KXStagedItem final
{
public:
    // The name of a new item being written, and of an old one on its way out.
    static inline const QString partialPrefix = QStringLiteral(".vaultine-partial-");
    static inline const QString replacedPrefix = QStringLiteral(".vaultine-replaced-");

    enum class Naming {
        Exclusive, // an item already at the name fails (EEXIST)
        Replace,   // an item already at the name is replaced
        FreeName,  // the first free name by the " 2" rule
    };

    // What taking the final name gave.
    struct Landing
    {
        QString path;           // where the new item now is; empty on failure
        VLError error;          // why it could not take its name
        QString leftover;       // what of a replaced item could not be removed, when any
        QString oldItemMovedTo; // where a replaced item is that could not go back under its name
    };

    // A temporary name, unused when asked, in the folder of `destination`.
    explicit KXStagedItem(const QString &destination);
    ~KXStagedItem();
    Q_DISABLE_COPY_MOVE(KXStagedItem)

    const QString &path() const { return m_path; }
    const QString &destination() const { return m_destination; }

    // Puts the written item on the disk: a file with its data, a tree with the file system's one
    // sync at its end (not a flush of each file), which is what a large tree can afford.
    [[nodiscard]] int flush(bool tree) const;
    // Gives the written item its final name; on failure it stays where it is, to be discarded.
    Landing takeName(Naming naming);
    // Removes what was written, when it did not take its name.
    void discard();
    // Leaves what was written where it is (it holds what could not go back to a move's source).
    void keep() { m_settled = true; }

    // Gives an item that is already whole on this disk (a move's source) its final name by a
    // rename; the item is put on the disk first.
    static Landing moveIntoName(const QString &item, const QString &destination, Naming naming, bool tree);

    // Test hooks; see KXAdditions.
    static void setReplacedItemHook(std::function<void(const QString &setAside)> hook);
    static void setPutBackFaultHook(std::function<int(const QString &from, const QString &to)> hook);
    static void setNameTakingFaultHook(
        std::function<int(const QString &item, const QString &name, bool exchange)> hook);

private:
    const QString m_destination;
    const QString m_path;
    bool m_settled = false;
};
