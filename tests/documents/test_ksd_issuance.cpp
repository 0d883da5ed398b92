// Preparing and issuing sealed documents, with the page's calling order.

#include "DocumentsTestSupport.h"

#include "KSDError.h"

#include "json/Json.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

// Tests drive KSDDocumentService's issuing side through alice, a test party. prepareIssuance asks
// an open panel for a source and a save panel for a target, then records a pending document and a
// status. issueKSD later seals that pending preparation and hands the envelope to a commit step.
// The fixture's commit step counts its calls, so a count of zero means nothing was committed. The
// cases check status texts (a language-dependent prefix plus the KSDError description), the 256
// MiB source limit, refusal of sources changed while issuance waits for location permission,
// location recording, and revealing or choosing the file to share.
const QString kPrepareFailed = QStringLiteral("KSD 준비 실패: ");
const QString kIssueFailed = QStringLiteral("KSD 발행 실패: ");

// Expected status after a failed preparation in the default language: the Korean prefix followed
// by the description that KSDError gives for the code when no language is passed.
QString prepareFailed(Code code)
{
    return kPrepareFailed + KSDError::description(code);
}

// Same as prepareFailed, but with the prefix used when issueKSD fails.
QString issueFailed(Code code)
{
    return kIssueFailed + KSDError::description(code);
}

// Every test starts with alice and bob having exchanged cards. The tests rely on alice having a
// usable recipient unless they clear or change the selection themselves.
class IssuanceTest : public ::testing::Test {
protected:
    void SetUp() override { exchangeCards(alice, bob); }

    // Queues the answers for both panels before the call, since prepareIssuance asks for the
    // source and then for the target. designated defaults to false; the cancelled-panels test
    // shows that false issues as GENERAL_VIEWING_ISSUANCE.
    bool prepare(const QString &source, const QString &target, bool designated = false)
    {
        alice.inst.dialogs.answerOpen(source);
        alice.inst.dialogs.answerSave(target);
        return alice.ksd().prepareIssuance(designated);
    }

    // Commit step that counts each call and lets the file system's staged writer run the service's
    // WriteStep for the target path. Tests read commits == 0 as proof that a failure came before
    // anything was written.
    KSDDocumentService::CommitStep writer()
    {
        return [this](const QString &to, const KSDDocumentService::WriteStep &write) {
            ++commits;
            alice.inst.files.writeStaged(to, write);
        };
    }

    // The language lives in alice's defaults under holm.language. The service's next text follows
    // it, which is why the tests switch languages between calls.
    void setLanguage(const char *code)
    {
        alice.inst.defaults->setValue(QStringLiteral("holm.language"), QString::fromLatin1(code));
    }

    Party alice{QStringLiteral("Alice Mac")};
    Party bob{QStringLiteral("Bob Mac")};
    int commits = 0;
};

// With no recipient selected, both preparation and issuance fail with recipientRequired before any
// panel opens. Language codes "" and "de" keep the Korean prefixes, while the description is still
// requested with that same code.
TEST_F(IssuanceTest, WithoutARecipientNothingIsAskedAndTheTextFollowsTheLanguage)
{
    alice.ksd().setSelectedRecipientID(QString());
    // Snapshot of open-panel requests, used at the end to prove that no row asked for a source.
    const qsizetype panels = alice.inst.dialogs.openRequests.size();
    const std::vector<std::tuple<const char *, QString, QString>> rows{
        {"", QStringLiteral("KSD 준비 실패: "), QStringLiteral("KSD 발행 실패: ")},
        {"de", QStringLiteral("KSD 준비 실패: "), QStringLiteral("KSD 발행 실패: ")},
        {"en", QStringLiteral("KSD preparation failed: "), QStringLiteral("KSD issuance failed: ")},
        {"ja", QStringLiteral("KSD準備失敗: "), QStringLiteral("KSD発行失敗: ")},
        {"zh", QStringLiteral("KSD 准备失败："), QStringLiteral("KSD 签发失败：")},
        {"hi", QStringLiteral("KSD तैयारी विफल: "), QStringLiteral("KSD जारी करना विफल: ")},
        {"ru", QStringLiteral("Не удалось подготовить KSD: "), QStringLiteral("Не удалось выпустить KSD: ")},
    };
    for (const auto &[code, preparePrefix, issuePrefix] : rows) {
        SCOPED_TRACE(code);
        setLanguage(code);
        EXPECT_FALSE(alice.ksd().prepareIssuance(false));
        EXPECT_EQ(alice.status(),
                  preparePrefix + KSDError::description(Code::recipientRequired, QString::fromLatin1(code)));
        // issueKSD is a coroutine; run drives it to completion so the status can be read
        // afterwards.
        run(alice.ksd().issueKSD(writer()));
        EXPECT_EQ(alice.status(), issuePrefix + KSDError::description(Code::recipientRequired, QString::fromLatin1(code)));
    }
    EXPECT_EQ(alice.inst.dialogs.openRequests.size(), panels);
    EXPECT_EQ(commits, 0);
}

