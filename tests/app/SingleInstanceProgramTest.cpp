// One running copy per vault: a second launch of the real program hands over
// to the first and ends without touching the vault, or, when it cannot reach
// the first, refuses to start and says why in a window too; a lock left by a
// killed copy does not keep the next launch out; a copy ended by a signal
// gives its lock back; nobody else's folder keeps the program from starting.

#include "app/SingleInstance.h"
#include "app/StartRefusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace holm::test {
namespace {

using namespace std::chrono_literals;

// The user every other user of the machine stands for; tests running as
// root act as this user where the program must meet another user's files.
constexpr uid_t kOtherUser = 65534;

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// How a copy is started.
struct Launch {
    // The XDG runtime folder under the root, or none at all when empty.
    QString runtime = QStringLiteral("runtime");
    // The stored interface language, when set.
    QString language;
    // Makes a refused launch show its window offscreen and report it.
    bool reportRefusalWindow = false;
    // Runs as another user (only when the tests run as root).
    bool asOtherUser = false;

    Launch &inRuntime(const QString &folder)
    {
        runtime = folder;
        return *this;
    }
    Launch &inLanguage(const QString &code)
    {
        language = code;
        return *this;
    }
    Launch &reportingRefusal()
    {
        reportRefusalWindow = true;
        return *this;
    }
    Launch &asAnotherUser(bool on)
    {
        asOtherUser = on;
        return *this;
    }
};

// The real program over its own folders in a temporary home. The program
// would reach its build's remote addresses at start; a proxy on a closed
// loopback port keeps every request on this machine.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char *sub : { "home", "data", "config", "cache", "runtime", "other-runtime", "tmp" })
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(sub)));
        for (const char *sub : { "runtime", "other-runtime" })
            QFile::setPermissions(
                path(QString::fromLatin1(sub)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Like /tmp: everyone may add to it, only owners may remove.
        ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("tmp"))).constData(), 01777), 0);
    }

    void TearDown() override
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        // What a test made read-only or gave away must go with the rest.
        QProcess::execute(QStringLiteral("chmod"), { QStringLiteral("-R"), QStringLiteral("u+rwX"), m_root.path() });
    }

    QString path(const QString &sub) const { return QDir(m_root.path()).filePath(sub); }
    QString runtimeFolder() const { return path(QStringLiteral("runtime/holmcrest")); }
    QString dataFolder() const { return path(QStringLiteral("data/KestruneHolmcrest")); }
    QString lockFile() const { return QDir(dataFolder()).filePath(QStringLiteral("kestrune-holmcrest.lock")); }
    QString socketFile(const QString &folder) const
    {
        return SingleInstance(dataFolder(), { folder }, QStringLiteral("kestrune-holmcrest")).socketPath(folder);
    }
    QString socketFile() const { return socketFile(runtimeFolder()); }
    QString vaultFolder() const { return QDir(dataFolder()).filePath(QStringLiteral("Vault")); }
    // The temporary folder every copy started here shares, and the name it looks for there.
    QString sharedTemporaryFolder() const { return path(QStringLiteral("tmp/holmcrest-%1").arg(::getuid())); }

    QProcess &launch(const Launch &how = Launch())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        // Each stored language in a settings folder of its own, so launches in several languages may overlap.
        const QString config
            = how.language.isEmpty() ? QStringLiteral("config") : QStringLiteral("config-") + how.language;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(config));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        if (how.runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(how.runtime));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *proxy : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
            env.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
        env.remove(QStringLiteral("no_proxy"));
        env.remove(QStringLiteral("NO_PROXY"));
        env.remove(QStringLiteral("HOLMCREST_REFUSAL_WINDOW_REPORT"));
        if (how.reportRefusalWindow)
            env.insert(QStringLiteral("HOLMCREST_REFUSAL_WINDOW_REPORT"), QStringLiteral("1"));
        if (!how.language.isEmpty()) {
            QSettings settings(
                QDir(path(config)).filePath(QStringLiteral("Kestrune/Holmcrest.conf")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("holm.language"), how.language);
            settings.sync();
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProgram(QStringLiteral(HOLM_PROGRAM_PATH));
        if (how.asOtherUser) {
            EXPECT_FALSE(m_otherUsersProgram.isEmpty()) << "giveToOtherUser() first";
            process->setProgram(m_otherUsersProgram);
            actAsOtherUser(*process);
        }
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
    void waitServing(QProcess &process, const QString &socket)
    {
        QDeadlineTimer deadline(30s);
        while (!(QFile::exists(socket) && lockHolder() == process.processId())) {
            ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
            ASSERT_FALSE(deadline.hasExpired()) << "the first copy never took the lock";
            QTest::qWait(50);
        }
    }
    void waitServing(QProcess &process) { waitServing(process, socketFile()); }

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

    // What a refused launch's window reported: "title", "text", "details", ... by line.
    static QHash<QString, QString> refusalWindow(QProcess &process)
    {
        QHash<QString, QString> fields;
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
        for (const QString &line : lines) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0)
                fields.insert(line.left(colon), line.mid(colon + 2));
        }
        return fields;
    }

    // Hands the folders a copy run as another user writes to over to that
    // user, and gives that user a program it can run: the build may lie where
    // other users cannot enter (a checkout in root's home folder), so the
    // launch runs a copy in the scratch folder. The program needs nothing
    // beside itself; its libraries come from the system's folders.
    void giveToOtherUser(const QStringList &subs)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
        for (const QString &sub : subs) {
            ASSERT_EQ(QProcess::execute(
                          QStringLiteral("chown"), { QStringLiteral("-R"), QString::number(kOtherUser), path(sub) }),
                0);
        }
        const QString copy = path(QStringLiteral("bin/kestrune-holmcrest"));
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(QStringLiteral(HOLM_PROGRAM_PATH), copy)
            || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
            GTEST_FAIL() << "cannot set up: no copy of the program for another user at " << copy.toStdString();
        }
        // Whether that user can run it at all (a scratch folder on a noexec
        // mount, or one inside a folder closed to others, would not do).
        QProcess probe;
        probe.setProgram(copy);
        probe.setArguments({ QStringLiteral("--version") });
        actAsOtherUser(probe);
        probe.start();
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            GTEST_FAIL() << "cannot set up: user " << kOtherUser << " cannot run " << copy.toStdString() << ": "
                         << probe.errorString().toStdString() << " " << probe.readAllStandardError().toStdString();
        }
        m_otherUsersProgram = copy;
    }

