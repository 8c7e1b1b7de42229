// vaultbench encrypt --password P [--hint H] --out OUT.vault SRC...
// vaultbench decrypt --password P IN.vault DESTDIR
// vaultbench compare [DIR]
#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/archive/VLReadFailure.h"
#include "engine/files/KXAdditions.h"
#include "engine/jobs/VLTreeAdder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <vector>

namespace {

// Each line gets its newline here and is flushed at once, so output written to stdout and stderr
// keeps its order on a shared terminal.
void print(const QString &line, FILE *stream = stdout)
{
    std::fputs(qPrintable(line + u'\n'), stream);
    std::fflush(stream);
}

// Exit code 2 marks a bad command line or bad sources; 1 marks an operation that failed.
int usage()
{
    print(QStringLiteral("usage: vaultbench encrypt --password P [--hint H] --out OUT.vault SRC...\n"
                         "       vaultbench decrypt --password P IN.vault DESTDIR\n"
                         "       vaultbench compare [DIR]"),
          stderr);
    return 2;
}

// Collects the first error of an operation and prints it the way the tool promises.
class Reporter final : public VLEncryptedArchiveDelegate
{
public:
    // Only operation errors are asked for, so every error the archive reports lands in the handler
    // below.
    Callbacks answeredCallbacks() const override { return Callback::OperationError; }
    // Each call overwrites the code and the underlying error, so the last report wins; the item
    // path changes only when the report names an item.
    void encryptedArchiveOperationError(VLEncryptedArchive *, const QVariantMap &info) override
    {
        const VLError error = info.value(VLEncryptedArchiveConstants::keyError).value<VLError>();
        code = int(error.code());
        underlying = info.value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>();
        if (const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>())
            itemPath = item->path();
    }
    // Returns 0 when nothing was reported. Otherwise it prints, in this order: the item, a disk
    // cause, the underlying detail, and the error code. It then returns 1.
    int finish() const
    {
        if (code == 0)
            return 0;
        if (!itemPath.isEmpty())
            print(QStringLiteral("item %1").arg(itemPath));
        // The error is rebuilt with its underlying error attached, so that VLReadFailure can look
        // through it for a system error from the disk.
        VLError error(VLEncryptedArchiveConstants::errorDomain, code);
        if (underlying)
            error.setUserInfo({{VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(underlying)}});
        // A disk that failed is not a damaged container: its bytes were never checked.
        if (const VLError cause = VLReadFailure::systemErrorOf(error))
            print(QStringLiteral("could not read the container from its disk: %1 (the container itself may be "
                                 "undamaged)")
                      .arg(cause.systemMessage()));
        if (underlying) {
            // For a failed extraction, only the underlying error's number is printed, with no
            // text.
            if (code == VLArchiveErrorExtractItem)
                print(QString::number(underlying.code()));
            else if (const std::optional<VLItemRefusal::Reason> refusal = VLItemRefusal::reasonOf(underlying))
                print(QStringLiteral("underlying %1").arg(VLItemRefusal::describe(*refusal)));
            else
                print(QStringLiteral("underlying %1").arg(underlying.description()));
        }
        print(QStringLiteral("error %1").arg(code));
        return 1;
    }
    // A value of 0 means no error was reported; decrypt reads this field directly after opening.
    int code = 0;
    VLError underlying;
    QString itemPath;
};

// The entries of a tree in pre-order, the root first, links not followed.
QStringList walk(const QString &root)
{
    // A root that does not exist is still returned, as the one entry of the list.
    QStringList paths{root};
    const QFileInfo info(root);
    // A symbolic link to a folder is listed but not entered, so a link cycle cannot make the
    // recursion run forever.
    if (info.isDir() && !info.isSymLink()) {
        // Children are sorted by name, so the same tree always yields the same order.
        QStringList children = QDir(root).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &child : children)
            paths += walk(root + u'/' + child);
    }
    return paths;
}

