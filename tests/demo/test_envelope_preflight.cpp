// The envelope demonstration: the bundled samples, imported images, the
// refusals and the judgment by digest.

#include "support/TestSupport.h"

#include "demo/EnvelopePreflightService.h"
#include "demo/UppercaseHexDigits.h"
#include "settings/BuildSettings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace holm;
using namespace holm::test;
using Verdict = EnvelopePreflightService::Verdict;

namespace {

// The four genuine samples, in the same order as the first four rows of the sample table. Index 1
// is the bank image and index 2 the telecom image, and later tests rely on that.
const QStringList kGenuineFiles = {
    QStringLiteral("01-jinbon-disaster-management-issued.png"),
    QStringLiteral("02-jinbon-bank-marketing-issued.png"),
    QStringLiteral("03-jinbon-telecom-marketing-issued.png"),
    QStringLiteral("04-pelmora-shopping-issued.png"),
};

QByteArray resourceBytes(const QString &fileName)
{
    // Reads from the Qt resource tree under the DemoEnvelopes prefix. An open failure returns
    // empty bytes, which callers check for.
    QFile file(QStringLiteral(":/DemoEnvelopes/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString sha256UpperHex(const QByteArray &bytes)
{
    // Upper-case hex of the SHA-256 digest, the same form as the trusted digests checked by the
    // regular expression further down.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

// Writes bytes into the installation's folder and returns the path.
QString writeInto(Installation &installation, const QString &name, const QByteArray &bytes)
{
    const QString path = installation.path(name);
    writeFile(path, bytes);
    return path;
}

class EnvelopeTest : public ::testing::Test {
protected:
    // Starts from the compiled settings but overrides the issuer page with a fixed test address,
    // which the issuer-site test compares against.
    EnvelopeTest()
        : settings(BuildSettings::compiled())
    {
        settings.issuerPageUrl = QUrl(QStringLiteral("https://issuer.example.test/envelopes/new"));
    }

    // The service is built on the first call, after the fixture's installation and settings
    // already exist.
    EnvelopePreflightService &service()
    {
        if (!m_service)
            m_service = std::make_unique<EnvelopePreflightService>(installation.services(), settings);
        return *m_service;
    }

    QString file(const QString &name, const QByteArray &bytes) { return writeInto(installation, name, bytes); }

    // Both steps are needed: choosing an id alone loads nothing, as the first test shows.
    void loadSample(const QString &id)
    {
        service().setSelectedID(id);
        service().loadSelectedSample();
    }

    // The ASSERT stops this helper before selectedData is dereferenced when it is empty. Because
    // it returns only from the helper, the calling test keeps running.
    void expectShowing(const QString &name, const QByteArray &bytes)
    {
        EXPECT_EQ(service().selectedName(), name);
        ASSERT_TRUE(service().selectedData());
        EXPECT_EQ(*service().selectedData(), bytes);
        EXPECT_FALSE(service().image().isNull());
    }

    Installation installation;
    BuildSettings settings;

private:
    // Held by pointer so construction can wait until service() is first called.
    std::unique_ptr<EnvelopePreflightService> m_service;
};

TEST_F(EnvelopeTest, StartsEmptyWithTheInitialMessage)
{
    // The initial selection is the first sample in the table, but nothing is loaded yet and the
    // verdict is Idle.
    EXPECT_EQ(service().selectedID(), QStringLiteral("genuine-disaster"));
    EXPECT_TRUE(service().image().isNull());
    EXPECT_EQ(service().selectedName(), QString());
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    EXPECT_EQ(service().message(), QStringLiteral("수신 유형을 선택해 봉투 이미지를 가져오세요."));
    EXPECT_FALSE(service().selectedData());

    // Choosing a sample alone loads nothing.
    service().setSelectedID(QStringLiteral("fake-bank"));
    EXPECT_FALSE(service().selectedData());
    EXPECT_EQ(service().verdict(), Verdict::Idle);
}

TEST_F(EnvelopeTest, SampleTableInOrder)
{
    // The comparison is between QLists, so it covers the order of the rows as well as their
    // contents.
    const QList<EnvelopePreflightService::Sample> expected = {
        {QStringLiteral("genuine-disaster"), QStringLiteral("국가기관 · 재난 안내"), kGenuineFiles[0]},
        {QStringLiteral("genuine-bank"), QStringLiteral("금융기관 · 금융 안내"), kGenuineFiles[1]},
        {QStringLiteral("genuine-telecom"), QStringLiteral("통신사 · 마케팅 안내"), kGenuineFiles[2]},
        {QStringLiteral("genuine-company"), QStringLiteral("일반기업 · 제품 안내"), kGenuineFiles[3]},
        {QStringLiteral("fake-disaster"), QStringLiteral("검증 실패 · 재난 안내"), QStringLiteral("01-fake-disaster.png")},
        {QStringLiteral("fake-bank"), QStringLiteral("검증 실패 · 금융 안내"), QStringLiteral("02-fake-bank.png")},
        {QStringLiteral("fake-telecom"), QStringLiteral("검증 실패 · 통신 안내"), QStringLiteral("03-fake-telecom.png")},
        {QStringLiteral("fake-company"), QStringLiteral("검증 실패 · 쇼핑 안내"), QStringLiteral("04-fake-company.png")},
    };
    EXPECT_EQ(service().samples(), expected);
}

TEST_F(EnvelopeTest, TrustedDigestsAreThoseOfTheFourGenuineImages)
{
    QSet<QString> genuine;
    // Each bundled genuine image must exist and be under 200 KiB. The trusted set must equal
    // exactly these four digests, with no more and no fewer. Each digest is 64 upper-case hex
    // characters, the 32 bytes of a SHA-256 digest.
    for (const QString &name : kGenuineFiles) {
        const QByteArray bytes = resourceBytes(name);
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_LT(bytes.size(), 200 * 1024) << name.toStdString();
        genuine.insert(sha256UpperHex(bytes));
    }
    EXPECT_EQ(service().trustedIssuedDigests(), genuine);
    for (const QString &digest : service().trustedIssuedDigests())
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(digest).hasMatch());
}

TEST_F(EnvelopeTest, EverySampleJudgesAsItsTableSays)
{
    // For every sample, loading gives Idle with the ready message. Two judgments then give the
    // same verdict, and the shown name, bytes and image are unchanged by judging.
    for (const auto &sample : service().samples()) {
        SCOPED_TRACE(sample.id.toStdString());
        loadSample(sample.id);
        EXPECT_EQ(service().verdict(), Verdict::Idle);
        EXPECT_EQ(service().message(), QStringLiteral("이미지를 눌러 발송기관과 수신 내용을 확인하세요."));
        expectShowing(sample.fileName, resourceBytes(sample.fileName));

        // The test takes the expected answer from the id prefix, while the service has to reach it
        // from the image's digest.
        const bool genuine = sample.id.startsWith(QLatin1String("genuine-"));
        for (int i = 0; i < 2; ++i) {  // judging again gives the same answer
            service().judgeSelectedEnvelope();
            EXPECT_EQ(service().verdict(), genuine ? Verdict::Verified : Verdict::Unverified);
            EXPECT_EQ(service().message(), genuine ? QStringLiteral("발신기관과 수신 내용이 확인되었습니다.")
                                                   : QStringLiteral("수신 이미지의 발신기관과 안전성을 확인할 수 없습니다."));
        }
        expectShowing(sample.fileName, resourceBytes(sample.fileName));
    }
}

TEST_F(EnvelopeTest, JudgingBeforeAnyImageIsUnverified)
{
    // With nothing loaded, judging still settles on Unverified with a prompt to pick an image, and
    // verdictChanged fires exactly once.
    QSignalSpy verdictSpy(&service(), &EnvelopePreflightService::verdictChanged);
    service().judgeSelectedEnvelope();
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
    EXPECT_EQ(service().message(), QStringLiteral("먼저 PNG 봉투 이미지를 선택하세요."));
    EXPECT_EQ(verdictSpy.count(), 1);
}

TEST_F(EnvelopeTest, ImportedCopyJudgesByItsBytesAlone)
{
    // A genuine envelope under another name is still genuine...
    const QByteArray genuine = resourceBytes(kGenuineFiles[1]);
    // The open dialog is asked for files only, limited to the png extension. The chosen copy keeps
    // its new name, yet it verifies because its bytes match a trusted digest.
    installation.dialogs.answerOpen(file(QStringLiteral("from-a-friend.png"), genuine));
    service().importEnvelopeImage();
    ASSERT_EQ(installation.dialogs.openRequests.size(), 1);
    const OpenPanelRequest &request = installation.dialogs.openRequests.front();
    EXPECT_FALSE(request.chooseDirectories);
    EXPECT_EQ(request.allowedExtensions, QStringList{QStringLiteral("png")});
    expectShowing(QStringLiteral("from-a-friend.png"), genuine);
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    service().judgeSelectedEnvelope();
    EXPECT_EQ(service().verdict(), Verdict::Verified);

    // ...and a forgery wearing a genuine file name is not.
    const QByteArray forged = resourceBytes(QStringLiteral("02-fake-bank.png"));
    // loadEnvelopeImage skips the dialog. The shown name is the file name without its folder, and
    // the matching name does not make the forged bytes verify.
    service().loadEnvelopeImage(file(QStringLiteral("sub/") + kGenuineFiles[1], forged));
    expectShowing(kGenuineFiles[1], forged);
    service().judgeSelectedEnvelope();
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
}

TEST_F(EnvelopeTest, CancelledImportChangesNothing)
{
    loadSample(QStringLiteral("genuine-bank"));
    service().judgeSelectedEnvelope();
    QSignalSpy imageSpy(&service(), &EnvelopePreflightService::imageChanged);
    // A nullopt answer is a cancelled dialog. No imageChanged fires, and both the earlier verdict
    // and the image stay as they were.
    installation.dialogs.answerOpen(std::nullopt);
    service().importEnvelopeImage();
    EXPECT_EQ(imageSpy.count(), 0);
    EXPECT_EQ(service().verdict(), Verdict::Verified);
    expectShowing(kGenuineFiles[1], resourceBytes(kGenuineFiles[1]));
}

QByteArray jpegBytes()
{
    // A real JPEG, used below so the file's content disagrees with its .png name.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A valid PNG followed by filler up to size bytes; decoders stop at IEND.
QByteArray paddedPng(qint64 size)
{
    // The size must be at least the sample's own length, or the filler count would be negative.
    // The base image is a forged sample, so any accepted padded file still judges Unverified.
    QByteArray bytes = resourceBytes(QStringLiteral("01-fake-disaster.png"));
    bytes.append(QByteArray(qsizetype(size - bytes.size()), '\0'));
    return bytes;
}

// The path function may also set up faults on the installation before it returns a path.
struct RefusalCase {
    const char *name;
    std::function<QString(Installation &)> path;  // the file to load
};

class EnvelopeRefusalTest : public EnvelopeTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every case must be refused before the picture changes. The cases cover wrong content, broken or
// short PNG data, an empty file, a file over the size limit, a missing path, a folder, headers
// that claim too much, and a failing read.
const RefusalCase kRefusals[] = {
    {"jpegNamedPng",
     [](Installation &i) {
         const QByteArray jpeg = jpegBytes();
         // FF D8 is the JPEG start-of-image marker; checking it confirms the encoder really
         // produced a JPEG.
         EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
         return writeInto(i, QStringLiteral("photo.png"), jpeg);
     }},
    {"pngSignatureThatDoesNotDecode",
     [](Installation &i) {
         // The 8-byte PNG signature followed by junk, so the file passes a signature check but
         // cannot decode.
         return writeInto(i, QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
     }},
    {"truncatedPng",
     [](Installation &i) {
         // Only the first 60 bytes of a valid image are kept, so the signature is intact but the
         // data stops early.
         return writeInto(i, QStringLiteral("cut.png"), resourceBytes(QStringLiteral("01-fake-disaster.png")).left(60));
     }},
    {"shorterThanTheSignature",
     [](Installation &i) { return writeInto(i, QStringLiteral("tiny.png"), QByteArray("\x89PN")); }},
    {"emptyFile", [](Installation &i) { return writeInto(i, QStringLiteral("empty.png"), QByteArray()); }},
    {"overThirtyTwoMebibytes",
     [](Installation &i) { return writeInto(i, QStringLiteral("huge.png"), paddedPng(33554433)); }},
    {"missingFile", [](Installation &i) { return i.path(QStringLiteral("nowhere.png")); }},
    {"folder",
     [](Installation &i) {
         // A directory whose name ends in .png, so the extension alone does not make it a loadable
         // file.
         QDir().mkpath(i.path(QStringLiteral("folder.png")));
         return i.path(QStringLiteral("folder.png"));
     }},
    // Images whose own header says they would cost more than any envelope:
    // a chunk longer than the file, more than 100 million pixels.
    {"chunkLongerThanTheFile",
     [](Installation &i) { return writeInto(i, QStringLiteral("chunk.png"), pngWithOversizedChunk()); }},
    {"overOneHundredMillionPixels",
     [](Installation &i) { return writeInto(i, QStringLiteral("wide.png"), monochromePng(10001, 10000)); }},
    {"readFails",
     [](Installation &i) {
         // The read fault is registered under the name, so the file exists with valid bytes and
         // still fails when it is read.
         i.files.failOn(FaultyFileSystem::Read, QStringLiteral("unreadable"));
         return writeInto(i, QStringLiteral("unreadable.png"), resourceBytes(QStringLiteral("01-fake-disaster.png")));
     }},
};

// Every refusal gives one shared message and an Unverified verdict with no imageChanged. The
// telecom image stays shown, and judging it afterwards gives Verified, so the verdict follows what
// is on screen.
TEST_P(EnvelopeRefusalTest, KeepsThePreviousImageAndSaysWhy)
{
    loadSample(QStringLiteral("genuine-telecom"));
    const QByteArray previous = resourceBytes(kGenuineFiles[2]);
    const QString path = GetParam().path(installation);

    QSignalSpy imageSpy(&service(), &EnvelopePreflightService::imageChanged);
    service().loadEnvelopeImage(path);
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
    EXPECT_EQ(service().message(), QStringLiteral("32MB 이하의 PNG 봉투 이미지만 확인할 수 있습니다."));
    EXPECT_EQ(imageSpy.count(), 0);
    expectShowing(kGenuineFiles[2], previous);

    // The image still on show is the one judged.
    service().judgeSelectedEnvelope();
    EXPECT_EQ(service().verdict(), Verdict::Verified);
}

INSTANTIATE_TEST_SUITE_P(Refusals, EnvelopeRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// 33554432 bytes is exactly 32 × 1024 × 1024 and is accepted, while the refusal case one byte over
// is turned down, so the limit is inclusive. The trailing zeros change the digest, so the file
// judges Unverified.
TEST_F(EnvelopeTest, ExactlyThirtyTwoMebibytesIsAccepted)
{
    const QByteArray bytes = paddedPng(33554432);
    service().loadEnvelopeImage(file(QStringLiteral("limit.png"), bytes));
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    EXPECT_EQ(service().message(), QStringLiteral("이미지를 눌러 발송기관과 수신 내용을 확인하세요."));
    expectShowing(QStringLiteral("limit.png"), bytes);
    service().judgeSelectedEnvelope();
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
}

// The header is read before any decoding: a chunk that claims more than the
// file holds never reaches the decoder, which would reserve what it claims.
TEST_F(EnvelopeTest, ImagesAreMeasuredBeforeTheyAreDecoded)
{
    {
        // The decoder log collects messages while it is in scope. Expecting none shows the
        // oversized chunk was refused before any decoder saw it.
        const ImageDecoderLog log;
        service().loadEnvelopeImage(file(QStringLiteral("chunk.png"), pngWithOversizedChunk()));
        EXPECT_EQ(service().verdict(), Verdict::Unverified);
        EXPECT_EQ(log.messages(), QStringList()) << log.messages().join(QLatin1Char('\n')).toStdString();
    }
    // One hundred million pixels is the most.
    const QByteArray largest = monochromePng(10000, 10000);
    service().loadEnvelopeImage(file(QStringLiteral("largest.png"), largest));
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    EXPECT_EQ(service().image().size(), QSize(10000, 10000));
}

// Texts around the picture are never inflated for the preview, yet the
// judgment still covers every byte of the file, texts included.
TEST_F(EnvelopeTest, TextChunksAreNotDecodedButStillJudged)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(qRgb(20, 120, 220));
    // Fifty text entries of 8192 characters each. The test asserts below that a compressed zTXt
    // chunk was written, so the loader really meets compressed text.
    for (int i = 0; i < 50; ++i)
        picture.setText(QStringLiteral("Note%1").arg(i), QString(8192, QLatin1Char('n')));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    ASSERT_TRUE(bytes.contains("zTXt"));

    service().loadEnvelopeImage(file(QStringLiteral("noted.png"), bytes));
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    expectShowing(QStringLiteral("noted.png"), bytes);
    EXPECT_EQ(service().image().size(), QSize(4, 3));
    EXPECT_EQ(service().image().pixel(3, 2), qRgb(20, 120, 220));
    // No text keys on the shown image means the texts were not inflated, yet the pixels still
    // decode correctly.
    EXPECT_EQ(service().image().textKeys(), QStringList());
    service().judgeSelectedEnvelope();
    // The digest covers the whole file, texts included, and matches no trusted digest.
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
}

TEST_F(EnvelopeTest, MissingSampleImageSaysSoAndKeepsTheImage)
{
    // A sample is loaded from the default folders first. After the folder list is replaced by one
    // empty folder, the next sample cannot be found, and the earlier image stays.
    loadSample(QStringLiteral("fake-company"));
    const QTemporaryDir empty;
    service().setResourceFolders({empty.path()});
    loadSample(QStringLiteral("genuine-company"));
    EXPECT_EQ(service().verdict(), Verdict::Unverified);
    EXPECT_EQ(service().message(), QStringLiteral("시연 이미지를 찾을 수 없습니다."));
    expectShowing(QStringLiteral("04-fake-company.png"), resourceBytes(QStringLiteral("04-fake-company.png")));
}

TEST_F(EnvelopeTest, SampleFoundInTheSecondFolderIsLoaded)
{
    const QTemporaryDir empty;
    const QByteArray bytes = resourceBytes(QStringLiteral("03-fake-telecom.png"));
    file(QStringLiteral("top/03-fake-telecom.png"), bytes);
    // Folders are searched in the order given. A miss in the empty first folder falls through to
    // the second, where the file was written.
    service().setResourceFolders({empty.path(), installation.path(QStringLiteral("top"))});
    loadSample(QStringLiteral("fake-telecom"));
    EXPECT_EQ(service().verdict(), Verdict::Idle);
    expectShowing(QStringLiteral("03-fake-telecom.png"), bytes);
}

TEST_F(EnvelopeTest, UnknownSampleDoesNothingAtAll)
{
    QSignalSpy verdictSpy(&service(), &EnvelopePreflightService::verdictChanged);
    QSignalSpy messageSpy(&service(), &EnvelopePreflightService::messageChanged);
    // An id that is not in the table emits neither verdictChanged nor messageChanged and loads no
    // data.
    loadSample(QStringLiteral("no-such-sample"));
    EXPECT_EQ(verdictSpy.count(), 0);
    EXPECT_EQ(messageSpy.count(), 0);
    EXPECT_FALSE(service().selectedData());
}

TEST_F(EnvelopeTest, IssuerSiteOpensTheSettingOnly)
{
    // Opening the issuer site hands the configured address to the workspace once and leaves the
    // verdict Idle.
    service().openIssuerSite();
    ASSERT_EQ(installation.workspace.opened.size(), 1);
    EXPECT_EQ(installation.workspace.opened.front(), QUrl(QStringLiteral("https://issuer.example.test/envelopes/new")));
    EXPECT_EQ(service().verdict(), Verdict::Idle);

    // An address that does not parse opens nothing.
    for (const QUrl &bad : {QUrl(), QUrl(QStringLiteral("http://exa mple.test/%zz"), QUrl::StrictMode)}) {
        settings.issuerPageUrl = bad;
        EnvelopePreflightService other(installation.services(), settings);
        other.openIssuerSite();
    }
    EXPECT_EQ(installation.workspace.opened.size(), 1);
}

TEST(UppercaseHexDigits, OneTwoDigitTextPerByte)
{
    QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    // The first bytes are overwritten with 0x0A, 0x00 and 0xFF to check the leading zero and the
    // upper-case letters.
    digest[0] = '\x0a';
    digest[1] = '\x00';
    digest[2] = '\xff';
    const QStringList digits = uppercaseHexDigits(digest);
    // A SHA-256 digest is 32 bytes, so there must be 32 two-character texts. Joined, they equal
    // Qt's hex form in upper case, and empty input gives an empty list.
    ASSERT_EQ(digits.size(), 32);
    EXPECT_EQ(digits[0], QStringLiteral("0A"));
    EXPECT_EQ(digits[1], QStringLiteral("00"));
    EXPECT_EQ(digits[2], QStringLiteral("FF"));
    for (const QString &pair : digits)
        EXPECT_EQ(pair.size(), 2);
    EXPECT_EQ(digits.join(QString()), QString::fromLatin1(digest.toHex().toUpper()));
    EXPECT_TRUE(uppercaseHexDigits({}).isEmpty());
}

} // namespace
