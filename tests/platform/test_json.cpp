#include "json/Json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace holm::json;
namespace bj = boost::json;

namespace {

QByteArray q(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

std::string asString(const QByteArray &bytes) { return bytes.toStdString(); }

double readDouble(const std::string &text)
{
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    return d;
}

// ---------------------------------------------------------------------------
// Writer: one table for the compact forms, each row written with "/" as is
// and with "/" escaped.

struct CompactCase {
    const char *name;
    const char *input; // JSON text, read with parse()
    const char *plainSlash;
    const char *escapedSlash; // nullptr: same as plainSlash
};

const CompactCase kCompactCases[] = {
    // The document exchange's reference object: a before b, the array's order
    // kept, no whitespace; the escaped form differs only by the backslash.
    {"reference object", R"({"b":1,"a":[true,null,"x/y"]})", R"({"a":[true,null,"x/y"],"b":1})",
     R"({"a":[true,null,"x\/y"],"b":1})"},
    {"empty object", "{}", "{}", nullptr},
    {"empty array", "[]", "[]", nullptr},
    {"array of false", "[false]", "[false]", nullptr},
    {"whitespace dropped", " { \"a\" :\t[ 1 , 2 ]\n, \"b\" : { } } ", R"({"a":[1,2],"b":{}})", nullptr},
    {"nested objects sorted at every level", R"({"z":{"y":1,"x":{"b":2,"a":1}},"a":[{"d":1,"c":[{"f":0,"e":0}]}]})",
     R"({"a":[{"c":[{"e":0,"f":0}],"d":1}],"z":{"x":{"a":1,"b":2},"y":1}})", nullptr},
    // Byte order of the UTF-8 keys: upper case before "_" before lower case,
    // a prefix before its extensions, non-ASCII after ASCII.
    {"keys in byte order", R"({"aa":1,"a":2,"_":3,"Z":4,"B":5,"":6,"é":7,"a0":8})",
     R"({"":6,"B":5,"Z":4,"_":3,"a":2,"a0":8,"aa":1,"é":7})", nullptr},
    // Code-point order, not UTF-16 order: U+FF61 comes before U+1F600,
    // although its UTF-16 unit sorts after the surrogate D83D.
    {"keys in code-point order beyond the BMP", "{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBD\xA1\":2}",
     "{\"\xEF\xBD\xA1\":2,\"\xF0\x9F\x98\x80\":1}", nullptr},
    {"slash in keys too", R"({"a/b":"c/d","/":"/"})", R"({"/":"/","a/b":"c/d"})", R"({"\/":"\/","a\/b":"c\/d"})"},
    {"read escaped slash", R"(["a\/b"])", R"(["a/b"])", R"(["a\/b"])"},
    {"quote and backslash", R"(["say \"hi\" \\ bye"])", R"(["say \"hi\" \\ bye"])", nullptr},
    {"Korean kept as UTF-8", R"(["Mac 사용자"])", R"(["Mac 사용자"])", nullptr},
    {"escaped non-ASCII read and written as UTF-8", R"(["\uC0AC\uC6A9\uC790 \ud83d\ude00"])",
     "[\"사용자 \xF0\x9F\x98\x80\"]", nullptr},
    // Short forms for \b \f \n \r \t, \u00XX in lower-case hex for the other
    // controls, DEL copied as it stands.
    {"control characters", R"(["\u0000\u0001\b\t\n\u000B\f\r\u001A\u001f\u007f"])",
     "[\"\\u0000\\u0001\\b\\t\\n\\u000b\\f\\r\\u001a\\u001f\x7f\"]", nullptr},
    {"integers", "[0,-1,5,42,-9007199254740993]", "[0,-1,5,42,-9007199254740993]", nullptr},
    {"int64 extremes", "[9223372036854775807,-9223372036854775808]", "[9223372036854775807,-9223372036854775808]",
     nullptr},
    {"uint64 maximum", "[18446744073709551615]", "[18446744073709551615]", nullptr},
    {"doubles", "[5.0,-2.5,0.1,787654321.123456,1e2,-0.0,0.000001,1.5e-7,1e21,1.7976931348623157e308]",
     "[5,-2.5,0.1,787654321.123456,100,0,0.000001,1.5e-7,1e+21,1.7976931348623157e+308]", nullptr},
    {"scalars", R"([true,false,null,""])", R"([true,false,null,""])", nullptr},
    {"top-level string", R"("x/y")", R"("x/y")", R"("x\/y")"},
    {"top-level number", "5", "5", nullptr},
};

TEST(JsonWriter, CompactFormsWriteTheTable)
{
    for (const auto &c : kCompactCases) {
        SCOPED_TRACE(c.name);
        const bj::value v = parse(c.input);
        EXPECT_EQ(asString(writeCanonical(v)), c.plainSlash);
        const std::string escaped = c.escapedSlash ? c.escapedSlash : c.plainSlash;
        EXPECT_EQ(asString(writeCanonicalEscapedSlash(v)), escaped);
        EXPECT_EQ(asString(writeCompact(v)), escaped);
    }
}

TEST(JsonWriter, EscapedSlashVariantDiffersOnlyByTheBackslash)
{
    const bj::value v = parse(R"({"u":"https://example.test/a/b","k":["/","//"],"n":{"p/q":1}})");
    QByteArray plain = writeCanonical(v);
    EXPECT_EQ(plain.replace("/", "\\/"), writeCanonicalEscapedSlash(v));
}

TEST(JsonWriter, KeysInUnsortedInsertionOrderAreSorted)
{
    // Built by the program rather than read, in descending order.
    bj::object o;
    o["walletId"] = "w";
    o["status"] = "CONFIRMED";
    o["schema"] = "s/1";
    o["rewardPoints"] = 5000;
    o["claimId"] = "c";
    EXPECT_EQ(asString(writeCompact(o)),
              R"({"claimId":"c","rewardPoints":5000,"schema":"s\/1","status":"CONFIRMED","walletId":"w"})");
}

TEST(JsonWriter, BooleansStayBooleans)
{
    bj::array a;
    a.emplace_back(true);
    a.emplace_back(std::int64_t(1));
    a.emplace_back(false);
    a.emplace_back(std::int64_t(0));
    EXPECT_EQ(asString(writeCanonical(a)), "[true,1,false,0]");
}

// A one-element array minus its brackets is exactly the string literal (the
// way the string form of canonical text is defined).
TEST(JsonWriter, StringLiteralIsTheArrayMinusItsBrackets)
{
    for (const char *text : {"", "x/y", "a\"b\\c", "Mac 사용자", "\t\x01"}) {
        SCOPED_TRACE(text);
        bj::array a;
        a.emplace_back(text);
        const QByteArray inArray = writeCanonical(a);
        EXPECT_EQ(inArray.mid(1, inArray.size() - 2), writeCanonical(bj::value(bj::string(text))));
    }
}

// ---------------------------------------------------------------------------
// Pretty form: two-space indent, "key" : value, one member or element a line,
// empty containers as {} and [], no trailing newline.

TEST(JsonWriter, PrettyFormGolden)
{
    const bj::value v = parse(
        R"({"b":1,"a":[true,null,"x/y",{"d":[],"c":{}}],"e":{"g":"Mac 사용자","f":-0.5},"h":[[1,2],[]]})");
    const std::string expectedPlain = "{\n"
                                      "  \"a\" : [\n"
                                      "    true,\n"
                                      "    null,\n"
                                      "    \"x/y\",\n"
                                      "    {\n"
                                      "      \"c\" : {},\n"
                                      "      \"d\" : []\n"
                                      "    }\n"
                                      "  ],\n"
                                      "  \"b\" : 1,\n"
                                      "  \"e\" : {\n"
                                      "    \"f\" : -0.5,\n"
                                      "    \"g\" : \"Mac 사용자\"\n"
                                      "  },\n"
                                      "  \"h\" : [\n"
                                      "    [\n"
                                      "      1,\n"
                                      "      2\n"
                                      "    ],\n"
                                      "    []\n"
                                      "  ]\n"
                                      "}";
    EXPECT_EQ(asString(writePrettySorted(v)), expectedPlain);

    std::string expectedStore = expectedPlain;
    expectedStore.replace(expectedStore.find("x/y"), 3, "x\\/y");
    EXPECT_EQ(asString(writeStore(v)), expectedStore);
}

TEST(JsonWriter, PrettyFormOfStoreRecords)
{
    // The shape of a vault store file: an array of records with a date, an
    // optional text holding slashes and an integer.
    const bj::value v = parse(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","originalPath":"/home/u/a.pdf",)"
                              R"("createdAt":787654321.123456,"byteCount":1048576}])");
    EXPECT_EQ(asString(writeStore(v)), "[\n"
                                       "  {\n"
                                       "    \"byteCount\" : 1048576,\n"
                                       "    \"createdAt\" : 787654321.123456,\n"
                                       "    \"id\" : \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n"
                                       "    \"originalPath\" : \"\\/home\\/u\\/a.pdf\"\n"
                                       "  }\n"
                                       "]");
}

TEST(JsonWriter, PrettyScalarsAndEmptyContainers)
{
    EXPECT_EQ(asString(writeStore(parse("[]"))), "[]");
    EXPECT_EQ(asString(writeStore(parse("{}"))), "{}");
    EXPECT_EQ(asString(writeStore(parse("7"))), "7");
    EXPECT_EQ(asString(writeStore(parse(R"("a/b")"))), R"("a\/b")");
}

// ---------------------------------------------------------------------------
// Strings of every length and mix, against a plain byte-at-a-time writer, so
// that the word-wide scan is checked at every offset and run boundary.

std::string referenceString(const std::string &s, bool escapeSlash)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            out += escapeSlash ? "\\/" : "/";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

TEST(JsonWriter, StringsMatchByteAtATimeReference)
{
    // Mostly plain characters, with escapes, UTF-8 and near misses
    // ('!' = 0x22 - 1, '0' = 0x2F + 1, 0x20, 0x7F, 0x80, 0xA0) sprinkled in.
    const std::string palette[] = {"a", "Z", "0", "!", " ", "\x7f", "\xC3\xA9", "\xEC\x82\xAC", "\xF0\x9F\x98\x80",
                                   "\"", "\\", "/", "\n", "\t", "\b", "\f", "\r", std::string(1, '\0'), "\x01",
                                   "\x1f", "\x1e", ".", "]", "[", "\\/", "\xC2\xA0", "\xC2\x80", "\xE2\x80\xA8"};
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const int length = int(rng() % 140);
        const bool dense = round % 3 == 0;
        for (int i = 0; i < length; ++i) {
            const bool special = dense ? rng() % 2 == 0 : rng() % 23 == 0;
            s += special ? palette[rng() % std::size(palette)] : std::string(1, char('a' + rng() % 26));
        }
        const bj::value v(bj::string(s.data(), s.size()));
        for (const bool escapeSlash : {false, true}) {
            const std::string expected = referenceString(s, escapeSlash);
            ASSERT_EQ(asString(write(v, {false, escapeSlash})), expected) << "round " << round;
            ASSERT_EQ(asString(write(v, {true, escapeSlash})), expected) << "round " << round;
        }
        // What the writer produces reads back as the same text.
        ASSERT_EQ(parse(writeStore(v)), v) << "round " << round;
    }
}

TEST(JsonWriter, LargeStringIsWrittenWhole)
{
    // A few MiB of base64-like text with a quote and a slash far inside it.
    std::string big(3 * 1024 * 1024 + 5, 'A');
    for (std::size_t i = 0; i < big.size(); i += 64)
        big[i] = '+';
    big[big.size() / 2] = '/';
    big[big.size() - 3] = '"';
    bj::object o;
    o["ciphertext"] = bj::string(big.data(), big.size());
    o["a"] = 1;
    const QByteArray out = writePrettySorted(o);
    std::string expectedBig = big;
    expectedBig.replace(big.size() - 3, 1, "\\\"");
    EXPECT_EQ(asString(out), "{\n  \"a\" : 1,\n  \"ciphertext\" : \"" + expectedBig + "\"\n}");
    EXPECT_EQ(parse(out), bj::value(o));
}

TEST(JsonWriter, NonFiniteNumbersAreRefused)
{
    for (const double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        bj::array a;
        a.emplace_back(d);
        EXPECT_THROW(writeCanonical(a), JsonError);
        EXPECT_THROW(writeStore(a), JsonError);
        EXPECT_THROW(formatDouble(d), JsonError);
    }
}

TEST(JsonWriter, RoundTripKeepsEveryValue)
{
    const char *text = R"({"arr":[1,-2,3.25,true,false,null,"s"],"big":18446744073709551615,)"
                       R"("date":787654321.123456,"min":-9223372036854775808,"nested":{"k":{"k":[{}]}},)"
                       R"("text":"line\nbreak \"quoted\" Mac 사용자 a/b"})";
    const bj::value v = parse(text);
    for (const WriteOptions options : {WriteOptions{false, false}, WriteOptions{false, true}, WriteOptions{true, false},
                                       WriteOptions{true, true}})
        EXPECT_EQ(parse(write(v, options)), v);
}