// Each row checks the status, page count, pending name and proposed save name after a successful
// preparation.
TEST_F(IssuanceTest, PreparationReportsTheSourceAndAsksWithTheRightPanels)
{
    struct Row {
        QString name;
        QByteArray bytes;
        QString status;
        std::optional<int> pages;
        QString proposedName;
    };
    // A name ending in .pdf (in any case) reports pages, and even unreadable or locked bytes count
    // as 1 page. Other files report megabytes: 3670016 / 1048576 = 3.5 gives "3.5MB", and an empty
    // file gives "0.0MB". The proposed name replaces only the last extension, so archive.tar.gz
    // becomes archive.tar.ksd.
    const std::vector<Row> rows{
        {QStringLiteral("contract.pdf"), makePdf(12), QStringLiteral("contract.pdf · 12페이지"), 12,
         QStringLiteral("contract.ksd")},
        {QStringLiteral("broken.PDF"), "not a pdf", QStringLiteral("broken.PDF · 1페이지"), 1, QStringLiteral("broken.ksd")},
        {QStringLiteral("locked.pdf"), makeLockedPdf(), QStringLiteral("locked.pdf · 1페이지"), 1,
         QStringLiteral("locked.ksd")},
        {QStringLiteral("big.txt"), QByteArray(3670016, 'a'), QStringLiteral("big.txt · 3.5MB"), std::nullopt,
         QStringLiteral("big.ksd")},
        {QStringLiteral("archive.tar.gz"), QByteArray(), QStringLiteral("archive.tar.gz · 0.0MB"), std::nullopt,
         QStringLiteral("archive.tar.ksd")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // The save answer is the same out.ksd for every row; only the source changes.
        const QString source = alice.writeFile(row.name, row.bytes);
        EXPECT_TRUE(prepare(source, alice.inst.path(QStringLiteral("out.ksd"))));
        EXPECT_EQ(alice.status(), row.status);
        EXPECT_EQ(alice.ksd().pendingPageCount(), row.pages);
        EXPECT_EQ(alice.ksd().pendingDocumentName(), row.name);
        EXPECT_EQ(alice.inst.dialogs.saveRequests.last().proposedName, row.proposedName);
    }
    // The last panels show the request shapes: the source panel picks files of any extension, the
    // save panel only ksd, and both prompts are in Korean by default.
    const OpenPanelRequest &open = alice.inst.dialogs.openRequests.last();
    EXPECT_FALSE(open.chooseDirectories);
    EXPECT_TRUE(open.allowedExtensions.isEmpty());
    EXPECT_EQ(open.prompt, QStringLiteral("보낼 문서 선택"));
    const SavePanelRequest &save = alice.inst.dialogs.saveRequests.last();
    EXPECT_EQ(save.allowedExtensions, QStringList{QStringLiteral("ksd")});
    EXPECT_EQ(save.prompt, QStringLiteral("KSD 저장 위치"));

    // After switching to English, the prompts of both panels follow on the next preparation.
    setLanguage("en");
    EXPECT_TRUE(prepare(alice.writeFile(QStringLiteral("a.txt"), "a"), alice.inst.path(QStringLiteral("a.ksd"))));
    EXPECT_EQ(alice.inst.dialogs.openRequests.last().prompt, QStringLiteral("Select document to send"));
    EXPECT_EQ(alice.inst.dialogs.saveRequests.last().prompt, QStringLiteral("Save KSD"));
}

TEST_F(IssuanceTest, CancelledPanelsLeaveEverythingAsItWas)
{
    const QString first = alice.writeFile(QStringLiteral("first.txt"), "first");
    ASSERT_TRUE(prepare(first, alice.inst.path(QStringLiteral("first.ksd"))));
    // Status after the successful first preparation; neither cancelled attempt may change it.
    const auto status = alice.ksd().statusMessage();

    // The first attempt is cancelled at the open panel, the second at the save panel after a valid
    // source was chosen. Both return false and keep the earlier preparation, including its name.
    alice.inst.dialogs.answerOpen(std::nullopt);
    EXPECT_FALSE(alice.ksd().prepareIssuance(true));
    alice.inst.dialogs.answerOpen(alice.writeFile(QStringLiteral("second.txt"), "second"));
    alice.inst.dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(alice.ksd().prepareIssuance(true));
    EXPECT_EQ(alice.ksd().statusMessage(), status);
    EXPECT_EQ(alice.ksd().pendingDocumentName(), QStringLiteral("first.txt"));

    // The earlier preparation is what gets issued, in its own mode.
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(commits, 1);
    const boost::json::object envelope = parseObject(readFile(alice.inst.path(QStringLiteral("first.ksd"))));
    // The mode comes from the first preparation (designated false), even though both cancelled
    // calls passed true.
    EXPECT_EQ(envelope.at("mode").as_string(), "GENERAL_VIEWING_ISSUANCE");
}

TEST_F(IssuanceTest, SourcesAreLimitedTo256MiBWhenChosenAndWhenRead)
{
    const QString atLimit = alice.inst.path(QStringLiteral("limit.bin"));
    const QString overLimit = alice.inst.path(QStringLiteral("over.bin"));
    // One file of exactly 256 MiB (256 × 1048576 = 268435456 bytes) and one file a single byte
    // larger.
    for (const auto &[path, size] : {std::pair{atLimit, qint64(268435456)}, std::pair{overLimit, qint64(268435457)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));  // sparse: no time or space spent
    }
    EXPECT_TRUE(prepare(atLimit, alice.inst.path(QStringLiteral("limit.ksd"))));
    // 268435456 / 1048576 = 256.0, shown with one decimal.
    EXPECT_EQ(alice.status(), QStringLiteral("limit.bin · 256.0MB"));

    const qsizetype panelsBefore = alice.inst.dialogs.saveRequests.size();
    // The oversize source is refused with sourceTooLarge, and the limit.bin preparation stays
    // pending.
    EXPECT_FALSE(prepare(overLimit, alice.inst.path(QStringLiteral("over.ksd"))));
    EXPECT_EQ(alice.status(), prepareFailed(Code::sourceTooLarge));
    EXPECT_EQ(alice.inst.dialogs.saveRequests.size(), panelsBefore + 1);  // refused after both panels
    EXPECT_EQ(alice.ksd().pendingDocumentName(), QStringLiteral("limit.bin"));

    // A source that grew after it was chosen is refused when read.
    const QString growing = alice.writeFile(QStringLiteral("growing.bin"), "small");
    // The preparation succeeds while the file is small; it is grown past the limit only
    // afterwards.
    ASSERT_TRUE(prepare(growing, alice.inst.path(QStringLiteral("growing.ksd"))));
    {
        QFile file(growing);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(268435457));
    }
    // Issuance checks the size again when it reads the source, refuses before any commit, ends the
    // issuing state and keeps the preparation.
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(alice.status(), issueFailed(Code::sourceTooLarge));
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(alice.ksd().isIssuing());
    EXPECT_EQ(alice.ksd().pendingDocumentName(), QStringLiteral("growing.bin"));
}

