// The phishing demonstration page through the window: samples fetched and
// judged, an oversized import refused, and texts that keep their language.

#include "../app/AppTestSupport.h"

#include "pages/EnvelopeImageTile.h"
#include "pages/PhishingDemoPage.h"
#include "pages/StatusColors.h"
#include "pages/TintedPanel.h"
#include "ui/SymbolLabel.h"
#include "ui/Theme.h"

#include "demo/EnvelopePreflightService.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace holm;
using namespace holm::test;

namespace {

using Verdict = EnvelopePreflightService::Verdict;

// A dark theme's palette, every role set, as a desktop switch brings it.
QPalette darkPalette()
{
    // The palette built from one colour derives all other roles from it; each brush is then copied
    // with setBrush, so every group and role of the returned palette is set explicitly.
    const QPalette generated(QColor(40, 40, 44));
    QPalette dark;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            dark.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                generated.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    return dark;
}

class PhishingDemoPageTest : public ShellFixture {
protected:
    PhishingDemoPageTest()
    {
        // The compiled list of trusted digests decides which samples judge as verified, so the
        // genuine samples pass and the fake ones do not.
        settings.trustedEnvelopeDigests = BuildSettings::compiled().trustedEnvelopeDigests;
        // A fixed issuer address lets the issuer-button test compare the exact URL the workspace
        // was asked to open.
        settings.issuerPageUrl = QUrl(QStringLiteral("https://127.0.0.1/issue"));
    }
    ~PhishingDemoPageTest() override { closeView(); }