// ---------------------------------------------------------------------------
// Doubles: the shortest text that reads back the same; no fraction for
// integral values; plain decimal from 1e-6 to 1e21, an exponent outside.

TEST(JsonFormatDouble, Table)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {5.0, "5"},
        {-5.0, "-5"},
        {787654321.0, "787654321"},
        {787654321.123456, "787654321.123456"},
        {-787654321.5, "-787654321.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {9007199254740993.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1.5e-7, "1.5e-7"},
        {-1e-7, "-1e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = formatDouble(c.value);
        EXPECT_EQ(text, c.text);
        if (c.value != 0) {
            EXPECT_EQ(readDouble(text), c.value);
        }
    }
}

// Written and read back, a date is the same double: the writer's digits are
// enough, and the reader rounds them correctly (Boost 1.81's own conversion
// is one unit in the last place off for some of these, 963194998.2976323
// among them).
TEST(JsonFormatDouble, EveryDateOfTheFractionalKindRoundTrips)
{
    EXPECT_EQ(parse("[963194998.2976323]").as_array()[0].as_double(), 963194998.2976323);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dates(0.0, 1.5e9);
    for (int i = 0; i < 20000; ++i) {
        const double d = dates(rng);
        const std::string text = formatDouble(d);
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
        ASSERT_EQ(readDouble(text), d) << text;
        ASSERT_EQ(parse(QByteArrayView(text.data(), qsizetype(text.size()))).as_double(), d) << text;
    }
}

