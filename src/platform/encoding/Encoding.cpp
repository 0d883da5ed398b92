#include "encoding/Encoding.h"

#include "memory/LargeBuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace holm::encoding {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

constexpr std::uint8_t kInvalid = 0xff;

// Reverse table of the standard alphabet; every other byte, '=' and white
// space included, maps to kInvalid.
constexpr std::array<std::uint8_t, 256> makeBase64Table()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kStandardAlphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> makeHexTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kInvalid;
    for (std::uint8_t i = 0; i < 16; ++i) {
        table[static_cast<unsigned char>(kHexLower[i])] = i;
        table[static_cast<unsigned char>(kHexUpper[i])] = i;
    }
    return table;
}

constexpr auto kBase64Table = makeBase64Table();

// The same table four times, each value already at its place in the 24 bits
// of a group; a character outside the alphabet sets bit 24 in every table,
// so one test after or-ing a run of groups finds any.
constexpr std::uint32_t kInvalidBit = 0x01000000;

constexpr std::array<std::uint32_t, 256> makeShiftedTable(int shift)
{
    std::array<std::uint32_t, 256> table {};
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t v = kBase64Table[std::size_t(c)];
        table[std::size_t(c)] = v == kInvalid ? kInvalidBit : std::uint32_t(v) << shift;
    }
    return table;
}

constexpr auto kDecode0 = makeShiftedTable(18);
constexpr auto kDecode1 = makeShiftedTable(12);
constexpr auto kDecode2 = makeShiftedTable(6);
constexpr auto kDecode3 = makeShiftedTable(0);

// Whole groups without padding; false when any character is outside the
// alphabet (dst then holds garbage).
bool decodeGroups(const unsigned char *in, qsizetype groups, unsigned char *dst)
{
    std::uint32_t invalid = 0;
    for (qsizetype g = 0; g < groups; ++g, in += 4, dst += 3) {
        const std::uint32_t v = kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
        invalid |= v;
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
    }
    return (invalid & kInvalidBit) == 0;
}
constexpr auto kHexTable = makeHexTable();

qsizetype encodedLength(qsizetype size, bool pad)
{
    const qsizetype rest = size % 3;
    return size / 3 * 4 + (rest == 0 ? 0 : (pad ? 4 : rest + 1));
}

// Both characters of every 12-bit value, for the standard alphabet: two
// lookups a group instead of four.
struct PairTable {
    std::array<char, 2 * 4096> chars {};
};

constexpr PairTable makePairTable(const char *alphabet)
{
    PairTable t;
    for (int v = 0; v < 4096; ++v) {
        t.chars[std::size_t(2 * v)] = alphabet[v >> 6];
        t.chars[std::size_t(2 * v + 1)] = alphabet[v & 0x3f];
    }
    return t;
}

constexpr PairTable kStandardPairs = makePairTable(kStandardAlphabet);

// One pass into a buffer sized up front: documents of hundreds of megabytes
// go through here, so no appends and no per-character stream.
void encodeInto(QByteArrayView data, const char *alphabet, bool pad, char *dst)
{
    const qsizetype whole = data.size() / 3;
    const qsizetype rest = data.size() % 3;
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    if (alphabet == kStandardAlphabet) {
        const char *pairs = kStandardPairs.chars.data();
        for (qsizetype i = 0; i < whole; ++i, in += 3, dst += 4) {
            const std::uint32_t v = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
            std::memcpy(dst, pairs + 2 * (v >> 12), 2);
            std::memcpy(dst + 2, pairs + 2 * (v & 0xfff), 2);
        }
    } else {
        for (qsizetype i = 0; i < whole; ++i, in += 3, dst += 4) {
            const std::uint32_t v = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
            dst[0] = alphabet[(v >> 18) & 0x3f];
            dst[1] = alphabet[(v >> 12) & 0x3f];
            dst[2] = alphabet[(v >> 6) & 0x3f];
            dst[3] = alphabet[v & 0x3f];
        }
    }
    if (rest == 1) {
        dst[0] = alphabet[in[0] >> 2];
        dst[1] = alphabet[(in[0] & 0x03) << 4];
        if (pad) {
            dst[2] = '=';
            dst[3] = '=';
        }
    } else if (rest == 2) {
        dst[0] = alphabet[in[0] >> 2];
        dst[1] = alphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
        dst[2] = alphabet[(in[1] & 0x0f) << 2];
        if (pad)
            dst[3] = '=';
    }
}