// Turns an errno value from the staging, sync or rename steps into the system's text.
QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Adds every source with the walk the encryption job uses, so that both capture a tree alike:
// the sources' common folder is the root, and the folders between it and each source enter too,
// so that two sources of the same name from different folders are both kept.
int addSources(VLEncryptedArchive &archive, const QStringList &sources)
{
    QStringList paths;
    QList<QUrl> urls;
    for (const QString &source : sources) {
        // Absolute, cleaned paths let the common-root computation compare sources given as
        // relative paths or with ".." parts.
        const QString path = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
        // QFileInfo::exists follows links, so the extra isSymLink test keeps a dangling link as a
        // valid source.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            print(QStringLiteral("no such source: %1").arg(source), stderr);
            return 2;
        }
        paths << path;
        urls << QUrl::fromLocalFile(path);
    }
    const QString root = KXAdditions::com_nimbrel_vaultine_rootPathForURLs(urls);
    // The set is shared across all sources, so a folder lying between the root and two sources is
    // added only once.
    QSet<QString> intermediates;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        // sources and paths are parallel; the source keeps its spelling from the command line for
        // messages.
        const QString &source = sources[i];
        if (const QString folder = VLTreeAdder::addFoldersBetween(archive, root, path, intermediates);
            !folder.isEmpty()) {
            print(QStringLiteral("could not add %1").arg(folder), stderr);
            return 2;
        }
        // Each source gets a new adder, so failure() and failedEntry() describe only this source.
        VLTreeAdder adder(archive);
        switch (adder.addTree(path, root)) {
        case VLTreeAdder::Outcome::Added:
        // A stopped walk is not treated as a failure here.
        case VLTreeAdder::Outcome::Stopped:
            break;
        case VLTreeAdder::Outcome::EntryFailed: {
            // The message gives the refusal's description when one can be read from the error, and
            // otherwise the error's own description.
            const VLError failure = adder.failure();
            QString reason;
            if (const std::optional<VLItemRefusal::Reason> refusal = VLItemRefusal::reasonOf(failure))
                reason = VLItemRefusal::describe(*refusal);
            else if (failure)
                reason = failure.description();
            print(QStringLiteral("could not add %1%2")
                      .arg(adder.failedEntry(), reason.isEmpty() ? QString() : u": " + reason),
                  stderr);
            return 2;
        }
        case VLTreeAdder::Outcome::WalkIncomplete:
            print(QStringLiteral("could not walk all of %1").arg(source), stderr);
            return 2;
        }
    }
    return 0;
}

// Removes a tree the tool made, read-only folders too.
void removeTree(const QString &path)
{
    // lstat is used so that a symbolic link is unlinked itself, never followed into its target.
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        ::chmod(native.constData(), 0700);
        const QStringList children = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot);
        for (const QString &child : children)
            removeTree(path + u'/' + child);
        ::rmdir(native.constData());
    } else {
        ::unlink(native.constData());
    }
}

// A folder beside (or inside) the final place where the tool writes until its result is whole;
// it goes, with whatever is left in it, when the tool leaves by any way, a failure included.
class StagingFolder final
{
public:
    // mkdtemp replaces the trailing XXXXXX and creates the folder; on failure the path stays empty
    // and errno is kept. For example, with parent /tmp and name a.vault.partial, the result looks
    // like /tmp/a.vault.partial-Ab12Cd.
    StagingFolder(const QString &parent, const QString &name)
    {
        QByteArray pattern = QFile::encodeName(parent + u'/' + name + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_path = QFile::decodeName(pattern);
        else
            m_error = errno;
    }
    // This runs on every way out, including an exception unwinding to main's handlers, so a
    // partial result never stays behind.
    ~StagingFolder()
    {
        if (!m_path.isEmpty())
            removeTree(m_path);
    }
    Q_DISABLE_COPY_MOVE(StagingFolder)

    const QString &path() const { return m_path; }
    int error() const { return m_error; }

private:
    QString m_path;
    int m_error = 0;
};

// Opening read-only also works for a folder, whose fsync makes its entries (such as a rename)
// durable. wholeDisk uses syncfs, which flushes the whole filesystem holding the path. The result
// is 0 or the errno of the failed step.
int syncPath(const QString &path, bool wholeDisk = false)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = wholeDisk ? ::syncfs(fd) : ::fsync(fd);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int encrypt(const QStringList &args)
{
    QString password, hint, out;
    QStringList sources;
    // Any argument that is not a recognised option becomes a source, including an option left
    // without its value at the end.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--password" && i + 1 < args.size())
            password = args[++i];
        else if (args[i] == u"--hint" && i + 1 < args.size())
            hint = args[++i];
        else if (args[i] == u"--out" && i + 1 < args.size())
            out = args[++i];
        else
            sources << args[i];
    }
    if (out.isEmpty() || sources.isEmpty())
        return usage();
    VLEncryptedArchive archive;
    Reporter reporter;
    archive.setDelegate(&reporter);
    // Sources are added before the password and hint are set, and a bad source ends the run before
    // any staging folder exists.
    if (const int result = addSources(archive, sources))
        return result;
    archive.setPassword(password);
    archive.setPasswordHint(hint);

