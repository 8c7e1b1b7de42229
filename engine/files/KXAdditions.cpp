#include "engine/files/KXAdditions.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/files/KXStagedItem.h"
#include "engine/files/VLDiskRefusal.h"
#include "engine/files/VLTempCleaner.h"
#include "engine/metadata/VLFileMetaData.h"
#include "platform/core/Library.h"
#include "platform/core/Log.h"
#include "platform/core/TestHook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativePath.h"
#include "platform/files/StatusWalk.h"
#include "platform/files/UndecodedName.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using platform::FileKind;

namespace {

constexpr qint64 copyChunkSize = 1024 * 1024;
constexpr double reportLateness = 0.25;
constexpr quint64 lastFreeNameCandidate = 10000;

constinit platform::TestHook<std::function<void(const QString &source, quint64 copied)>> copyChunkHook;
constinit platform::TestHook<std::function<void(const QString &staged)>> stagedItemHook;

QString cleanedPath(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

// The path with its folder's links resolved; the last component is kept as it is.
QString pathThroughRealFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty() || info.fileName().isEmpty())
        return path;
    return folder == u"/" ? QString(u'/' + info.fileName()) : QString(folder + u'/' + info.fileName());
}

QVariantMap errorInformation(const VLError &error)
{
    return {{KXAdditions::errorKey, QVariant::fromValue(error)}};
}

// The refusal of a replace whose old item cannot go whole, naming it and what holds it.
VLError replaceRefusal(int error, const QString &item, const QString &blocker)
{
    const QString name = QFileInfo(item).fileName();
    const QString reason = platform::errorDescription(error);
    const QString suggestion = blocker.isEmpty() || blocker == item
                                   ? QCoreApplication::translate("KXAdditions",
                                                                 "It cannot be removed: %1. Nothing has been changed.")
                                         .arg(reason)
                                   : QCoreApplication::translate(
                                         "KXAdditions",
                                         "“%1” inside it cannot be removed: %2. Nothing has been changed.")
                                         .arg(blocker, reason);
    return VLError(VLError::posixDomain, error,
                   {{VLError::localizedDescriptionKey,
                     QCoreApplication::translate("KXAdditions", "“%1” cannot be replaced.").arg(name)},
                    {VLError::localizedRecoverySuggestionKey, suggestion},
                    {QStringLiteral("NSFilePath"), item}});
}

QVariantMap destinationInformation(const QString &destination)
{
    return {{KXAdditions::destinationURLKey, QUrl::fromLocalFile(destination)}};
}

// What a failure to make an entry below the new item's root means: the destination's disk
// refusing the entry's name or kind is said so, naming it as it was to be called.
VLError creationError(int error, const QString &target, const QString &finalPath, bool link)
{
    const std::optional<VLDiskRefusal::Reason> refusal = VLDiskRefusal::reasonForCreationError(error, link, [&target] {
        const QFileInfo info(target);
        return platform::folderListsExactName(info.path(), info.fileName());
    });
    if (refusal)
        return VLDiskRefusal::error(*refusal, finalPath, error);
    return VLError::posix(error);
}