// ---------------------------------------------------------------------------
// Reader

TEST(JsonParse, KeepsNumberKindsApart)
{
    const bj::value v = parse(R"([5,-5,18446744073709551615,5.0,1e2,true,null,"5"])");
    const auto &a = v.as_array();
    EXPECT_TRUE(a[0].is_int64());
    EXPECT_TRUE(a[1].is_int64());
    EXPECT_TRUE(a[2].is_uint64());
    EXPECT_TRUE(a[3].is_double());
    EXPECT_TRUE(a[4].is_double());
    EXPECT_TRUE(a[5].is_bool());
    EXPECT_TRUE(a[6].is_null());
    EXPECT_TRUE(a[7].is_string());
}

// Integers beyond 64 bits, read with the option, are written with their own
// digits wherever the value goes; other readers see a number that is no
// value they expect. Without the option they are the nearest double.
TEST(JsonParse, LargeIntegersKeepTheirDigitsWhenAsked)
{
    const std::string text
        = "[123456789012345678901234567890,-9223372036854775809,18446744073709551616,1e30,5,-12345678901234567890123]";
    const bj::value kept = parse(q(text), {}, ParseOptions { .keepLargeIntegers = true });
    const std::string written
        = "[123456789012345678901234567890,-9223372036854775809,18446744073709551616,1e+30,5,-12345678901234567890123]";
    EXPECT_EQ(asString(writeCanonical(kept)), written);
    const auto &a = kept.as_array();
    EXPECT_TRUE(a[0].is_double());
    EXPECT_TRUE(std::isnan(a[0].get_double()));
    EXPECT_EQ(largeIntegerDigits(a[0]), std::optional<std::string_view>("123456789012345678901234567890"));
    EXPECT_EQ(largeIntegerDigits(a[3]), std::nullopt);
    EXPECT_EQ(largeIntegerDigits(a[4]), std::nullopt);

    // Copied inside the document's storage, into another value, pretty or
    // compact, and into other storage.
    bj::object holder(kept.storage());
    holder["n"] = a[5];
    EXPECT_EQ(asString(writeStore(holder)), "{\n  \"n\" : -12345678901234567890123\n}");
    const bj::value elsewhere(a[5], bj::storage_ptr());
    EXPECT_EQ(largeIntegerDigits(elsewhere), std::optional<std::string_view>("-12345678901234567890123"));
    EXPECT_EQ(asString(writeCanonical(elsewhere)), "-12345678901234567890123");
    bj::value moved;
    moveInto(moved, parse(q(text), {}, ParseOptions { .keepLargeIntegers = true }));
    EXPECT_EQ(asString(writeCanonical(moved)), written);
    // Read again, the same number is the same.
    EXPECT_EQ(
        asString(writeCanonical(parse(writeCanonical(kept), {}, ParseOptions { .keepLargeIntegers = true }))), written);

    const bj::value plain = parse(q(text));
    EXPECT_EQ(plain.as_array()[0].get_double(), 1.2345678901234568e29);
    EXPECT_EQ(largeIntegerDigits(plain.as_array()[0]), std::nullopt);
    EXPECT_EQ(asString(writeCanonical(plain)).substr(0, 24), "[1.2345678901234568e+29,");
}