    // The container takes its name only once it is whole and on the disk: a failure, or the tool
    // killed, never leaves a part of it there.
    const QFileInfo output(out);
    // The staging folder sits in the output's own folder, so the final rename stays on one
    // filesystem.
    const StagingFolder staging(output.absolutePath(), output.fileName() + QStringLiteral(".partial"));
    if (staging.path().isEmpty()) {
        print(QStringLiteral("cannot write beside %1: %2").arg(out, systemMessage(staging.error())), stderr);
        return 1;
    }
    const QString written = staging.path() + u'/' + output.fileName();
    archive.save(written);
    // Errors from the save are reported through the delegate, not by a return value, so the
    // reporter is asked right after the save.
    if (const int result = reporter.finish())
        return result;
    // The container is flushed before it is renamed, so that after a crash its name never points
    // at unwritten data.
    if (const int error = syncPath(written)) {
        print(QStringLiteral("cannot write %1: %2").arg(out, systemMessage(error)), stderr);
        return 1;
    }
    // rename replaces an existing file at the output path in one step; the staging folder, now
    // empty, goes when the function returns.
    if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(output.absoluteFilePath()).constData())
        != 0) {
        print(QStringLiteral("cannot write %1: %2").arg(out, systemMessage(errno)), stderr);
        return 1;
    }
    // The output's folder is synced so that the rename itself survives a crash; a failure here is
    // not reported.
    syncPath(output.absolutePath());
    return 0;
}

// Moves a restored item into its final place, never over an item already there. A folder that
// the restore made read-only is lent its owner's write permission for the move, which changes
// the entry that names its parent.
int moveIntoPlace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the move fail with EEXIST instead of replacing an item already at the
    // target.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    struct stat status = {};
    // Only EACCES on a folder gets a retry: moving a folder to another parent rewrites its ".."
    // entry, which needs write permission on the folder itself.
    if (error == EACCES && ::lstat(source.constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && ::chmod(source.constData(), (status.st_mode & 07777) | S_IWUSR) == 0) {
        const bool moved = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
                           == 0;
        error = moved ? 0 : errno;
        ::chmod((moved ? target : source).constData(), status.st_mode & 07777);
    }
    return error;
}

int decrypt(const QStringList &args)
{
    QString password;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--password" && i + 1 < args.size())
            password = args[++i];
        else
            rest << args[i];
    }
    // Exactly one container and one destination must remain once the password is taken out.
    if (rest.size() != 2)
        return usage();
    VLEncryptedArchive archive;
    Reporter reporter;
    archive.setDelegate(&reporter);
    archive.setPassword(password);
    archive.openArchive(rest[0]);
    // A container that fails to open is reported before any staging folder is made inside the
    // destination.
    if (reporter.code != 0)
        return reporter.finish();

    // Restored inside DESTDIR, each top item moves to its name only once the whole restore is
    // done and on the disk: a failure, or the tool killed, never leaves a part of one there.
    const QString destination = QFileInfo(rest[1]).absoluteFilePath();
    // Staging inside the destination keeps every later move on the same filesystem.
    const StagingFolder staging(destination, QStringLiteral("vaultbench-partial-restore"));
    if (staging.path().isEmpty()) {
        print(QStringLiteral("cannot restore into %1: %2").arg(rest[1], systemMessage(staging.error())), stderr);
        return 1;
    }
    archive.extractAllItems(staging.path());
    archive.closeArchive();
    if (const int result = reporter.finish())
        return result;
    // One syncfs flushes every file the restore wrote, instead of one fsync per file.
    if (const int error = syncPath(staging.path(), true)) {
        print(QStringLiteral("cannot restore into %1: %2").arg(rest[1], systemMessage(error)), stderr);
        return 1;
    }
    // Only the top-level names are moved; everything below them travels with its folder.
    const QStringList names =
        QDir(staging.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList moved;
    for (const QString &name : names) {
        // Each move refuses to replace an existing item, so an item of the same name in the
        // destination stops the whole restore.
        if (const int error = moveIntoPlace(staging.path() + u'/' + name, destination + u'/' + name)) {
            // All or nothing: what went into place already goes back, and out with the rest.
            for (const QString &back : std::as_const(moved))
                moveIntoPlace(destination + u'/' + back, staging.path() + u'/' + back);
            print(QStringLiteral("cannot restore %1 into %2: %3")
                      .arg(name, rest[1],
                           error == EEXIST ? QStringLiteral("an item of that name is already there")
                                           : systemMessage(error)),
                  stderr);
            return 1;
        }
        moved << name;
    }
    // The destination folder is synced so the renames survive a crash; its result is not checked.
    syncPath(destination);
    return 0;
}

