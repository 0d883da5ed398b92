// How a received document's text is read: whatever an earlier file held,
// the verdict on the next file is the same, and a large file's reading error
// is told as the whole reader tells it.

#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDError.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

const QString kVerified = QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다.");
const QString kFailedPrefix = QStringLiteral("진본 확인 실패: ");

class ReadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exchangeCards(alice, bob);
        const QString source = alice.writeFile(QStringLiteral("letter.txt"), "a letter");
        ASSERT_TRUE(alice.issue(source, alice.inst.path(QStringLiteral("issued.ksd")), false));
        issued = readFile(alice.inst.path(QStringLiteral("issued.ksd")));
    }

    // The issued envelope with one more member, signed by Alice over its
    // digits as they stand (a writer that keeps integers beyond 64 bits).
    QByteArray withMember(const QByteArray &member)
    {
        boost::json::object envelope = parseObject(issued);
        envelope.erase("signature");
        QByteArray canonical = ksd::canonicalJSON(envelope);
        canonical.chop(1);
        canonical += ',' + member + '}';
        signEnvelope(envelope, alice.signingKey());
        envelope["signature"] = json::view(encoding::base64(alice.signingKey().signDer(canonical)));
        QByteArray text = writePretty(envelope);
        text.insert(text.lastIndexOf('}'), ",\n  " + member + '\n');
        return text;
    }

    QString verify(const QByteArray &bytes)
    {
        bob.verify(bob.writeFile(QStringLiteral("inbox/received.ksd"), bytes));
        return bob.status();
    }

    Party alice { QStringLiteral("Alice Mac") };
    Party bob { QStringLiteral("Bob Mac") };
    QByteArray issued;
};

} // namespace

// Integers beyond 64 bits keep their digits with the document that holds
// them: one holding more of them than a table shared by every file would
// take is authentic, and neither it nor a refused copy of it changes the
// verdict on a small authentic one read before and after.
TEST_F(ReadingTest, AVerdictNeverDependsOnAnEarlierFile)
{
    const QByteArray small = withMember(R"("zzLarge":18446744073709551616)");
    const QByteArray otherSmall = withMember(R"("zzLarge":-18446744073709551617)");
    // 17 MiB of digits in distinct integers of 1,024 digits each, and some
    // of 21 digits after them.
    QByteArray digits = "[";
    for (int i = 0; i < 17 * 1024; ++i)
        digits += '1' + QByteArray::number(i).rightJustified(1023, '0') + ',';
    for (int i = 0; i < 100; ++i)
        digits += '1' + QByteArray::number(i).rightJustified(20, '0') + ',';
    digits.back() = ']';
    const QByteArray large = withMember(R"("zzLarge":)" + digits);
    QByteArray refused = large;
    refused[refused.indexOf("\"zzLarge\":[") + 11] = '2';

    EXPECT_EQ(verify(small), kVerified);
    EXPECT_EQ(verify(large), kVerified);
    EXPECT_EQ(verify(refused), kFailedPrefix + KSDError::description(Code::invalidSignature));
    EXPECT_EQ(verify(small), kVerified);
    EXPECT_EQ(verify(otherSmall), kVerified);
}

// A file over 4 MiB is read in parts of 4 MiB; a reading error where one part
// ends, or far into a long escaped string, is told at the byte, and with the
// cause, that the whole reader names.
TEST_F(ReadingTest, AnErrorWhereAPartEndsIsToldAsTheWholeReaderTellsIt)
{
    constexpr qsizetype kPart = qsizetype(4) << 20;
    const QByteArray lead = R"({"crypto":{"ciphertextBase64":")";
    // Base64 as a writer that escapes "/" writes it, over two parts, up to a
    // faulty \u escape that ends the whole reader's escape buffer, where it
    // reads the escape byte by byte.
    QByteArray slashes = lead;
    const qsizetype bufferStart = lead.size() + 40; // the first escape
    const qsizetype fault = bufferStart + 2304 * 4096 - 8;
    while (slashes.size() < fault)
        slashes += "Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFy\\/";
    slashes.truncate(fault);
    if (slashes.endsWith('\\'))
        slashes.back() = 'A';
    const QByteArray rows[] = {
        // A three-byte sequence whose lead ends the first part, broken by
        // the byte after it; and a literal cut after its first letters.
        lead + QByteArray(kPart - 1 - lead.size(), 'A') + "\xe4UUU\"}}",
        R"({"pad":")" + QByteArray(kPart - 17, 'A') + R"(", "x":tru})",
        slashes + R"(\ud800\u0041AAAA"}})",
    };
    for (const QByteArray &text : rows) {
        std::string whole;
        try {
            json::parse(text);
        } catch (const json::JsonError &e) {
            whole = e.what();
        }
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(verify(text), kFailedPrefix + QString::fromStdString(whole));
    }
}

// A file over 4 MiB whose first part ends 10 bytes into an escaped surrogate
// pair, with more plain characters after it than the reader's escape buffer
// holds, reads as it reads whole: authentic.
TEST_F(ReadingTest, AFileWhosePartEndsInsideAnEscapeIsReadAsAWhole)
{
    constexpr qsizetype kPart = qsizetype(4) << 20;
    const QByteArray character = "\xf3\xb1\x8e\xaa"; // U+F13AA
    const QByteArray escaped = R"(\uDB84\uDFAA)";
    QByteArray text
        = withMember(R"("zzEscaped":")" + QByteArray(kPart - 65536, 'a') + character + QByteArray(4100, 'a') + '"');
    text.replace(character, escaped);
    // White space before the member moves the escape onto the part's end.
    const qsizetype at = text.indexOf(escaped);
    ASSERT_LT(at, kPart - 10);
    text.insert(text.indexOf("\"zzEscaped\""), QByteArray(kPart - 10 - at, ' '));
    ASSERT_EQ(text.indexOf(escaped), kPart - 10);
    EXPECT_EQ(verify(text), kVerified);
}