QByteArray encode(QByteArrayView data, const char *alphabet, bool pad)
{
    QByteArray out = uninitializedBuffer(encodedLength(data.size(), pad));
    encodeInto(data, alphabet, pad, out.data());
    return out;
}

QByteArray encodeHex(QByteArrayView data, const char *digits)
{
    QByteArray out = uninitializedBuffer(data.size() * 2);
    char *dst = out.data();
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = digits[b >> 4];
        *dst++ = digits[b & 0x0f];
    }
    return out;
}

} // namespace

QByteArray base64(QByteArrayView data)
{
    return encode(data, kStandardAlphabet, true);
}

qsizetype base64Length(qsizetype size)
{
    return encodedLength(size, true);
}

void base64Into(QByteArrayView data, char *out)
{
    encodeInto(data, kStandardAlphabet, true, out);
}

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return QByteArray();

    // Padding may only close the last group: "xx==" or "xxx=".
    qsizetype padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;

    const qsizetype groups = length / 4;
    QByteArray out = uninitializedBuffer(groups * 3 - padding);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *dst = reinterpret_cast<unsigned char *>(out.data());

    const qsizetype fullGroups = padding == 0 ? groups : groups - 1;
    if (!decodeGroups(in, fullGroups, dst))
        return std::nullopt;
    in += fullGroups * 4;
    dst += fullGroups * 3;
    if (padding > 0) {
        // Unused low bits of the last character are not required to be zero:
        // the same leniency as the common decoders, so a peer's text that
        // they accept is accepted here too.
        const std::uint8_t a = kBase64Table[in[0]];
        const std::uint8_t b = kBase64Table[in[1]];
        if ((a | b) & 0x80)
            return std::nullopt;
        dst[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (padding == 1) {
            const std::uint8_t c = kBase64Table[in[2]];
            if (c & 0x80)
                return std::nullopt;
            dst[1] = static_cast<unsigned char>((b << 4) | (c >> 2));
        }
    }
    return out;
}

qsizetype Base64Encoder::update(QByteArrayView part, char *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(part.data());
    qsizetype left = part.size();
    char *dst = out;
    if (m_carrySize > 0) {
        unsigned char group[3];
        int filled = 0;
        for (; filled < m_carrySize; ++filled)
            group[filled] = m_carry[filled];
        while (filled < 3 && left > 0) {
            group[filled++] = *in++;
            --left;
        }
        if (filled < 3) {
            for (int i = 0; i < filled; ++i)
                m_carry[i] = group[i];
            m_carrySize = filled;
            return 0;
        }
        encodeInto(QByteArrayView(reinterpret_cast<const char *>(group), 3), kStandardAlphabet, true, dst);
        dst += 4;
        m_carrySize = 0;
    }
    const qsizetype whole = left / 3 * 3;
    encodeInto(QByteArrayView(reinterpret_cast<const char *>(in), whole), kStandardAlphabet, true, dst);
    dst += whole / 3 * 4;
    for (qsizetype i = whole; i < left; ++i)
        m_carry[m_carrySize++] = in[i];
    return dst - out;
}

qsizetype Base64Encoder::finish(char *out)
{
    const qsizetype written = encodedLength(m_carrySize, true);
    encodeInto(QByteArrayView(reinterpret_cast<const char *>(m_carry), m_carrySize), kStandardAlphabet, true, out);
    m_carrySize = 0;
    return written;
}