// Every failure status is the prepare or issue prefix followed by the message of what failed
// underneath.
TEST_F(IssuanceTest, FailuresUseThePrefixAndTheUnderlyingDescription)
{
    // The size cannot be read.
    alice.inst.files.failOn(FaultyFileSystem::Size, QStringLiteral("nosize"), 1);
    EXPECT_FALSE(prepare(alice.writeFile(QStringLiteral("nosize.txt"), "x"), alice.inst.path(QStringLiteral("n.ksd"))));
    EXPECT_TRUE(alice.status().startsWith(kPrepareFailed + QStringLiteral("Injected failure: ")))
        << alice.status().toStdString();

    // The selected card is gone.
    alice.ksd().setSelectedRecipientID(QStringLiteral("hcrec_gone"));
    EXPECT_FALSE(alice.ksd().prepareIssuance(false));
    EXPECT_TRUE(alice.status().startsWith(kPrepareFailed));
    EXPECT_TRUE(alice.status().contains(QStringLiteral("hcrec_gone.json")));
    // Restores bob as the recipient so that later failures come from other causes.
    alice.ksd().setSelectedRecipientID(bob.profileId());

    // Nothing prepared.
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(alice.status(), issueFailed(Code::selectionRequired));

    // The source vanished after preparation.
    const QString source = alice.writeFile(QStringLiteral("vanishing.txt"), "x");
    ASSERT_TRUE(prepare(source, alice.inst.path(QStringLiteral("v.ksd"))));
    // The source is removed between preparation and issuance; the status starts with the
    // underlying file error text.
    QFile::remove(source);
    run(alice.ksd().issueKSD(writer()));
    EXPECT_TRUE(alice.status().startsWith(kIssueFailed + QStringLiteral("No such file")))
        << alice.status().toStdString();

    // The keychain refuses the keys.
    alice.writeFile(QStringLiteral("vanishing.txt"), "x");
    alice.inst.keychain.failCopy = keychain::kInteractionNotAllowed;
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(alice.status(), issueFailed(Code::keychain));
    alice.inst.keychain.failCopy.reset();
    // Across all of these failures, nothing reached the commit step and no file is offered for
    // sharing.
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(alice.ksd().shareableKSDURL().has_value());
}