// Copies a file's content into a new file and then its metadata. stopped is set when the progress
// block asked to stop; notCreated when the new file could not be made.
bool copyFileContent(const QString &source, const QString &destination, VLError *error,
                     const KXAdditions::CopyProgressHandler &progress, bool *stopped, bool *notCreated = nullptr)
{
    const auto failWith = [error](const VLError &failure) {
        if (error)
            *error = failure;
        return false;
    };
    platform::PosixFile input = platform::PosixFile::openForReading(source);
    if (!input.isOpen())
        return failWith(VLError::posix(input.lastError()));
    int openError = 0;
    platform::PosixFile output = platform::openForUpdate(destination, 0600, &openError);
    if (!output.isOpen()) {
        if (notCreated)
            *notCreated = true;
        return failWith(VLError::posix(openError));
    }

    const std::unique_ptr<VLFileMetaData> metadata = VLFileMetaData::metadataOfFile(source);
    std::vector<char> buffer(copyChunkSize);
    quint64 total = 0;
    for (;;) {
        const std::int64_t read = input.read(buffer.data(), buffer.size());
        if (read < 0)
            return failWith(VLError::posix(input.lastError()));
        if (read == 0)
            break;
        if (!output.writeAll(buffer.data(), size_t(read)))
            return failWith(VLError::posix(output.lastError() ? output.lastError() : ENOSPC));
        total += quint64(read);
        bool stop = false;
        if (progress)
            progress(read, stop);
        if (const auto hook = copyChunkHook.get())
            (*hook)(source, total);
        if (stop) {
            if (stopped)
                *stopped = true;
            break;
        }
    }
    if (metadata)
        metadata->applyToFileAtPath(destination);
    if (!output.close())
        return failWith(VLError::posix(output.lastError()));
    return true;
}

KXStagedItem::Naming namingOfMode(quint64 mode)
{
    if (mode == KXAdditions::TransferReplace)
        return KXStagedItem::Naming::Replace;
    if (mode == KXAdditions::TransferFreeName)
        return KXStagedItem::Naming::FreeName;
    return KXStagedItem::Naming::Exclusive;
}

// The name a transfer reports before it has taken one: the first free one with a free name.
QString expectedDestination(const QString &destination, KXStagedItem::Naming naming)
{
    if (naming != KXStagedItem::Naming::FreeName)
        return destination;
    for (quint64 n = 1; n <= lastFreeNameCandidate; ++n) {
        const QString candidate = n == 1 ? destination : KXAdditions::freeNameCandidate(destination, n);
        if (platform::fileKindAtPath(candidate) == FileKind::Missing)
            return candidate;
    }
    return destination;
}

QVariantMap landingInformation(const KXStagedItem::Landing &landing)
{
    if (landing.path.isEmpty()) {
        QVariantMap information = errorInformation(landing.error);
        if (!landing.oldItemMovedTo.isEmpty())
            information.insert(KXAdditions::replacedItemURLKey, QUrl::fromLocalFile(landing.oldItemMovedTo));
        return information;
    }
    QVariantMap information = destinationInformation(landing.path);
    if (!landing.leftover.isEmpty())
        information.insert(KXAdditions::leftoverURLKey, QUrl::fromLocalFile(landing.leftover));
    return information;
}

// One transfer of a tree, entry by entry on the calling thread, into a new item under a temporary
// name beside the destination, which takes the destination's name once it is whole and on the disk.
class TreeTransfer final
{
public:
    enum class Entries { Move, Copy };

    TreeTransfer(QString source, QString destination, KXStagedItem::Naming naming, Entries entries, bool recreateLinks,
                 bool removeSource, double lateness, bool reports, KXAdditions::TransferHandler handler)
        : m_source(std::move(source))
        , m_destination(std::move(destination))
        , m_reportedDestination(expectedDestination(m_destination, naming))
        , m_naming(naming)
        , m_entries(entries)
        , m_recreateLinks(recreateLinks)
        , m_removeSource(removeSource)
        , m_lateness(lateness)
        , m_reports(reports)
        , m_handler(std::move(handler))
    {
        m_clock.start();
    }

    void run()
    {
        KXStagedItem staged(m_destination);
        m_root = staged.path();
        walk();
        KXStagedItem::Landing landing;
        if (!m_error && !m_cancelled) {
            applyFolderMetadata();
            if (const int error = staged.flush(m_tree))
                m_error = VLError::posix(error);
        }
        if (!m_error && !m_cancelled) {
            if (const auto hook = stagedItemHook.get())
                (*hook)(m_root);
            landing = staged.takeName(m_naming);
            if (landing.path.isEmpty())
                m_error = landing.error;
        }
        if (!m_error && !m_cancelled) {
            removeSource();
        } else if (!putEntriesBack()) {
            // Entries that could not go back are the user's files: they stay where they are.
            staged.keep();
            platform::log(u"[Transfer]: moved entries that could not go back are at "_qs + m_root);
        } else {
            // Gone before the report: whoever hears of the end may clean the folder at once.
            staged.discard();
        }
        if (m_cancelled || !m_handler)
            return;
        if (m_error) {
            landing.error = m_error;
            landing.path.clear();
        }
        m_handler(m_error ? KXAdditions::TransferFailed : KXAdditions::TransferFinished, nullptr,
                  landingInformation(landing));
    }

private:
    bool late() const { return m_reports && m_handler && double(m_clock.nsecsElapsed()) > m_lateness * 1e9; }

