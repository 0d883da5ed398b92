// The parts of the single running copy inside one process: where the lock
// and the hand-over socket go, what a refused start says in each language,
// and how a termination signal reaches the event loop.

#include "app/SingleInstance.h"
#include "app/StartRefusal.h"
#include "app/TerminationSignals.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace holm::test {
namespace {

using namespace std::chrono_literals;

// The permission bits of what stands at path (a link's own), or -1.
int modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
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
        SingleInstance instance(lockFolder(), { folder() }, QStringLiteral("app"));
        ASSERT_EQ(instance.claim(), SingleInstance::Outcome::Primary) << instance.errorString().toStdString();
        EXPECT_EQ(instance.lockPath(), QDir(lockFolder()).filePath(QStringLiteral("app.lock")));
        EXPECT_EQ(instance.listeningPath(), instance.socketPath(folder()));
        EXPECT_EQ(QFileInfo(instance.listeningPath()).absolutePath(), folder());
        EXPECT_TRUE(QFile::exists(instance.lockPath()));
        EXPECT_TRUE(QFile::exists(instance.listeningPath()));
        EXPECT_EQ(modeOf(folder()), 0700);
    }
    EXPECT_FALSE(QFile::exists(QDir(lockFolder()).filePath(QStringLiteral("app.lock"))));
    SingleInstance again(lockFolder(), { folder() }, QStringLiteral("app"));
    EXPECT_EQ(again.claim(), SingleInstance::Outcome::Primary);
}

// Two vaults (two data folders) may run side by side from one runtime
// folder; the second must not take the first one's socket, or the first
// vault's launches would be handed to the second.
TEST_F(SingleInstanceTest, CopiesOverTwoVaultsKeepTheirOwnSockets)
{
    SingleInstance first(m_dir.filePath(QStringLiteral("one")), { folder() }, QStringLiteral("app"));
    SingleInstance second(m_dir.filePath(QStringLiteral("two")), { folder() }, QStringLiteral("app"));
    ASSERT_EQ(first.claim({}, 300ms), SingleInstance::Outcome::Primary);
    ASSERT_EQ(second.claim({}, 300ms), SingleInstance::Outcome::Primary);
    EXPECT_NE(first.listeningPath(), second.listeningPath());
    EXPECT_TRUE(QFile::exists(first.listeningPath()));
    EXPECT_TRUE(QFile::exists(second.listeningPath()));
}

TEST_F(SingleInstanceTest, NeverStartsWhileAnotherHoldsTheLockWithoutAnswering)
{
    // A copy that holds the lock but has no socket (it could not listen):
    // the launch gives up rather than run beside it.
    ASSERT_TRUE(QDir().mkpath(lockFolder()));
    QLockFile held(QDir(lockFolder()).filePath(QStringLiteral("app.lock")));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance instance(lockFolder(), { folder() }, QStringLiteral("app"));
    EXPECT_EQ(instance.claim({}, 300ms), SingleInstance::Outcome::Failed);
    // The refusal says which vault is taken, by whom, and what to remove if its holder is gone.
    EXPECT_EQ(instance.refusal().reason, StartRefusal::Reason::Held);
    EXPECT_EQ(instance.refusal().pid, QCoreApplication::applicationPid());
    EXPECT_TRUE(instance.errorString().contains(lockFolder())) << instance.errorString().toStdString();
    EXPECT_TRUE(instance.errorString().contains(instance.lockPath()));
    EXPECT_TRUE(instance.listeningPath().isEmpty());
    EXPECT_FALSE(QFile::exists(instance.socketPath(folder())));
}

// The socket goes into the first folder that is this user's own and private;
// what stands in a folder's place otherwise is neither used nor changed.
TEST_F(SingleInstanceTest, ListensOnlyInAPrivateFolderOfItsOwn)
{
    const QString taken = m_dir.filePath(QStringLiteral("taken"));
    const QString fallback = m_dir.filePath(QStringLiteral("fallback/KestruneHolmcrest"));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    auto makeFolder = [](const QString &path, mode_t mode) {
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    struct Case {
        const char *name;
        std::function<void()> plant;
        bool needsRoot = false;
    };
    const Case cases[] = {
        { "a link to a private folder",
            [&] {
                makeFolder(elsewhere, 0700);
                ASSERT_TRUE(QFile::link(elsewhere, taken));
            } },
        { "a folder anyone may write into", [&] { makeFolder(taken, 0777); } },
        { "a folder others may read", [&] { makeFolder(taken, 0750); } },
        { "a file", [&] { ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly)); } },
        { "another user's folder",
            [&] {
                makeFolder(taken, 0700);
                ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.plant();
        struct stat before { };
        ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &before), 0);
        {
            SingleInstance instance(lockFolder(), { taken, fallback }, QStringLiteral("app"));
            ASSERT_EQ(instance.claim({}, 300ms), SingleInstance::Outcome::Primary);
            // The fallback's parent is made as needed, the fallback itself private.
            EXPECT_EQ(instance.listeningPath(), instance.socketPath(fallback));
            EXPECT_EQ(modeOf(fallback), 0700);
        }
        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(taken).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(!S_ISDIR(after.st_mode) || QDir(taken).isEmpty());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), taken, elsewhere });
    }
}

