/*
 * Tests the holm::encoding base64, base64url and hex functions, along with the streaming
 * Base64Encoder and Base64Decoder, using Google Test. Encoder output is checked against the
 * standard "foobar" vectors and against Qt's own QByteArray encoders. Decoders run through tables
 * of DecodeRow, each pairing an input text with the bytes it must yield, or with nullopt when it
 * must be refused. The part tests feed input in chunks of varying size and require the joined
 * output to match the one-shot function, including whether decoding fails.
 */
#include "encoding/Encoding.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>

using namespace holm::encoding;

namespace {

// Yields 256 bytes holding 0 through 255 in order, so callers cover NUL, ASCII and every high
// byte.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// A readable failure message for an optional result.
std::string describe(const std::optional<QByteArray> &value)
{
    // Both sides become strings so that a mismatch prints hex bytes or "failure" instead of an
    // opaque optional; an empty success prints "bytes " with nothing after it.
    return value ? "bytes " + value->toHex().toStdString() : std::string("failure");
}

// One decoding case, where name labels the failure trace.
struct DecodeRow {
    const char *name;
    QByteArray text;
    std::optional<QByteArray> expected; // nullopt: must fail
};

void expectDecodes(const DecodeRow &row, const std::optional<QByteArray> &actual)
{
    SCOPED_TRACE(row.name);
    // Comparing the descriptions passes only when both sides fail, or both succeed with the same
    // bytes.
    EXPECT_EQ(describe(actual), describe(row.expected)) << "input: \"" << row.text.toStdString() << '"';
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const struct {
        const char *plain;
        const char *standard;
        const char *url;
    } rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    // The url column drops all padding, so "f" encodes as "Zg" rather than "Zg==".
    for (const auto &row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(base64(row.plain), QByteArray(row.standard));
        EXPECT_EQ(base64Url(row.plain), QByteArray(row.url));
        EXPECT_EQ(decodeBase64(row.standard), std::optional<QByteArray>(row.plain));
        EXPECT_EQ(decodeBase64Url(row.url), std::optional<QByteArray>(row.plain));
    }
}

TEST(Base64, MatchesQtOnEveryLengthAndByteValue)
{
    // Every tail length (0, 1, 2 left over) and every byte value, checked
    // against Qt's independent encoder.
    const QByteArray source = allByteValues() + allByteValues();
    // The source is 512 bytes, so lengths 0 to 512 hit every remainder modulo 3. ASSERT stops at
    // the first bad length so the log stays short.
    for (qsizetype length = 0; length <= source.size(); ++length) {
        SCOPED_TRACE(length);
        const QByteArray data = source.right(length);
        const QByteArray standard = base64(data);
        ASSERT_EQ(standard, data.toBase64());
        // Qt needs both flags to match base64Url: the url alphabet and no '=' padding.
        ASSERT_EQ(base64Url(data), data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        ASSERT_EQ(decodeBase64(standard), std::optional<QByteArray>(data));
        ASSERT_EQ(decodeBase64Url(base64Url(data)), std::optional<QByteArray>(data));
    }
}

TEST(Base64, StrictDecoding)
{
    // The standard decoder demands exact padding and only the standard alphabet. It rejects white
    // space anywhere, including a trailing newline. For "+/+/", '+' is 62 and '/' is 63, giving
    // the bits 111110 111111 111110 111111, which regroup into the bytes fb ff bf.
    const DecodeRow rows[] = {
        {"empty", "", QByteArray()},
        {"one byte", "QQ==", QByteArray("A")},
        {"two bytes", "QUI=", QByteArray("AB")},
        {"three bytes", "QUJD", QByteArray("ABC")},
        {"plus and slash", "+/+/", QByteArray("\xfb\xff\xbf")},
        // Unused low bits of the last character are ignored, as the common
        // decoders do, so "QR==" reads as "A" like "QQ==".
        {"non-zero unused bits", "QR==", QByteArray("A")},

        {"padding too short", "QQ=", std::nullopt},
        {"padding missing", "QQ", std::nullopt},
        {"one character", "Q", std::nullopt},
        {"three pad characters", "Q===", std::nullopt},
        {"only padding", "====", std::nullopt},
        {"padding in the middle", "QQ==QUJD", std::nullopt},
        {"character after padding", "QQ=A", std::nullopt},
        {"inner space", "Q Q==", std::nullopt},
        {"trailing newline", "QQ==\n", std::nullopt},
        {"leading tab", "\tQQ==", std::nullopt},
        {"carriage return and newline", "QUJD\r\nQUJD", std::nullopt},
        {"url-safe characters", "-_-_", std::nullopt},
        {"url-safe pair", "-_", std::nullopt},
        {"dot", "QU.D", std::nullopt},
        {"NUL byte", QByteArray("QUJ\0", 4), std::nullopt},
        {"non-ASCII byte", "QUJ\xc3", std::nullopt},
    };
    for (const DecodeRow &row : rows)
        expectDecodes(row, decodeBase64(row.text));
}

TEST(Base64Url, PaddingIsRestoredBeforeDecoding)
{
    // The url decoder accepts no padding, part padding or full padding. A length of 1 modulo 4, as
    // in the five characters "QUJDQ", can never be valid and is refused.
    const DecodeRow rows[] = {
        {"empty", "", QByteArray()},
        {"two characters", "QQ", QByteArray("A")},
        {"three characters", "QUI", QByteArray("AB")},
        {"padded in full", "QQ==", QByteArray("A")},
        {"padded in part", "QQ=", QByteArray("A")},
        {"url-safe characters", "-_8", QByteArray("\xfb\xff")},
        // The url-safe characters are mapped onto the standard ones before a
        // standard decode, so a text in the standard alphabet also reads.
        {"standard characters", "+/8", QByteArray("\xfb\xff")},

        {"one character left over", "QUJDQ", std::nullopt},
        {"too much padding", "QQ===", std::nullopt},
        {"padding then data", "QQ=Q", std::nullopt},
        {"inner space", "Q Q", std::nullopt},
        {"trailing newline", "QQ\n", std::nullopt},
        {"dot", "QU.", std::nullopt},
    };
    for (const DecodeRow &row : rows)
        expectDecodes(row, decodeBase64Url(row.text));
}

TEST(Base64Url, KeyCoordinateHas43CharactersWithoutPadding)
{
    // 32 bytes are 10 full groups of 3 plus 2 left over, giving 40 + 3 = 43 characters once
    // padding is dropped. The leading bytes fb ff fe split into the values 62 63 63 62, which the
    // url alphabet writes as "-__-".
    const QByteArray coordinate =
        QByteArray::fromHex("fbfffefd00000000000000000000000000000000000000000000000000ffffff");
    const QByteArray text = base64Url(coordinate);
    EXPECT_EQ(text.size(), 43);
    EXPECT_FALSE(text.contains('='));
    EXPECT_FALSE(text.contains('+'));
    EXPECT_FALSE(text.contains('/'));
    EXPECT_TRUE(text.startsWith("-__-"));
    EXPECT_EQ(decodeBase64Url(text), std::optional<QByteArray>(coordinate));
    // Appending one '=' makes 44 characters with part padding, which must still decode to the same
    // bytes.
    EXPECT_EQ(decodeBase64Url(text + "="), std::optional<QByteArray>(coordinate));
}

TEST(Base64, LargeBufferRoundTrip)
{
    // (Compared with == so that a failure does not print megabytes.)
    QByteArray data(3 * 1024 * 1024 + 2, Qt::Uninitialized);
    char *p = data.data();
    for (qsizetype i = 0; i < data.size(); ++i)
        p[i] = char(i * 7 + (i >> 11));
    const QByteArray text = base64(data);
    EXPECT_TRUE(text == data.toBase64());
    const std::optional<QByteArray> decoded = decodeBase64(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == data);
}

TEST(Hex, LowerAndUpper)
{
    const QByteArray bytes("\x00\xab\x0f", 3);
    EXPECT_EQ(hexLower(bytes), QByteArray("00ab0f"));
    EXPECT_EQ(hexUpper(bytes), QByteArray("00AB0F"));
    EXPECT_TRUE(hexLower({}).isEmpty());

    const QByteArray all = allByteValues();
    EXPECT_EQ(hexLower(all), all.toHex());
    EXPECT_EQ(hexUpper(all), all.toHex().toUpper());
    EXPECT_EQ(decodeHex(hexLower(all)), std::optional<QByteArray>(all));
    EXPECT_EQ(decodeHex(hexUpper(all)), std::optional<QByteArray>(all));
}

TEST(Hex, StrictDecoding)
{
    // Hex decoding accepts either letter case but nothing except an even count of hex digits: no
    // prefix, separators or white space.
    const DecodeRow rows[] = {
        {"empty", "", QByteArray()},
        {"mixed case", "00aB0F", QByteArray("\x00\xab\x0f", 3)},
        {"odd length", "abc", std::nullopt},
        {"one digit", "0", std::nullopt},
        {"not a hex digit", "0g", std::nullopt},
        {"0x prefix", "0x00", std::nullopt},
        {"leading space", " 00", std::nullopt},
        {"separator", "00:ab", std::nullopt},
        {"trailing newline", "00\n", std::nullopt},
    };
    for (const DecodeRow &row : rows)
        expectDecodes(row, decodeHex(row.text));
}

// --- in parts -----------------------------------------------------------------

TEST(Base64Parts, EncodingInAnyPartsIsTheTextOfTheWhole)
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(char((i * 131 + 7) & 0xff));
    // Lengths 0 to 3 cover empty input and each tail size, while 998 and 1000 leave tails of 2 and
    // 1 after many full groups.
    for (const qsizetype length :
        { qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(998), qsizetype(1000) }) {
        const QByteArray whole = data.left(length);
        // A part of 7 does not divide by 3, so the encoder must hold leftover bytes between
        // updates. A part of 1000 sends the whole input in one update.
        for (const qsizetype part : { qsizetype(1), qsizetype(2), qsizetype(4), qsizetype(7), qsizetype(1000) }) {
            SCOPED_TRACE(testing::Message() << length << " in parts of " << part);
            Base64Encoder encoder;
            // written adds up what each update and finish report, so each call writes just after
            // the previous one. The 8 extra bytes give slack beyond maxOutput.
            QByteArray text(Base64Encoder::maxOutput(length) + 8, Qt::Uninitialized);
            qsizetype written = 0;
            for (qsizetype at = 0; at < length; at += part)
                written += encoder.update(whole.mid(at, part), text.data() + written);
            // finish emits whatever tail the updates held back, plus any padding.
            written += encoder.finish(text.data() + written);
            EXPECT_EQ(text.left(written), base64(whole));
        }
    }
}

TEST(Base64Parts, DecodingInAnyPartsAcceptsAndRefusesWhatTheWholeDecoderDoes)
{
    // The first group is accepted by decodeBase64 and the second refused, and the chunked decoder
    // must agree with it in every case.
    const QByteArray texts[] = {
        "",
        "QQ==",
        "QUI=",
        "QUJD",
        "QUJDRA==",
        "QUJDREVG",
        "QUJDREVGRw==",
        "QR==",
        "QUJ=",
        // Refused: padding inside, a bad length, foreign characters, white space.
        "QQ==QUJD",
        "QUJ",
        "Q",
        "QUJD=",
        "QU=D",
        "====",
        "QUJ\nD",
        "QU-D",
        "QUJD QUJD",
        "=QUJ",
    };
    for (const QByteArray &text : texts) {
        const std::optional<QByteArray> whole = decodeBase64(text);
        for (const qsizetype part :
            { qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4), qsizetype(5), qsizetype(64) }) {
            SCOPED_TRACE(testing::Message() << text.constData() << " in parts of " << part);
            Base64Decoder decoder;
            QByteArray out(Base64Decoder::maxOutput(text.size()) + 3, Qt::Uninitialized);
            qsizetype written = 0;
            for (qsizetype at = 0; at < text.size(); at += part)
                written += decoder.update(text.mid(at, part), out.data() + written);
            // finish returns nullopt when the text as a whole is refused. Otherwise it returns the
            // count of final bytes it wrote, which is added to the bytes from the updates.
            const std::optional<qsizetype> last = decoder.finish(out.data() + written);
            // Refusal must not depend on where the chunks split, for example splitting "QQ==QUJD"
            // after the padding.
            ASSERT_EQ(last.has_value(), whole.has_value());
            if (last) {
                EXPECT_EQ(out.left(written + *last), *whole);
            }
        }
    }
}