    void sendStarted()
    {
        if (m_startedSent || !late())
            return;
        m_startedSent = true;
        m_handler(KXAdditions::TransferStarted, nullptr, destinationInformation(m_reportedDestination));
    }

    void sendProgress(quint64 bytes)
    {
        sendStarted();
        m_handler(KXAdditions::TransferProgress, &m_cancelled, {{KXAdditions::bytesMovedKey, bytes}});
    }

    void walk()
    {
        platform::StatusWalk::Options options;
        options.sameVolume = true;
        options.reportUnreadable = true;
        const int error = platform::StatusWalk::walk(m_source, options,
                                                     [this](const platform::StatusWalk::Entry &entry) {
                                                         if (m_cancelled)
                                                             return false;
                                                         visit(entry);
                                                         return !m_error && !m_cancelled;
                                                     });
        if (error && !m_error)
            m_error = VLError::posix(error);
    }

    // Below the root, a creation that fails names the entry as it was to be called.
    void failCreation(int error, const QString &relative, const QString &target, bool root, bool link)
    {
        m_error = root ? VLError::posix(error) : creationError(error, target, m_destination + relative, link);
    }

    void visit(const platform::StatusWalk::Entry &walked)
    {
        using Kind = platform::StatusWalk::Kind;
        sendStarted();
        const QString entry = walked.path;
        const QString relative = entry.mid(m_source.size());
        const QString target = m_root + relative;
        const bool root = walked.level == 0;
        quint64 fileBytes = 0;
        const Kind kind = walked.kind;
        if (kind == Kind::Directory) {
            if (root)
                m_tree = true;
            if (const int error = platform::createFolderExclusively(target, 0700)) {
                failCreation(error, relative, target, root, false);
                return;
            }
            m_folders.emplace_back(target, VLFileMetaData::metadataOfFile(entry));
            m_sourceFolders << entry;
            return;
        }
        if (kind == Kind::UnreadableDirectory) {
            // Its content cannot be listed, so it cannot be carried over whole.
            m_error = VLError::posix(walked.error ? walked.error : EACCES);
            return;
        }
        if (kind == Kind::SymbolicLink && m_recreateLinks) {
            copyLink(entry, relative, target, root);
            return;
        }
        if (m_entries == Entries::Move) {
            const int error = platform::renameItem(entry, target, false);
            if (error) {
                // Only a name that was free says something about the disk here.
                if (error == EEXIST)
                    failCreation(error, relative, target, root, false);
                else
                    m_error = VLError::posix(error);
                return;
            }
            m_moved.emplace_back(entry, target);
            fileBytes = quint64(qMax<qint64>(0, walked.size));
            if (late())
                sendProgress(m_bytesMoved + fileBytes);
        } else {
            if (kind == Kind::Other) {
                // Pipes, sockets and devices have no content to copy (reading a pipe would block).
                platform::log(u"Warning! Not copying special file "_qs + entry);
                return;
            }
            VLError error;
            bool stopped = false;
            bool notCreated = false;
            const bool copied = copyFileContent(
                entry, target, &error,
                [this, &fileBytes](qint64 written, bool &stop) {
                    fileBytes += quint64(written);
                    if (late())
                        sendProgress(m_bytesMoved + fileBytes);
                    stop = m_cancelled;
                },
                &stopped, &notCreated);
            if (!copied) {
                if (notCreated)
                    failCreation(int(error.code()), relative, target, root, false);
                else
                    m_error = error;
                return;
            }
        }
        m_bytesMoved += fileBytes;
    }