// ---- compare

// A corpus of text, binary and one large file, the same bytes on every run.
void writeCorpus(const QString &dir)
{
    static const char *const words[] = {
        "the",       "container", "holds",    "every",  "dropped", "item",       "in",       "one",
        "file",      "each",      "metadata", "and",    "content", "compressed", "with",     "zlib",
        "encrypted", "under",     "fresh",    "random", "keys",    "that",       "are",      "themselves",
        "derived",   "from",      "password", "a",      "central", "directory",  "is",       "authenticated",
        "hint",      "preview",   "small",    "image",  "window",  "screen",     "progress", "remaining",
        "time",      "estimate",  "drop",     "folder", "restore", "of",         "to",       "for",
        "on",        "at",        "by",       "it",     "as",      "be",         "this",     "we",
        "you",       "not",       "or",       "have",   "but",     "what",       "all",      "were",
        "when",      "there",     "can",      "an",     "which",   "their",      "if",       "do",
        "will",      "each",      "about",    "how",    "up",      "out",        "them",     "then",
        "she",       "many",      "some",     "so",     "these",   "would",      "other",    "into",
        "has",       "more",      "her",      "two",    "like",    "him",        "see",      "number",
        "no",        "way",       "could",    "people", "my",      "than",       "first",    "water",
        "been",      "call",      "who",      "oil",    "its",     "now",        "find",     "long",
        "down",      "day",       "did",      "get",    "come",    "made",       "may",      "part",
        "over",      "new",       "sound",    "take",   "only",    "little",
    };
    // This is the number of entries in the word list above; "each" appears twice, so it is drawn
    // more often.
    constexpr int wordCount = int(sizeof words / sizeof *words);
    // A fixed seed makes the generator, and so the whole corpus, yield the same bytes on every
    // run.
    QRandomGenerator rng(20261210);
    // A file that cannot be opened is skipped without a message.
    auto writeFile = [](const QString &path, const std::vector<char> &bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes.data(), qint64(bytes.size()));
    };
    auto text = [&](std::size_t size) {
        std::vector<char> out;
        out.reserve(size + 16);
        int column = 0;
        while (out.size() < size) {
            const char *word = words[rng.bounded(wordCount)];
            while (*word)
                out.push_back(*word++);
            // Every word counts as six columns whatever its length, so lines break after about
            // twelve words, or earlier with a one-in-forty chance.
            column += 6;
            if (column > 70 || rng.bounded(40) == 0) {
                out.push_back(rng.bounded(5) == 0 ? '.' : ',');
                out.push_back('\n');
                column = 0;
            } else {
                out.push_back(' ');
            }
        }
        // The last word overshoots the size; resize trims the text back to exactly size bytes.
        out.resize(size);
        return out;
    };
    // Binary data as it comes: tables of records with counters and noise, and stretches that
    // are already compressed (random).
    auto binary = [&](std::size_t size, bool random) {
        std::vector<char> out(size);
        if (random) {
            // Random data fills only size/4 whole 32-bit words; any remaining tail bytes stay
            // zero.
            rng.fillRange(reinterpret_cast<quint32 *>(out.data()), qsizetype(size / 4));
            return out;
        }
        quint32 counter = rng.generate();
        // Records are 16 bytes each; a tail shorter than one record stays zero. The last field is
        // the record's offset divided by 4096.
        for (std::size_t at = 0; at + 16 <= size; at += 16) {
            const quint32 record[4] = {counter++, quint32(rng.bounded(256)), 0x7f454c46u, quint32(at / 4096)};
            std::memcpy(out.data() + at, record, 16);
        }
        return out;
    };
    QDir().mkpath(dir + u"/text");
    QDir().mkpath(dir + u"/binary");
    // There are 160 text files of 256 KiB up to just under 768 KiB each.
    for (int i = 0; i < 160; ++i)
        writeFile(QStringLiteral("%1/text/document-%2.txt").arg(dir).arg(i),
                  text(256 * 1024 + rng.bounded(512 * 1024)));
    // There are 120 binary files of the same size range; every third one, starting with the first,
    // is random.
    for (int i = 0; i < 120; ++i)
        writeFile(QStringLiteral("%1/binary/data-%2.bin").arg(dir).arg(i),
                  binary(256 * 1024 + rng.bounded(512 * 1024), i % 3 == 0));
    // The large file alternates text and binary stretches.
    QFile large(dir + u"/large.dat");
    if (large.open(QIODevice::WriteOnly)) {
        // The large file has 40 blocks of 4 MiB, 160 MiB in all. Blocks 3, 7, 11 and so on are
        // binary, and of those, blocks 7, 15, 23, 31 and 39 are random.
        for (int i = 0; i < 40; ++i) {
            const std::vector<char> block = i % 4 == 3 ? binary(4 << 20, i % 8 == 7) : text(4 << 20);
            large.write(block.data(), qint64(block.size()));
        }
    }
}

