// The desktop's ways of passing a file on: the mail request that reaches the
// portal on the session bus (a fake portal on the test's private bus), the
// mail program when no portal takes it, and the clipboard's file forms; and
// the file shown in the file browser (a fake one on the bus), or its folder.

#include "support/TestSupport.h"

#include "sharing/DesktopSharing.h"
#include "workspace/DesktopWorkspace.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

using namespace holm;
using namespace holm::test;

namespace {

// org.freedesktop.portal.Email as the desktop portal offers it: it keeps
// what each ComposeEmail call brought (the attachments read from their
// descriptors) and answers with the handle of a request object, or refuses
// when told to. The request ends with a Response signal on that object,
// sent when the test says so, or even before the reply to the call when
// told to (the portal's documentation warns of that order).
class FakeEmailPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Email")
public:
    struct Call {
        QString parentWindow;
        QStringList optionKeys;
        QList<QByteArray> attachments;
    };

    static QString objectPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

    bool refuse = false;
    std::optional<uint> answerBeforeReply;
    QList<Call> calls;

    // Ends the last request taken, as the desktop does once the user has
    // chosen: 0 sent on, 1 cancelled, 2 failed otherwise.
    void answer(uint response)
    {
        // Sent to the caller alone, as the portal sends it.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            m_caller, m_handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << QVariantMap();
        m_connection.send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath ComposeEmail(const QString &parentWindow, const QVariantMap &options)
    {
        Call call { parentWindow, options.keys(), {} };
        const QDBusArgument fdsArgument = options.value(QStringLiteral("attachment_fds")).value<QDBusArgument>();
        QList<QDBusUnixFileDescriptor> fds;
        fdsArgument >> fds;
        for (const QDBusUnixFileDescriptor &fd : fds) {
            QFile attached;
            if (attached.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                call.attachments.append(attached.readAll());
        }
        calls.append(call);
        if (refuse) {
            sendErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("no mail program"));
            return {};
        }
        // The handle a portal gives: the caller's unique name and its token.
        const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t")).toString();
        m_caller = message().service();
        m_handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                       .arg(m_caller.mid(1).replace(QLatin1Char('.'), QLatin1Char('_')), token);
        m_connection = connection();
        if (answerBeforeReply)
            answer(*answerBeforeReply);
        return QDBusObjectPath(m_handle);
    }

private:
    QString m_caller;
    QString m_handle;
    QDBusConnection m_connection { QString() };
};

// org.freedesktop.FileManager1 as file browsers offer it: it keeps the
// addresses it was asked to show, or refuses when told to, or never answers.
class FakeFileManager final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    static QString objectPath() { return QStringLiteral("/org/freedesktop/FileManager1"); }

    bool refuse = false;
    bool silent = false;
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &)
    {
        shown.append(uris);
        if (silent)
            setDelayedReply(true);
        else if (refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("cannot show"));
    }
};

// A fake service on its own connection to the session bus, so that a
// request travels through the bus (and its descriptor passing) as from
// another process.
template <typename Fake> class OnBus {
public:
    explicit OnBus(const QString &service)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service))
        , m_service(service)
    {
        m_connection.registerObject(Fake::objectPath(), &fake, QDBusConnection::ExportAllSlots);
        registered = m_connection.registerService(service);
    }
    ~OnBus()
    {
        m_connection.unregisterService(m_service);
        m_connection.unregisterObject(Fake::objectPath());
        QDBusConnection::disconnectFromBus(m_service);
    }

    Fake fake;
    bool registered = false;

private:
    QDBusConnection m_connection;
    QString m_service;
};

using PortalOnBus = OnBus<FakeEmailPortal>;
using FileManagerOnBus = OnBus<FakeFileManager>;

QString uniqueService(const char *role)
{
    return QStringLiteral("org.kestrune.test.%1_%2").arg(QLatin1String(role)).arg(QCoreApplication::applicationPid());
}

class DesktopSharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (scripts/test runs the tests in one)";
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        ASSERT_TRUE(dir.isValid());
        document = dir.filePath(QStringLiteral("계약 서류 1.ksd"));
        writeFile(document, QByteArray("{\"schema\":\"kestrune.holmcrest.offline-ksd.v1\"}"));
        // A mail program that writes down what it was started with.
        argumentsFile = dir.filePath(QStringLiteral("mail-arguments.txt"));
        mailProgram = dir.filePath(QStringLiteral("fake-xdg-email"));
        writeFile(mailProgram, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(argumentsFile).toUtf8());
        QFile::setPermissions(mailProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A helper program that writes down its arguments, then exits with the
    // given status (a signal number after "kill -" dies by that signal).
    QString helperProgram(const QString &name, const QString &exit)
    {
        const QString program = dir.filePath(name);
        writeFile(
            program, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n").arg(argumentsFile, exit).toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

    QStringList helperArguments()
    {
        if (!waitUntil([&] { return QFile::exists(argumentsFile) && !readFile(argumentsFile).isEmpty(); }))
            return {};
        return QString::fromUtf8(readFile(argumentsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString document;
    QString argumentsFile;
    QString mailProgram;
};

} // namespace

TEST_F(DesktopSharingTest, MailGoesToThePortalWithTheFileAttached)
{
    const QString service = uniqueService("Portal");
    PortalOnBus bus(service);
    ASSERT_TRUE(bus.registered);
    DesktopSharing sharing(DesktopSharing::Endpoints { service, mailProgram });
    QSignalSpy fallback(&sharing, &DesktopSharing::mailProgramStarted);
    int failures = 0;

    sharing.emailFile(document, [&](Sharing::FailureKind) { ++failures; });
    ASSERT_TRUE(waitUntil([&] { return !bus.fake.calls.isEmpty(); }));
    const FakeEmailPortal::Call call = bus.fake.calls.front();
    EXPECT_EQ(call.parentWindow, QString());
    EXPECT_EQ(call.optionKeys, (QStringList { QStringLiteral("attachment_fds"), QStringLiteral("handle_token") }));
    ASSERT_EQ(call.attachments.size(), 1);
    EXPECT_EQ(call.attachments.front(), readFile(document)) << "the descriptor is the file itself";
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(fallback.count(), 0) << "the portal took it";
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(QFile::exists(argumentsFile));
}

// Where no portal answers (none on the bus, or it refuses), the mail
// program is started with the file to attach.
TEST_F(DesktopSharingTest, WithoutAPortalTheMailProgramAttachesTheFile)
{
    struct Case {
        const char *name;
        bool portalOnBus;
        bool refuses;
    };
    for (const Case &c : { Case { "missing", false, false }, Case { "refusing", true, true } }) {
        SCOPED_TRACE(c.name);
        QFile::remove(argumentsFile);
        const QString service = uniqueService(c.name);
        std::unique_ptr<PortalOnBus> bus;
        if (c.portalOnBus) {
            bus = std::make_unique<PortalOnBus>(service);
            ASSERT_TRUE(bus->registered);
            bus->fake.refuse = c.refuses;
        }
        DesktopSharing sharing(DesktopSharing::Endpoints { service, mailProgram });
        QSignalSpy fallback(&sharing, &DesktopSharing::mailProgramStarted);
        int failures = 0;
        sharing.emailFile(document, [&](Sharing::FailureKind) { ++failures; });
        ASSERT_TRUE(waitUntil([&] { return fallback.count() == 1; }));
        EXPECT_TRUE(fallback.front().front().toBool());
        EXPECT_EQ(helperArguments(), (QStringList { QStringLiteral("--attach"), document }));
        spin(std::chrono::milliseconds(100));
        EXPECT_EQ(failures, 0) << "the mail program took it";
        if (bus) {
            EXPECT_EQ(bus->fake.calls.size(), 1);
        }
    }
}

// The portal takes the request at once and tells later how it ended, on
// the request object it names: a message the user cancelled, or one the
// desktop could not pass on, is reported once as such, and no mail program
// is started besides. The end may come even before the reply to the call,
// so it is listened for before the call is made.
TEST_F(DesktopSharingTest, ThePortalsEndOfTheRequestIsWhatCounts)
{
    using Kind = Sharing::FailureKind;
    struct Case {
        const char *name;
        uint response;
        bool beforeReply;
        QList<Kind> failures;
    };
    for (const Case &c : { Case { "sent on", 0, false, {} }, Case { "cancelled", 1, false, { Kind::cancelled } },
             Case { "failed", 2, false, { Kind::nothingTookIt } }, Case { "sent on before the reply", 0, true, {} },
             Case { "cancelled before the reply", 1, true, { Kind::cancelled } },
             Case { "failed before the reply", 2, true, { Kind::nothingTookIt } } }) {
        SCOPED_TRACE(c.name);
        const QString service = uniqueService("AnsweringPortal");
        PortalOnBus bus(service);
        ASSERT_TRUE(bus.registered);
        if (c.beforeReply)
            bus.fake.answerBeforeReply = c.response;
        DesktopSharing sharing(DesktopSharing::Endpoints { service, mailProgram });
        QSignalSpy answered(&sharing, &DesktopSharing::portalAnswered);
        QSignalSpy fallback(&sharing, &DesktopSharing::mailProgramStarted);
        QList<Kind> failures;
        sharing.emailFile(document, [&](Kind kind) { failures.append(kind); });
        ASSERT_TRUE(waitUntil([&] { return !bus.fake.calls.isEmpty(); }));
        if (!c.beforeReply)
            bus.fake.answer(c.response);
        ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }));
        EXPECT_EQ(answered.front().front().toUInt(), c.response);
        EXPECT_EQ(failures, c.failures);
        if (!c.beforeReply) {
            // The reply came before the end, so it was handled first.
            EXPECT_EQ(fallback.count(), 0);
        }
        EXPECT_EQ(bus.fake.calls.size(), 1);
    }
}

TEST_F(DesktopSharingTest, ClipboardHoldsTheFileForFileManagersAndChatWindows)
{
    DesktopSharing sharing(DesktopSharing::Endpoints { uniqueService("Unused"), mailProgram });
    sharing.copyFileToClipboard(document);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray address = QUrl::fromLocalFile(document).toEncoded();
    EXPECT_TRUE(address.startsWith("file:///"));
    EXPECT_FALSE(address.contains(' ')) << "spaces and Korean letters are percent-encoded";
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(document) });
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")).trimmed(), address);
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + address);
}

