// The viewing gate: only the request made last opens, and only once.

#include "DocumentsTestSupport.h"

#include "KSDError.h"
#include "KSDKeyStore.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include "files/FileSystem.h"

#include <QFile>

#include <cctype>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

// Tests KSDDocumentService's receiving side. In SetUp alice issues a note to bob, and bob receives
// the sealed bytes under another name. openReceivedKSD verifies the chosen file, then hands a
// subject to an approval hook and waits. Only an approval for the latest pending request presents
// the preview, and only once; denial, an unfinished approval, closing and a new request all disarm
// it. The preview is built from the bytes verified when the request was made, so a file changed in
// place is refused as fileChanged, while a renamed or removed file still opens the verified bytes.
const QString kWaiting = QStringLiteral("등록 휴대폰의 열람 승인을 기다립니다.");
const QString kNotCompleted = QStringLiteral("모바일 승인이 완료되지 않아 열람하지 않았습니다.");

class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exchangeCards(alice, bob);
        const QString target = alice.inst.path(QStringLiteral("note.ksd"));
        ASSERT_TRUE(alice.issue(alice.writeFile(QStringLiteral("note.txt"), "a private note"), target, false));
        sealed = readFile(target);
        // Bob's copy has a different name from alice's target, so the subject and panel checks see
        // the name as received.
        received = bob.writeFile(QStringLiteral("받은 문서.ksd"), sealed);
    }

    KSDDocumentService &ksd() { return bob.ksd(); }

    Party alice{QStringLiteral("Alice Mac")};
    Party bob{QStringLiteral("Bob Mac")};
    QByteArray sealed;
    QString received;
};

TEST_F(OpeningTest, RequestVerifiesArmsTheGateAndHandsOverTheSubject)
{
    // requestOpen goes through the open panel and verification, then captures how often the hook
    // is called and with what subject.
    const CapturedApproval approval = bob.requestOpen(received);
    EXPECT_EQ(approval.calls, 1);
    // The subject is the received file name, then the first 16 uppercase hex characters of the
    // SHA-256 of the sealed bytes.
    EXPECT_EQ(approval.subject, QStringLiteral("받은 문서.ksd · SHA-256 ")
                                    + QString::fromLatin1(encoding::hexUpper(crypto::sha256(sealed)).left(16)));
    EXPECT_EQ(bob.status(), kWaiting);
    // The request is pending with an ID, but nothing is shown until it is approved.
    EXPECT_TRUE(ksd().previewApproval().pendingID.has_value());
    EXPECT_FALSE(ksd().previewPresented());
    const OpenPanelRequest &panel = bob.inst.dialogs.openRequests.last();
    EXPECT_EQ(panel.allowedExtensions, QStringList{QStringLiteral("ksd")});
    EXPECT_EQ(panel.prompt, QStringLiteral("KSD 선택"));

    // After a language switch, both the waiting text and the panel prompt follow on the next
    // request.
    bob.inst.defaults->setValue(QStringLiteral("holm.language"), QStringLiteral("ja"));
    bob.requestOpen(received);
    EXPECT_EQ(bob.status(), QStringLiteral("登録スマホの閲覧承認を待っています。"));
    EXPECT_EQ(bob.inst.dialogs.openRequests.last().prompt, QStringLiteral("KSDを選択"));
}

TEST_F(OpeningTest, ADocumentThatFailsVerificationNeverReachesTheHook)
{
    // "{}" fails the schema check, so the hook is never called and no request is left pending.
    const CapturedApproval broken = bob.requestOpen(bob.writeFile(QStringLiteral("broken.ksd"), "{}"));
    EXPECT_EQ(broken.calls, 0);
    EXPECT_EQ(bob.status(), QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(Code::invalidSchema));
    EXPECT_FALSE(ksd().previewApproval().pendingID.has_value());

    // A stranger's document shows the mismatch description itself here.
    Party carol(QStringLiteral("Carol"));
    const CapturedApproval stranger = carol.requestOpen(carol.writeFile(QStringLiteral("x.ksd"), sealed));
    EXPECT_EQ(stranger.calls, 0);
    EXPECT_EQ(carol.status(),
              QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(Code::generalRecipientMismatch));
}