    void copyLink(const QString &entry, const QString &relative, const QString &target, bool root)
    {
        int error = 0;
        const std::optional<QString> destination = platform::destinationOfSymbolicLinkAtPath(entry, &error);
        if (!destination) {
            m_error = VLError::posix(error ? error : EIO);
            return;
        }
        if (const int created = platform::createSymbolicLink(target, *destination)) {
            failCreation(created, relative, target, root, true);
            return;
        }
        if (const auto metadata = VLFileMetaData::metadataOfFile(entry))
            metadata->applyToFileAtPath(target);
    }

    void applyFolderMetadata()
    {
        // Folders get their attributes only now, deepest first, so a read-only folder still
        // received its content.
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
            if (it->second)
                it->second->applyToFileAtPath(it->first);
        }
    }

    // The new item has its name: what it was made from goes.
    void removeSource()
    {
        if (m_entries == Entries::Move) {
            // The files went one by one; the folders they left are empty now.
            for (auto it = m_sourceFolders.crbegin(); it != m_sourceFolders.crend(); ++it)
                platform::removeEmptyFolder(*it);
        }
        if (m_removeSource && platform::fileKindAtPath(m_source) != FileKind::Missing) {
            if (const int error = platform::removeItemAtPath(m_source))
                platform::log(u"[Transfer]: cannot remove the moved source "_qs + m_source + u": "_qs
                              + platform::errorDescription(error));
        }
    }

    // Moved entries go back where they were before anything of the new item is removed, so a
    // failed or cancelled move never loses the user's files. False when some could not.
    bool putEntriesBack()
    {
        bool allBack = true;
        for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
            if (const int error = platform::renameItem(it->second, it->first, false)) {
                allBack = false;
                platform::log(u"[Transfer]: cannot move "_qs + it->second + u" back to "_qs + it->first + u": "_qs
                              + platform::errorDescription(error));
            }
        }
        return allBack;
    }

    const QString m_source;
    const QString m_destination;
    const QString m_reportedDestination;
    const KXStagedItem::Naming m_naming;
    const Entries m_entries;
    const bool m_recreateLinks;
    const bool m_removeSource;
    const double m_lateness;
    const bool m_reports;
    const KXAdditions::TransferHandler m_handler;

    QString m_root;
    bool m_tree = false;
    QElapsedTimer m_clock;
    quint64 m_bytesMoved = 0;
    bool m_cancelled = false;
    bool m_startedSent = false;
    VLError m_error;
    std::vector<std::pair<QString, std::unique_ptr<VLFileMetaData>>> m_folders;
    QStringList m_sourceFolders;
    std::vector<std::pair<QString, QString>> m_moved;
};

// Types 2 to 4.
void runProgressTransfer(const QString &source, const QString &destination, KXStagedItem::Naming naming, quint64 type,
                         double lateness, const KXAdditions::TransferHandler &handler)
{
    const auto entries = type == KXAdditions::TransferMoveWithProgress ? TreeTransfer::Entries::Move
                                                                       : TreeTransfer::Entries::Copy;
    TreeTransfer(source, destination, naming, entries, type != KXAdditions::TransferMoveWithProgress,
                 type == KXAdditions::TransferMoveAcrossVolumes, lateness, true, handler)
        .run();
}