namespace {

// One group of four characters without padding; false when any is outside
// the alphabet.
inline bool decodeGroup(const unsigned char *in, unsigned char *dst)
{
    return decodeGroups(in, 1, dst);
}

} // namespace

qsizetype Base64Decoder::update(QByteArrayView part, char *out)
{
    if (m_failed)
        return 0;
    const auto *in = reinterpret_cast<const unsigned char *>(part.data());
    qsizetype left = part.size();
    auto *dst = reinterpret_cast<unsigned char *>(out);
    while (left > 0 && m_pendingSize > 0) {
        if (m_pendingSize >= 4) {
            // More follows: the group held back was not the last one.
            if (!decodeGroup(reinterpret_cast<const unsigned char *>(m_pending), dst)) {
                m_failed = true;
                return 0;
            }
            dst += 3;
            m_pendingSize = 0;
            break;
        }
        m_pending[m_pendingSize++] = char(*in++);
        --left;
    }
    if (left == 0)
        return dst - reinterpret_cast<unsigned char *>(out);
    // Whole groups but the last complete one, which is held back when
    // nothing follows it in this part.
    qsizetype groups = left / 4;
    qsizetype rest = left % 4;
    if (rest == 0) {
        --groups;
        rest = 4;
    }
    if (!decodeGroups(in, groups, dst)) {
        m_failed = true;
        return 0;
    }
    in += groups * 4;
    dst += groups * 3;
    // One to four characters; clamped so the compiler can tell.
    const int kept = int(std::clamp<qsizetype>(rest, 1, 4));
    std::memcpy(m_pending, in, size_t(kept));
    m_pendingSize = kept;
    return dst - reinterpret_cast<unsigned char *>(out);
}

std::optional<qsizetype> Base64Decoder::finish(char *out)
{
    if (m_failed || (m_pendingSize != 0 && m_pendingSize != 4))
        return std::nullopt;
    if (m_pendingSize == 0)
        return 0;
    m_pendingSize = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(m_pending);
    auto *dst = reinterpret_cast<unsigned char *>(out);
    qsizetype padding = 0;
    if (in[3] == '=')
        padding = in[2] == '=' ? 2 : 1;
    if (padding == 0)
        return decodeGroup(in, dst) ? std::optional<qsizetype>(3) : std::nullopt;
    const std::uint8_t a = kBase64Table[in[0]];
    const std::uint8_t b = kBase64Table[in[1]];
    if ((a | b) & 0x80)
        return std::nullopt;
    dst[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
    if (padding == 2)
        return 1;
    const std::uint8_t c = kBase64Table[in[2]];
    if (c & 0x80)
        return std::nullopt;
    dst[1] = static_cast<unsigned char>((b << 4) | (c >> 2));
    return 2;
}

QByteArray base64Url(QByteArrayView data)
{
    return encode(data, kUrlAlphabet, false);
}

std::optional<QByteArray> decodeBase64Url(QByteArrayView text)
{
    // The url-safe characters become their standard ones, "=" is appended
    // until the length is a multiple of four, and the result is decoded
    // strictly. Texts in this form are keys and signatures, so the copy is
    // cheap.
    QByteArray standard = text.toByteArray();
    for (char &c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (standard.size() % 4 != 0)
        standard.append('=');
    return decodeBase64(standard);
}

QByteArray hexLower(QByteArrayView data)
{
    return encodeHex(data, kHexLower);
}

QByteArray hexUpper(QByteArrayView data)
{
    return encodeHex(data, kHexUpper);
}

std::optional<QByteArray> decodeHex(QByteArrayView text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    QByteArray out = uninitializedBuffer(text.size() / 2);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const std::uint8_t high = kHexTable[in[2 * i]];
        const std::uint8_t low = kHexTable[in[2 * i + 1]];
        if ((high | low) & 0x80)
            return std::nullopt;
        out[i] = static_cast<char>((high << 4) | low);
    }
    return out;
}

} // namespace holm::encoding