TEST_F(IssuanceTest, RecipientCardWithoutAUsableKeyIsRefused)
{
    // Alice's stored copy of bob's card: the recipients directory, bob's profile ID, then .json.
    // Each row rewrites a variant of it in place.
    const QString stored = alice.ksd().recipientsDirectory() + QLatin1Char('/') + bob.profileId() + QStringLiteral(".json");
    const boost::json::object card = parseObject(readFile(stored));
    // A 65-byte key that starts with 0x04 followed by 64 bytes of 0x01, used as the row's
    // off-curve key.
    const QByteArray offCurve = QByteArray(1, '\x04') + QByteArray(64, '\x01');
    struct Row {
        const char *what;
        std::function<void(boost::json::object &)> change;
        QString expected;  // empty: the library's error
    };
    // A key that is not an object gives invalidRecipientCard, and a key on another curve gives
    // invalidSchema. The off-curve key fails in the library, so that row checks only the issue
    // prefix and that the status is not the schema error.
    const std::vector<Row> rows{
        {"key not an object", [](auto &c) { c["encryptionPublicJwk"] = "key"; }, issueFailed(Code::invalidRecipientCard)},
        {"key of another curve", [](auto &c) { c["encryptionPublicJwk"].as_object()["crv"] = "P-384"; },
         issueFailed(Code::invalidSchema)},
        {"key off the curve", [&](auto &c) { c["encryptionPublicJwk"] = KSDDocumentService::publicJWK(offCurve); }, {}},
    };
    const QString source = alice.writeFile(QStringLiteral("doc.txt"), "doc");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        boost::json::object changed = card;
        row.change(changed);
        writeFile(stored, writePretty(changed));
        // Preparation succeeds for every row; the card is rejected only when issueKSD reads it,
        // which is why each status carries the issue prefix.
        ASSERT_TRUE(prepare(source, alice.inst.path(QStringLiteral("doc.ksd"))));
        run(alice.ksd().issueKSD(writer()));
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(alice.status().startsWith(kIssueFailed));
            EXPECT_NE(alice.status(), issueFailed(Code::invalidSchema));
        } else {
            EXPECT_EQ(alice.status(), row.expected);
        }
    }
    EXPECT_EQ(commits, 0);
}