// Checks what a replace would remove and starts the transfer: on the caller's thread, or on the
// background queue when an old item is to be checked first.
void checkAndStart(const QString &sourcePath, const QString &destinationPath, quint64 mode, quint64 type, FileKind kind,
                   KXAdditions::TransferHandler handler)
{
    const auto fail = [&handler](const VLError &error) {
        if (handler)
            handler(KXAdditions::TransferFailed, nullptr, errorInformation(error));
    };
    const KXStagedItem::Naming naming = namingOfMode(mode);
    const bool taken = platform::fileKindAtPath(destinationPath) != FileKind::Missing;
    if (taken && naming == KXStagedItem::Naming::Exclusive) {
        fail(VLError::posix(EEXIST));
        return;
    }
    if (taken && naming == KXStagedItem::Naming::Replace) {
        // An old item that cannot go whole is refused before anything is written: part of a
        // restored tree must never stay behind a save that reports success.
        QString blocker;
        if (const int error = platform::checkItemRemovable(destinationPath, platform::RemovalAccess::GrantOwner,
                                                           &blocker)) {
            fail(replaceRefusal(error, destinationPath, blocker));
            return;
        }
    }
    const QString folder = QFileInfo(destinationPath).path();
    if (kind == FileKind::Folder) {
        QDir().mkpath(folder);
    } else if (!platform::isExistingFolder(folder)) {
        // Said at once, as a missing source is.
        fail(VLError::posix(platform::fileKindAtPath(folder) == FileKind::Missing ? ENOENT : ENOTDIR));
        return;
    }

    if (type >= KXAdditions::TransferMoveWithProgress) {
        platform::dispatchAsync(platform::QueuePriority::Background, [sourcePath, destinationPath, naming, type,
                                                                      handler = std::move(handler)] {
            runProgressTransfer(sourcePath, destinationPath, naming, type, reportLateness, handler);
        });
        return;
    }
    platform::dispatchAsync(platform::QueuePriority::Background, [sourcePath, destinationPath, naming, type, kind,
                                                                  handler = std::move(handler)] {
        if (type == KXAdditions::TransferMove) {
            // On one disk the item takes its name by a rename; another disk falls back to a copy
            // and delete.
            const KXStagedItem::Landing landing = KXStagedItem::moveIntoName(sourcePath, destinationPath, naming,
                                                                             kind == FileKind::Folder);
            const bool otherDisk = landing.path.isEmpty() && landing.error.domain() == VLError::posixDomain
                                   && landing.error.code() == EXDEV;
            if (!otherDisk) {
                if (handler)
                    handler(landing.path.isEmpty() ? KXAdditions::TransferFailed : KXAdditions::TransferFinished,
                            nullptr, landingInformation(landing));
                return;
            }
        }
        TreeTransfer(sourcePath, destinationPath, naming, TreeTransfer::Entries::Copy, true,
                     type == KXAdditions::TransferMove, 0, false, handler)
            .run();
    });
}

// An entry listed and gone before it could be examined: nothing of it can be lost.
void logLeftOut(const QString &entry)
{
    platform::log(u"[Encrypt]: left out "_qs + entry + u": it was gone before it could be read"_qs);
}

} // namespace

bool KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(const QString &path, const WalkHandler &handler)
{
    const QString root = cleanedPath(path);
    if (root.isEmpty() || platform::fileKindAtPath(root) == FileKind::Missing)
        return false;
    // The walk reads each entry's status once and leaves it to whoever examines the entry next,
    // which halves the status reads of adding a large tree to a container.
    const int error = platform::StatusWalk::walk(root, true, [&handler](const platform::StatusWalk::Entry &entry) {
        if (!handler)
            return true;
        bool stop = false;
        handler(entry.path, entry.level == 0, entry.size, stop);
        return !stop;
    });
    return error == 0;
}

QString KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath()
{
    if (vl_tempDirectory().isEmpty())
        return {};
    const QString temp = platform::libraryFolder(QStringLiteral("Temp"));
    if (temp.isEmpty())
        return {};
    // Held from the start, so that no other instance's clean takes it; one taken in the moment
    // before it was held is made again under a new name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString path = temp + u'/' + uuid;
        if (platform::createFolderExclusively(path, 0700) != 0)
            return {};
        if (VLTempCleaner::sharedInstance().holdWorkFolder(path))
            return path;
    }
    return {};
}