// The digits belong to the document that holds them: one document with
// more large integers than any fixed table would take reads exactly, and
// what it held changes nothing for the next document.
TEST(JsonParse, LargeIntegersAreKeptPerDocument)
{
    const ParseOptions keep { .keepLargeIntegers = true };
    // 17 MiB of digits in distinct integers of 1,024 digits each.
    std::string many = "[";
    for (int i = 0; i < 17 * 1024; ++i) {
        if (i > 0)
            many += ',';
        const std::string number = std::to_string(i);
        many += '1' + std::string(1023 - number.size(), '0') + number;
    }
    many += ']';
    const std::string small = "[18446744073709551616,-18446744073709551617]";
    for (int round = 0; round < 2; ++round) {
        {
            const bj::value big = parse(q(many), {}, keep);
            EXPECT_TRUE(asString(writeCanonical(big)) == many);
            EXPECT_EQ(largeIntegerDigits(big.as_array().back())->size(), 1024u);
        }
        const bj::value next = parse(q(small), {}, keep);
        EXPECT_EQ(asString(writeCanonical(next)), small);
        EXPECT_EQ(largeIntegerDigits(next.as_array()[0]), std::optional<std::string_view>("18446744073709551616"));
    }
}

// A kept integer is the same number wherever it is copied: into other
// storage, into another document that keeps such integers of its own (whose
// own are not disturbed), and back; once the document it was read with is
// gone, a copy in other storage is a plain NaN that the writers refuse.
TEST(JsonParse, LargeIntegersKeepTheirDigitsWhereverTheyAreCopied)
{
    const ParseOptions keep { .keepLargeIntegers = true };
    std::optional<bj::value> a = parse("[18446744073709551616,[1,-9223372036854775809]]", {}, keep);
    bj::value b = parse("[-18446744073709551617]", {}, keep);
    b.as_array().push_back(a->as_array()[0]);
    b.as_array().push_back(a->as_array()[1]);
    EXPECT_EQ(asString(writeCanonical(b)), "[-18446744073709551617,18446744073709551616,[1,-9223372036854775809]]");
    a->as_array().push_back(b.as_array()[0]);
    EXPECT_EQ(asString(writeCanonical(*a)),
        "[18446744073709551616,[1,-9223372036854775809],-18446744073709551617]");

    bj::object assigned;
    assigned["k"] = a->as_array()[1];
    bj::value copied;
    copied = *a;
    EXPECT_EQ(asString(writeCanonical(assigned)), R"({"k":[1,-9223372036854775809]})");
    EXPECT_EQ(asString(writeCanonical(copied)), asString(writeCanonical(*a)));
    EXPECT_EQ(largeIntegerDigits(assigned["k"].as_array()[1]), std::optional<std::string_view>("-9223372036854775809"));

    // Copied into the document's own storage, it outlasts the document.
    bj::object lasting;
    {
        const bj::value card = parse(R"({"k":[1,18446744073709551616]})", {}, keep);
        copyInto(lasting, card.as_object());
    }
    EXPECT_EQ(asString(writeCanonical(lasting)), R"({"k":[1,18446744073709551616]})");

    a.reset();
    EXPECT_THROW(writeCanonical(assigned), JsonError);
    EXPECT_EQ(largeIntegerDigits(copied.as_array()[0]), std::nullopt);
    EXPECT_EQ(asString(writeCanonical(bj::array { b.as_array()[0] })), "[-18446744073709551617]");
}

