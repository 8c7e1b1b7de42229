#include "engine/jobs/VLTreeAdder.h"

#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/files/KXAdditions.h"

#include "platform/core/Log.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FolderListing.h"
#include "platform/files/MountPoints.h"
#include "platform/files/PosixFile.h"
#include "platform/files/RecentStatus.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using platform::FolderListing;

// Enough entries that a part outweighs its hand-over, few enough that every worker gets some of
// a small folder and a folder of a million entries is examined on every core.
constexpr std::size_t partEntries = 256;
constexpr std::size_t partsPerWorker = 4;
// Folders found by a worker beyond its budget that it hands to the other workers at once, at most
// this many a worker at a time: the walking thread would only post them once the part is given.
constexpr std::size_t aheadPartsPerWorker = 4;

struct Part;

void logVanished(const QByteArray &native)
{
    platform::log(u"[Encrypt]: left out "_qs + QFile::decodeName(native) + u": it was gone before it could be read"_qs);
}

void logVanishedContent(const QByteArray &native)
{
    platform::log(u"[Encrypt]: left out the content of "_qs + QFile::decodeName(native)
                  + u": the folder was gone before it could be listed"_qs);
}

// A folder to walk, listed by its first part's job.
struct Folder
{
    QByteArray native;
    FolderListing::Identity identity;       // as examined, before it was listed
    std::shared_ptr<const Folder> parent;   // the folder it was met in; null for the source
    std::unique_ptr<FolderListing> listing; // null when it could not be opened
    int openError = 0;
    std::atomic<std::size_t> entriesMade = 0; // by the parts; all made, the listing is closed
};

// One entry as a worker made it ready for the walking thread.
struct Made
{
    VLEncryptedArchiveItemPtr record; // null where it cannot be added
    VLError cause;                    // why not, where that is known
    bool vanished = false;            // listed, and gone before it could be examined
    bool folder = false;              // its own status, as walked, says folder
    FolderListing::Identity identity;
    QByteArray native;           // of a folder, to list it, or of an entry that cannot be added
    std::shared_ptr<Part> first; // a folder's first part, once listed ahead
};

// Up to partEntries of a folder's entries from `first` on, each with its status read and its
// record built on a worker; the first part lists the folder too.
struct Part
{
    std::shared_ptr<Folder> folder;
    std::size_t first = 0;
    std::vector<Made> made;
    std::atomic<bool> ready = false;
    // For a folder's first part listed ahead of the walk: how far its entries' folders were
    // listed ahead in turn, on the walking thread.
    std::size_t scanned = 0;
    bool settled = false; // every folder under it that the walk enters is listed ahead
    // False for a small folder's first part that a worker listed within another folder's job:
    // the walking thread counts only the parts it posted.
    bool counted = true;
};

// A folder being given, its entries in the order it lists them.
struct Frame
{
    std::shared_ptr<Folder> folder;
    FolderListing::Identity identity;
    std::deque<std::shared_ptr<Part>> parts; // posted and not given yet, in order
    std::size_t posted = 0;                  // parts posted, the given ones included
    std::size_t partCount = 1;               // known once listed
    bool listed = false;                     // the first part was checked
    std::size_t position = 0;                // the next entry of the front part
    std::size_t scanPart = 0;                // how far its folders were listed ahead (a part, an entry)
    std::size_t scanEntry = 0;
};

// Wakes the walking thread when the part it waits for is ready.
struct Signal
{
    std::mutex mutex;
    std::condition_variable done;
    const Part *awaited = nullptr;

    void finish(Part &part)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            part.ready.store(true, std::memory_order_release);
            wake = awaited == &part;
        }
        if (wake)
            done.notify_all();
    }
    void wait(const Part &part)
    {
        std::unique_lock lock(mutex);
        awaited = &part;
        done.wait(lock, [&part] { return part.ready.load(std::memory_order_acquire); });
        awaited = nullptr;
    }
};