TEST_F(IssuanceTest, CommitFailureIsTheIssuanceFailureAndKeepsThePreparation)
{
    const QString source = alice.writeFile(QStringLiteral("doc.txt"), "doc");
    const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
    ASSERT_TRUE(prepare(source, target));
    // This commit step writes the envelope and then throws. The exception's message becomes the
    // status, after the issue prefix.
    run(alice.ksd().issueKSD(
        [&](const QString &to, const KSDDocumentService::WriteStep &write) {
            alice.inst.files.writeStaged(to, [&](StagedFile &envelope) {
                write(envelope);
                throw std::runtime_error("보관소에 쓰지 못했습니다: 권한 없음");
            });
        }));
    EXPECT_EQ(alice.status(), kIssueFailed + QStringLiteral("보관소에 쓰지 못했습니다: 권한 없음"));
    EXPECT_FALSE(alice.ksd().shareableKSDURL().has_value());
    // Neither the target nor any staged file matching *.ksd* (hidden files included) remains in
    // the directory.
    EXPECT_FALSE(QFile::exists(target));
    // Nothing of the sealed envelope is left beside the target either.
    EXPECT_EQ(QDir(alice.inst.path(QString()))
                  .entryList(QStringList { QStringLiteral("*.ksd*") }, QDir::Files | QDir::Hidden),
        QStringList());
    // A failed commit keeps the preparation pending, so the same preparation can be issued again.
    EXPECT_EQ(alice.ksd().pendingDocumentName(), QStringLiteral("doc.txt"));
    EXPECT_FALSE(alice.ksd().isIssuing());

    // The same preparation issues once the commit works, and is then used up.
    qint64 committedSize = -1;
    QString committedTo;
    run(alice.ksd().issueKSD([&](const QString &to, const KSDDocumentService::WriteStep &write) {
        committedTo = to;
        alice.inst.files.writeStaged(to, [&](StagedFile &envelope) {
            write(envelope);
            committedSize = envelope.size();
        });
    }));
    EXPECT_EQ(committedTo, target);
    // The file at the target has exactly the size of the envelope that was committed.
    EXPECT_EQ(readFile(target).size(), committedSize);
    EXPECT_EQ(alice.ksd().shareableKSDURL(), target);
    // Success clears the pending name and page count. A further issuance therefore fails with
    // selectionRequired, while the issued file stays offered for sharing.
    EXPECT_FALSE(alice.ksd().pendingDocumentName().has_value());
    EXPECT_FALSE(alice.ksd().pendingPageCount().has_value());
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(alice.status(), issueFailed(Code::selectionRequired));
    EXPECT_EQ(alice.ksd().shareableKSDURL(), target);
}

