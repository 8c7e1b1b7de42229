#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// One run of the real program (VAULTINE_EXECUTABLE) with its own XDG folders, headless unless
// the environment adjustment says otherwise.
class Program
{
public:
    explicit Program(const QTemporaryDir &root) : m_root(root.path())
    {
        QDir(m_root).mkpath(QStringLiteral("data"));
        QDir(m_root).mkpath(QStringLiteral("config"));
        QDir(m_root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(m_root).mkpath(QStringLiteral("work"));
        // A user who has accepted the privacy policy and skipped the newsletter: the program
        // starts straight into its main window.
        setDefaults({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                     {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
    }

    // Replaces the user defaults the next start reads.
    void setDefaults(const QVariantMap &values) const
    {
        QSettings settings(m_root + QStringLiteral("/config/nimbrel/Vaultine.conf"), QSettings::IniFormat);
        settings.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    QProcess *start(const QStringList &arguments)
    {
        auto *process = new QProcess;
        m_processes.emplace_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The tutorial's web engine, headless and possibly as root: no sandbox and no GPU.
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
        if (m_adjustEnvironment)
            m_adjustEnvironment(env);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workFolder());
        process->setProgram(QStringLiteral(VAULTINE_EXECUTABLE));
        process->setArguments(arguments);
        if (m_childProcessModifier)
            process->setChildProcessModifier(m_childProcessModifier);
        process->start();
        return process;
    }

    void setEnvironmentAdjustment(std::function<void(QProcessEnvironment &)> adjust)
    {
        m_adjustEnvironment = std::move(adjust);
    }

    // Runs in each started program's process before it executes (a resource limit, say).
    void setChildProcessModifier(std::function<void()> modifier) { m_childProcessModifier = std::move(modifier); }

    QString workFolder() const { return m_root + QStringLiteral("/work"); }
    QString logsFolder() const { return m_root + QStringLiteral("/data/nimbrel/Vaultine/Logs"); }
    QString logPath() const { return logsFolder() + QStringLiteral("/vaultine.log"); }
    QString socketPath() const { return m_root + QStringLiteral("/runtime/com.nimbrel.Vaultine.instance"); }

    QString log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    ~Program()
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

private:
    QString m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::function<void(QProcessEnvironment &)> m_adjustEnvironment;
    std::function<void()> m_childProcessModifier;
};
