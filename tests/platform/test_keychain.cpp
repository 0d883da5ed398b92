/*
 * Exercises two secure item stores keyed by a service text and an account text: an in-memory store
 * whose call counters and injected failure statuses let callers simulate keychain errors, and
 * SecretServiceStore, which talks to a Secret Service over D-Bus. The Secret Service tests run
 * only under a throwaway keyring. Each test gets a fresh service name, and TearDown removes every
 * account handed out by account(). The unavailable case runs death-test children whose session bus
 * points either at a missing path or at a private dbus-daemon with no service files. Each child's
 * exit code says whether every call reported kNotAvailable and nothing reached standard error.
 */
#include "keychain/MemorySecureItemStore.h"
#include "keychain/SecretServiceStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace holm;
using namespace holm::keychain;

namespace {

// The explicit length of 21 keeps the embedded NUL bytes, where the constructor taking only a char
// pointer would stop at the first one, so the stores are checked with arbitrary bytes rather than
// C strings.
const QByteArray kBinary = QByteArray("\x00\x01\xFF\xFE key \x00 with NULs\x00", 21);

// ---------------------------------------------------------------------------
// In-memory store

TEST(MemorySecureItemStore, LooksUpAddsAndRemoves)
{
    MemorySecureItemStore store;
    const QString service = QStringLiteral("svc");
    const QString account = QStringLiteral("acct");

    // Before any add, copy reports kItemNotFound and hasData stays false, so a miss is
    // distinguishable from a stored empty value.
    SecureItemResult r = store.copy(service, account);
    EXPECT_EQ(r.status, kItemNotFound);
    EXPECT_FALSE(r.hasData);

    EXPECT_EQ(store.add(service, account, kBinary), kSuccess);
    r = store.copy(service, account);
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_TRUE(r.hasData);
    EXPECT_EQ(r.data, kBinary);

    // Items are keyed by both texts.
    EXPECT_EQ(store.copy(service, QStringLiteral("other")).status, kItemNotFound);
    EXPECT_EQ(store.copy(QStringLiteral("other"), account).status, kItemNotFound);

    EXPECT_EQ(store.remove(service, account), kSuccess);
    EXPECT_EQ(store.copy(service, account).status, kItemNotFound);
    EXPECT_EQ(store.remove(service, account), kItemNotFound);
    // The counters count calls whatever their outcome. The five copies include four that found
    // nothing, and the second remove counts even though it returned kItemNotFound.
    EXPECT_EQ(store.copyCount, 5);
    EXPECT_EQ(store.addCount, 1);
    EXPECT_EQ(store.removeCount, 2);
}

TEST(MemorySecureItemStore, AddNeverReplaces)
{
    MemorySecureItemStore store;
    // set seeds the item directly without going through add, so the following add meets an
    // existing item, refuses with kDuplicateItem and keeps the seeded value.
    store.set(QStringLiteral("s"), QStringLiteral("a"), "first");
    EXPECT_EQ(store.add(QStringLiteral("s"), QStringLiteral("a"), "second"), kDuplicateItem);
    EXPECT_EQ(store.value(QStringLiteral("s"), QStringLiteral("a")), "first");
}

TEST(MemorySecureItemStore, EmptyDataIsStillData)
{
    MemorySecureItemStore store;
    // An empty QByteArray is stored as a real item: copy reports success with hasData true, unlike
    // the hasData-false result of a miss.
    EXPECT_EQ(store.add(QStringLiteral("s"), QStringLiteral("a"), QByteArray()), kSuccess);
    const SecureItemResult r = store.copy(QStringLiteral("s"), QStringLiteral("a"));
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_TRUE(r.hasData);
    EXPECT_TRUE(r.data.isEmpty());
}

TEST(MemorySecureItemStore, InjectedFailuresChangeNothing)
{
    MemorySecureItemStore store;
    const QString s = QStringLiteral("s");
    const QString a = QStringLiteral("a");
    store.set(s, a, "kept");

    // All three failure hooks get the same status on each pass. kItemNotFound is among the
    // statuses, so even an injected miss must leave the stored item alone.
    for (const int32_t status : { kInteractionNotAllowed, kNotAvailable, kIO, kItemNotFound }) {
        SCOPED_TRACE(status);
        store.failCopy = status;
        store.failAdd = status;
        store.failRemove = status;
        const SecureItemResult r = store.copy(s, a);
        EXPECT_EQ(r.status, status);
        EXPECT_FALSE(r.hasData);
        EXPECT_TRUE(r.data.isEmpty());
        // The injected status is returned before anything changes: add creates no item and remove
        // keeps the seeded one, as the next two checks show.
        EXPECT_EQ(store.add(s, QStringLiteral("new"), "x"), status);
        EXPECT_EQ(store.remove(s, a), status);
        EXPECT_FALSE(store.contains(s, QStringLiteral("new")));
        EXPECT_EQ(store.value(s, a), "kept");
    }

    // The failure fields are optionals; once they are reset, the store answers normally again and
    // the seeded item is still there.
    store.failCopy.reset();
    store.failAdd.reset();
    store.failRemove.reset();
    EXPECT_EQ(store.copy(s, a).data, "kept");
    EXPECT_EQ(store.add(s, QStringLiteral("new"), "x"), kSuccess);
    EXPECT_EQ(store.remove(s, a), kSuccess);
}

TEST(MemorySecureItemStore, FailuresForOneServiceLeaveOthersAlone)
{
    MemorySecureItemStore store;
    store.set(QStringLiteral("bad"), QStringLiteral("a"), "1");
    store.set(QStringLiteral("good"), QStringLiteral("a"), "2");
    // Per-service failures are looked up by the service text alone. A different status per
    // operation shows which hook answered each call.
    store.failCopyForService.insert(QStringLiteral("bad"), kInteractionNotAllowed);
    store.failAddForService.insert(QStringLiteral("bad"), kIO);
    store.failRemoveForService.insert(QStringLiteral("bad"), kAuthFailed);

    EXPECT_EQ(store.copy(QStringLiteral("bad"), QStringLiteral("a")).status, kInteractionNotAllowed);
    EXPECT_EQ(store.add(QStringLiteral("bad"), QStringLiteral("b"), "x"), kIO);
    EXPECT_EQ(store.remove(QStringLiteral("bad"), QStringLiteral("a")), kAuthFailed);

    EXPECT_EQ(store.copy(QStringLiteral("good"), QStringLiteral("a")).data, "2");
    EXPECT_EQ(store.add(QStringLiteral("good"), QStringLiteral("b"), "x"), kSuccess);
    EXPECT_EQ(store.remove(QStringLiteral("good"), QStringLiteral("a")), kSuccess);

    // A failure for every item wins over one for a service.
    store.failCopy = kUserCanceled;
    EXPECT_EQ(store.copy(QStringLiteral("bad"), QStringLiteral("a")).status, kUserCanceled);
}

TEST(MemorySecureItemStore, CopyCanSucceedWithoutData)
{
    MemorySecureItemStore store;
    store.set(QStringLiteral("s"), QStringLiteral("a"), "secret");
    // copyReturnsNoData makes a copy of a found item report success while returning hasData false
    // and empty data, modelling a store that answers success without handing back the secret.
    store.copyReturnsNoData = true;
    const SecureItemResult r = store.copy(QStringLiteral("s"), QStringLiteral("a"));
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_FALSE(r.hasData);
    EXPECT_TRUE(r.data.isEmpty());
    // A missing item is still missing.
    EXPECT_EQ(store.copy(QStringLiteral("s"), QStringLiteral("b")).status, kItemNotFound);
}

// ---------------------------------------------------------------------------
// The Secret Service, through gnome-keyring on a private bus

// scripts/with-keyring marks the throwaway keyring it starts. Anywhere else
// the session bus may lead to the user's own keyring, which a test must not
// fill with items (or answer prompts on).
bool throwawayKeyring()
{
    // Only the presence of the variable is checked, not its value.
    return qEnvironmentVariableIsSet("HOLM_TEST_KEYRING");
}

// Fixture for tests that reach a real Secret Service. SetUp skips the test unless both a session
// bus address and the throwaway keyring marker are set.
class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus: run under scripts/test (dbus-run-session + scripts/with-keyring)";
        if (!throwawayKeyring())
            GTEST_SKIP() << "no throwaway keyring: run under scripts/test, which starts one with scripts/with-keyring";
    }
    void TearDown() override
    {
        // Removal runs for every account handed out by account(), whether or not the test added
        // it, and the returned status is ignored.
        for (const QString &account : m_accounts)
            m_store.remove(m_service, account);
    }
    // Records name for cleanup and returns it unchanged; tests name accounts through this so
    // TearDown can remove them.
    QString account(const QString &name)
    {
        m_accounts.append(name);
        return name;
    }

    SecretServiceStore m_store;
    // A fresh service per test, so runs never see each other's items.
    const QString m_service
        = QStringLiteral("com.kestrune.holmcrest.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList m_accounts;
};