TEST_F(IssuanceTest, WhileWaitingForTheLocationNothingElseStarts)
{
    // With permission not yet determined, issueKSD asks for authorization and stays suspended
    // until it is answered.
    alice.location.status = LocationAuthorization::NotDetermined;
    const QString source = alice.writeFile(QStringLiteral("doc.txt"), "doc");
    const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
    ASSERT_TRUE(prepare(source, target));

    int isIssuingSignals = 0;
    QObject::connect(&alice.ksd(), &KSDDocumentService::isIssuingChanged, &alice.ksd(), [&] { ++isIssuingSignals; });
    // The task is kept rather than run, so issuance stays in progress while the test calls the
    // service again.
    QCoro::Task<> waiting = alice.ksd().issueKSD(writer());
    ASSERT_TRUE(alice.ksd().isIssuing());
    EXPECT_EQ(alice.location.authorizationRequests, 1);

    const auto status = alice.ksd().statusMessage();
    const qsizetype panels = alice.inst.dialogs.openRequests.size();
    // While issuing, preparation returns false without opening a panel. A second issueKSD changes
    // no status, asks for no second authorization and commits nothing.
    EXPECT_FALSE(alice.ksd().prepareIssuance(true));
    run(alice.ksd().issueKSD(writer()));
    EXPECT_EQ(alice.inst.dialogs.openRequests.size(), panels);
    EXPECT_EQ(alice.ksd().statusMessage(), status);
    EXPECT_EQ(alice.location.authorizationRequests, 1);
    EXPECT_TRUE(alice.ksd().isIssuing());
    EXPECT_EQ(commits, 0);

    // Permission granted: one fix, a recorded location, and the issuance ends.
    alice.location.grantWithFix(1.5, 2.5, 10);
    alice.location.answerAuthorization(LocationAuthorization::AuthorizedWhenInUse);
    // Resuming the kept task finishes issuance. isIssuingChanged fires twice, once at the start
    // and once at the end, and exactly one location request follows the grant.
    run(std::move(waiting));
    EXPECT_FALSE(alice.ksd().isIssuing());
    EXPECT_EQ(isIssuingSignals, 2);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(alice.location.locationRequests, 1);
    EXPECT_TRUE(alice.status().contains(QStringLiteral("발행 위치: KSD에 기록됨")));
}

TEST_F(IssuanceTest, WhatIsSealedIsTheSourceAsReadBeforeTheLocationWait)
{
    // A source larger than one part of the sealing, so that a change near
    // its end is found only after much of the envelope was written.
    QByteArray large(7 << 20, Qt::Uninitialized);
    // Fills the source with a 23-letter cycle, so bytes at nearby offsets differ and a changed
    // byte cannot match its neighbours.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
    QString source;
    // Truncates and rewrites the same file in place, so the change happens to the file that was
    // opened, unlike the rename row.
    const auto inPlace = [&](const QByteArray &bytes) {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate)); // the same file, other bytes
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    struct Row {
        const char *what;
        QByteArray original;
        std::function<void()> change;
        bool issued; // else refused as changed, with nothing written
    };
    const QByteArray small = "the letter as it was read";
    // Any in-place change of content or length refuses issuance as sourceChanged with nothing
    // written. Rewriting the same bytes still issues. Renaming another file over the source, or
    // removing it, still issues the bytes that were read before the wait.
    const std::vector<Row> rows {
        { "rewritten in place, the same size", small, [&] { inPlace("THE LETTER AS IT WAS READ"); }, false },
        { "a byte changed near the end of a large source", large,
            [&] { inPlace(QByteArray(large).replace(large.size() - 5, 1, "!")); }, false },
        { "a byte changed in the first part of a large source", large,
            [&] { inPlace(QByteArray(large).replace(5, 1, "!")); }, false },
        { "grown in place", small, [&] { inPlace(small + " and more"); }, false },
        { "grown by one part", large, [&] { inPlace(large + large); }, false },
        { "cut short in place", small, [&] { inPlace(small.chopped(1)); }, false },
        { "emptied", small, [&] { inPlace(QByteArray()); }, false },
        { "rewritten in place with the same bytes", small, [&] { inPlace(small); }, true },
        { "replaced by another file by rename", small,
            [&] {
                const QString replacement = alice.writeFile(QStringLiteral("replacement.txt"), "another letter");
                ASSERT_TRUE(QFile::remove(source));
                ASSERT_TRUE(QFile::rename(replacement, source));
            },
            true },
        { "removed", large, [&] { ASSERT_TRUE(QFile::remove(source)); }, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Removes the previous row's target so that "no target" checks only this row.
        QFile::remove(target);
        source = alice.writeFile(QStringLiteral("letter.txt"), row.original);
        ASSERT_TRUE(prepare(source, target));
        // Each row suspends issueKSD at the authorization request, so row.change runs in the
        // middle of issuance.
        alice.location.status = LocationAuthorization::NotDetermined;
        QCoro::Task<> waiting = alice.ksd().issueKSD(writer());
        ASSERT_TRUE(alice.ksd().isIssuing());
        row.change();
        // Denying permission resumes issuance, which continues without a location.
        alice.location.answerAuthorization(LocationAuthorization::Denied);
        run(std::move(waiting));
        EXPECT_FALSE(alice.ksd().isIssuing());

        if (row.issued) {
            ASSERT_TRUE(alice.status().startsWith(QStringLiteral("doc.ksd 발행 완료 · ")))
                << alice.status().toStdString();
            // Decrypting with bob's key shows that the sealed payload holds the original bytes in
            // base64, even where the file was replaced or removed.
            const boost::json::object payload
                = decryptPayload(parseObject(readFile(target)), bob.encryptionKey(), false);
            const QByteArray expected = row.original.toBase64();
            EXPECT_EQ(payload.at("bytesBase64").as_string(), json::view(expected));
            EXPECT_FALSE(alice.ksd().pendingDocumentName().has_value());
        } else {
            EXPECT_EQ(alice.status(), issueFailed(Code::sourceChanged));
            EXPECT_FALSE(QFile::exists(target));
            // Nothing of the envelope is left beside the target either.
            EXPECT_EQ(QDir(alice.inst.path(QString()))
                          .entryList(QStringList { QStringLiteral("*.ksd*") }, QDir::Files | QDir::Hidden),
                QStringList());
            // A refused issuance keeps the preparation pending under the source's name.
            EXPECT_EQ(alice.ksd().pendingDocumentName(), QStringLiteral("letter.txt"));
        }
        // Clears the status so that the next row's status check cannot match this row's text.
        alice.ksd().setStatusMessage(std::nullopt);
    }

    // The prefix follows the interface language; the description is the
    // same in all of them, like the other errors of the exchange.
    setLanguage("en");
    source = alice.writeFile(QStringLiteral("letter.txt"), small);
    ASSERT_TRUE(prepare(source, target));
    alice.location.status = LocationAuthorization::NotDetermined;
    // The same suspend, change and deny sequence, now with English as the interface language.
    QCoro::Task<> waiting = alice.ksd().issueKSD(writer());
    inPlace("changed");
    alice.location.answerAuthorization(LocationAuthorization::Denied);
    run(std::move(waiting));
    // Only the prefix is in English; the description is the one KSDError gives for sourceChanged
    // with no language passed.
    EXPECT_EQ(alice.status(), QStringLiteral("KSD issuance failed: ") + KSDError::description(Code::sourceChanged));
}