// With no portal, a mail program that finds no way to send ("no method
// available", exit status 3), that cannot be started or that dies is
// reported, once. Debian's xdg-email exits 4 after handing the message to
// Thunderbird, so that status is no failure.
TEST_F(DesktopSharingTest, MailThatNothingTookIsReported)
{
    struct Case {
        const char *name;
        QString exit; // the helper's last line; empty: no program at all
        bool failed;
    };
    int made = 0;
    for (const Case &c : { Case { "no method available", QStringLiteral("exit 3"), true },
             Case { "cannot be started", QString(), true }, Case { "killed", QStringLiteral("kill -9 $$"), true },
             Case { "handed to Thunderbird", QStringLiteral("exit 4"), false } }) {
        SCOPED_TRACE(c.name);
        QFile::remove(argumentsFile);
        const QString program = c.exit.isEmpty() ? dir.filePath(QStringLiteral("no-such-mail-program"))
                                                 : helperProgram(QStringLiteral("mail-%1").arg(++made), c.exit);
        DesktopSharing sharing(DesktopSharing::Endpoints { uniqueService("NoPortal"), program });
        QSignalSpy fallback(&sharing, &DesktopSharing::mailProgramStarted);
        int failures = 0;
        sharing.emailFile(document, [&](Sharing::FailureKind) { ++failures; });
        ASSERT_TRUE(waitUntil([&] { return fallback.count() == 1; }));
        EXPECT_EQ(fallback.front().front().toBool(), !c.exit.isEmpty());
        if (c.failed) {
            EXPECT_TRUE(waitUntil([&] { return failures > 0; }));
        } else {
            EXPECT_EQ(helperArguments(), (QStringList { QStringLiteral("--attach"), document }));
            spin(std::chrono::milliseconds(100));
        }
        spin(std::chrono::milliseconds(20));
        EXPECT_EQ(failures, c.failed ? 1 : 0);
    }
}

