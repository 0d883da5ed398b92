// One running copy per vault: a second launch of the real program hands over
// to the first and ends without touching the vault, or, when it cannot reach
// the first, refuses to start; a lock left by a killed copy does not keep the
// next launch out.

#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace holm::test {
namespace {

using namespace std::chrono_literals;

// The real program over its own folders in a temporary home. The program
// would reach its build's remote addresses at start; a proxy on a closed
// loopback port keeps every request on this machine.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char *sub : { "home", "data", "config", "cache", "runtime", "other-runtime" })
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(sub)));
        for (const char *sub : { "runtime", "other-runtime" })
            QFile::setPermissions(
                path(QString::fromLatin1(sub)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    QString path(const QString &sub) const { return QDir(m_root.path()).filePath(sub); }
    QString runtimeFolder() const { return path(QStringLiteral("runtime/holmcrest")); }
    QString lockFile() const { return path(QStringLiteral("data/KestruneHolmcrest/kestrune-holmcrest.lock")); }
    QString socketFile() const
    {
        return SingleInstance(
            path(QStringLiteral("data/KestruneHolmcrest")), runtimeFolder(), QStringLiteral("kestrune-holmcrest"))
            .socketPath();
    }
    QString vaultFolder() const { return path(QStringLiteral("data/KestruneHolmcrest/Vault")); }

    // runtime: the XDG runtime folder under the root, or none at all when empty.
    QProcess &launch(const QString &runtime = QStringLiteral("runtime"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(runtime));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *proxy : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
            env.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
        env.remove(QStringLiteral("no_proxy"));
        env.remove(QStringLiteral("NO_PROXY"));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProgram(QStringLiteral(HOLM_PROGRAM_PATH));
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // A launch that must end by itself; its exit code.
    static int finish(QProcess &process)
    {
        EXPECT_TRUE(process.waitForFinished(30000)) << "the launch did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    // Waits until the copy serves hand-overs (its lock and socket exist).
    void waitServing(QProcess &process)
    {
        QDeadlineTimer deadline(30s);
        while (!(QFile::exists(socketFile()) && lockHolder() == process.processId())) {
            ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
            ASSERT_FALSE(deadline.hasExpired()) << "the first copy never took the lock";
            QTest::qWait(50);
        }
    }

    qint64 lockHolder() const
    {
        QFile file(lockFile());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return file.readLine().trimmed().toLongLong();
    }

    // A sealed copy no record names: any copy that starts its vault sweeps it.
    QString plantOrphan()
    {
        EXPECT_TRUE(QDir().mkpath(vaultFolder()));
        const QString orphan
            = QDir(vaultFolder()).filePath(QStringLiteral("0F0E0D0C-0000-4000-8000-000000000001.ksvf"));
        QFile file(orphan);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sealed bytes of a file protected by the running copy");
        return orphan;
    }

private:
    QTemporaryDir m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProgramFixture, SecondLaunchHandsOverAndLeavesTheVaultAlone)
{
    QProcess &first = launch();
    waitServing(first);
    // The first hand-over is answered from the first copy's event loop, so
    // its start (and its own sweep of the vault) is over once it returns.
    QProcess &warmUp = launch();
    EXPECT_EQ(finish(warmUp), 0) << warmUp.readAllStandardError().toStdString();

    const QString orphan = plantOrphan();
    QProcess &second = launch();
    // Exit code 0 only once the running copy has brought its window forward and said so.
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(QFile::exists(orphan)) << "the second launch started a vault of its own";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(lockHolder(), first.processId());
}

// su, cron or a second machine on a shared home folder: another runtime
// folder, or none, but the same vault. The launch cannot reach the running
// copy's socket, and must still not run a vault beside it.
TEST_F(ProgramFixture, LaunchFromAnotherRuntimeFolderDoesNotStartAVault)
{
    QProcess &first = launch();
    waitServing(first);
    QProcess &warmUp = launch();
    ASSERT_EQ(finish(warmUp), 0) << warmUp.readAllStandardError().toStdString();
    const QString orphan = plantOrphan();

    for (const QString &runtime : { QStringLiteral("other-runtime"), QString() }) {
        SCOPED_TRACE(runtime.isEmpty() ? "no runtime folder" : "another runtime folder");
        QProcess &second = launch(runtime);
        EXPECT_EQ(finish(second), 1);
        const QString message = QString::fromLocal8Bit(second.readAllStandardError());
        EXPECT_TRUE(message.contains(QStringLiteral("already running"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(lockFile()))) << message.toStdString();
        EXPECT_TRUE(QFile::exists(orphan)) << "the second launch started a vault of its own";
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_EQ(lockHolder(), first.processId());
    }
}

TEST_F(ProgramFixture, LockOfAKilledCopyIsRecovered)
{
    QProcess &crashed = launch();
    waitServing(crashed);
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(10000));
    // What a crash leaves behind: the lock naming a dead process and the socket file.
    ASSERT_TRUE(QFile::exists(lockFile()));
    ASSERT_TRUE(QFile::exists(socketFile()));

    QProcess &next = launch();
    waitServing(next);
    EXPECT_EQ(lockHolder(), next.processId());

    // And it serves the launches after it.
    QProcess &later = launch();
    EXPECT_EQ(finish(later), 0) << later.readAllStandardError().toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString folder() const { return m_dir.filePath(QStringLiteral("instance")); }
    QString lockFolder() const { return m_dir.filePath(QStringLiteral("data/KestruneHolmcrest")); }

    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, TakesTheLockInAPrivateFolderAndReleasesIt)
{
    {
        SingleInstance instance(lockFolder(), folder(), QStringLiteral("app"));
        ASSERT_EQ(instance.claim(), SingleInstance::Outcome::Primary) << instance.errorString().toStdString();
        EXPECT_EQ(instance.lockPath(), QDir(lockFolder()).filePath(QStringLiteral("app.lock")));
        EXPECT_EQ(QFileInfo(instance.socketPath()).absolutePath(), folder());
        EXPECT_TRUE(QFile::exists(instance.lockPath()));
        EXPECT_TRUE(QFile::exists(instance.socketPath()));
        EXPECT_EQ(QFile::permissions(folder()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
    }
    EXPECT_FALSE(QFile::exists(QDir(lockFolder()).filePath(QStringLiteral("app.lock"))));
    SingleInstance again(lockFolder(), folder(), QStringLiteral("app"));
    EXPECT_EQ(again.claim(), SingleInstance::Outcome::Primary);
}

// Two vaults (two data folders) may run side by side from one runtime
// folder; the second must not take the first one's socket, or the first
// vault's launches would be handed to the second.
TEST_F(SingleInstanceTest, CopiesOverTwoVaultsKeepTheirOwnSockets)
{
    SingleInstance first(m_dir.filePath(QStringLiteral("one")), folder(), QStringLiteral("app"));
    SingleInstance second(m_dir.filePath(QStringLiteral("two")), folder(), QStringLiteral("app"));
    ASSERT_EQ(first.claim({}, 300ms), SingleInstance::Outcome::Primary);
    ASSERT_EQ(second.claim({}, 300ms), SingleInstance::Outcome::Primary);
    EXPECT_NE(first.socketPath(), second.socketPath());
    EXPECT_TRUE(QFile::exists(first.socketPath()));
    EXPECT_TRUE(QFile::exists(second.socketPath()));
}

TEST_F(SingleInstanceTest, NeverStartsWhileAnotherHoldsTheLockWithoutAnswering)
{
    // A copy that holds the lock but has no socket (it could not listen):
    // the launch gives up rather than run beside it.
    ASSERT_TRUE(QDir().mkpath(lockFolder()));
    QLockFile held(QDir(lockFolder()).filePath(QStringLiteral("app.lock")));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance instance(lockFolder(), folder(), QStringLiteral("app"));
    EXPECT_EQ(instance.claim({}, 300ms), SingleInstance::Outcome::Failed);
    // The message says which vault is taken and what to remove if its holder is gone.
    EXPECT_TRUE(instance.errorString().contains(lockFolder())) << instance.errorString().toStdString();
    EXPECT_TRUE(instance.errorString().contains(instance.lockPath()));
    EXPECT_FALSE(QFile::exists(instance.socketPath()));
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotPrivate)
{
    // A symbolic link planted where the folder belongs must not redirect the lock.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));

    SingleInstance instance(lockFolder(), folder(), QStringLiteral("app"));
    EXPECT_EQ(instance.claim({}, 300ms), SingleInstance::Outcome::Failed);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(SingleInstanceWindow, BringForwardRestoresAndActivatesTheWindow)
{
    QWidget other;
    QWidget window;
    window.resize(300, 200);
    window.showMinimized();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    SingleInstance::bringForward(window, {});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace
} // namespace holm::test