struct Totals
{
    quint64 bytes = 0;
    qint64 nanoseconds = 0;
    // Megabytes here are 10^6 bytes; a zero time gives 0 instead of dividing by zero.
    double megabytesPerSecond() const { return nanoseconds ? double(bytes) / 1e6 / (double(nanoseconds) / 1e9) : 0; }
};

QStringList regularFiles(const QString &dir)
{
    QStringList files;
    for (const QString &path : walk(dir)) {
        const QFileInfo info(path);
        // Links are left out even when they point at files, so no file is read twice.
        if (info.isFile() && !info.isSymLink())
            files << path;
    }
    return files;
}

// Raw deflate of every file in 16 KiB pieces, level 6, one thread; the streams go to one file.
Totals rawDeflate(const QStringList &files, const QString &streamsPath, std::vector<quint64> &streamSizes)
{
    Totals totals;
    // Each file becomes its own zlib stream (deflateInit, level 6), and the streams are written
    // back to back into one file.
    std::vector<unsigned char> in(16384), out(16384);
    QFile streams(streamsPath);
    if (!streams.open(QIODevice::WriteOnly))
        return totals;
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        // An unreadable file is skipped without a stream or a recorded size, so the recorded sizes
        // still match the streams written.
        if (fd < 0)
            continue;
        z_stream z{};
        deflateInit(&z, 6);
        quint64 produced = 0;
        for (;;) {
            const ssize_t n = ::read(fd, in.data(), in.size());
            if (n < 0)
                break;
            totals.bytes += quint64(n);
            z.next_in = in.data();
            z.avail_in = uInt(n);
            // A read of 0 bytes means end of file, and Z_FINISH then closes the stream.
            const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled output buffer may mean that more output is pending, so deflate
            // is called again until it leaves room.
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                const qint64 size = qint64(out.size() - z.avail_out);
                streams.write(reinterpret_cast<const char *>(out.data()), size);
                produced += quint64(size);
            } while (z.avail_out == 0);
            if (n == 0)
                break;
        }
        deflateEnd(&z);
        ::close(fd);
        // Each stream's size is recorded so that rawInflate can find where each stream ends in the
        // joined file.
        streamSizes.push_back(produced);
    }
    streams.flush();
    // The time includes reading the files and writing the streams, not only compression.
    totals.nanoseconds = timer.nsecsElapsed();
    return totals;
}

// Raw inflate of those streams into a 16 KiB buffer.
Totals rawInflate(const QString &streamsPath, const std::vector<quint64> &streamSizes)
{
    Totals totals;
    std::vector<unsigned char> in(16384), out(16384);
    const int fd = ::open(QFile::encodeName(streamsPath).constData(), O_RDONLY);
    if (fd < 0)
        return totals;
    QElapsedTimer timer;
    timer.start();
    for (const quint64 streamSize : streamSizes) {
        z_stream z{};
        inflateInit(&z);
        quint64 left = streamSize;
        int result = Z_OK;
        while (left > 0 && result != Z_STREAM_END) {
            // No read takes more than the bytes left in this stream, so it never consumes the
            // start of the next one.
            const ssize_t n = ::read(fd, in.data(), std::size_t(std::min<quint64>(in.size(), left)));
            if (n <= 0)
                break;
            left -= quint64(n);
            z.next_in = in.data();
            z.avail_in = uInt(n);
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                result = inflate(&z, Z_NO_FLUSH);
                // The count is of decompressed bytes, so it matches the total the deflate run
                // read.
                totals.bytes += out.size() - z.avail_out;
            } while (z.avail_out == 0 && result == Z_OK);
        }
        inflateEnd(&z);
    }
    totals.nanoseconds = timer.nsecsElapsed();
    ::close(fd);
    return totals;
}