TEST_F(SecretServiceStoreTest, RoundTripOfBinaryItem)
{
    const QString acct = account(QStringLiteral("device-key"));

    SecureItemResult r = m_store.copy(m_service, acct);
    EXPECT_EQ(r.status, kItemNotFound);
    EXPECT_FALSE(r.hasData);

    // ASSERT stops the test here, so later steps never run against an item that was not stored.
    ASSERT_EQ(m_store.add(m_service, acct, kBinary), kSuccess);
    r = m_store.copy(m_service, acct);
    ASSERT_EQ(r.status, kSuccess);
    EXPECT_TRUE(r.hasData);
    EXPECT_EQ(r.data, kBinary);

    // A second add is refused and leaves the first value in place.
    EXPECT_EQ(m_store.add(m_service, acct, "replacement"), kDuplicateItem);
    EXPECT_EQ(m_store.copy(m_service, acct).data, kBinary);

    EXPECT_EQ(m_store.remove(m_service, acct), kSuccess);
    EXPECT_EQ(m_store.copy(m_service, acct).status, kItemNotFound);
    EXPECT_EQ(m_store.remove(m_service, acct), kItemNotFound);

    // Once removed, the same key can be added again.
    EXPECT_EQ(m_store.add(m_service, acct, "again"), kSuccess);
    EXPECT_EQ(m_store.copy(m_service, acct).data, "again");
}