private:
    static void actAsOtherUser(QProcess &process)
    {
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(111);
        });
    }

    QTemporaryDir m_root;
    QString m_otherUsersProgram;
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

// A runtime folder so deep that the socket's path does not fit in a socket
// address: the copy listens in the next of its folders, and a later launch
// looks there too and hands over rather than wait and give up.
TEST_F(ProgramFixture, SecondLaunchHandsOverWhenTheRuntimeFolderIsTooDeepForTheSocket)
{
    const QString deep = QStringLiteral("runtime-") + QString(80, u'x');
    ASSERT_TRUE(QDir(path(QString())).mkpath(deep));
    ASSERT_EQ(::chmod(QFile::encodeName(path(deep)).constData(), 0700), 0);
    constexpr auto kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
    ASSERT_GT(std::size_t(QFile::encodeName(socketFile(QDir(path(deep)).filePath(QStringLiteral("holmcrest")))).size()),
        kMaxSocketPath);
    const QString next = socketFile(sharedTemporaryFolder());
    ASSERT_LE(std::size_t(QFile::encodeName(next).size()), kMaxSocketPath)
        << "cannot set up: the scratch folder's path is too long for any socket: " << next.toStdString();

    QProcess &first = launch(Launch().inRuntime(deep));
    waitServing(first, next);
    QProcess &second = launch(Launch().inRuntime(deep));
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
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
        QProcess &second = launch(Launch().inRuntime(runtime));
        EXPECT_EQ(finish(second), 1);
        const QString message = QString::fromLocal8Bit(second.readAllStandardError());
        EXPECT_TRUE(message.contains(QStringLiteral("already running"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(lockFile()))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("process %1").arg(first.processId()))) << message.toStdString();
        EXPECT_TRUE(QFile::exists(orphan)) << "the second launch started a vault of its own";
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_EQ(lockHolder(), first.processId());
    }
}

