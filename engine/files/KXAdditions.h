#pragma once

#include "platform/core/VLError.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

// The file-tree services of the file manager: a physical tree walk, the work folders inside the
// Library's "Temp/", the common root of a set of sources, a readability check, transfers (move
// or copy, with or without progress) that carry file metadata along, and the user's Library and
// real home folder.
class KXAdditions final
{
public:
    // path, isRoot (the first entry only), the entry's byte size, stop (set to end the walk).
    using WalkHandler = std::function<void(const QString &path, bool isRoot, qint64 size, bool &stop)>;

    enum TransferState : quint64 {
        TransferStarted = 1,
        TransferProgress = 2,
        TransferFailed = 3,
        TransferFinished = 4
    };
    enum TransferMode : quint64 { TransferReplace = 1, TransferFreeName = 2 };
    enum TransferType : quint64 {
        TransferMove = 0,
        TransferCopy = 1,
        TransferMoveWithProgress = 2,
        TransferMoveAcrossVolumes = 3,
        TransferCopyWithProgress = 4,
    };
    // state; cancel (given with progress reports only, else null); information.
    using TransferHandler = std::function<void(quint64 state, bool *cancel, const QVariantMap &information)>;
    // Bytes written this time; stop (set to end the copy, which still counts as success).
    using CopyProgressHandler = std::function<void(qint64 written, bool &stop)>;

    static inline const QString destinationURLKey = QStringLiteral("VLTransferingDestinationURL");
    static inline const QString bytesMovedKey = QStringLiteral("kVLTransferingBytesMoved");
    static inline const QString errorKey = QStringLiteral("VLTransferingError");
    // In the finished report of a replacing transfer whose old item could not all be removed:
    // where what is left of it is (a QUrl).
    static inline const QString leftoverURLKey = QStringLiteral("VLTransferingLeftoverURL");
    // In the failed report of a replacing transfer whose old item could not be put back under
    // its name: where the old item is now (a QUrl). A cancelled transfer, which otherwise ends
    // without a final report, sends such a failed report too, with ECANCELED as its error.
    static inline const QString replacedItemURLKey = QStringLiteral("VLTransferingReplacedItemURL");

    // Every entry under path in pre-order, the path itself first: links are entries and never
    // followed, other volumes are not entered, each folder is seen once. False when the walk met
    // an error entry, or when the path is empty or missing; true otherwise, also when the
    // handler stopped it. The handler may be empty.
    static bool com_nimbrel_vaultine_FTSWalkAtPathHandler(const QString &path, const WalkHandler &handler);

    // A new, empty work folder (0700) inside the Library's "Temp/", named by a new upper-case
    // UUID; empty when it cannot be made.
    static QString com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();

    // The deepest folder that holds every URL's path, never deeper than the first one's parent;
    // "" for none, "/" when they share nothing else.
    static QString com_nimbrel_vaultine_rootPathForURLs(const QList<QUrl> &urls);

    // Moves or copies an item (mode and type above). Nothing is written under the destination's
    // name until the new item is whole: it is written under a temporary name beside it
    // (KXStagedItem), put on the disk, and only then takes the name in one rename; every file,
    // folder and link in it is created exclusively, so that a disk that takes two names for one
    // fails the transfer instead of merging them. Nothing is replaced unless mode 1 asks for it,
    // and a free name (mode 2) is taken without a race. Mode 1 checks first that an existing
    // destination can go whole (a failure to is the transfer's failure) and removes it only once
    // the new item has its name; a failed or cancelled transfer leaves it untouched. Where the
    // disk cannot swap a folder for another in one step, the old item steps aside for the moment
    // of one rename; when that rename fails and the old item cannot go back under its name, the
    // failed report says where it is (replacedItemURLKey). What of it cannot be removed is named
    // in the finished report (leftoverURLKey). An item that the destination's disk cannot hold
    // (a name, a link, a name it does not tell apart from another) fails the transfer with a
    // VLDiskRefusal naming it. A move on one disk stays one rename. Results come through the
    // handler, on a thread of the background queue (a failure found before the transfer starts
    // comes on the calling thread).
    static void vl_transferItemFromURLToURLModeTypeHandler(const QUrl &source, const QUrl &destination, quint64 mode,
                                                           quint64 type, TransferHandler handler);