TEST_F(SecretServiceStoreTest, ItemsAreKeyedByServiceAndAccount)
{
    const QString one = account(QStringLiteral("one"));
    const QString two = account(QStringLiteral("two"));
    // A non-ASCII account name must be stored and found again just like the ASCII ones.
    const QString korean = account(QStringLiteral("Mac 사용자"));
    ASSERT_EQ(m_store.add(m_service, one, "1"), kSuccess);
    ASSERT_EQ(m_store.add(m_service, two, "2"), kSuccess);
    ASSERT_EQ(m_store.add(m_service, korean, "3"), kSuccess);

    EXPECT_EQ(m_store.copy(m_service, one).data, "1");
    EXPECT_EQ(m_store.copy(m_service, two).data, "2");
    EXPECT_EQ(m_store.copy(m_service, korean).data, "3");
    // Changing only the service misses, so both attributes take part in the lookup.
    EXPECT_EQ(m_store.copy(m_service + QStringLiteral(".other"), one).status, kItemNotFound);
    // Attribute values match whole, never as a prefix.
    EXPECT_EQ(m_store.copy(m_service, QStringLiteral("on")).status, kItemNotFound);

    // Removing one item leaves another item of the same service in place.
    EXPECT_EQ(m_store.remove(m_service, one), kSuccess);
    EXPECT_EQ(m_store.copy(m_service, two).data, "2");
}

TEST_F(SecretServiceStoreTest, EmptyAndLargeValues)
{
    const QString empty = account(QStringLiteral("empty"));
    const QString large = account(QStringLiteral("large"));
    // 256 KiB filled with i*131 mod 256; because 131 is odd, each 256-byte block holds every byte
    // value once. For example, i=1 gives 131 and i=2 gives 262 mod 256 = 6.
    QByteArray big(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 % 256);

    ASSERT_EQ(m_store.add(m_service, empty, QByteArray()), kSuccess);
    ASSERT_EQ(m_store.add(m_service, large, big), kSuccess);
    const SecureItemResult e = m_store.copy(m_service, empty);
    EXPECT_EQ(e.status, kSuccess);
    EXPECT_TRUE(e.hasData);
    EXPECT_TRUE(e.data.isEmpty());
    EXPECT_EQ(m_store.copy(m_service, large).data, big);
}

TEST_F(SecretServiceStoreTest, TextsThatCannotNameAnItemAreRefused)
{
    // QChar(u'\0') puts a NUL inside the QString. Each operation must refuse it with kParam rather
    // than acting on a shortened name.
    const QString withNul = QStringLiteral("acct") + QChar(u'\0') + QStringLiteral("suffix");
    EXPECT_EQ(m_store.add(m_service, withNul, "x"), kParam);
    EXPECT_EQ(m_store.copy(m_service, withNul).status, kParam);
    EXPECT_EQ(m_store.remove(m_service, withNul), kParam);
    // Nothing was stored under the part before the NUL either.
    EXPECT_EQ(m_store.copy(m_service, QStringLiteral("acct")).status, kItemNotFound);

    // A lone high surrogate is not valid UTF-16, so the text has no proper UTF-8 form; add must
    // refuse it with kParam.
    const QString loneSurrogate(QChar(char16_t(0xD800)));
    EXPECT_EQ(m_store.add(m_service, loneSurrogate, "x"), kParam);
}