// The walk of StatusWalk (folders before their contents, each folder's entries in the order it
// lists them, links not followed, folders on another file system or met again given and not
// entered), with the folders listed, the statuses read and the records built on the workers a
// bounded number of parts ahead of the walking thread, which only gives them in order.
class AheadWalk final
{
public:
    AheadWalk(const VLEncryptedArchive &archive, const QString &root, int workers)
        : m_archive(archive)
        , m_root(root)
        , m_maxInFlight(std::size_t(workers) * partsPerWorker)
        , m_maxPostedAhead(std::size_t(workers) * aheadPartsPerWorker)
    {
        // One worker gains nothing over building the records on the walking thread.
        if (workers > 1)
            m_pool.emplace(workers);
        // Without threads of its own the walking thread builds them, as with one worker.
        if (m_pool && m_pool->size() == 0)
            m_pool.reset();
    }
    Q_DISABLE_COPY_MOVE(AheadWalk)

    // Gives each entry to `give` in walk order; false from it ends the walk. The walking thread
    // is the caller's. False when the walk could not list all of the tree.
    template <typename Give>
    bool walk(const QString &source, Give give);

    // What was made past the end of the walk is not wanted.
    void stop()
    {
        if (m_pool)
            m_pool->stop();
    }

private:
    // An entry that cannot enter the container, and why.
    static Made failure(const QByteArray &native, const VLError &cause)
    {
        Made made;
        made.native = native;
        made.cause = cause;
        return made;
    }

    // An entry that was listed and is gone: nothing of it can be lost, so it is left out.
    static Made vanished(const QByteArray &native)
    {
        Made made;
        made.native = native;
        made.vanished = true;
        return made;
    }

    // The folders from the source down to `folder`, then the item met in it, if any.
    static std::vector<FolderListing::Met> wayTo(const Folder *folder,
                                                 const std::optional<FolderListing::Met> &item = {})
    {
        std::vector<FolderListing::Met> way;
        if (item)
            way.push_back(*item);
        for (; folder; folder = folder->parent.get())
            way.push_back({folder->native, folder->identity});
        std::reverse(way.begin(), way.end());
        return way;
    }