    // Types 2 to 4 into a destination that is not there yet, entry by entry, with started and
    // progress reports held back for `lateness` seconds. A failed or cancelled transfer leaves
    // nothing of its own behind and the source as it was; a cancelled one sends no final report.
    static void vl_ftsTransferItemFromURLToURLTransferTypeHandlerLatenessHandler(const QUrl &source,
                                                                                 const QUrl &destination, quint64 type,
                                                                                 double lateness,
                                                                                 TransferHandler handler);

    // Copies a file's content in 1 MiB chunks and then its metadata into a new file under a
    // temporary name, puts it on the disk and gives it the destination's name, which must be free
    // (EEXIST otherwise): the copy is whole under that name or not there at all.
    [[nodiscard]] static bool vl_atomicFileCopyAtPathToPathErrorProgressHandler(const QString &source,
                                                                                const QString &destination,
                                                                                VLError *error,
                                                                                const CopyProgressHandler &progress);

    // The user's Library folder of the application; empty when there is none.
    static QUrl com_nimbrel_vaultine_userLibraryURL();
    // The Library URL with "/Temp/" appended.
    static QUrl vl_tempDirectory();
    // The user's real home folder from the user database, read once for the process.
    static QString com_nimbrel_vaultine_homeDir();

    // What an item the user gave stands for, as file managers show it and as archivers take the
    // items named to them: the item itself, or for a symbolic link the item it leads to, by its
    // real path. Empty when a link leads to no item, with why in *failure: the refusal
    // LinkToNothing for a link to nothing or a circle of links, LinkTargetNotUtf8 for a real path
    // that is not text, else the system's error.
    static QString vl_pathOfGivenItem(const QString &path, VLError *failure = nullptr);

    // True when every entry of the tree can be read (folders also searched); otherwise false
    // with the first one that cannot. A source that is a link is checked as what it leads to
    // (entries named through the link); links inside are stored as links, so only their own entry
    // counts, and a source link that leads to no item is refused (see vl_pathOfGivenItem).
    // An entry that is gone once listed (a running program's temporary file) was never part of
    // the tree and is passed over. shouldStop, asked before each entry, ends the walk early so
    // that a large tree does not hold up a caller that has given up; a check stopped that way
    // counts as passed. refusal, when given, receives why an item cannot enter a container for
    // what it is rather than for its permissions (a VLItemRefusal: a folder where another disk is
    // mounted, a source whose name, or a folder's on its way, is not UTF-8); else it is cleared.
    static bool vl_checkSourceReadabilityFailedFile(const QUrl &source, QString *failedFile,
                                                    const std::function<bool()> &shouldStop = {},
                                                    VLError *refusal = nullptr);

    // Test hook: runs on the copying thread after every chunk a file copy writes (with the
    // bytes of that file copied so far), so that tests can make a transfer last. Empty clears it.
    static void setCopyChunkHook(std::function<void(const QString &source, quint64 copied)> hook);

    // Test hook: runs on the transfer's thread once a replacing transfer's new item has taken its
    // name, with the path its old item was moved to, just before that is removed, so that tests
    // can change the old tree meanwhile. Empty clears it.
    static void setReplacedItemHook(std::function<void(const QString &setAside)> hook);

    // Test hook: asked on the transfer's thread before a replacing transfer whose new item could
    // not take its name renames the old item back (from where it was set aside to its name) or,
    // when that fails, beside its name; an answer other than 0 is taken as that rename's error,
    // and the rename is not made. Empty clears it.
    static void setPutBackFaultHook(std::function<int(const QString &from, const QString &to)> hook);

    // Test hook: asked before each rename (exchange: the swap of two folders) that gives a new
    // item its final name; an answer other than 0 is taken as its error (EINVAL to an exchange:
    // a disk that cannot swap), and it is not made. Empty clears it.
    static void setNameTakingFaultHook(
        std::function<int(const QString &item, const QString &name, bool exchange)> hook);

    // Test hook: runs on the transfer's thread once a copied item is whole and on the disk under
    // its temporary name, just before it takes its final name. Empty clears it.
    static void setStagedItemHook(std::function<void(const QString &staged)> hook);

    // The name rule of mode 2: "report.vault" -> "report 2.vault", "Photos" -> "Photos 2".
    static QString freeNameCandidate(const QString &path, quint64 n);

    KXAdditions() = delete;
};