QString KXAdditions::com_nimbrel_vaultine_rootPathForURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return QString(u""_qs);
    QStringList paths;
    for (const QUrl &url : urls)
        paths << cleanedPath(url.toLocalFile());
    const auto under = [](const QString &path, const QString &candidate) {
        return candidate == u"/" || path == candidate || path.startsWith(candidate + u'/');
    };
    const QString &first = paths.first();
    const auto parentOf = [](const QString &path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    };
    QString candidate = QStringLiteral("/");
    for (const QString &component : first.split(u'/', Qt::SkipEmptyParts)) {
        candidate = candidate == u"/" ? QString(candidate + component) : QString(candidate + u'/' + component);
        for (const QString &path : std::as_const(paths)) {
            if (!under(path, candidate))
                return parentOf(candidate);
        }
    }
    return parentOf(first);
}

void KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(const QUrl &source, const QUrl &destination, quint64 mode,
                                                             quint64 type, TransferHandler handler)
{
    const QString sourcePath = cleanedPath(source.toLocalFile());
    const QString destinationPath = cleanedPath(destination.toLocalFile());
    const auto fail = [&handler](const VLError &error) {
        if (handler)
            handler(TransferFailed, nullptr, errorInformation(error));
    };

    if (type > TransferCopyWithProgress) {
        // Nothing to transfer, so nothing is removed either.
        if (handler)
            handler(TransferFinished, nullptr, destinationInformation(destinationPath));
        return;
    }

    // A name the system would read only up to a NUL names another item: never handed over.
    if (!platform::nativePath(sourcePath) || !platform::nativePath(destinationPath)) {
        fail(VLError::posix(platform::invalidNameError));
        return;
    }
    // Everything is checked before a replaced destination goes: a missing source, or a
    // destination that is the source, inside it or around it, must not cost the user an item.
    int kindError = 0;
    const FileKind kind = platform::fileKindAtPath(sourcePath, &kindError);
    if (kind == FileKind::Missing || sourcePath.isEmpty() || destinationPath.isEmpty()) {
        fail(VLError::posix(kindError ? kindError : ENOENT));
        return;
    }
    // Compared through their folders' real paths, so a linked folder cannot hide that the two
    // meet; the items themselves are not followed (a link is moved or removed as a link).
    const QString realSource = pathThroughRealFolder(sourcePath);
    const QString realDestination = pathThroughRealFolder(destinationPath);
    const bool intoItself = realSource == u"/" || realDestination.startsWith(realSource + u'/');
    const bool replacesSource = mode == TransferReplace
                                && (realSource == realDestination || realSource.startsWith(realDestination + u'/')
                                    || realDestination == u"/");
    if (intoItself || replacesSource) {
        fail(VLError::posix(EINVAL));
        return;
    }
    if (mode == TransferReplace && platform::fileKindAtPath(destinationPath) != FileKind::Missing) {
        // Checking that the old item can go walks its whole tree: never on the caller's thread,
        // which is the interface's for a save.
        platform::dispatchAsync(platform::QueuePriority::Background,
                                [sourcePath, destinationPath, mode, type, kind, handler = std::move(handler)] {
                                    checkAndStart(sourcePath, destinationPath, mode, type, kind, handler);
                                });
        return;
    }
    checkAndStart(sourcePath, destinationPath, mode, type, kind, std::move(handler));
}

void KXAdditions::vl_ftsTransferItemFromURLToURLTransferTypeHandlerLatenessHandler(const QUrl &source,
                                                                                   const QUrl &destination,
                                                                                   quint64 type, double lateness,
                                                                                   TransferHandler handler)
{
    const QString sourcePath = cleanedPath(source.toLocalFile());
    const QString destinationPath = cleanedPath(destination.toLocalFile());
    platform::dispatchAsync(platform::QueuePriority::Background, [=, handler = std::move(handler)] {
        int kindError = 0;
        const FileKind kind = platform::fileKindAtPath(sourcePath, &kindError);
        int error = kind == FileKind::Missing ? (kindError ? kindError : ENOENT) : 0;
        if (!error && (type < TransferMoveWithProgress || type > TransferCopyWithProgress))
            error = EINVAL;
        if (!error && platform::fileKindAtPath(destinationPath) != FileKind::Missing)
            error = EEXIST;
        if (error) {
            if (handler)
                handler(TransferFailed, nullptr, errorInformation(VLError::posix(error)));
            return;
        }
        runProgressTransfer(sourcePath, destinationPath, KXStagedItem::Naming::Exclusive, type, lateness, handler);
    });
}