    static FolderListing::Met metOf(const QByteArray &native, const struct statx &status)
    {
        FolderListing::Met met{native, FolderListing::identityOf(status)};
        if (status.stx_mask & STATX_BTIME) {
            met.bornFrom = std::int64_t(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
            met.bornTo = met.bornFrom;
        }
        return met;
    }

    // An item its name no longer leads to: left out when it no longer exists, else it was
    // renamed or moved (or a folder on its way was) while the tree was read, and what is stored
    // could lack it under any name: it fails, named.
    static Made missing(const std::vector<FolderListing::Met> &way)
    {
        if (FolderListing::isGoneFromTree(way))
            return vanished(way.back().native);
        return failure(way.back().native, VLItemRefusal::error(VLItemRefusal::Reason::ChangedWhileRead));
    }

    // What keeps an item the walk examined out of a container, before its record is built.
    std::optional<VLItemRefusal::Reason> refusalOf(const QByteArray &native, const struct statx &status,
                                                   bool root) const
    {
        using Reason = VLItemRefusal::Reason;
        // A name that is not text would be stored as another name: the entries below a folder are
        // checked as they come, so only the last component is new.
        if (!platform::decodesFaithfully(QByteArrayView(native).sliced(native.lastIndexOf('/') + 1)))
            return Reason::NameNotUtf8;
        // It could be listed through its folder, but never opened or examined by its path.
        if (FolderListing::isTooLong(native))
            return Reason::PathTooLong;
        // The walk stays on the source's disk: a folder where another is mounted would be stored
        // empty, and its files lost once the originals are gone.
        if (!root && FolderListing::isFolder(status) && platform::leavesVolume(status, m_device))
            return Reason::OnAnotherDisk;
        return VLItemRefusal::reasonForType(FolderListing::typeOf(status));
    }

    // An entry of `folder` (its index in the listing), or the source when `folder` is null.
    Made makeEntry(const QByteArray &native, const struct statx *status, int statusError, const Folder *folder,
                   std::size_t index = 0) const
    {
        const bool root = !folder;
        // An entry whose status cannot be read is not guessed at: as an empty folder, say. One
        // that is no longer there (a running program's temporary file) is simply not part of
        // the tree; a missing source is.
        if (!status) {
            if (!root && statusError == ENOENT)
                return missing(wayTo(folder, folder->listing->metListed(index, native)));
            return failure(native, VLItemRefusal::causeOfSystemError(statusError));
        }
        if (const std::optional<VLItemRefusal::Reason> reason = refusalOf(native, *status, root))
            return failure(native, VLItemRefusal::error(*reason));
        Made made;
        // The record is of what was walked: its builder takes this status.
        platform::RecentStatus::remember(native, *status);
        made.folder = FolderListing::isFolder(*status);
        if (made.folder)
            made.identity = FolderListing::identityOf(*status);
        made.record = m_archive.recordForItemFromRoot(QFile::decodeName(native), m_root, &made.cause);
        platform::RecentStatus::forget();
        if (!made.record && !root && made.cause.domain() == VLError::posixDomain && made.cause.code() == ENOENT)
            return missing(wayTo(folder, metOf(native, *status)));
        if (made.folder || !made.record)
            made.native = native;
        return made;
    }

    void make(Part &part)
    {
        std::size_t budget = partEntries;
        make(part, budget);
    }

    // Makes a part and, while `budget` entries are left, the first parts of the folders in it:
    // a tree of many small folders then costs a hand-over for a few hundred entries, not one
    // for each folder. The folders beyond the budget go to the other workers at once, a few at a
    // time, rather than wait for the walking thread to find them. Such a part may be of a folder
    // the walk will not enter (one met again), which only costs its listing.
    void make(Part &part, std::size_t &budget)
    {
        makeEntries(part);
        budget -= std::min(budget, part.made.size());
        for (Made &made : part.made) {
            if (!made.folder || made.identity.device != m_device)
                continue;
            const bool here = budget > 0;
            if (!here && !takeAheadRoom())
                continue;
            auto inner = std::make_shared<Part>();
            inner->folder = folderOf(made, part.folder);
            inner->counted = false;
            if (here) {
                make(*inner, budget);
                inner->ready.store(true, std::memory_order_relaxed); // published with the outer part
            } else {
                const std::shared_ptr<Part> finisher(inner.get(), [this, inner](Part *) {
                    m_postedAhead.fetch_sub(1, std::memory_order_relaxed);
                    m_signal.finish(*inner);
                });
                m_pool->post([this, finisher] { make(*finisher); });
            }
            made.first = std::move(inner);
        }
    }

    bool takeAheadRoom()
    {
        if (!m_pool)
            return false;
        std::size_t posted = m_postedAhead.load(std::memory_order_relaxed);
        while (posted < m_maxPostedAhead) {
            if (m_postedAhead.compare_exchange_weak(posted, posted + 1, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    void makeEntries(Part &part) const
    {
        Folder &folder = *part.folder;
        if (part.first == 0) {
            folder.listing = FolderListing::list(folder.native, &folder.openError);
            if (!folder.listing || folder.listing->readError() != 0)
                return;
        }
        const FolderListing &listing = *folder.listing;
        const std::size_t end = std::min(listing.size(), part.first + partEntries);
        const QByteArray prefix = folder.native.endsWith('/') ? folder.native : folder.native + '/';
        part.made.reserve(end - part.first);
        for (std::size_t i = part.first; i < end; ++i) {
            const QByteArrayView name = listing.name(i);
            QByteArray native;
            native.reserve(prefix.size() + name.size());
            native.append(prefix).append(name);
            struct statx status = {};
            int statusError = listing.status(i, &status);
            // A name that led nowhere for a moment, its item replaced by a new one (a program's
            // temporary file made again, a document saved by renaming a new file over it), is
            // taken as it is now.
            if (statusError == ENOENT)
                statusError = listing.status(i, &status);
            Made made = makeEntry(native, statusError == 0 ? &status : nullptr, statusError, &folder, i);
            if (made.vanished && listing.status(i, &status) == 0)
                made = makeEntry(native, &status, 0, &folder, i);
            part.made.push_back(std::move(made));
        }
        const std::size_t made = end - part.first;
        if (folder.entriesMade.fetch_add(made, std::memory_order_acq_rel) + made == listing.size())
            folder.listing->close();
    }

    std::shared_ptr<Part> post(std::shared_ptr<Folder> folder, std::size_t first)
    {
        auto part = std::make_shared<Part>();
        part->folder = std::move(folder);
        part->first = first;
        ++m_inFlight;
        if (!m_pool) {
            make(*part);
            part->ready = true;
        } else {
            // The part is done when the pool lets go of its work: after it ran, after the pool
            // kept what it threw, or when a stopped pool dropped it.
            const std::shared_ptr<Part> finisher(part.get(), [this, part](Part *) { m_signal.finish(*part); });
            m_pool->post([this, finisher] { make(*finisher); });
        }
        return part;
    }
    static std::shared_ptr<Folder> folderOf(const Made &made, std::shared_ptr<const Folder> parent)
    {
        auto folder = std::make_shared<Folder>();
        folder->native = made.native;
        folder->identity = made.identity;
        folder->parent = std::move(parent);
        return folder;
    }
    std::shared_ptr<Part> postFirst(const Made &made, std::shared_ptr<const Folder> parent)
    {
        return post(folderOf(made, std::move(parent)), 0);
    }
    void postNext(Frame &frame)
    {
        frame.parts.push_back(post(frame.folder, frame.posted * partEntries));
        ++frame.posted;
    }

    bool hasRoom() const { return m_inFlight < m_maxInFlight; }

    // Whether a folder entry of the frame at depth - 1 is entered: as StatusWalk decides.
    bool entered(const Made &made, std::size_t depth) const
    {
        if (!made.folder || made.identity.device != m_device)
            return false;
        for (std::size_t i = 0; i < depth; ++i) {
            if (m_frames[i].identity == made.identity)
                return false;
        }
        return true;
    }

    // Posts what the walk is to give next as far as known, the nearest first, while there is room.
    void listAhead()
    {
        for (std::size_t depth = m_frames.size(); depth-- > 0 && hasRoom();) {
            Frame &frame = m_frames[depth];
            if (!frame.listed)
                continue;
            const std::size_t given = frame.posted - frame.parts.size();
            if (frame.scanPart < given) {
                frame.scanPart = given;
                frame.scanEntry = 0;
            }
            if (frame.scanPart == given)
                frame.scanEntry = std::max(frame.scanEntry, frame.position);
            // The folders among the entries made so far, then the folder's next parts.
            for (; frame.scanPart < frame.posted; ++frame.scanPart, frame.scanEntry = 0) {
                Part &part = *frame.parts[frame.scanPart - given];
                if (!part.ready.load(std::memory_order_acquire))
                    break;
                for (; frame.scanEntry < part.made.size(); ++frame.scanEntry) {
                    Made &made = part.made[frame.scanEntry];
                    if (made.first || !entered(made, depth + 1))
                        continue;
                    if (!hasRoom())
                        return;
                    made.first = postFirst(made, part.folder);
                }
            }
            // Deeper: the folders inside the ones listed ahead, so that a tree of many small
            // folders is listed as far ahead as the room allows, not a level at a time.
            for (std::size_t p = 0; p < frame.parts.size(); ++p) {
                Part &part = *frame.parts[p];
                if (!part.ready.load(std::memory_order_acquire))
                    break;
                for (std::size_t i = p == 0 ? frame.position : 0; i < part.made.size(); ++i) {
                    Made &made = part.made[i];
                    m_chain.clear();
                    if (made.first && !listAheadInside(made, depth + 1))
                        return;
                }
            }
            while (frame.posted < frame.partCount) {
                if (!hasRoom())
                    return;
                postNext(frame);
            }
        }
    }

    // Whether a folder entry is entered when the walk is `depth` frames deep and then inside
    // the folders of m_chain: as entered() will decide then.
    bool enteredAhead(const Made &made, std::size_t depth) const
    {
        if (!entered(made, depth))
            return false;
        return std::find(m_chain.cbegin(), m_chain.cend(), made.identity) == m_chain.cend();
    }

    // Lists ahead the folders inside a folder that was listed ahead (made.first), nearest first;
    // false when the room ran out.
    bool listAheadInside(Made &folderMade, std::size_t depth)
    {
        Part &part = *folderMade.first;
        if (part.settled)
            return true;
        if (!part.ready.load(std::memory_order_acquire))
            return true;
        m_chain.push_back(folderMade.identity);
        bool settled = true;
        for (std::size_t i = 0; i < part.made.size(); ++i) {
            Made &made = part.made[i];
            if (i >= part.scanned) {
                // A worker may have listed it within the part already.
                if (!made.first && enteredAhead(made, depth)) {
                    if (!hasRoom()) {
                        m_chain.pop_back();
                        return false;
                    }
                    made.first = postFirst(made, part.folder);
                }
                part.scanned = i + 1;
            }
            if (made.first) {
                if (!listAheadInside(made, depth)) {
                    m_chain.pop_back();
                    return false;
                }
                settled = settled && made.first->settled;
            }
        }
        m_chain.pop_back();
        part.settled = settled;
        return true;
    }

    void enter(std::shared_ptr<Part> first, FolderListing::Identity identity)
    {
        Frame frame;
        frame.folder = first->folder;
        frame.identity = identity;
        frame.parts.push_back(std::move(first));
        frame.posted = 1;
        m_frames.push_back(std::move(frame));
    }

    const VLEncryptedArchive &m_archive;
    const QString m_root;
    const std::size_t m_maxInFlight;
    const std::size_t m_maxPostedAhead;
    std::size_t m_inFlight = 0;                 // parts posted and not given yet
    std::atomic<std::size_t> m_postedAhead = 0; // parts the workers posted and did not make yet
    dev_t m_device = 0;
    std::vector<Frame> m_frames;                  // the folders being given, the root's first
    std::vector<FolderListing::Identity> m_chain; // the folders listed ahead being looked into
    Signal m_signal;
    std::optional<platform::WorkerPool> m_pool; // last, so that it stops before the rest goes
};

template <typename Give>
bool AheadWalk::walk(const QString &source, Give give)
{
    if (source.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(source));
    struct statx status = {};
    const int statusError = FolderListing::statusAtPath(native, &status);
    if (statusError == 0)
        m_device = FolderListing::identityOf(status).device;
    Made root = makeEntry(native, statusError == 0 ? &status : nullptr, statusError, nullptr);
    if (!give(root))
        return true;
    if (!root.folder)
        return true;
    auto rootFolder = std::make_shared<Folder>();
    rootFolder->native = native;
    rootFolder->identity = root.identity;
    enter(post(std::move(rootFolder), 0), root.identity);
    while (!m_frames.empty()) {
        Frame &top = m_frames.back();
        if (top.parts.empty()) {
            if (top.posted < top.partCount) {
                postNext(top);
            } else {
                m_frames.pop_back();
                listAhead();
            }
            continue;
        }
        Part &part = *top.parts.front();
        if (!part.ready.load(std::memory_order_acquire)) {
            listAhead();
            m_signal.wait(part);
        }
        if (m_pool)
            m_pool->rethrowFailure();
        if (!top.listed) {
            top.listed = true;
            const FolderListing *listing = top.folder->listing.get();
            // A folder that cannot be listed fails as an entry of its own, never silently empty;
            // one the system had no room to open leaves the walk incomplete.
            if (!listing) {
                const int error = top.folder->openError;
                if (error == EMFILE || error == ENFILE || error == ENOMEM)
                    return false;
                if (error != ENOENT) {
                    give(failure(top.folder->native, VLItemRefusal::causeOfSystemError(error)));
                    return true;
                }
                // A folder gone since it was examined holds nothing any more: the tree is stored
                // as the walk found it, that folder empty. One that is only elsewhere holds all
                // it held.
                const Made lost = missing(wayTo(top.folder.get()));
                if (!lost.vanished) {
                    give(lost);
                    return true;
                }
                logVanishedContent(top.folder->native);
            } else if (listing->readError() != 0) {
                give(failure(top.folder->native, VLError::posix(listing->readError())));
                return true;
            } else if (!(listing->identity() == top.folder->identity) || listing->isUnsettled()) {
                // Its name led to another folder by the time it was listed, or a folder in it was
                // renamed while its names were read.
                give(failure(top.folder->native, VLItemRefusal::error(VLItemRefusal::Reason::ChangedWhileRead)));
                return true;
            } else {
                top.partCount = std::max<std::size_t>(1, (listing->size() + partEntries - 1) / partEntries);
            }
            listAhead();
        }
        if (top.position == part.made.size()) {
            if (part.counted)
                --m_inFlight;
            top.parts.pop_front();
            top.position = 0;
            listAhead();
            continue;
        }
        Made &made = part.made[top.position++];
        if (!give(made))
            return true;
        if (entered(made, m_frames.size())) {
            std::shared_ptr<Part> first = made.first ? std::move(made.first) : postFirst(made, top.folder);
            enter(std::move(first), made.identity);
        }
    }
    return true;
}

// A source that is a link, and the item it leads to.
struct GivenLink
{
    QString source; // the link
    QString item;   // the real path of what it leads to
    QString path;   // the link's record path below the root
    QString folder; // what the link's real path adds in front of its record path

    // A path below the item, as seen through the link.
    QString throughLink(const QString &below) const
    {
        if (below == item)
            return source;
        return below.startsWith(item + u'/') ? QString(source + below.mid(item.size())) : below;
    }

    // Names a record of the item's tree as the link's: the top one (the first, whose path is kept
    // in topPath) takes the link's path and keeps the item's real path, the others read through
    // the link, so that their real paths stay the folder followed by their paths.
    void name(VLEncryptedArchiveItem &record, QString &topPath) const
    {
        const QString walkedPath = record.path();
        if (topPath.isNull()) {
            topPath = walkedPath;
            record.setPathBelowFolder(path, folder);
            record.setRealPath(item);
            return;
        }
        const qsizetype kept = topPath.endsWith(u'/') ? topPath.size() - 1 : topPath.size();
        record.setPathBelowFolder(path + walkedPath.mid(kept), folder);
    }
};

} // namespace

VLTreeAdder::VLTreeAdder(VLEncryptedArchive &archive) : m_archive(archive)
{
}

VLTreeAdder::Outcome VLTreeAdder::addTree(const QString &source, const QString &root,
                                          const std::function<bool()> &shouldStop)
{
    m_failedEntry.clear();
    m_failure = VLError();
    // A source that is a link stands for what it leads to: that tree is walked, and its records
    // are named as the link's, their real paths through the link, but the top's, which is the
    // item itself.
    std::optional<GivenLink> link;
    QString walked = source;
    QString walkRoot = root;
    // Taken as the walk takes it: "Documents/" is the link too.
    const QString cleaned = source.isEmpty() ? source : QDir::cleanPath(source);
    if (!cleaned.isEmpty() && platform::fileKindAtPath(cleaned) == platform::FileKind::SymbolicLink) {
        GivenLink given;
        given.item = KXAdditions::vl_pathOfGivenItem(cleaned, &m_failure);
        // Its own record, as the walk would have made it, names it below the root.
        const VLEncryptedArchiveItemPtr own = given.item.isEmpty()
                                                  ? nullptr
                                                  : m_archive.recordForItemFromRoot(cleaned, root, &m_failure);
        if (!own) {
            m_failedEntry = cleaned;
            return Outcome::EntryFailed;
        }
        given.source = cleaned;
        given.path = own->path();
        given.folder = own->realPath().chopped(given.path.size());
        walked = given.item;
        const qsizetype slash = given.item.lastIndexOf(u'/');
        walkRoot = slash > 0 ? given.item.left(slash) : QStringLiteral("/");
        link = std::move(given);
    }
    const int workers = m_archive.workerCount();
    AheadWalk walk(m_archive, walkRoot, workers > 0 ? workers : platform::WorkerPool::defaultThreadCount());
    bool failed = false;
    bool stopped = false;
    QString walkedPath; // the top record's path, as the walk names it
    const bool complete = walk.walk(walked, [&](const Made &made) {
        if (shouldStop && shouldStop()) {
            stopped = true;
            return false;
        }
        if (made.vanished) {
            logVanished(made.native);
            return true;
        }
        if (!made.record) {
            m_failedEntry = QFile::decodeName(made.native);
            if (link)
                m_failedEntry = link->throughLink(m_failedEntry);
            m_failure = made.cause;
            failed = true;
            return false;
        }
        if (link)
            link->name(*made.record, walkedPath);
        m_archive.addToDirectory(made.record);
        return true;
    });
    walk.stop();
    if (failed)
        return Outcome::EntryFailed;
    if (stopped)
        return Outcome::Stopped;
    return complete ? Outcome::Added : Outcome::WalkIncomplete;
}

QString VLTreeAdder::addFoldersBetween(VLEncryptedArchive &archive, const QString &root, const QString &source,
                                       QSet<QString> &added)
{
    const qsizetype rootLength = root.endsWith(u'/') ? root.size() : root.size() + 1;
    if (source.size() <= rootLength)
        return {};
    QStringList components = source.mid(rootLength).split(u'/', Qt::SkipEmptyParts);
    components.removeLast();
    QString running = root;
    for (const QString &component : std::as_const(components)) {
        running = running.endsWith(u'/') ? QString(running + component) : QString(running + u'/' + component);
        if (added.contains(running))
            continue;
        added.insert(running);
        if (!archive.addItemFromRoot(running, root))
            return running;
    }
    return {};
}
