#include "engine/files/KXStagedItem.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLDiskRefusal.h"
#include "platform/core/Log.h"
#include "platform/core/TestHook.h"
#include "platform/files/FileOperations.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <memory>
#include <utility>

using platform::FileKind;

namespace {

constexpr quint64 lastFreeNameCandidate = 10000;
constexpr int replaceAttempts = 4;

constinit platform::TestHook<std::function<void(const QString &setAside)>> replacedItemHook;
constinit platform::TestHook<std::function<int(const QString &from, const QString &to)>> putBackFaultHook;
constinit platform::TestHook<std::function<int(const QString &item, const QString &name, bool exchange)>>
    nameTakingFaultHook;

// A name of its own, not derived from the item's, so that a long name cannot grow past the file
// system's limit.
QString besideUnder(const QString &path, const QString &prefix)
{
    return QFileInfo(path).path() + u'/' + prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The renames that give the new item its final name; tests may make them fail.
int renameIntoName(const QString &item, const QString &name, bool replace)
{
    if (const auto hook = nameTakingFaultHook.get()) {
        if (const int injected = (*hook)(item, name, false))
            return injected;
    }
    return platform::renameItem(item, name, replace);
}

int exchangeIntoName(const QString &item, const QString &name)
{
    if (const auto hook = nameTakingFaultHook.get()) {
        if (const int injected = (*hook)(item, name, true))
            return injected;
    }
    return platform::exchangeItems(item, name);
}

// An item that a replacing save has taken out of its name, beside it under a hidden name.
// Exactly one of restore() and discard() takes effect; the first call settles it.
class ReplacedItem final
{
public:
    // Moves the item at path aside, to be put back or removed.
    static std::unique_ptr<ReplacedItem> setAside(const QString &path, int *error)
    {
        const QString aside = besideUnder(path, KXStagedItem::replacedPrefix);
        *error = platform::renameItem(path, aside, false);
        if (*error)
            return nullptr;
        return std::unique_ptr<ReplacedItem>(new ReplacedItem(path, aside));
    }

    // An item that an exchange has already taken out of its name, now at `where`: under the
    // hidden name of an old item while it is removed.
    static std::unique_ptr<ReplacedItem> takenOut(const QString &path, const QString &where)
    {
        const QString aside = besideUnder(path, KXStagedItem::replacedPrefix);
        const bool moved = platform::renameItem(where, aside, false) == 0;
        return std::unique_ptr<ReplacedItem>(new ReplacedItem(path, moved ? aside : where));
    }

    ~ReplacedItem() { restore(); }
    Q_DISABLE_COPY_MOVE(ReplacedItem)

    // The new item did not take the name; the old one goes back under it. When it cannot (the
    // name taken meanwhile, a failing disk), it is not left under the hidden name but moved
    // beside its name, where the user can see it. Returns where it is then (the hidden name when
    // it cannot be moved there either), or empty when it is back or this call did not settle it.
    QString restore()
    {
        if (std::exchange(m_settled, true))
            return {};
        const int error = putBackRename(m_path);
        if (!error)
            return {};
        platform::log(u"[Transfer]: cannot put the replaced item back from "_qs + m_aside + u": "_qs
                      + platform::errorDescription(error));
        const QString where = moveBeside(true);
        platform::log(u"[Transfer]: the replaced item that could not be put back is at "_qs + where);
        return where;
    }

    // The new item is in place. The old one goes whole: a restored tree carries its own
    // read-only folders, which are the user's to open up. It was checked before the save began;
    // what cannot go all the same (changed meanwhile) is not left under the hidden name but
    // beside the new item, where the user can see it. Returns where that is (the hidden name
    // when it cannot be moved there either), or empty when nothing is left.
    QString discard()
    {
        if (std::exchange(m_settled, true))
            return {};
        if (const auto hook = replacedItemHook.get())
            (*hook)(m_aside);
        const int error = platform::removeItemAtPath(m_aside, platform::RemovalAccess::GrantOwner);
        if (!error)
            return {};
        platform::log(u"[Transfer]: cannot remove the replaced item "_qs + m_aside + u": "_qs
                      + platform::errorDescription(error));
        const QString where = moveBeside(false);
        platform::log(u"[Transfer]: what is left of the replaced item is at "_qs + where);
        return where;
    }

private:
    ReplacedItem(QString path, QString aside) : m_path(std::move(path)), m_aside(std::move(aside)) {}

    int putBackRename(const QString &to) const
    {
        if (const auto hook = putBackFaultHook.get()) {
            if (const int injected = (*hook)(m_aside, to))
                return injected;
        }
        return platform::renameItem(m_aside, to, false);
    }

    // Moves the set-aside item to the first free name beside the item's own; returns that name,
    // or the hidden one when it cannot be moved.
    QString moveBeside(bool puttingBack) const
    {
        int renamed = EEXIST;
        for (quint64 n = 2; n <= lastFreeNameCandidate && (renamed == EEXIST || renamed == ENOTEMPTY); ++n) {
            const QString visible = KXAdditions::freeNameCandidate(m_path, n);
            renamed = puttingBack ? putBackRename(visible) : platform::renameItem(m_aside, visible, false);
            if (!renamed)
                return visible;
        }
        platform::log(u"[Transfer]: the replaced item cannot be moved from its hidden name: "_qs
                      + platform::errorDescription(renamed));
        return m_aside;
    }

    const QString m_path;
    const QString m_aside;
    bool m_settled = false;
};

bool takenName(int error)
{
    return error == EEXIST || error == ENOTEMPTY;
}

// A name the destination's disk refuses is named as such; other failures keep the system's error.
VLError nameError(int error, const QString &item, const QString &name)
{
    const bool refusedName = error == EINVAL || error == EILSEQ || error == ENAMETOOLONG
                             || (error == ENOENT && platform::fileKindAtPath(item) != FileKind::Missing
                                 && platform::fileKindAtPath(QFileInfo(name).path()) == FileKind::Folder);
    if (refusedName)
        return VLDiskRefusal::error(VLDiskRefusal::Reason::NameNotHeld, name, error);
    return VLError::posix(error);
}

KXStagedItem::Landing landed(const QString &path)
{
    // The rename itself goes on the disk with its folder's entries.
    if (const int error = platform::flushItem(QFileInfo(path).path(), false))
        platform::log(u"[Transfer]: cannot flush the folder of "_qs + path + u": "_qs
                      + platform::errorDescription(error));
    KXStagedItem::Landing landing;
    landing.path = path;
    return landing;
}

KXStagedItem::Landing failed(const VLError &error)
{
    KXStagedItem::Landing landing;
    landing.error = error;
    return landing;
}

KXStagedItem::Landing takeFreeOrExclusiveName(const QString &item, const QString &destination, bool freeName)
{
    int error = 0;
    for (quint64 n = 1; n <= (freeName ? lastFreeNameCandidate : 1); ++n) {
        const QString candidate = n == 1 ? destination : KXAdditions::freeNameCandidate(destination, n);
        error = renameIntoName(item, candidate, false);
        if (!error)
            return landed(candidate);
        if (!takenName(error))
            return failed(nameError(error, item, candidate));
    }
    return failed(VLError::posix(EEXIST));
}

KXStagedItem::Landing replaceName(const QString &item, const QString &destination)
{
    int error = 0;
    for (int attempt = 0; attempt < replaceAttempts; ++attempt) {
        const FileKind old = platform::fileKindAtPath(destination);
        if (old == FileKind::Missing) {
            error = renameIntoName(item, destination, false);
            if (!error)
                return landed(destination);
            if (takenName(error))
                continue; // made meanwhile: replaced as well
            return failed(nameError(error, item, destination));
        }
        if (old != FileKind::Folder && platform::fileKindAtPath(item) != FileKind::Folder) {
            // A file takes another file's place in one step.
            error = renameIntoName(item, destination, true);
            if (!error)
                return landed(destination);
            if (error == EISDIR || error == ENOTDIR)
                continue; // became a folder meanwhile
            return failed(nameError(error, item, destination));
        }
        // A folder cannot be renamed over: the two swap places in one step, and the old one goes.
        error = exchangeIntoName(item, destination);
        if (!error) {
            KXStagedItem::Landing landing = landed(destination);
            landing.leftover = ReplacedItem::takenOut(destination, item)->discard();
            return landing;
        }
        if (error == ENOENT)
            continue;
        // A read-only folder cannot change its parent ("..") in a swap with one in another folder;
        // stepping aside keeps it in its own.
        const bool readOnlyAcrossFolders = (error == EACCES || error == EPERM)
                                           && QFileInfo(item).path() != QFileInfo(destination).path();
        if (!platform::isUnsupportedExchange(error) && !readOnlyAcrossFolders)
            return failed(VLError::posix(error));
        // A file system without the swap: the old item steps aside for the moment of one rename.
        std::unique_ptr<ReplacedItem> replaced = ReplacedItem::setAside(destination, &error);
        if (!replaced) {
            if (error == ENOENT)
                continue;
            return failed(VLError::posix(error));
        }
        error = renameIntoName(item, destination, false);
        if (error) {
            KXStagedItem::Landing landing = failed(nameError(error, item, destination));
            landing.oldItemMovedTo = replaced->restore();
            return landing;
        }
        KXStagedItem::Landing landing = landed(destination);
        landing.leftover = replaced->discard();
        return landing;
    }
    return failed(VLError::posix(error ? error : EEXIST));
}

KXStagedItem::Landing place(const QString &item, const QString &destination, KXStagedItem::Naming naming)
{
    if (naming == KXStagedItem::Naming::Replace)
        return replaceName(item, destination);
    return takeFreeOrExclusiveName(item, destination, naming == KXStagedItem::Naming::FreeName);
}

} // namespace

KXStagedItem::KXStagedItem(const QString &destination)
    : m_destination(destination)
    , m_path(besideUnder(destination, partialPrefix))
{
}

KXStagedItem::~KXStagedItem()
{
    discard();
}

int KXStagedItem::flush(bool tree) const
{
    return platform::flushItem(m_path, tree);
}

KXStagedItem::Landing KXStagedItem::takeName(Naming naming)
{
    Landing landing = place(m_path, m_destination, naming);
    if (!landing.path.isEmpty())
        m_settled = true;
    return landing;
}

void KXStagedItem::discard()
{
    if (std::exchange(m_settled, true))
        return;
    if (platform::fileKindAtPath(m_path) == FileKind::Missing)
        return;
    if (const int error = platform::removeItemAtPath(m_path, platform::RemovalAccess::GrantOwner))
        platform::log(u"[Transfer]: cannot remove the partial item "_qs + m_path + u": "_qs
                      + platform::errorDescription(error));
}

KXStagedItem::Landing KXStagedItem::moveIntoName(const QString &item, const QString &destination, Naming naming,
                                                 bool tree)
{
    if (const int error = platform::flushItem(item, tree))
        return failed(VLError::posix(error));
    return place(item, destination, naming);
}

void KXStagedItem::setReplacedItemHook(std::function<void(const QString &setAside)> hook)
{
    replacedItemHook.set(std::move(hook));
}

void KXStagedItem::setPutBackFaultHook(std::function<int(const QString &from, const QString &to)> hook)
{
    putBackFaultHook.set(std::move(hook));
}

void KXStagedItem::setNameTakingFaultHook(
    std::function<int(const QString &item, const QString &name, bool exchange)> hook)
{
    nameTakingFaultHook.set(std::move(hook));
}