TEST_F(OpeningTest, OnlyTheLatestRequestOpensAndOnlyOnce)
{
    // The second request replaces the first as the pending one.
    CapturedApproval first = bob.requestOpen(received);
    CapturedApproval second = bob.requestOpen(received);

    // The first request's approval no longer matches the pending ID and is ignored; the waiting
    // status stays.
    first.approve();  // a late answer to the replaced request
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_EQ(bob.status(), kWaiting);

    second.approve();
    ASSERT_TRUE(ksd().previewPresented()) << bob.status().toStdString();
    // Approval presents the decrypted text with the source's name as title, clears the status and
    // ends the pending request.
    EXPECT_EQ(ksd().previewText(), QStringLiteral("a private note"));
    EXPECT_EQ(ksd().previewTitle(), QStringLiteral("note.txt"));
    EXPECT_FALSE(ksd().statusMessage().has_value());
    EXPECT_FALSE(ksd().previewApproval().pendingID.has_value());

    ksd().closePreview();
    // Approvals and denials of requests already spent or replaced show nothing and set no status,
    // even after the preview was closed.
    second.approve();  // the same step again
    first.deny(QStringLiteral("late refusal"));
    second.deny(QStringLiteral("late refusal"));
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_FALSE(ksd().previewText().has_value());
    EXPECT_FALSE(ksd().statusMessage().has_value());
}

TEST_F(OpeningTest, DeniedOrUnfinishedApprovalsOpenNothing)
{
    CapturedApproval denied = bob.requestOpen(received);
    // A denial's reason becomes the status as given, and the request is no longer pending, so a
    // later approval opens nothing.
    denied.deny(QStringLiteral("휴대폰에서 거절되었습니다."));
    EXPECT_EQ(bob.status(), QStringLiteral("휴대폰에서 거절되었습니다."));
    EXPECT_FALSE(ksd().previewApproval().pendingID.has_value());
    denied.approve();
    EXPECT_FALSE(ksd().previewPresented());

    CapturedApproval abandoned = bob.requestOpen(received);
    // An approval that was not completed disarms the request with its own text; an approval
    // arriving later changes neither preview nor status.
    ksd().approvalNotCompleted();
    EXPECT_EQ(bob.status(), kNotCompleted);
    abandoned.approve();
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_EQ(bob.status(), kNotCompleted);

    bob.inst.defaults->setValue(QStringLiteral("holm.language"), QStringLiteral("en"));
    // The not-completed text follows the interface language at the time of the call.
    ksd().approvalNotCompleted();
    EXPECT_EQ(bob.status(), QStringLiteral("Not opened because mobile approval was not completed."));

    CapturedApproval closed = bob.requestOpen(received);
    // Closing the preview while a request is pending also disarms it.
    ksd().closePreview();
    closed.approve();
    EXPECT_FALSE(ksd().previewPresented());
}

TEST_F(OpeningTest, ClosingAndNewRequestsClearThePreviewButNotTheStatus)
{
    bob.open(received);
    ASSERT_TRUE(ksd().previewPresented());
    ksd().setStatusMessage(QStringLiteral("kept"));

    // A cancelled panel changes nothing, not even the preview.
    CapturedApproval none;
    ksd().openReceivedKSD(none.hook());
    EXPECT_EQ(none.calls, 0);
    EXPECT_TRUE(ksd().previewPresented());
    EXPECT_EQ(bob.status(), QStringLiteral("kept"));

    int presentedSignals = 0;
    // closePreview emits previewPresentedChanged exactly once and clears text, title and summary,
    // but leaves the status as set.
    QObject::connect(&ksd(), &KSDDocumentService::previewPresentedChanged, &ksd(), [&] { ++presentedSignals; });
    ksd().closePreview();
    EXPECT_EQ(presentedSignals, 1);
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_FALSE(ksd().previewText().has_value());
    EXPECT_EQ(ksd().previewTitle(), QString());
    EXPECT_FALSE(ksd().verificationSummary().has_value());
    EXPECT_EQ(bob.status(), QStringLiteral("kept"));

    // A new request ends the earlier preview before anything else.
    bob.open(received);
    ASSERT_TRUE(ksd().previewPresented());
    // The new request ends the earlier preview before it asks for approval again.
    bob.requestOpen(received);
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_FALSE(ksd().previewText().has_value());
    EXPECT_EQ(bob.status(), kWaiting);
}

TEST_F(OpeningTest, ApprovalThatArrivesAfterTheKeyChangedIsRefused)
{
    CapturedApproval approval = bob.requestOpen(received);
    // The installation's key is no longer the one the document names.
    bob.inst.keychain.set(QString::fromLatin1(KSDKeyStore::kKeyService), QStringLiteral("encryption"),
                          crypto::P256PrivateKey::generate().rawRepresentation());
    approval.approve();
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_EQ(bob.status(), QStringLiteral("지정된 수신자가 아니어서 열람 권한이 없습니다."));
    EXPECT_FALSE(ksd().verificationSummary().has_value());
}

TEST_F(OpeningTest, StepsOutlivingTheServiceDoNothing)
{
    CapturedApproval approval = bob.requestOpen(received);
    // The service is destroyed while the approval steps are still held; calling them afterwards
    // must do nothing and must not crash.
    bob.service.reset();
    approval.approve();
    approval.deny(QStringLiteral("too late"));
    SUCCEED();
}