quint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is reported in kilobytes.
    return quint64(usage.ru_maxrss);
}

int compare(const QStringList &args)
{
    // The work folder and everything in it are removed when compare returns.
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // Without DIR the corpus is generated in a temporary folder; a DIR that does not exist yet
    // receives the generated corpus and keeps it for later runs.
    QString corpus = args.value(0);
    // An existing DIR is used as it stands and is never rewritten.
    if (corpus.isEmpty() || !QFileInfo::exists(corpus)) {
        if (corpus.isEmpty())
            corpus = work.path() + u"/corpus";
        print(QStringLiteral("generating corpus in %1").arg(corpus));
        writeCorpus(corpus);
    }
    corpus = QFileInfo(corpus).absoluteFilePath();
    const QStringList files = regularFiles(corpus);

    std::vector<quint64> streamSizes;
    const QString streams = work.path() + u"/streams.z";
    // The first run's results are thrown away; only the second, warm run is timed and kept.
    rawDeflate(files, streams, streamSizes); // warms the page cache
    streamSizes.clear();
    const Totals deflated = rawDeflate(files, streams, streamSizes);
    const Totals inflated = rawInflate(streams, streamSizes);
    QFile::remove(streams);

    Totals saved;
    {
        VLEncryptedArchive archive;
        Reporter reporter;
        archive.setDelegate(&reporter);
        // Adding the sources happens before the timer starts, so the save time covers only the
        // save.
        addSources(archive, {corpus});
        archive.setPassword(QStringLiteral("benchmark"));
        QElapsedTimer timer;
        timer.start();
        archive.save(work.path() + u"/corpus.vault");
        saved.nanoseconds = timer.nsecsElapsed();
        // The save is credited with the same input bytes as the deflate run, so the two MB/s
        // figures compare the same amount of data.
        saved.bytes = deflated.bytes;
        if (reporter.finish())
            return 1;
    }
    Totals extracted;
    {
        VLEncryptedArchive archive;
        Reporter reporter;
        archive.setDelegate(&reporter);
        archive.setPassword(QStringLiteral("benchmark"));
        const QString out = work.path() + u"/restored";
        QDir().mkpath(out);
        QElapsedTimer timer;
        timer.start();
        // The timed extraction includes opening the container.
        archive.openArchive(work.path() + u"/corpus.vault");
        archive.extractAllItems(out);
        extracted.nanoseconds = timer.nsecsElapsed();
        // The extraction is credited with the inflate run's output bytes.
        extracted.bytes = inflated.bytes;
        archive.closeArchive();
        if (reporter.finish())
            return 1;
    }

    // The reported size is the number of bytes the timed deflate run read from the files.
    print(QStringLiteral("corpus          %1 files, %2 MB")
              .arg(files.size())
              .arg(double(deflated.bytes) / 1e6, 0, 'f', 1));
    print(QStringLiteral("raw deflate     %1 MB/s").arg(deflated.megabytesPerSecond(), 0, 'f', 1));
    print(QStringLiteral("save            %1 MB/s").arg(saved.megabytesPerSecond(), 0, 'f', 1));
    print(QStringLiteral("raw inflate     %1 MB/s").arg(inflated.megabytesPerSecond(), 0, 'f', 1));
    print(QStringLiteral("extractAllItems %1 MB/s").arg(extracted.megabytesPerSecond(), 0, 'f', 1));
    // These ratios compare the container's speed with plain zlib on one thread over the same data.
    print(QStringLiteral("save/deflate    %1")
              .arg(saved.megabytesPerSecond() / deflated.megabytesPerSecond(), 0, 'f', 3));
    print(QStringLiteral("extract/inflate %1")
              .arg(extracted.megabytesPerSecond() / inflated.megabytesPerSecond(), 0, 'f', 3));
    print(QStringLiteral("peak resident   %1 MiB").arg(double(peakResidentKiB()) / 1024.0, 0, 'f', 1));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    // A system short of memory or threads ends the command with what was short; what it had
    // begun to write goes with the staging folders as the exception leaves them.
    try {
        if (command == u"encrypt")
            return encrypt(args);
        if (command == u"decrypt")
            return decrypt(args);
        if (command == u"compare")
            return compare(args);
    } catch (const std::bad_alloc &) {
        std::fputs("vaultbench: not enough memory\n", stderr);
        return 1;
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "vaultbench: not enough system resources: %s\n", error.code().message().c_str());
        return 1;
    }
    // An unknown command falls through to the usage text.
    return usage();
}