bool KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(const QString &source, const QString &destination,
                                                                    VLError *error, const CopyProgressHandler &progress)
{
    if (!platform::nativePath(destination)) {
        if (error)
            *error = VLError::posix(platform::invalidNameError);
        return false;
    }
    KXStagedItem staged(cleanedPath(destination));
    bool stopped = false;
    if (!copyFileContent(source, staged.path(), error, progress, &stopped))
        return false;
    if (const int flushed = staged.flush(false)) {
        if (error)
            *error = VLError::posix(flushed);
        return false;
    }
    const KXStagedItem::Landing landing = staged.takeName(KXStagedItem::Naming::Exclusive);
    if (landing.path.isEmpty()) {
        if (error)
            *error = landing.error;
        return false;
    }
    return true;
}

QUrl KXAdditions::com_nimbrel_vaultine_userLibraryURL()
{
    const QString library = platform::libraryPath();
    if (library.isEmpty()) {
        platform::log(u"Error: returned more than one user library path: ()"_qs);
        return {};
    }
    return QUrl::fromLocalFile(library);
}

QUrl KXAdditions::vl_tempDirectory()
{
    const QUrl library = com_nimbrel_vaultine_userLibraryURL();
    if (library.isEmpty())
        return {};
    return QUrl::fromLocalFile(library.toLocalFile() + u"/Temp/");
}

QString KXAdditions::com_nimbrel_vaultine_homeDir()
{
    static const QString home = platform::homeFolderFromUserDatabase();
    return home;
}

QString KXAdditions::vl_pathOfGivenItem(const QString &path, VLError *failure)
{
    if (failure)
        *failure = VLError();
    if (platform::fileKindAtPath(path) != FileKind::SymbolicLink)
        return path;
    int error = 0;
    const QByteArray real = platform::realPathOfItemAtPath(path, &error);
    if (real.isEmpty()) {
        if (failure) {
            *failure = error == ENOENT || error == ELOOP || error == ENOTDIR
                           ? VLItemRefusal::error(VLItemRefusal::Reason::LinkToNothing)
                           : VLItemRefusal::causeOfSystemError(error);
        }
        return {};
    }
    // Taken as text, such a path would lead to another item, or to none.
    if (!platform::decodesFaithfully(real)) {
        if (failure)
            *failure = VLItemRefusal::error(VLItemRefusal::Reason::LinkTargetNotUtf8);
        return {};
    }
    return QFile::decodeName(real);
}

namespace {

// The entries a walk is in, from the source down: where each was met and which it was.
using WalkedWay = std::vector<std::pair<QString, platform::FolderListing::Identity>>;

// Whether the last entry of the way no longer exists, rather than being elsewhere in the tree.
bool isGoneFromTree(const WalkedWay &way)
{
    std::vector<platform::FolderListing::Met> met;
    met.reserve(way.size());
    for (const auto &[path, identity] : way)
        met.push_back({QFile::encodeName(path), identity});
    return platform::FolderListing::isGoneFromTree(met);
}

} // namespace

