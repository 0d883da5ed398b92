// Defaults, dialogs stand-in, workspace and build settings.
#include "TestSupport.h"

#include "defaults/Defaults.h"
#include "settings/BuildSettings.h"
#include "workspace/DesktopWorkspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace holm;

// Each Defaults instance on the same file sees what an earlier one stored. The inner block ends
// the first instance before the second reads the file, so the test checks what reached the file
// and not what one instance holds in memory.
TEST(DefaultsTest, ValuesPersistAcrossInstances)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.ini"));
    {
        Defaults d(file);
        EXPECT_FALSE(d.contains(QStringLiteral("holm.language")));
        // A key that was never set gives std::nullopt from string() and false from boolean(), not
        // an empty string.
        EXPECT_EQ(d.string(QStringLiteral("holm.language")), std::nullopt);
        EXPECT_FALSE(d.boolean(QStringLiteral("holm.referral.claimed.v1")));
        d.setValue(QStringLiteral("holm.language"), QStringLiteral("ja"));
        d.setValue(QStringLiteral("holm.referral.claimed.v1"), true);
        // A value holding "/" and "=" has to come back unchanged through the file in the later
        // instance.
        d.setValue(QStringLiteral("com.kestrune.holmcrest.endpoint-id"), QStringLiteral("ep_macos_ABC/="));
    }
    Defaults again(file);
    EXPECT_EQ(again.string(QStringLiteral("holm.language")), QStringLiteral("ja"));
    EXPECT_TRUE(again.boolean(QStringLiteral("holm.referral.claimed.v1")));
    EXPECT_EQ(again.string(QStringLiteral("com.kestrune.holmcrest.endpoint-id")), QStringLiteral("ep_macos_ABC/="));
    again.remove(QStringLiteral("holm.language"));
    // The removal is checked through a third, fresh instance, so it must reach the file as well.
    EXPECT_FALSE(Defaults(file).contains(QStringLiteral("holm.language")));
}

// Scripted answers are handed out in the order they were queued. Once the open-panel queue is used
// up, a further call gives std::nullopt, as a cancel would. Every request is recorded, including
// the ones with no scripted answer.
TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsRequests)
{
    ScriptedDialogs d;
    d.answerOpen(QStringLiteral("/a"));
    d.answerOpen(std::nullopt);
    d.answerAlert({true, QStringLiteral("alias")});
    OpenPanelRequest r;
    r.prompt = QStringLiteral("보호");
    EXPECT_EQ(d.openPanel(r), QStringLiteral("/a"));
    EXPECT_EQ(d.openPanel(r), std::nullopt);
    EXPECT_EQ(d.openPanel(r), std::nullopt);  // unscripted: cancelled
    EXPECT_TRUE(d.textAlert({}).confirmed);
    // With its one scripted answer used, a further textAlert comes back unconfirmed.
    EXPECT_FALSE(d.textAlert({}).confirmed);
    // All three open requests are recorded, the unscripted one too, each with the prompt it was
    // given.
    EXPECT_EQ(d.openRequests.size(), 3);
    EXPECT_EQ(d.openRequests[0].prompt, QStringLiteral("보호"));
    EXPECT_TRUE(d.allAnswersUsed());
}

// Each row pairs machine-info text with the name expected from it. PRETTY_HOSTNAME is found on any
// line. Surrounding double or single quotes are dropped, escaped quotes inside become plain
// quotes, and UTF-8 is kept. Text without the key, or empty text, gives an empty name.
TEST(DesktopWorkspaceTest, PrettyHostNameFromMachineInfo)
{
    struct Row {
        const char *text;
        const char *expected;
    };
    const Row rows[] = {
        {"PRETTY_HOSTNAME=\"Mina's Laptop\"\nCHASSIS=laptop\n", "Mina's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=studio\n", "studio"},
        {"PRETTY_HOSTNAME=\"\\\"Quoted\\\" box\"\n", "\"Quoted\" box"},
        {"PRETTY_HOSTNAME='민아의 컴퓨터'\n", "민아의 컴퓨터"},
        {"CHASSIS=vm\n", ""},
        {"", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DesktopWorkspace::prettyHostName(QByteArray(row.text)), QString::fromUtf8(row.expected))
            << row.text;
    // Unlike the parsed rows, computerName reads the running machine, and the only requirement is
    // a non-empty name.
    EXPECT_FALSE(DesktopWorkspace().computerName().isEmpty());
}

// Each of the five compiled-in URLs must parse and be absolute, and the account and MFA services
// must sit on different hosts. The key and digest lengths are checked as character counts of the
// strings.
TEST(BuildSettingsTest, CompiledAddressesAreAbsolute)
{
    const BuildSettings s = BuildSettings::compiled();
    for (const QUrl &url : {s.accountBaseUrl, s.mfaBaseUrl, s.websiteBaseUrl, s.referralAuthorityUrl, s.issuerPageUrl}) {
        EXPECT_TRUE(url.isValid()) << url.toString().toStdString();
        EXPECT_FALSE(url.isRelative()) << url.toString().toStdString();
    }
    EXPECT_NE(s.accountBaseUrl.host(), s.mfaBaseUrl.host());
    EXPECT_EQ(s.referralAuthorityUrl.path(), QStringLiteral("/v1/referrals"));
    EXPECT_EQ(s.referralAuthorityPublicKey.size(), 43);
    // An empty digest list passes this loop without any check.
    for (const QString &digest : s.trustedEnvelopeDigests)
        EXPECT_EQ(digest.size(), 64) << digest.toStdString();
}