// Started from the desktop's menu, a refused launch has no terminal: it says
// the same in a window, in the language the user chose.
TEST_F(ProgramFixture, RefusedLaunchShowsWhyInAWindowInTheInterfaceLanguage)
{
    QProcess &first = launch();
    waitServing(first);
    const StartRefusal held { StartRefusal::Reason::Held, dataFolder(), lockFile(), first.processId(),
        QSysInfo::machineHostName() };

    struct Case {
        QString stored;
        AppLanguage shown;
    };
    // No stored choice, and a code that is none of the six, mean Korean.
    const Case cases[] = { { QString(), AppLanguage::ko }, { QStringLiteral("ja"), AppLanguage::ja },
        { QStringLiteral("ru"), AppLanguage::ru }, { QStringLiteral("fr"), AppLanguage::ko } };
    // Each refused launch waits for the running copy before it gives up: all wait at once.
    std::vector<QProcess *> launches;
    for (const Case &c : cases) {
        launches.push_back(
            &launch(Launch().inRuntime(QStringLiteral("other-runtime")).inLanguage(c.stored).reportingRefusal()));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        QProcess &refused = *launches[i];
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(finish(refused), 1);
        const auto window = refusalWindow(refused);
        EXPECT_EQ(window.value(QStringLiteral("shown")), QStringLiteral("yes"));
        EXPECT_EQ(window.value(QStringLiteral("title")), QStringLiteral("Kestrune Holmcrest"));
        EXPECT_EQ(window.value(QStringLiteral("text")), held.headline(c.shown));
        EXPECT_EQ(window.value(QStringLiteral("details")), held.details(c.shown));
        // The terminal keeps its English line.
        const QString console = QString::fromLocal8Bit(refused.readAllStandardError());
        EXPECT_TRUE(console.contains(held.consoleText())) << console.toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running);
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

// A killed copy's lock in a data folder the next launch may not write to:
// the launch names the lock as left behind, not its ended process as running.
TEST_F(ProgramFixture, LockLeftBehindThatCannotBeRemovedIsNamedSo)
{
    QProcess &crashed = launch();
    waitServing(crashed);
    const qint64 ended = crashed.processId();
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(lockFile()));

    // Root may write anywhere, so a root test leaves the folder to root and
    // launches as another user; any other user makes it read-only.
    const bool asOtherUser = runningAsRoot();
    if (asOtherUser) {
        ASSERT_NO_FATAL_FAILURE(giveToOtherUser(
            { QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("cache"), QStringLiteral("runtime") }));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder()).constData(), 0555), 0);

    QProcess &next = launch(Launch().reportingRefusal().asAnotherUser(asOtherUser));
    EXPECT_EQ(finish(next), 1);
    const StartRefusal stale { StartRefusal::Reason::StaleLock, dataFolder(), lockFile(), ended,
        QSysInfo::machineHostName() };
    const QString console = QString::fromLocal8Bit(next.readAllStandardError());
    EXPECT_TRUE(console.contains(stale.consoleText())) << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("already running"))) << console.toStdString();
    const auto window = refusalWindow(next);
    EXPECT_EQ(window.value(QStringLiteral("text")), stale.headline(AppLanguage::ko));
    EXPECT_EQ(window.value(QStringLiteral("details")), stale.details(AppLanguage::ko));
    EXPECT_TRUE(QFile::exists(lockFile()));
}

// The session's end, a plain kill and Ctrl+C end the copy as its quit
// button does: it exits normally, and the next launch finds no lock to judge.
TEST_F(ProgramFixture, TerminationSignalsEndTheCopyAndReleaseItsLock)
{
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signalNumber);
        QProcess &running = launch();
        waitServing(running);
        ASSERT_EQ(::kill(static_cast<pid_t>(running.processId()), signalNumber), 0);
        EXPECT_EQ(finish(running), 0) << running.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(lockFile()));
        EXPECT_FALSE(QFile::exists(socketFile()));
    }
}

// Without a runtime folder, every copy looks for its socket in the shared
// temporary folder under a name any user may take first. What it finds there
// that is not its own private folder it leaves alone, and the copies meet in
// their cache folder instead.
TEST_F(ProgramFixture, NobodyElsesFolderInTheTemporaryFolderStopsTheProgram)
{
    const QString planted = sharedTemporaryFolder();
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    struct Case {
        const char *name;
        std::function<void()> plant;
        bool needsRoot;
    };
    const Case cases[] = {
        { "another user's folder",
            [&] {
                ASSERT_TRUE(QDir().mkdir(planted));
                ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), kOtherUser, kOtherUser), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0700), 0);
            },
            true },
        { "a folder of ours anyone may write into",
            [&] {
                ASSERT_TRUE(QDir().mkdir(planted));
                ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
            },
            false },
        { "a link to a private folder",
            [&] {
                ASSERT_TRUE(QDir().mkdir(elsewhere));
                ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
                ASSERT_TRUE(QFile::link(elsewhere, planted));
            },
            false },
        { "a file",
            [&] {
                QFile file(planted);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !runningAsRoot())
            continue;
        c.plant();
        struct stat before { };
        ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &before), 0);

        QProcess &first = launch(Launch().inRuntime(QString()));
        waitServing(first, socketFile(path(QStringLiteral("cache/KestruneHolmcrest"))));
        QProcess &second = launch(Launch().inRuntime(QString()));
        EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);

        // (The safe views use the same folders by the same rules; only the
        // hand-over is judged here.)
        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &after), 0);
        EXPECT_EQ(S_ISLNK(after.st_mode), S_ISLNK(before.st_mode)) << "the planted entry was replaced";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_FALSE(QFile::exists(socketFile(planted))) << "the copy listened in the planted folder";
        EXPECT_FALSE(QFile::exists(socketFile(elsewhere))) << "the copy followed the link";

        // Once the name is free and a private folder of this user's own, a
        // launch looks there first, and still finds the copy where it went.
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), planted });
        ASSERT_TRUE(QDir().mkdir(planted));
        ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0700), 0);
        QProcess &third = launch(Launch().inRuntime(QString()));
        EXPECT_EQ(finish(third), 0) << third.readAllStandardError().toStdString();

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        first.waitForFinished(10000);
        QFile::remove(lockFile());
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), planted, elsewhere });
    }
}

} // namespace
} // namespace holm::test