// The file browser is asked on the bus without the window waiting for it.
// The fake one answers from this test's own event loop, so a call that
// waited for the answer would wait in vain and then open the folder besides.
TEST_F(DesktopSharingTest, TheFileBrowserShowsTheFile)
{
    const QString service = uniqueService("FileManager");
    FileManagerOnBus bus(service);
    ASSERT_TRUE(bus.registered);
    const QString opener = helperProgram(QStringLiteral("opener"), QStringLiteral("exit 0"));
    DesktopWorkspace workspace(DesktopWorkspace::Endpoints { service, opener });
    int failures = 0;

    workspace.reveal(document, [&] { ++failures; });
    EXPECT_TRUE(bus.fake.shown.isEmpty()) << "the call returned before the file browser answered";
    ASSERT_TRUE(waitUntil([&] { return !bus.fake.shown.isEmpty(); }));
    EXPECT_EQ(bus.fake.shown.front(), QStringList { QUrl::fromLocalFile(document).toString() });
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(QFile::exists(argumentsFile)) << "the folder was not opened besides";
}

// A file browser may take long to start before it shows the file: its
// answer is waited for as long as the bus waits for any reply, not for a
// limit of ours. Only when none comes within that limit (made short here)
// is the folder opened instead.
TEST_F(DesktopSharingTest, TheFileBrowserIsGivenTheBusesTimeToAnswer)
{
    EXPECT_EQ(DesktopWorkspace::Endpoints {}.replyTimeoutMs, -1) << "the bus's own limit for a reply";

    const QString service = uniqueService("SilentFileManager");
    FileManagerOnBus bus(service);
    ASSERT_TRUE(bus.registered);
    bus.fake.silent = true;
    const QString opener = helperProgram(QStringLiteral("opener"), QStringLiteral("exit 0"));
    DesktopWorkspace::Endpoints endpoints { service, opener };
    endpoints.replyTimeoutMs = 200;
    DesktopWorkspace workspace(endpoints);
    int failures = 0;
    workspace.reveal(document, [&] { ++failures; });
    EXPECT_EQ(helperArguments(), QStringList { dir.path() }) << "no answer in time: the folder opens";
    EXPECT_EQ(bus.fake.shown.size(), 1);
    EXPECT_EQ(failures, 0);
}

// No file browser on the bus, or one that refuses: the folder is opened
// instead; where that fails too (no program for folders, exit status 3, or
// no opener at all), it is reported, once.
TEST_F(DesktopSharingTest, WithoutAFileBrowserTheFolderOpensOrTheFailureIsReported)
{
    struct Case {
        const char *name;
        bool fileManagerRefuses; // false: none on the bus
        QString exit; // the opener's last line; empty: no opener at all
        bool failed;
    };
    int made = 0;
    for (const Case &c : { Case { "no file browser", false, QStringLiteral("exit 0"), false },
             Case { "a refusing file browser", true, QStringLiteral("exit 0"), false },
             Case { "no program for folders", false, QStringLiteral("exit 3"), true },
             Case { "refused, then no opener", true, QString(), true } }) {
        SCOPED_TRACE(c.name);
        QFile::remove(argumentsFile);
        const QString service = uniqueService(c.fileManagerRefuses ? "Refusing" : "Missing");
        std::unique_ptr<FileManagerOnBus> bus;
        if (c.fileManagerRefuses) {
            bus = std::make_unique<FileManagerOnBus>(service);
            ASSERT_TRUE(bus->registered);
            bus->fake.refuse = true;
        }
        const QString opener = c.exit.isEmpty() ? dir.filePath(QStringLiteral("no-such-opener"))
                                                : helperProgram(QStringLiteral("opener-%1").arg(++made), c.exit);
        DesktopWorkspace workspace(DesktopWorkspace::Endpoints { service, opener });
        int failures = 0;
        workspace.reveal(document, [&] { ++failures; });
        if (c.failed) {
            EXPECT_TRUE(waitUntil([&] { return failures > 0; }));
        } else {
            EXPECT_EQ(helperArguments(), QStringList { dir.path() });
            spin(std::chrono::milliseconds(100));
        }
        spin(std::chrono::milliseconds(20));
        EXPECT_EQ(failures, c.failed ? 1 : 0);
        if (bus) {
            EXPECT_EQ(bus->fake.shown.size(), 1);
        }
    }
}

#include "DesktopSharingTest.moc"
