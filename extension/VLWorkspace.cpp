/*
 * Finds, starts and feeds the application behind a bundle identifier.
 * URLForApplicationWithBundleIdentifier looks first for the program in the configured application
 * folders, which default to the running program's own directory, and then in a desktop entry named
 * after the identifier. Launching starts the program detached unless an instance already answers
 * on the instance channel. Opening URLs waits until some instance answers and then sends it the
 * local paths once. Whether the application is running is decided only by whether the channel's
 * local socket accepts a connection.
 */
#include "extension/VLWorkspace.h"

#include "platform/channel/VLInstanceChannel.h"
#include "platform/core/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

// Every error this file reports carries this domain, one of the two codes below, and its text
// under the description key.
const QString workspaceErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr qint64 fileNoSuchFileError = 4;
constexpr qint64 executableLoadError = 3587;
constexpr unsigned long openPollIntervalMs = 100;

// A null error pointer lets callers ignore the reason; the return value still tells them about the
// failure.
void setError(VLError *error, qint64 code, const QString &description)
{
    if (error)
        *error = VLError(workspaceErrorDomain, code, {{QStringLiteral("NSLocalizedDescription"), description}});
}

// Directories fail here even when they carry the execute bit, because isFile excludes them.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The program of an Exec line: its first word, which may be quoted ("..." with backslash
// escapes) as the desktop entry format allows.
QString firstExecWord(const QString &exec)
{
    const QString line = exec.trimmed();
    // Unquoted, the program ends at the first space, so "env FOO=1 app %F" gives "env", which is
    // why TryExec is preferred.
    if (!line.startsWith(u'"'))
        return line.section(u' ', 0, 0);
    QString word;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A backslash takes the next character literally, so "\"/opt/my app/run\" %U" gives
        // "/opt/my app/run"; a backslash at the very end is kept, and the loop then runs out.
        if (c == u'\\' && i + 1 < line.size()) {
            word += line.at(++i);
        } else if (c == u'"') {
            return word;
        } else {
            word += c;
        }
    }
    return {}; // unterminated quote: not a usable line
}

} // namespace

VLRunningApplication::VLRunningApplication(QUrl bundleURL, qint64 processIdentifier, bool launchedNow)
    : m_bundleURL(std::move(bundleURL))
    , m_processIdentifier(processIdentifier)
    , m_launchedNow(launchedNow)
{
}

bool VLRunningApplication::activateWithOptions(quint32 options) const
{
    Q_UNUSED(options);
    // The options are ignored: this is true when this object started the process, and otherwise
    // only when an instance answers on the channel right now.
    return m_launchedNow || VLWorkspace::isApplicationRunning();
}

VLWorkspace &VLWorkspace::sharedWorkspace()
{
    static VLWorkspace workspace;
    return workspace;
}

VLWorkspace::VLWorkspace() : VLWorkspace(Configuration{})
{
}

VLWorkspace::VLWorkspace(Configuration configuration) : m_configuration(std::move(configuration))
{
    // Without an application object the list stays empty, so lookup falls through to desktop
    // entries alone.
    if (m_configuration.applicationFolders.isEmpty() && QCoreApplication::instance())
        m_configuration.applicationFolders << QCoreApplication::applicationDirPath();
}

QString VLWorkspace::programForBundleIdentifier(const QString &bundleIdentifier)
{
    // Only this application's own identifier maps to a program name, so any other identifier skips
    // the folder search.
    if (bundleIdentifier == QLatin1String(platform::bundle::identifier))
        return QStringLiteral(VAULTINE_APPLICATION_PROGRAM);
    return {};
}

QString VLWorkspace::programOfDesktopEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Only the main group counts; actions have Exec lines of their own. TryExec names the
    // program itself where Exec may start with a wrapper such as "env".
    bool inMainGroup = false;
    QString tryExec;
    QString exec;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A group header switches state, so keys under an action group are skipped until "[Desktop
        // Entry]" appears again.
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // A later line with the same key overwrites an earlier one; mid(8) drops "TryExec=" and
        // mid(5) drops "Exec=".
        if (line.startsWith(u"TryExec="))
            tryExec = line.mid(8).trimmed();
        else if (line.startsWith(u"Exec="))
            exec = firstExecWord(line.mid(5));
    }
    const QString program = tryExec.isEmpty() ? exec : tryExec;
    if (program.isEmpty())
        return {};
    // An absolute program must be an executable regular file; a bare name is resolved through the
    // search path, which yields empty when nothing matches.
    if (QFileInfo(program).isAbsolute())
        return isExecutableFile(program) ? program : QString();
    return QStandardPaths::findExecutable(program);
}