TEST_F(OpeningTest, PdfAndImagePreviewsAreExclusive)
{
    // Issued as designated (true). The PDF shows as a PDF preview; PNG bytes named .txt show as an
    // image, so the preview kind follows the content and not the name.
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("doc.pdf"), makePdf(3)},
                                      std::pair{QStringLiteral("pic.txt"), makePng()}}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = alice.inst.path(QStringLiteral("doc.ksd"));
        ASSERT_TRUE(alice.issue(alice.writeFile(name, bytes), target, true));
        bob.open(bob.writeFile(QStringLiteral("doc.ksd"), readFile(target)));
        ASSERT_TRUE(ksd().previewPresented()) << bob.status().toStdString();
        EXPECT_EQ(ksd().previewPDF() != nullptr, name.endsWith(QStringLiteral(".pdf")));
        EXPECT_EQ(!ksd().previewImage().isNull(), name.endsWith(QStringLiteral(".txt")));
        EXPECT_FALSE(ksd().previewText().has_value());
        EXPECT_EQ(ksd().verificationSummary(),
                  QStringLiteral("열람 지정 KSD · 지정 수신자 권한 · 진본·원문 무결성 확인 완료 · Alice Mac"));
        ksd().closePreview();
        EXPECT_EQ(ksd().previewPDF(), nullptr);
        EXPECT_TRUE(ksd().previewImage().isNull());
    }
}

} // namespace

TEST_F(OpeningTest, EnvelopesLaidOutByOtherWritersOpenToo)
{
    // Members this program never writes, one sorting before "crypto" (so the
    // signed text does not begin with the ciphertext) and one inside the
    // crypto block before it; a ciphertext written with "\/" escapes; the
    // members in another order. Signed anew by the issuer.
    boost::json::object envelope = parseObject(sealed);
    // "aaa" sorts before "crypto", so the signed text does not start with the ciphertext. The
    // second "aaa" sits inside the crypto block, before the ciphertext.
    envelope["aaa"] = "first/member";
    objectAt(envelope, "crypto")["aaa"] = 1;
    // The envelope is signed again with alice's key, since the added members change what is
    // signed.
    signEnvelope(envelope, alice.signingKey());
    QByteArray text = writePretty(envelope);
    // The offset of 22 is the length of "ciphertextBase64" : " as written pretty, so `at` is the
    // first character of the ciphertext value.
    const qsizetype at = text.indexOf("\"ciphertextBase64\" : \"") + 22;
    const qsizetype end = text.indexOf('"', at);
    text.replace(at, end - at, text.mid(at, end - at).replace("/", "\\/"));
    // Opens both the pretty text with escaped slashes and a compact rewrite of the same JSON.
    for (const QByteArray &bytes : { text, json::writeCompact(json::parse(text)) }) {
        const QString path = bob.writeFile(QStringLiteral("other.ksd"), bytes);
        bob.open(path);
        ASSERT_TRUE(ksd().previewPresented()) << bob.status().toStdString();
        EXPECT_EQ(ksd().previewText(), QStringLiteral("a private note"));
        ksd().closePreview();
    }
}

