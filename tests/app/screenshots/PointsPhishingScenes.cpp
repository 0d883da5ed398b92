// The points page and the phishing demonstration page in each of their states.

#include "Scene.h"

#include "app/DetailColumn.h"
#include "pages/EnvelopeImageTile.h"
#include "pages/PhishingDemoPage.h"
#include "pages/PointsPage.h"

#include "demo/EnvelopePreflightService.h"
#include "vault/LocalVaultService.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace holm::shots {
namespace {

const QString kFriendCode = QStringLiteral("KS-ABCDEF012345");

PointsPage &openPoints(SceneContext &context)
{
    // Grouped numbers and dates as a Korean desktop writes them; the
    // virtual display's own locale has no grouping at all.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    context.window.setSelection(VaultSection::points);
    return *qobject_cast<PointsPage *>(context.window.currentPage());
}

// A few protective actions of an earlier run, one of each label.
void recordUses(SceneContext &context)
{
    const std::pair<const char *, int> entries[]
        = { { "FILE_PROTECT", 20 }, { "FILE_PROTECT", 20 }, { "FILE_CLOAK_APPLY", 20 }, { "KSD_ISSUE", 20 },
              { "FILE_UNPROTECT_RELEASE_OR_DELETE", 0 }, { "RELEASE_FILE_CLOAKING", 0 } };
    for (const auto &[action, points] : entries)
        context.window.vault().appendPointEntry(QString::fromLatin1(action), points, 0);
}

void submit(SceneContext &context, PointsPage &page, const QString &typed)
{
    context.settle(300);
    page.codeField()->setFocus();
    QTest::keyClicks(page.codeField(), typed);
    page.registerButton()->click();
    context.settle(900);
}

PhishingDemoPage &openPhishing(SceneContext &context)
{
    context.window.setSelection(VaultSection::phishing);
    return *qobject_cast<PhishingDemoPage *>(context.window.currentPage());
}

void fetch(SceneContext &context, PhishingDemoPage &page, const QString &sampleId)
{
    QComboBox *picker = page.samplePicker();
    picker->setCurrentIndex(picker->findData(sampleId));
    context.window.envelopePreflight().setSelectedID(sampleId);
    page.fetchButton()->click();
    context.settle(100);
}

const SceneRegistrar registrar({
    { QStringLiteral("points-empty"), [](SceneContext &context) { openPoints(context); } },
    { QStringLiteral("points-history"),
        [](SceneContext &context) {
            recordUses(context);
            openPoints(context);
        } },
    { QStringLiteral("points-typed"),
        [](SceneContext &context) {
            PointsPage &page = openPoints(context);
            context.settle(300);
            page.codeField()->setFocus();
            QTest::keyClicks(page.codeField(), QStringLiteral("ks-abcdef01"));
        } },
    { QStringLiteral("points-submitted"),
        [](SceneContext &context) {
            context.authority.registerCode(kFriendCode, QStringLiteral("hcwallet_macos_FRIEND"));
            context.authority.setSigningKey(&context.key);
            submit(context, openPoints(context), kFriendCode);
        } },
    { QStringLiteral("points-refused"),
        [](SceneContext &context) { submit(context, openPoints(context), QStringLiteral("KS-000000000000")); } },
    { QStringLiteral("points-forged"),
        [](SceneContext &context) {
            static test::FakeReferralSigningKey forger;
            context.authority.registerCode(kFriendCode, QStringLiteral("hcwallet_macos_FRIEND"));
            context.authority.setSigningKey(&forger);
            recordUses(context);
            submit(context, openPoints(context), kFriendCode);
        } },
    { QStringLiteral("points-claimed"),
        [](SceneContext &context) {
            context.authority.registerCode(kFriendCode, QStringLiteral("hcwallet_macos_FRIEND"));
            context.authority.setSigningKey(&context.key);
            recordUses(context);
            submit(context, openPoints(context), kFriendCode);
        } },
    { QStringLiteral("points-hundred-end"),
        [](SceneContext &context) {
            LocalVaultService &vault = context.window.vault();
            for (int i = 0; i < 150; ++i)
                vault.appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
            openPoints(context);
            context.settle(300);
            QScrollBar *bar = context.window.findChild<DetailColumn *>()->verticalScrollBar();
            bar->setValue(bar->maximum());
        } },
    { QStringLiteral("phishing-start"), [](SceneContext &context) { openPhishing(context); } },
    { QStringLiteral("phishing-loaded"),
        [](SceneContext &context) { fetch(context, openPhishing(context), QStringLiteral("genuine-bank")); } },
    { QStringLiteral("phishing-verified"),
        [](SceneContext &context) {
            PhishingDemoPage &page = openPhishing(context);
            fetch(context, page, QStringLiteral("genuine-disaster"));
            page.envelopeTile()->click();
        } },
    { QStringLiteral("phishing-forged"),
        [](SceneContext &context) {
            PhishingDemoPage &page = openPhishing(context);
            fetch(context, page, QStringLiteral("fake-company"));
            page.envelopeTile()->click();
        } },
    { QStringLiteral("phishing-refused"),
        [](SceneContext &context) {
            PhishingDemoPage &page = openPhishing(context);
            fetch(context, page, QStringLiteral("genuine-telecom"));
            const QString big = context.installation.path(QStringLiteral("big.png"));
            QFile file(big);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("\x89PNG\r\n\x1a\n", 8);
                file.resize(EnvelopePreflightService::kMaximumImageSize + 1);
                file.close();
            }
            context.installation.dialogs.answerOpen(big);
            page.importButton()->click();
        } },
});

} // namespace
} // namespace holm::shots