// Without a Secret Service every operation reports that none is reachable,
// and says nothing else: the application prints no log of its own, its
// callers turn the status into the texts the user sees. Each case runs in a
// fresh process (glib keeps the first bus it connects to), with standard
// error caught around the calls and any Qt message sent there too.
[[noreturn]] void runWithoutSecretService(const QByteArray &busAddress)
{
    // The address is set before the store is constructed, so the process's first bus connection
    // uses it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    // Flushing before the redirect keeps anything already buffered out of the capture.
    std::fflush(stderr);
    std::FILE *caught = std::tmpfile();
    // The real descriptor is kept so it can be restored before reporting. Any setup failure exits
    // with 3, which the parent's expectation of 0 counts as a failure.
    const int realStderr = ::dup(STDERR_FILENO);
    if (caught == nullptr || realStderr < 0 || ::dup2(::fileno(caught), STDERR_FILENO) < 0)
        std::_Exit(3);
    // Every Qt message is written with fprintf to the redirected descriptor, so it lands in the
    // capture too.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    SecretServiceStore store;
    bool ok = true;
    // Two rounds check that the status and the silence hold on repeated calls, not only on the
    // first. Because of &&, the first wrong status stops any further calls.
    for (int round = 0; round < 2; ++round) {
        ok = ok && store.copy(QStringLiteral("s"), QStringLiteral("a")).status == kNotAvailable;
        ok = ok && store.add(QStringLiteral("s"), QStringLiteral("a"), "x") == kNotAvailable;
        ok = ok && store.remove(QStringLiteral("s"), QStringLiteral("a")) == kNotAvailable;
    }

    // Flushes, then restores the real standard error before reading the capture, so the report
    // below reaches the real stream.
    std::fflush(stderr);
    ::dup2(realStderr, STDERR_FILENO);
    std::string printed;
    std::rewind(caught);
    for (int c; (c = std::fgetc(caught)) != EOF;)
        printed.push_back(char(c));
    // Captured output fails the child with code 2 and is echoed for the log. Otherwise 0 means
    // every call returned kNotAvailable and 1 means one did not. _Exit skips atexit handlers and
    // static destructors, so nothing runs after the verdict.
    if (!printed.empty()) {
        std::fprintf(stderr, "printed to standard error:\n%s", printed.c_str());
        std::_Exit(2);
    }
    std::_Exit(ok ? 0 : 1);
}

// A session bus of the test's own with no service files, so nothing can
// start a Secret Service on it. Its address reaches the death test's child
// through the environment, so the child does not start a second one.
class PrivateBus {
public:
    static constexpr const char *kAddressVariable = "HOLM_TEST_EMPTY_BUS";

    PrivateBus()
    {
        // In the death-test child, the variable is inherited from the parent. The constructor
        // therefore starts nothing and m_owner stays false, so the destructor neither unsets the
        // variable nor kills a daemon.
        if (qEnvironmentVariableIsSet(kAddressVariable))
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        // On any failure the constructor returns with the variable unset, so address() is empty
        // and the test's ASSERT reports it.
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The config has a listen directory and an allow-all policy but no servicedir entries, so
        // the bus has nothing it can activate.
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
            + QFile::encodeName(m_dir.path()) + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        // --nofork keeps the daemon as the QProcess child so it can be killed, and
        // --print-address=1 writes the bus address to standard output as one line.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--config-file=") + config });
        if (!m_daemon.waitForStarted(10000))
            return;
        // Waits until a whole line is available, or until a 10 s wait passes with no output. On a
        // timeout, readLine returns whatever is there, possibly nothing.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) { }
        const QByteArray address = m_daemon.readLine().trimmed();
        // Only a non-empty address is published, and only then does this object own the variable.
        if (!address.isEmpty()) {
            qputenv(kAddressVariable, address);
            m_owner = true;
        }
    }
    ~PrivateBus()
    {
        if (m_owner)
            qunsetenv(kAddressVariable);
        // Kills the daemon, then waits up to 10 s for it to be reaped.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
    }
    // Reads the environment rather than a member, so both the owner and a child that inherited the
    // variable return the same address.
    QByteArray address() const { return qgetenv(kAddressVariable); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    bool m_owner = false;
};

TEST(SecretServiceStoreUnavailable, ReportsNotAvailableAndPrintsNothing)
{
    // The threadsafe style re-executes the test binary for each death test instead of forking, so
    // each child starts with no bus connection made. That re-run is also why PrivateBus checks the
    // environment first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No session bus at all.
    EXPECT_EXIT(runWithoutSecretService("unix:path=/nonexistent/holm-test-bus"), ::testing::ExitedWithCode(0), "");

    // A session bus on which no Secret Service runs or can be started.
    PrivateBus bus;
    // Without the private daemon, the second case cannot run, so the test stops here.
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    EXPECT_EXIT(runWithoutSecretService(bus.address()), ::testing::ExitedWithCode(0), "");
}

} // namespace