    // Selects the phishing section on every call, so a test reaches the page whatever the window
    // showed before.
    PhishingDemoPage &page()
    {
        view().setSelection(VaultSection::phishing);
        auto *demo = qobject_cast<PhishingDemoPage *>(view().currentPage());
        EXPECT_NE(demo, nullptr);
        return *demo;
    }
    EnvelopePreflightService &service() { return view().envelopePreflight(); }
    // Moves the picker to the sample whose item data equals sampleId; an unknown id fails the test
    // at the index assertion.
    void choose(const QString &sampleId)
    {
        QComboBox *picker = page().samplePicker();
        const int index = picker->findData(sampleId);
        ASSERT_GE(index, 0) << sampleId.toStdString();
        picker->setFocus();
        // The user's way through the list: keys move the choice.
        QTest::keyClick(picker, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(picker, Qt::Key_Down);
        ASSERT_EQ(picker->currentIndex(), index);
    }
    // The fetch loads the chosen sample into the tile and the tap asks for a verdict; both are
    // needed before a banner shows.
    void fetchAndTap(const QString &sampleId)
    {
        choose(sampleId);
        click(page().fetchButton());
        click(page().envelopeTile());
    }
    // Reads WindowText alone, unlike drawnColor, which follows whichever role the widget draws its
    // foreground with.
    QColor textColor(QWidget *widget) { return widget->palette().color(QPalette::WindowText); }
    // The colour a label's text is drawn in, whatever role it draws with.
    static QColor drawnColor(QWidget *widget) { return widget->palette().color(widget->foregroundRole()); }
    // Returns the child label whose text equals the SymbolLabel's own text, or null when no child
    // matches.
    static QLabel *textOf(SymbolLabel *label)
    {
        for (QLabel *part : label->findChildren<QLabel *>())
            if (part->text() == label->text())
                return part;
        return nullptr;
    }
};

TEST_F(PhishingDemoPageTest, AtStartTheTileCannotBePressedAndNoBannerShows)
{
    PhishingDemoPage &demo = page();
    EnvelopeImageTile *tile = demo.envelopeTile();
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_FALSE(tile->preview()->hasImage());
    EXPECT_EQ(tile->preview()->size(), EnvelopeImagePreview::placeholderFrame);
    EXPECT_EQ(tile->nameLabel()->text(), QStringLiteral("수신 봉투"));
    EXPECT_EQ(tile->messageLabel()->text(), EnvelopePreflightService::initialMessage);
    EXPECT_FALSE(tile->hint()->isVisible());
    EXPECT_FALSE(demo.verdictBanner()->isVisible());
    EXPECT_GE(tile->height(), EnvelopeImageTile::minimumTileHeight);

    // A click on the disabled tile must leave the service idle and the banner hidden.
    click(tile);
    EXPECT_EQ(service().verdict(), Verdict::Idle) << "a disabled tile judges nothing";
    EXPECT_FALSE(demo.verdictBanner()->isVisible());

    // Eight samples, the first preselected, in a picker at least 260 wide.
    ASSERT_EQ(demo.samplePicker()->count(), 8);
    EXPECT_EQ(demo.samplePicker()->currentText(), QStringLiteral("국가기관 · 재난 안내"));
    EXPECT_GE(demo.samplePicker()->width(), 260);
}

// Genuine samples judge green with the seal, forged ones orange with the warning.
TEST_F(PhishingDemoPageTest, FetchedSamplesJudgeByTheirDigest)
{
    struct Row {
        const char *sample;
        const char *file;
        bool verified;
    };
    const Row rows[] = {
        { "genuine-disaster", "01-jinbon-disaster-management-issued.png", true },
        { "fake-bank", "02-fake-bank.png", false },
        { "genuine-company", "04-pelmora-shopping-issued.png", true },
        { "fake-disaster", "01-fake-disaster.png", false },
    };
    PhishingDemoPage &demo = page();
    // For each row: choose and fetch, check the loaded tile and its blue hint, then tap and check
    // that the verdict's colour, symbol and message agree.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sample);
        choose(QString::fromLatin1(row.sample));
        click(demo.fetchButton());
        EnvelopeImageTile *tile = demo.envelopeTile();
        EXPECT_TRUE(tile->isEnabled());
        EXPECT_TRUE(tile->preview()->hasImage());
        EXPECT_EQ(tile->preview()->size(), EnvelopeImagePreview::imageFrame);
        EXPECT_EQ(tile->nameLabel()->text(), QString::fromLatin1(row.file));
        EXPECT_EQ(tile->messageLabel()->text(), EnvelopePreflightService::imageLoadedMessage);
        EXPECT_TRUE(tile->hint()->isVisible());
        EXPECT_EQ(tile->hint()->text(), QStringLiteral("이미지를 눌러 검증"));
        ASSERT_NE(textOf(tile->hint()), nullptr);
        EXPECT_EQ(drawnColor(textOf(tile->hint())), vaultBlue());
        EXPECT_EQ(drawnColor(tile->messageLabel()), secondaryColor(demo.palette()));
        EXPECT_FALSE(demo.verdictBanner()->isVisible()) << "a fresh image has no verdict";

        click(tile);
        ASSERT_TRUE(demo.verdictBanner()->isVisible());
        const QColor expected = row.verified ? systemGreen() : systemOrange();
        EXPECT_EQ(demo.verdictBanner()->look().color, expected);
        EXPECT_EQ(textColor(demo.verdictLabel()), expected);
        EXPECT_EQ(demo.verdictLabel()->symbol(),
            row.verified ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(demo.verdictLabel()->text(),
            row.verified ? EnvelopePreflightService::verifiedMessage : EnvelopePreflightService::unverifiedMessage);
    }
}

TEST_F(PhishingDemoPageTest, ChoosingASampleChangesNothingUntilFetched)
{
    PhishingDemoPage &demo = page();
    // The first fetch loads the preselected disaster sample, whose file name the tile keeps while
    // another sample is only chosen.
    click(demo.fetchButton());
    choose(QStringLiteral("fake-telecom"));
    // Choosing updates the service's selection at once, while the tile waits for the next fetch.
    EXPECT_EQ(service().selectedID(), QStringLiteral("fake-telecom"));
    EXPECT_EQ(demo.envelopeTile()->nameLabel()->text(), QStringLiteral("01-jinbon-disaster-management-issued.png"));
    click(demo.fetchButton());
    EXPECT_EQ(demo.envelopeTile()->nameLabel()->text(), QStringLiteral("03-fake-telecom.png"));
}

TEST_F(PhishingDemoPageTest, AnOversizedImportIsRefusedAndThePreviousImageStays)
{
    // Starts like a PNG and is one byte over 32 MiB.
    const QString big = installation.path(QStringLiteral("big.png"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n", 8);
        // Growing the file to the limit plus one makes it exactly one byte past the service's
        // maximum image size.
        ASSERT_TRUE(file.resize(EnvelopePreflightService::kMaximumImageSize + 1));
    }
    PhishingDemoPage &demo = page();
    // A verified image is put in place first, so the test can show that the refusal leaves it and
    // its name untouched.
    fetchAndTap(QStringLiteral("genuine-bank"));
    ASSERT_EQ(service().verdict(), Verdict::Verified);

    // The test dialogs answer the next open request with the oversized file; that request must
    // allow png alone.
    installation.dialogs.answerOpen(big);
    click(demo.importButton());
    ASSERT_EQ(installation.dialogs.openRequests.size(), 1);
    EXPECT_EQ(installation.dialogs.openRequests.front().allowedExtensions, QStringList { QStringLiteral("png") });

    EnvelopeImageTile *tile = demo.envelopeTile();
    EXPECT_TRUE(tile->preview()->hasImage());
    EXPECT_EQ(tile->nameLabel()->text(), QStringLiteral("02-jinbon-bank-marketing-issued.png"));
    EXPECT_TRUE(tile->isEnabled());
    // The refusal itself shows in the banner, orange with the refused message, while the tile
    // stays enabled on the old image.
    ASSERT_TRUE(demo.verdictBanner()->isVisible());
    EXPECT_EQ(demo.verdictBanner()->look().color, systemOrange());
    EXPECT_EQ(demo.verdictLabel()->text(), EnvelopePreflightService::imageRefusedMessage);

    // The image that stayed is still the one judged.
    click(tile);
    // Tapping again judges the kept image, which is still green.
    EXPECT_EQ(demo.verdictBanner()->look().color, systemGreen());
}

TEST_F(PhishingDemoPageTest, AnImportedCopyOfASampleShowsUnderItsOwnName)
{
    PhishingDemoPage &demo = page();
    const QString copy = installation.path(QStringLiteral("from-a-friend.png"));
    // The copy holds the same bytes as a genuine sample read from resources, so the verdict comes
    // from the content while the tile shows the copy's own file name.
    writeFile(copy, readFile(QStringLiteral(":/DemoEnvelopes/03-jinbon-telecom-marketing-issued.png")));
    installation.dialogs.answerOpen(copy);
    click(demo.importButton());
    EXPECT_EQ(demo.envelopeTile()->nameLabel()->text(), QStringLiteral("from-a-friend.png"));
    click(demo.envelopeTile());
    EXPECT_EQ(demo.verdictBanner()->look().color, systemGreen());
}

TEST_F(PhishingDemoPageTest, TheIssuerButtonOpensTheIssuerPage)
{
    click(page().issuerButton());
    // The test workspace records each URL it is asked to open; exactly one is expected.
    ASSERT_EQ(installation.workspace.opened.size(), 1);
    EXPECT_EQ(installation.workspace.opened.front(), QUrl(QStringLiteral("https://127.0.0.1/issue")));
}

TEST_F(PhishingDemoPageTest, KeyboardReachesAndPressesTheTile)
{
    PhishingDemoPage &demo = page();
    click(demo.fetchButton());
    EnvelopeImageTile *tile = demo.envelopeTile();
    // Tab focus on the tile and on every button puts them all in the keyboard chain.
    EXPECT_TRUE(tile->focusPolicy() & Qt::TabFocus);
    for (QPushButton *button : { demo.fetchButton(), demo.importButton(), demo.issuerButton() })
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->text().toStdString();
    tile->setFocus(Qt::TabFocusReason);
    // Return on the focused tile judges the preselected sample, which is expected to verify.
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(service().verdict(), Verdict::Verified);
}

TEST_F(PhishingDemoPageTest, TheTileRingsForKeyboardFocusAndFollowsAThemeSwitch)
{
    PhishingDemoPage &demo = page();
    click(demo.fetchButton());
    EnvelopeImageTile *tile = demo.envelopeTile();
    // The window must be active for keyboard focus and its ring to show.
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    // Tab from the last button reaches the tile.
    demo.issuerButton()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(demo.issuerButton(), Qt::Key_Tab);
    ASSERT_TRUE(tile->hasFocus());
    EXPECT_TRUE(showsFocusRing(*tile));
    const QImage ringed = tile->grab().toImage();
    // Clearing the keyboard-focus-change flag and refocusing by mouse removes the ring, so the two
    // grabs must differ.
    view().setAttribute(Qt::WA_KeyboardFocusChange, false);
    tile->clearFocus();
    tile->setFocus(Qt::MouseFocusReason);
    EXPECT_NE(ringed, tile->grab().toImage()) << "keyboard focus shows a ring, a click none";

    // Kept so the light palette can be put back at the end and the light state checked again.
    const QPalette light = QApplication::palette();
    // Lightness below 0.5 counts as dark text and above as light; the switch must move the name
    // and message across that line.
    ASSERT_LT(drawnColor(tile->nameLabel()).lightnessF(), 0.5);
    QApplication::setPalette(darkPalette());
    // Processing events lets the palette change reach the widgets before their colours are read.
    QCoreApplication::processEvents();
    EXPECT_GT(drawnColor(tile->nameLabel()).lightnessF(), 0.5);
    EXPECT_GT(drawnColor(tile->messageLabel()).lightnessF(), 0.5);
    EXPECT_LT(drawnColor(tile->messageLabel()).alphaF(), 1.0) << "no longer secondary";
    // The hint keeps its blue in either theme.
    EXPECT_EQ(drawnColor(textOf(tile->hint())), vaultBlue());
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_LT(drawnColor(tile->nameLabel()).lightnessF(), 0.5);
}

TEST_F(PhishingDemoPageTest, OnlyTheTitleFollowsTheInterfaceLanguage)
{
    PhishingDemoPage &demo = page();
    fetchAndTap(QStringLiteral("fake-company"));
    // Gathers every label, button and picker item text in one fixed order, so two calls can be
    // compared position by position.
    const auto texts = [&] {
        QStringList all;
        for (QLabel *label : demo.findChildren<QLabel *>())
            all << label->text();
        for (QPushButton *button : demo.findChildren<QPushButton *>())
            all << button->text();
        for (int i = 0; i < demo.samplePicker()->count(); ++i)
            all << demo.samplePicker()->itemText(i);
        return all;
    };
    const QStringList korean = texts();
    EXPECT_EQ(demo.titleLabel()->text(), QStringLiteral("피싱 스미싱 검증 시현"));
    // In each language every text but the title must stay as it was in Korean, and the title must
    // match that language's translation.
    for (AppLanguage language : allAppLanguages) {
        view().setLanguageCode(rawValue(language));
        const QStringList shown = texts();
        ASSERT_EQ(shown.size(), korean.size());
        for (int i = 0; i < shown.size(); ++i) {
            // Entries equal to the current title are skipped, which covers the title label
            // wherever it falls in the list.
            if (shown[i] == demo.titleLabel()->text())
                continue;
            EXPECT_EQ(shown[i], korean[i]) << rawValue(language).toStdString();
        }
        EXPECT_EQ(demo.titleLabel()->text(), UIText(language).t(u"phishing"));
    }
}

TEST_F(PhishingDemoPageTest, ThePageSymbolsResolveOnThisMachine)
{
    // Each symbol the page uses must give a non-null icon when drawn in black.
    for (const char *symbol : { "envelope.badge.shield.half.filled", "checkmark.shield.fill", "envelope.open",
             "cursorarrow.click", "checkmark.seal.fill", "exclamationmark.triangle.fill", "star.circle.fill" })
        EXPECT_FALSE(AppIcons::symbol(QString::fromLatin1(symbol), Qt::black).isNull()) << symbol;
}

} // namespace