TEST_F(OpeningTest, OnlyTheBytesVerifiedOpenAfterTheApproval)
{
    // The approval was asked for the bytes verified then (their digest is in
    // the subject). Any other bytes under that name are refused with one text
    // of ours, whatever they would parse as, even when they are a sound
    // document themselves; a file put in its place by rename does not count:
    // the one verified stays open and is the one that opens.
    const QString otherTarget = alice.inst.path(QStringLiteral("other.ksd"));
    ASSERT_TRUE(alice.issue(alice.writeFile(QStringLiteral("other.txt"), "another note"), otherTarget, false));
    const QByteArray other = readFile(otherTarget);
    // The other document must differ in size, so the rewrite row also changes the length.
    ASSERT_NE(other.size(), sealed.size());

    const auto inPlace = [this](const QByteArray &bytes) {
        QFile file(received);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate)); // the same file, other bytes
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // A letter changes its case (base64 stays base64), anything else its
    // lowest bit.
    const auto flipped = [](QByteArray bytes, const QByteArray &near, qsizetype offset) {
        const qsizetype at = bytes.indexOf(near) + offset;
        EXPECT_GE(at, offset) << near.toStdString();
        const char c = bytes[at];
        bytes[at] = char(std::isalpha(static_cast<unsigned char>(c)) ? c ^ 0x20 : c ^ 0x01);
        return bytes;
    };
    // 22 characters reach the start of the ciphertext value, so 24 points 2 characters into it;
    // the cut row keeps 10 more bytes after that.
    const qsizetype ciphertextAt = sealed.indexOf("\"ciphertextBase64\" : \"") + 24;
    struct Row {
        const char *what;
        std::function<void()> change;
        bool opens; // else refused as changed
    };
    const std::vector<Row> rows {
        { "rewritten with another sound document", [&] { inPlace(other); }, false },
        { "rewritten with the same bytes", [&] { inPlace(sealed); }, true },
        { "cut short by its last byte", [&] { inPlace(sealed.chopped(1)); }, false },
        { "cut in half", [&] { inPlace(sealed.first(sealed.size() / 2)); }, false },
        { "cut inside the ciphertext", [&] { inPlace(sealed.first(ciphertextAt + 10)); }, false },
        { "emptied", [&] { inPlace(QByteArray()); }, false },
        { "grown by a line feed (the same JSON)", [&] { inPlace(sealed + '\n'); }, false },
        { "a byte flipped in the ciphertext", [&] { inPlace(flipped(sealed, "\"ciphertextBase64\"", 30)); }, false },
        { "a byte flipped in the signature", [&] { inPlace(flipped(sealed, "\"signature\"", 20)); }, false },
        { "a brace flipped", [&] { inPlace(flipped(sealed, "{", 0)); }, false },
        { "a space turned into a tab (the same JSON)",
            [&] { inPlace(QByteArray(sealed).replace(sealed.indexOf(" : "), 1, "\t")); }, false },
        { "replaced by another document by rename",
            [&] {
                const QString replacement = bob.writeFile(QStringLiteral("replacement.ksd"), other);
                ASSERT_TRUE(QFile::remove(received));
                ASSERT_TRUE(QFile::rename(replacement, received));
            },
            true },
        { "removed", [&] { ASSERT_TRUE(QFile::remove(received)); }, true },
    };
    // Like the other errors of the exchange, the text is the same in every
    // interface language.
    const char *languages[] = { "ko", "en", "ja", "zh", "hi", "ru" };
    // The refused text is the same for every row, and its prefix is fixed, whatever language the
    // row uses.
    const QString refused = QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(Code::fileChanged);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.what);
        // Cycles through the six languages by row index, so several languages meet the refusal
        // text.
        bob.inst.defaults->setValue(QStringLiteral("holm.language"), QString::fromLatin1(languages[i % 6]));
        // Restores the sealed bytes before each row, since earlier rows replaced, cut or removed
        // the file.
        writeFile(received, sealed);
        CapturedApproval approval = bob.requestOpen(received);
        // Exactly one hook call shows that verification passed before the change is made.
        ASSERT_EQ(approval.calls, 1) << bob.status().toStdString();
        row.change();
        approval.approve();
        EXPECT_FALSE(ksd().previewApproval().pendingID.has_value());
        if (row.opens) {
            EXPECT_TRUE(ksd().previewPresented()) << bob.status().toStdString();
            EXPECT_EQ(ksd().previewTitle(), QStringLiteral("note.txt"));
            EXPECT_FALSE(ksd().statusMessage().has_value());
        } else {
            EXPECT_EQ(bob.status(), refused);
            EXPECT_FALSE(ksd().previewPresented());
            EXPECT_FALSE(ksd().previewText().has_value());
            EXPECT_EQ(ksd().previewTitle(), QString());
            EXPECT_FALSE(ksd().verificationSummary().has_value());
        }
        ksd().closePreview();
    }
}

// Verification itself reads an envelope a second time where its signed text
// is not laid out as this program writes it, or for the escaped-slash retry;
// the second reading is of the bytes the first one hashed, or nothing.
TEST_F(OpeningTest, TheSecondReadingOfAVerificationIsOfTheSameBytes)
{
    // Reads bob's received file through an open handle. readEnvelope records the file hash, and
    // the canonical digest later reads the same handle again and compares against that hash.
    const ksd::EnvelopeBytes bytes(std::shared_ptr<const ReadableFile>(bob.inst.files.openForReading(received)));
    const ksd::ReadEnvelope read = ksd::readEnvelope(bytes);
    const QByteArray digest = ksd::canonicalDigestWithCiphertext(bytes, read.fileHash, "<", ">", false);
    // 32 bytes, the size of a SHA-256 digest.
    EXPECT_EQ(digest.size(), 32);

    // A truncation, an appended space and a brace turned into a bracket all make the second
    // reading throw fileChanged instead of returning a digest.
    for (const QByteArray &changed : { sealed.chopped(1), sealed + ' ', QByteArray(sealed).replace('{', '[') }) {
        writeFile(received, changed);
        try {
            ksd::canonicalDigestWithCiphertext(bytes, read.fileHash, "<", ">", false);
            ADD_FAILURE() << "a changed file was read as the one verified";
        } catch (const KSDError &e) {
            EXPECT_EQ(e.code(), Code::fileChanged);
        }
    }
}