QUrl VLWorkspace::URLForApplicationWithBundleIdentifier(const QString &bundleIdentifier) const
{
    // The copy installed with this helper first, so a build tree or a second installation
    // hands its files to its own application.
    const QString program = programForBundleIdentifier(bundleIdentifier);
    if (!program.isEmpty()) {
        // The first folder holding an executable copy wins, in the order of the configuration.
        for (const QString &folder : m_configuration.applicationFolders) {
            const QString candidate = QDir(folder).filePath(program);
            if (isExecutableFile(candidate))
                return QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath());
        }
    }
    // The desktop entry's file name is the identifier, as the application registers itself.
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                 bundleIdentifier + QStringLiteral(".desktop"));
    if (entry.isEmpty())
        return {};
    const QString entryProgram = programOfDesktopEntry(entry);
    return entryProgram.isEmpty() ? QUrl() : QUrl::fromLocalFile(entryProgram);
}

bool VLWorkspace::isApplicationRunning()
{
    const QString path = VLInstanceChannel::serverPath();
    // Without a private runtime folder there is no channel, so nothing ever counts as running.
    if (path.isEmpty())
        return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    // The probe only connects and is aborted at once; nothing is sent, so an instance sees an
    // empty connection.
    const bool answered = probe.waitForConnected(500);
    probe.abort();
    return answered;
}

std::optional<VLRunningApplication> VLWorkspace::launchApplicationAtURLOptionsConfigurationError(
    const QUrl &url, quint32 options, const QVariantMap &configuration, VLError *error) const
{
    // Every launch here is asynchronous: the helper never waits for the application to exit.
    Q_UNUSED(options);
    if (!url.isLocalFile() || !isExecutableFile(url.toLocalFile())) {
        setError(error, fileNoSuchFileError, QStringLiteral("The application could not be found."));
        return std::nullopt;
    }
    // An answering instance is reused: nothing starts, the identifier is 0, and launchedNow is
    // false, so activation then depends on the channel.
    if (isApplicationRunning())
        return VLRunningApplication(url, 0, false);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Entries under the environment key override inherited variables of the same name, and each
    // value is converted to a string.
    const QVariantMap extra = configuration.value(VLWorkspaceLaunchConfigurationEnvironment).toMap();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value().toString());
    QProcess process;
    process.setProgram(url.toLocalFile());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::homePath());
    qint64 processIdentifier = 0;
    // The detached child outlives this QProcess object; on success processIdentifier holds its
    // pid.
    if (!process.startDetached(&processIdentifier)) {
        setError(error, executableLoadError, process.errorString());
        return std::nullopt;
    }
    return VLRunningApplication(url, processIdentifier, true);
}

bool VLWorkspace::openURLsWithApplicationAtURLOptionsConfigurationError(const QList<QUrl> &urls,
                                                                        const QUrl &applicationURL, quint32 options,
                                                                        const QVariantMap &configuration,
                                                                        VLError *error) const
{
    Q_UNUSED(options);
    Q_UNUSED(configuration);
    // Only emptiness of the application URL is checked; the paths go to whichever instance answers
    // on the channel.
    if (applicationURL.isEmpty()) {
        setError(error, fileNoSuchFileError, QStringLiteral("No application to open the files with."));
        return false;
    }
    QStringList paths;
    // URLs that are not local files are dropped, and an empty list is still sent.
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    // A just-launched application takes a moment to listen. The message goes out once, only
    // after someone answers, so it is never delivered twice.
    const auto deadline = std::chrono::steady_clock::now() + m_configuration.openTimeout;
    while (!isApplicationRunning()) {
        // The deadline is checked before each sleep, so the wait can exceed openTimeout by one
        // probe's own connect wait.
        if (std::chrono::steady_clock::now() >= deadline) {
            setError(error, executableLoadError, QStringLiteral("The application did not answer."));
            return false;
        }
        QThread::msleep(openPollIntervalMs);
    }
    // NoInstance and Unanswered both fail here, since an instance can go away between the probe
    // and the send.
    if (VLInstanceChannel::sendToRunningInstance(VLInstanceChannel::Kind::OpenFiles, paths)
        != VLInstanceChannel::HandOver::Taken) {
        setError(error, executableLoadError, QStringLiteral("The application did not take the files."));
        return false;
    }
    return true;
}