// Rows where location is denied, restricted, has an invalid fix or a failed fix leave no
// issuanceLocation member and show the blank-location text. A fix whose geocoder gives no answer,
// or throws, is still recorded, with an empty locality.
TEST_F(IssuanceTest, LocationIsRecordedOnlyWhenAValidFixArrives)
{
    struct Row {
        const char *what;
        std::function<void(Party &)> arrange;
        std::optional<QString> locality;  // none: no location recorded
    };
    const std::vector<Row> rows{
        {"permission denied when asked",
         [](Party &p) {
             p.location.status = LocationAuthorization::NotDetermined;
             p.location.authorizationAnswer = LocationAuthorization::Denied;
         },
         std::nullopt},
        {"restricted", [](Party &p) { p.location.status = LocationAuthorization::Restricted; }, std::nullopt},
        {"invalid fix", [](Party &p) { p.location.grantWithFix(1, 2, -1); }, std::nullopt},
        {"failed fix",
         [](Party &p) {
             p.location.grantWithFix(1, 2, 5);
             p.location.fixAnswer = FakeLocationProvider::FixAnswer::fail;
         },
         std::nullopt},
        {"no geocoder answer", [](Party &p) { p.location.grantWithFix(1, 2, 5); }, QString()},
        {"geocoder failure",
         [](Party &p) {
             p.location.grantWithFix(1, 2, 5);
             p.geocoder.throws = true;
         },
         QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh issuer for each row imports bob's exported card, so location and geocoder
        // settings do not carry over between rows.
        Party issuer(QStringLiteral("Issuer"));
        issuer.importCard(issuer.writeFile(QStringLiteral("bob.kscrd"), readFile(bob.exportCard())));
        row.arrange(issuer);
        const QString target = issuer.inst.path(QStringLiteral("x.ksd"));
        // issue runs preparation and issuance together, with designated false.
        ASSERT_TRUE(issuer.issue(issuer.writeFile(QStringLiteral("x.txt"), "x"), target, false));
        const boost::json::object envelope = parseObject(readFile(target));
        // The envelope member and the recorded-location status text appear together or not at all.
        EXPECT_EQ(envelope.contains("issuanceLocation"), row.locality.has_value());
        EXPECT_EQ(issuer.status().contains(QStringLiteral("발행 위치: KSD에 기록됨")), row.locality.has_value());
        if (row.locality) {
            EXPECT_EQ(json::toQString(envelope.at("issuanceLocation").at("displayLocality").as_string()), *row.locality);
        } else {
            EXPECT_TRUE(issuer.status().contains(QStringLiteral("발행 위치: 빈칸(위치 권한 미허용 또는 확인 불가)")));
        }
    }
}

TEST_F(IssuanceTest, TheOfferedFileCanBeRevealedOrReplacedWithoutVerifying)
{
    // Before anything is issued, revealing shows nothing.
    alice.ksd().revealShareableKSD();
    EXPECT_TRUE(alice.inst.workspace.revealed.isEmpty());

    const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
    // After an issuance, revealing shows the target path.
    ASSERT_TRUE(alice.issue(alice.writeFile(QStringLiteral("doc.txt"), "doc"), target, true));
    alice.ksd().revealShareableKSD();
    EXPECT_EQ(alice.inst.workspace.revealed, QStringList{target});

    // chooseKSDToShare offers whatever file the ksd-filtered panel returns, without reading it,
    // even bytes that are not JSON, and leaves the status unchanged.
    const QString other = alice.writeFile(QStringLiteral("junk.ksd"), "not even json");
    const auto status = alice.ksd().statusMessage();
    alice.inst.dialogs.answerOpen(other);
    alice.ksd().chooseKSDToShare();
    EXPECT_EQ(alice.ksd().shareableKSDURL(), other);
    EXPECT_EQ(alice.ksd().statusMessage(), status);
    EXPECT_EQ(alice.inst.dialogs.openRequests.last().allowedExtensions, QStringList{QStringLiteral("ksd")});
    EXPECT_EQ(alice.inst.dialogs.openRequests.last().prompt, QStringLiteral("KSD 선택"));

    alice.ksd().chooseKSDToShare();  // cancelled
    EXPECT_EQ(alice.ksd().shareableKSDURL(), other);
}

// Where nothing on the desktop shows the file, the status says so and where
// the file is, in the interface language; a file shown changes no status.
TEST_F(IssuanceTest, AFileNothingCouldShowIsReportedWithItsPlace)
{
    const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
    // Alice issues first, so there is a file to reveal; a successful reveal leaves the issuance
    // status as it is.
    ASSERT_TRUE(alice.issue(alice.writeFile(QStringLiteral("doc.txt"), "doc"), target, false));
    const auto issued = alice.ksd().statusMessage();
    alice.ksd().revealShareableKSD();
    EXPECT_EQ(alice.ksd().statusMessage(), issued);

    // With revealing set to fail, the status becomes the language's message followed by the target
    // path; Korean is selected explicitly with "ko".
    alice.inst.workspace.revealSucceeds = false;
    struct Row {
        const char *code;
        const char *text;
    };
    for (const Row &row : {Row{"ko", "파일 관리자를 열 수 없습니다. 파일 위치: "},
                           Row{"en", "The file manager could not be opened. The file is at: "},
                           Row{"ru", "Не удалось открыть файловый менеджер. Файл находится здесь: "}}) {
        SCOPED_TRACE(row.code);
        alice.inst.defaults->setValue(QStringLiteral("holm.language"), QString::fromLatin1(row.code));
        alice.ksd().revealShareableKSD();
        EXPECT_EQ(alice.ksd().statusMessage(), QString::fromUtf8(row.text) + target);
    }
}

} // namespace