// The socket only lets later launches hand over; the lock alone keeps them
// out. A user without any private folder still gets the program.
TEST_F(SingleInstanceTest, StartsWithoutHandOverWhenNoFolderIsPrivate)
{
    const QString open = m_dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    SingleInstance instance(lockFolder(), { open }, QStringLiteral("app"));
    ASSERT_EQ(instance.claim({}, 300ms), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(instance.listeningPath().isEmpty());
    EXPECT_TRUE(QDir(open).isEmpty());
    SingleInstance later(lockFolder(), { open }, QStringLiteral("app"));
    EXPECT_EQ(later.claim({}, 300ms), SingleInstance::Outcome::Failed);
    EXPECT_EQ(later.refusal().reason, StartRefusal::Reason::Held);
}

// Every translation keeps what the user acts on: the folder, the lock file
// and the process; the window shows the texts of its language.
TEST(StartRefusalTexts, EveryLanguageNamesWhatToActOn)
{
    const QString folder = QStringLiteral("/home/u/.local/share/KestruneHolmcrest");
    const QString lock = folder + QStringLiteral("/kestrune-holmcrest.lock");
    struct Case {
        StartRefusal refusal;
        QStringList named;
    };
    const Case cases[] = {
        { { StartRefusal::Reason::Held, folder, lock, 4242, QStringLiteral("desk") },
            { folder, lock, QStringLiteral("4242"), QStringLiteral("desk") } },
        { { StartRefusal::Reason::StaleLock, folder, lock, 4242, QStringLiteral("desk") },
            { folder, lock, QStringLiteral("4242") } },
        { { StartRefusal::Reason::NoLock, folder, lock, 0, {}, QStringLiteral("Read-only file system") },
            { lock, QStringLiteral("Read-only file system") } },
    };
    for (const Case &c : cases) {
        QSet<QString> headlines;
        for (AppLanguage language : allAppLanguages) {
            SCOPED_TRACE(rawValue(language).toStdString() + " " + std::to_string(int(c.refusal.reason)));
            const QString headline = c.refusal.headline(language);
            const QString details = c.refusal.details(language);
            headlines.insert(headline);
            EXPECT_TRUE(headline.contains(QStringLiteral("Kestrune Holmcrest")));
            for (const QString &named : c.named)
                EXPECT_TRUE(details.contains(named)) << details.toStdString();
            EXPECT_FALSE(details.contains(u'%')) << details.toStdString();

            const auto window = c.refusal.window(language);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrune Holmcrest"));
            EXPECT_EQ(window->text(), headline);
            EXPECT_EQ(window->informativeText(), details);
            const auto buttons = window->findChildren<QPushButton *>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_FALSE(buttons.front()->text().isEmpty());
        }
        EXPECT_EQ(headlines.size(), 6) << "a language shows another's text";
        EXPECT_EQ(
            c.refusal.consoleText(), c.refusal.headline(AppLanguage::en) + u' ' + c.refusal.details(AppLanguage::en));
    }
    // A holder that could not be read is left out rather than shown as "process 0".
    const StartRefusal unknown { StartRefusal::Reason::Held, folder, lock };
    EXPECT_FALSE(unknown.details(AppLanguage::en).contains(QStringLiteral("process")));
}

// The handler only writes into its pipe; the event loop hears of it, and the
// process carries on until it chooses to end.
TEST(TerminationSignalsTest, ASignalReachesTheEventLoop)
{
    {
        TerminationSignals termination;
        QSignalSpy requested(&termination, &TerminationSignals::terminationRequested);
        EXPECT_FALSE(termination.received());
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(waitUntil([&] { return requested.size() == 1; }));
        EXPECT_EQ(requested.front().front().toInt(), SIGTERM);
        EXPECT_TRUE(termination.received());
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_TRUE(waitUntil([&] { return requested.size() == 2; }));
        EXPECT_EQ(requested.back().front().toInt(), SIGHUP);
    }
    // Once it is gone the signals do what they did before.
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction action { };
        ASSERT_EQ(::sigaction(signalNumber, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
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