TEST(JsonParse, DecodesEscapes)
{
    const bj::value v = parse(R"(["a\/b","\uC0AC\uC6A9\uC790","\ud83d\ude00","\u0000x","Mac 사용자"])");
    const auto &a = v.as_array();
    EXPECT_EQ(a[0].as_string(), "a/b");
    EXPECT_EQ(a[1].as_string(), "사용자");
    EXPECT_EQ(a[2].as_string(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(a[3].as_string(), bj::string_view("\0x", 2));
    EXPECT_EQ(toQString(a[4].as_string()), QStringLiteral("Mac 사용자"));
}

// Each refused text is either the start of a JSON text cut short (a reply
// that stopped early) or bytes no JSON text begins with.
TEST(JsonParse, RefusesWhatIsNotStrictJson)
{
    const struct {
        const char *name;
        std::string text;
        bool cutShort;
    } cases[] = {
        { "empty input", "", true },
        { "only whitespace", "  \n", true },
        { "trailing garbage", R"({"a":1} x)", false },
        { "second value", "{} {}", false },
        { "truncated object", R"({"a":)", true },
        { "truncated string", R"(["abc)", true },
        { "truncated literal", "[tru", true },
        { "truncated exponent", "[1e", true },
        { "cut inside a UTF-8 sequence", "[\"\xEC\x82", true },
        { "line comment", "// note\n{}", false },
        { "block comment", R"({"a":/* note */1})", false },
        { "trailing comma in array", "[1,]", false },
        { "trailing comma in object", R"({"a":1,})", false },
        { "single quotes", "['a']", false },
        { "unquoted key", "{a:1}", false },
        { "NaN literal", "[NaN]", false },
        { "leading zero", "[01]", false },
        { "raw control character in string", "[\"a\nb\"]", false },
        { "invalid UTF-8 byte", "[\"\xFF\"]", false },
        { "overlong UTF-8", "[\"\xC0\xAF\"]", false },
        { "truncated UTF-8 sequence", "[\"\xEC\x82\"]", false },
        { "UTF-8 surrogate", "[\"\xED\xA0\x80\"]", false },
        { "invalid UTF-8 in key", "{\"\xFE\":1}", false },
        { "bad escape", R"(["\x41"])", false },
        { "a page of HTML", "<html><body>502 Bad Gateway</body></html>", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArrayView text(c.text.data(), qsizetype(c.text.size()));
        EXPECT_EQ(isCutShort(text), c.cutShort);
        try {
            parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // A whole text is not cut short, even one that a longer text begins with.
    for (const char *whole : { "12", "true", "{}", "[1,2]  ", "\"\xEA\xB0\x80\"" })
        EXPECT_FALSE(isCutShort(QByteArrayView(whole))) << whole;
}

TEST(JsonParse, BoundsNesting)
{
    const auto nested = [](int depth) { return q(std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']')); };
    EXPECT_NO_THROW(parse(nested(100)));
    EXPECT_THROW(parse(nested(100000)), JsonError);
}

TEST(JsonParse, ErrorNamesWhereTheTextWentWrong)
{
    try {
        parse(R"({"a":1} x)");
        FAIL() << "parsed";
    } catch (const JsonError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("byte 8"))) << e.what();
    }
}

} // namespace

// --- reading in parts -----------------------------------------------------------

namespace {

// Collects what reaches it, one text per occurrence.
struct CollectingSink : StringSink {
    std::vector<std::string> occurrences;
    bool open = false;
    void begin() override
    {
        EXPECT_FALSE(open);
        open = true;
        occurrences.emplace_back();
    }
    void part(std::string_view characters) override
    {
        EXPECT_TRUE(open);
        occurrences.back().append(characters);
    }
    void end() override
    {
        EXPECT_TRUE(open);
        open = false;
    }
};

// The outcome of a read: the compact text of the value, or the error.
std::string outcome(const std::function<boost::json::value()> &read)
{
    try {
        return write(read(), {}).toStdString();
    } catch (const JsonError &e) {
        return std::string("error: ") + e.what();
    }
}

// With emptyParts, an empty part (no bytes, not even an address) is written
// before every part and before the end, whether or not bytes are held back.
std::string streamed(const std::string &text, std::size_t partSize, CollectingSink &sink,
    std::vector<std::string> path = { "crypto", "ciphertextBase64" }, bool emptyParts = false)
{
    return outcome([&] {
        StreamParser parser(std::move(path), sink);
        for (std::size_t at = 0; at < text.size(); at += partSize) {
            if (emptyParts)
                parser.write(QByteArrayView());
            parser.write(QByteArrayView(text.data() + at, qsizetype(std::min(partSize, text.size() - at))));
        }
        if (emptyParts)
            parser.write(QByteArrayView());
        return parser.finish();
    });
}

} // namespace

// Empty parts among the others (as a reader at the end of a file hands
// them) add nothing.
TEST(JsonStreamParser, ReadsInAnyPartsWhatParseReadsWholeWithTheSameErrors)
{
    const std::vector<std::string> texts {
        R"({"a":[1,2.5,-3e2,true,null],"b":{"c":"x\/y\u00e9"},"d":18446744073709551615})",
        "  {\"k\" : \"v\"}  \n",
        "[1,2]",
        "42",
        "{\"a\":1} x",
        "{\"a\":1}\n\n{",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\":\"\xff\"}",
        "{\"a\":[1,2",
        "",
        "   ",
        "\"unterminated",
        "{\"a\":1.000000000000000000001e400}",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const std::string whole = outcome([&] { return parse(QByteArrayView(text.data(), qsizetype(text.size()))); });
        for (std::size_t partSize : { std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(4096) }) {
            for (const bool emptyParts : { false, true }) {
                SCOPED_TRACE(testing::Message() << partSize << (emptyParts ? " with empty parts" : ""));
                CollectingSink sink;
                EXPECT_EQ(streamed(text, partSize, sink, { "crypto", "ciphertextBase64" }, emptyParts), whole);
                EXPECT_TRUE(sink.occurrences.empty());
            }
        }
    }
}

// Where a part ends inside a token (a literal, a UTF-8 sequence, an escape),
// the error is still the one the whole reader names, byte and cause: in
// ordinary members and in the string handed to the sink, before and after
// long runs of plain characters there.
TEST(JsonStreamParser, ErrorsCutAnywhereNameTheWholeReadersByteAndCause)
{
    const std::string plain(300, 'A');
    const std::vector<std::string> texts {
        "[tru]",
        "[tru",
        "[nul, 1]",
        "[fals]",
        "{\"a\":\"x\xe2\x82y\"}",
        "{\"a\":\"\xf0\x9f\x98\"}",
        "{\"a\":\"\xc3\"}",
        R"(["\ud800\u0041"])",
        R"(["\udc00"])",
        R"(["\u12x4 and more"])",
        R"(["\ux234 and more"])",
        R"(["\ud800\udbff and more"])",
        "[1.5e, 2]",
        "[-, 2]",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xc3(" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xe2\x82" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xe4U" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xf0\x9fU" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xf0\x9f\xc3\x98\x80" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\x01\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xc3\xa9" + plain + "\\u00e9" + plain
            + "\\ud800x\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\\n" + plain + "\\ux123" + plain + "\"}}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\"}, tru}",
        "{\"crypto\":{\"ciphertextBase64\":\"\\/" + plain + "\"} , \"x\": [fals]}",
        "{\"crypto\":{\"ciphertextBase64\":\"" + plain + "\xe2\x82\xac" + plain,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const std::string whole = outcome([&] { return parse(QByteArrayView(text.data(), qsizetype(text.size()))); });
        EXPECT_EQ(whole.rfind("error: ", 0), 0u) << whole;
        for (std::size_t partSize = 1; partSize <= 40; ++partSize) {
            SCOPED_TRACE(partSize);
            CollectingSink sink;
            EXPECT_EQ(streamed(text, partSize, sink), whole);
        }
        CollectingSink sink;
        EXPECT_EQ(streamed(text, 4096, sink), whole);
    }
}

TEST(JsonStreamParser, EscapesInTheStreamedStringLeaveErrorsWhereTheWholeReaderPutsThem)
{
    // Base64 as a writer that escapes "/" writes it, with a surrogate pair,
    // a \\ and multibyte characters among the escapes.
    std::string body;
    for (int i = 0; i < 120; ++i)
        body += i % 17 == 0 ? "ab\\ud83d\\ude00c\\\\d\xc3\xa9" : "Zm9v\\/YmFy\\/";
    const std::string head = "{\"crypto\":{\"ciphertextBase64\":\"";
    const std::vector<std::string> texts {
        head + body + "\x01\"}}",
        head + body + "\\ux123\"}}",
        head + body + "\\ud800x\"}}",
        head + body + "\xe2\x82(\"}}",
        head + body + "\"}, tru}",
        head + body + "\"}} x",
        head + body,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(text.size() - 20));
        const std::string whole = outcome([&] { return parse(QByteArrayView(text.data(), qsizetype(text.size()))); });
        EXPECT_EQ(whole.rfind("error: ", 0), 0u) << whole;
        for (std::size_t partSize = 33; partSize <= 400; partSize += 7) {
            SCOPED_TRACE(partSize);
            CollectingSink sink;
            EXPECT_EQ(streamed(text, partSize, sink), whole);
        }
    }
}

TEST(JsonStreamParser, TheStringAtThePathGoesToTheSinkAndOnlyThat)
{
    const struct {
        const char *text;
        const char *value;
        std::vector<std::string> occurrences;
    } rows[] = {
        { R"({"crypto":{"ciphertextBase64":"AB\/cd\u0041","tag":"t"},"z":1})",
            R"({"crypto":{"ciphertextBase64":"","tag":"t"},"z":1})", { "AB/cdA" } },
        // The last of duplicate members is the one kept; the sink hears both.
        { R"({"crypto":{"ciphertextBase64":"first","ciphertextBase64":"second"}})",
            R"({"crypto":{"ciphertextBase64":""}})", { "first", "second" } },
        // Not a string: kept in the value.
        { R"({"crypto":{"ciphertextBase64":[1,"x"]}})", R"({"crypto":{"ciphertextBase64":[1,"x"]}})", {} },
        // The same name elsewhere is an ordinary member.
        { R"({"ciphertextBase64":"top","x":{"crypto":{"ciphertextBase64":"deep"}},"crypto":[{"ciphertextBase64":"a"}]})",
            R"({"ciphertextBase64":"top","crypto":[{"ciphertextBase64":"a"}],"x":{"crypto":{"ciphertextBase64":"deep"}}})",
            {} },
        { R"({"crypto":{"ciphertextBase64x":"no","ciphertextBase6":"no"}})",
            R"({"crypto":{"ciphertextBase6":"no","ciphertextBase64x":"no"}})", {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        for (std::size_t partSize : { std::size_t(1), std::size_t(3), std::size_t(4096) }) {
            for (const bool emptyParts : { false, true }) {
                SCOPED_TRACE(testing::Message() << partSize << (emptyParts ? " with empty parts" : ""));
                CollectingSink sink;
                EXPECT_EQ(streamed(row.text, partSize, sink, { "crypto", "ciphertextBase64" }, emptyParts), row.value);
                EXPECT_EQ(sink.occurrences, row.occurrences);
                EXPECT_FALSE(sink.open);
            }
        }
    }
    // A path of one member, as the payload's document is read.
    CollectingSink sink;
    EXPECT_EQ(streamed(R"({"bytesBase64":"QUJD","sha256":"x"})", 2, sink, { "bytesBase64" }),
        R"({"bytesBase64":"","sha256":"x"})");
    EXPECT_EQ(sink.occurrences, std::vector<std::string> { "QUJD" });
}

// A part that ends inside an escape or a multibyte character, followed by a
// part of more plain characters than the library's escape buffer holds: the
// text reads as it reads whole. Boost.JSON 1.81 resumes such a character into
// that buffer without counting it against the room left, so the characters
// after it ran past the buffer's end. The first row, cut 10 bytes into its
// surrogate pair, is the 4,120-byte text that showed it. Every cut is read in
// two parts, and in three with one byte of the character alone in between.
TEST(JsonStreamParser, APartEndingInsideAnEscapeOrCharacterReadsAsTheWholeText)
{
    const std::string plain(4100, 'a');
    const struct {
        std::string before;
        std::string after;
    } places[] = {
        { "{\"a\":\"", "\"}" }, // a member's string
        { "{\"a\":\"\\n", "\"}" }, // one already unescaped
        { "[\"x\xc3\xa9", "\"]" }, // in an array, after a multibyte character
        { "{\"", "\":1}" }, // a key
        { "{\"crypto\":{\"ciphertextBase64\":\"", "\"}}" }, // the string handed to the sink
        { "{\"crypto\":{\"ciphertextBase64\":\"\\/", "\"}}" },
    };
    const std::string characters[] = {
        "\\uDB84\\uDFAA",
        "\\uD83D\\uDE00",
        "\\u2019",
        "\\u00e9",
        "\\u0041",
        "\\n",
        "\\\\",
        "\\/",
        "\\\"",
        "\xc3\xa9",
        "\xe2\x80\x99",
        "\xf0\x9f\x98\x80",
    };
    for (const auto &place : places) {
        for (const std::string &character : characters) {
            const std::string text = place.before + character + plain + place.after;
            SCOPED_TRACE(place.before + character);
            const std::string whole
                = outcome([&] { return parse(QByteArrayView(text.data(), qsizetype(text.size()))); });
            ASSERT_EQ(whole.rfind("error: ", 0), std::string::npos) << whole;
            CollectingSink wholeSink;
            const std::string expected = streamed(text, text.size(), wholeSink);
            for (std::size_t cut = 1; cut < character.size(); ++cut) {
                SCOPED_TRACE(cut);
                const std::size_t at = place.before.size() + cut;
                for (const std::vector<std::size_t> &ends : { std::vector<std::size_t> { at, text.size() },
                         std::vector<std::size_t> { at, at + 1, text.size() } }) {
                    CollectingSink sink;
                    const std::string read = outcome([&] {
                        StreamParser parser({ "crypto", "ciphertextBase64" }, sink);
                        std::size_t from = 0;
                        for (const std::size_t end : ends) {
                            parser.write(QByteArrayView(text.data() + from, qsizetype(end - from)));
                            from = end;
                        }
                        return parser.finish();
                    });
                    EXPECT_EQ(read, expected);
                    EXPECT_EQ(sink.occurrences, wholeSink.occurrences);
                }
            }
        }
    }
}

// Boost's whole reader reads an escaped string through a buffer of 4,096
// bytes and names a faulty \u escape by where it falls in that buffer: near
// its end it reads the escape byte by byte, and names another byte of it, or
// another cause. The reader in parts, which leaves most of a long string at
// the path out of the text it reads again for the error, names the same byte
// and cause as long as that string holds only short escapes ("\/" every so
// often, as a writer that escapes "/" writes base64) and ASCII before the
// fault. After \u escapes or multibyte characters it may name a byte a few
// places off within the faulty escape, and one of the three causes of a bad
// \u escape for another; it refuses the same texts.
TEST(JsonStreamParser, AnErrorInAnEscapeFarIntoTheStringAtThePathIsNamedAsTheWholeReaderNamesIt)
{
    const std::string causes[] = { "expected hex digit", "illegal leading surrogate", "illegal trailing surrogate" };
    const auto cause = [](const std::string &message) { return message.substr(message.rfind(": ") + 2); };
    const auto byte = [](const std::string &message) {
        return std::stoll(message.substr(message.find("byte ") + 5));
    };
    std::string slashes; // base64 as a writer that escapes "/" writes it
    while (slashes.size() < 13000)
        slashes += "Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFy\\/";
    const struct {
        std::string string; // what the string holds before the fault
        bool exact;
    } befores[] = {
        { "\\/" + std::string(4078, 'a'), true },
        { slashes.substr(0, 4081), true },
        { slashes.substr(0, 3 * 4096 - 15), true },
        { "\\u00e9" + std::string(4078, 'a'), false },
        { "\\/\xc3\xa9" + slashes.substr(0, 3 * 4096 - 16), false },
    };
    const std::string faults[]
        = { "\\ud800\\u0041", "\\udc00", "\\u12x4", "\\ud800\\udbff", "\\ud800x", "\xe2\x82(", "\xf0\x9f\x98(" };
    for (const auto &before : befores) {
        for (const std::string &fault : faults) {
            // The fault at each place around the end of a buffer.
            for (std::size_t extra = 0; extra <= 20; ++extra) {
                const std::string text
                    = "{\"a\":\"" + before.string + std::string(extra, 'a') + fault + std::string(50, 'b') + "\"}";
                SCOPED_TRACE(fault + " after " + std::to_string(before.string.size() + extra));
                const std::string whole
                    = outcome([&] { return parse(QByteArrayView(text.data(), qsizetype(text.size()))); });
                ASSERT_EQ(whole.rfind("error: ", 0), 0u) << whole;
                // Parts shorter than a buffer, and parts holding two.
                const std::vector<std::size_t> cuts[] = { { 35, 35 + 4079 }, { 100, 4000 }, { 35, 35 + 8200 },
                    { 100, 100 + 8300, 100 + 8310 } };
                for (const std::vector<std::size_t> &ends : cuts) {
                    {
                        CollectingSink sink;
                        const std::string read = outcome([&] {
                            StreamParser parser({ "a" }, sink);
                            std::size_t from = 0;
                            for (std::size_t end : ends) {
                                end = std::min(end, text.size());
                                parser.write(QByteArrayView(text.data() + from, qsizetype(end - from)));
                                from = end;
                            }
                            parser.write(QByteArrayView(text.data() + from, qsizetype(text.size() - from)));
                            return parser.finish();
                        });
                        if (before.exact || read == whole) {
                            EXPECT_EQ(read, whole);
                            continue;
                        }
                        ASSERT_EQ(read.rfind("error: ", 0), 0u) << read;
                        EXPECT_LE(std::abs(byte(read) - byte(whole)), 11) << read << " / " << whole;
                        EXPECT_NE(std::find(std::begin(causes), std::end(causes), cause(read)), std::end(causes))
                            << read;
                        EXPECT_NE(std::find(std::begin(causes), std::end(causes), cause(whole)), std::end(causes))
                            << whole;
                    }
                }
            }
        }
    }
}