bool KXAdditions::vl_checkSourceReadabilityFailedFile(const QUrl &source, QString *failedFile,
                                                      const std::function<bool()> &shouldStop, VLError *refusal)
{
    const QString path = cleanedPath(source.toLocalFile());
    QString failed;
    VLError why;
    // A given link is checked as what it stands for, which is what gets stored.
    VLError linkFailure;
    const QString walked = path.isEmpty() ? path : vl_pathOfGivenItem(path, &linkFailure);
    if (!path.isEmpty() && walked.isEmpty()) {
        failed = path;
        if (VLItemRefusal::reasonOf(linkFailure))
            why = linkFailure;
    } else if (path.isEmpty() || platform::fileKindAtPath(path) == FileKind::Missing) {
        failed = path;
        // The path came decoded, and a name that is not UTF-8 does not survive that: the item is
        // there, under a name this path cannot give.
        if (const QString undecoded = platform::firstComponentNamedNotUtf8(path); !undecoded.isEmpty()) {
            failed = undecoded;
            why = VLItemRefusal::error(VLItemRefusal::Reason::NameNotUtf8);
        }
    } else {
        // The walk's own status tells each entry's kind: one system call less for each entry. It
        // stays on the source's volume, as adding the tree does.
        using Walk = platform::StatusWalk;
        WalkedWay way;
        Walk::walk(walked, true, [&](const Walk::Entry &entry) {
            if (shouldStop && shouldStop())
                return false;
            way.resize(std::size_t(entry.level));
            way.emplace_back(entry.path, platform::FolderListing::Identity{dev_t(entry.device), ino_t(entry.inode)});
            if (entry.otherVolume) {
                failed = entry.path;
                why = VLItemRefusal::error(VLItemRefusal::Reason::OnAnotherDisk);
                return false;
            }
            if (entry.kind == Walk::Kind::SymbolicLink)
                return true;
            // An entry that its name no longer leads to is either gone, and left out, or elsewhere
            // in the tree (renamed, or a folder on its way was), where the walk that adds the tree
            // meets it or fails naming it: neither is this check's failure.
            if (entry.level > 0 && entry.kind == Walk::Kind::NoStatus && entry.error == ENOENT) {
                if (isGoneFromTree(way))
                    logLeftOut(entry.path);
                return true;
            }
            if (const int unreadable = platform::readabilityOfItemAtPath(entry.path,
                                                                         entry.kind == Walk::Kind::Directory)) {
                // A path too long to examine, or a name that is not text (decoded, it names
                // nothing), is refused by name and reason when the tree is added.
                if (entry.path.contains(QChar::ReplacementCharacter)
                    || platform::FolderListing::isTooLong(QFile::encodeName(entry.path)))
                    return true;
                // Its path no longer leads to it, though its folder listed it.
                if (entry.level > 0 && (unreadable == ENOENT || unreadable == ENOTDIR)) {
                    if (isGoneFromTree(way))
                        logLeftOut(entry.path);
                    return true;
                }
                failed = entry.path;
                return false;
            }
            return true;
        });
    }
    // An entry of a given link's item is named through the link, as the container names it.
    if (walked != path && !walked.isEmpty() && (failed == walked || failed.startsWith(walked + u'/')))
        failed = path + failed.mid(walked.size());
    if (failedFile)
        *failedFile = failed;
    if (refusal)
        *refusal = why;
    return failed.isEmpty() && !path.isEmpty();
}

void KXAdditions::setCopyChunkHook(std::function<void(const QString &source, quint64 copied)> hook)
{
    copyChunkHook.set(std::move(hook));
}

void KXAdditions::setPutBackFaultHook(std::function<int(const QString &from, const QString &to)> hook)
{
    KXStagedItem::setPutBackFaultHook(std::move(hook));
}

void KXAdditions::setReplacedItemHook(std::function<void(const QString &setAside)> hook)
{
    KXStagedItem::setReplacedItemHook(std::move(hook));
}

void KXAdditions::setNameTakingFaultHook(
    std::function<int(const QString &item, const QString &name, bool exchange)> hook)
{
    KXStagedItem::setNameTakingFaultHook(std::move(hook));
}

void KXAdditions::setStagedItemHook(std::function<void(const QString &staged)> hook)
{
    stagedItemHook.set(std::move(hook));
}

QString KXAdditions::freeNameCandidate(const QString &path, quint64 n)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString suffix = u' ' + QString::number(n);
    return folder + base + suffix + (hasExtension ? name.mid(dot) : QString());
}
