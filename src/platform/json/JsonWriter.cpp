#include "Json.h"
#include "LargeIntegerTable.h"

#include "memory/LargeBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace holm::json {

namespace {

// ---------------------------------------------------------------------------
// Numbers

// Longest outputs: 20 characters for an int64/uint64, 25 for a double (a sign,
// "0.", five zeros and 17 digits).
constexpr std::size_t kNumberBufferSize = 64;

// Writes the number the way a JavaScript engine prints it (the form JSON peers
// expect): the shortest digits that read back as the same double, in plain
// decimal from 1e-6 up to 1e21 and with an exponent outside that range.
// Integral values carry no fraction ("5", "787654321"), and -0 prints as "0".
std::size_t formatDoubleInto(double value, char *buffer)
{
    if (!std::isfinite(value))
        throw JsonError("JSON cannot represent NaN or infinity");
    if (value == 0) {
        buffer[0] = '0';
        return 1;
    }

    // The shortest round-trip digits and their decimal exponent, from
    // to_chars' scientific form "[-]d[.ddd]e±XX".
    char scientific[kNumberBufferSize];
    const auto r = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char *p = scientific;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *const e = std::find(p, static_cast<const char *>(r.ptr), 'e');
    char digits[kNumberBufferSize];
    int k = 0; // number of significant digits
    for (; p < e; ++p) {
        if (*p != '.')
            digits[k++] = *p;
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    const int n = exponent + 1; // digits before the decimal point

    char *out = buffer;
    if (negative)
        *out++ = '-';
    const auto put = [&out](const char *from, int count) {
        std::memcpy(out, from, std::size_t(count));
        out += count;
    };
    const auto zeros = [&out](int count) {
        std::memset(out, '0', std::size_t(count));
        out += count;
    };
    if (k <= n && n <= 21) { // integral: 5, 100000000000000000000
        put(digits, k);
        zeros(n - k);
    } else if (0 < n && n <= 21) { // 787654321.123456
        put(digits, n);
        *out++ = '.';
        put(digits + n, k - n);
    } else if (-6 < n && n <= 0) { // 0.000001
        *out++ = '0';
        *out++ = '.';
        zeros(-n);
        put(digits, k);
    } else { // 1e+21, 1.5e-7
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            put(digits + 1, k - 1);
        }
        *out++ = 'e';
        *out++ = n - 1 >= 0 ? '+' : '-';
        out = std::to_chars(out, buffer + kNumberBufferSize, n - 1 >= 0 ? n - 1 : 1 - n).ptr;
    }
    return std::size_t(out - buffer);
}

// ---------------------------------------------------------------------------
// String escapes
//
// The escapes are those of the platform writer our peers use: `"` and `\`
// get a backslash, the controls \b \f \n \r \t their short forms, every other
// character below U+0020 the form \u00XX with lower-case hex digits, and "/"
// becomes "\/" only when asked. Everything else, DEL and non-ASCII included,
// is copied as it stands (non-ASCII stays UTF-8).

struct EscapeTable {
    // Whether each byte is replaced by an escape.
    std::array<bool, 256> escaped {};
};

constexpr EscapeTable makeEscapeTable(bool escapeSlash)
{
    EscapeTable t;
    for (int c = 0; c < 0x20; ++c)
        t.escaped[std::size_t(c)] = true;
    t.escaped['"'] = true;
    t.escaped['\\'] = true;
    t.escaped['/'] = escapeSlash;
    return t;
}

constexpr EscapeTable kEscapesPlainSlash = makeEscapeTable(false);
constexpr EscapeTable kEscapesEscapedSlash = makeEscapeTable(true);

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t zeroBytes(std::uint64_t v)
{
    return (v - kOnes) & ~v & kHighs;
}

// One bit (the byte's top bit) set for each of the eight bytes that needs an
// escape. Borrows only ever run upwards from a byte that truly matches, so
// the lowest set bit always marks the first such byte exactly; bits above it
// may be spurious, which no caller looks at.
inline std::uint64_t escapeBits(std::uint64_t w, bool escapeSlash)
{
    std::uint64_t hits = ((w - kOnes * 0x20) & ~w & kHighs) // a byte below 0x20
        | zeroBytes(w ^ (kOnes * std::uint8_t('"'))) | zeroBytes(w ^ (kOnes * std::uint8_t('\\')));
    if (escapeSlash)
        hits |= zeroBytes(w ^ (kOnes * std::uint8_t('/')));
    return hits;
}

// First byte in [p, end) that needs an escape, or end. Tests eight bytes at a
// time (the words are read little-endian, so the lowest bit is the first
// byte), so a long plain string costs little more than reading it.
inline const char *findEscape(const char *p, const char *end, const EscapeTable &table, bool escapeSlash)
{
    static_assert(std::endian::native == std::endian::little, "word-wide scan assumes little-endian words");
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if (const std::uint64_t hits = escapeBits(w, escapeSlash))
            return p + std::countr_zero(hits) / 8;
        p += 8;
    }
    while (p < end && !table.escaped[std::uint8_t(*p)])
        ++p;
    return p;
}

// ---------------------------------------------------------------------------
// Output
//
// The writer runs twice over the value: once with a counting sink to learn
// the exact size, then into a buffer allocated once at that size. Large
// documents are thus never copied while the output grows.

class CountingSink {
public:
    void put(char) { ++m_size; }
    void append(const char *, std::size_t n) { m_size += n; }
    void spaces(std::size_t n) { m_size += n; }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size = 0;
};

class BufferSink {
public:
    explicit BufferSink(char *out)
        : m_out(out)
    {
    }
    void put(char c) { *m_out++ = c; }
    void append(const char *s, std::size_t n)
    {
        std::memcpy(m_out, s, n);
        m_out += n;
    }
    void spaces(std::size_t n)
    {
        std::memset(m_out, ' ', n);
        m_out += n;
    }
    char *position() const { return m_out; }

private:
    char *m_out;
};

template <typename Sink> class Writer {
public:
    Writer(Sink &sink, WriteOptions options)
        : m_sink(sink)
        , m_options(options)
        , m_escapes(options.escapeSlash ? kEscapesEscapedSlash : kEscapesPlainSlash)
    {
    }

    void value(const boost::json::value &v, std::size_t depth)
    {
        switch (v.kind()) {
        case boost::json::kind::object:
            object(v.get_object(), depth);
            break;
        case boost::json::kind::array:
            array(v.get_array(), depth);
            break;
        case boost::json::kind::string:
            string(v.get_string());
            break;
        case boost::json::kind::int64:
            integer(v.get_int64());
            break;
        case boost::json::kind::uint64:
            integer(v.get_uint64());
            break;
        case boost::json::kind::double_: {
            if (const auto kept = detail::keptDigits(v)) {
                m_sink.append(kept->digits.data(), kept->digits.size());
                break;
            }
            char buffer[kNumberBufferSize];
            m_sink.append(buffer, formatDoubleInto(v.get_double(), buffer));
            break;
        }
        case boost::json::kind::bool_:
            if (v.get_bool())
                literal("true");
            else
                literal("false");
            break;
        case boost::json::kind::null:
            literal("null");
            break;
        }
    }

private:
    template <std::size_t N> void literal(const char (&text)[N]) { m_sink.append(text, N - 1); }

    template <typename Int> void integer(Int n)
    {
        char buffer[kNumberBufferSize];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
        m_sink.append(buffer, std::size_t(r.ptr - buffer));
    }

    void newline(std::size_t depth)
    {
        m_sink.put('\n');
        m_sink.spaces(2 * depth);
    }

    void object(const boost::json::object &o, std::size_t depth)
    {
        if (o.empty()) {
            literal("{}");
            return;
        }
        // Keys in ascending order of their UTF-8 bytes, compared unsigned,
        // which is Unicode code-point order.
        std::vector<const boost::json::key_value_pair *> members;
        members.reserve(o.size());
        for (const auto &member : o)
            members.push_back(&member);
        std::sort(members.begin(), members.end(), [](const auto *a, const auto *b) {
            return std::string_view(a->key().data(), a->key().size())
                < std::string_view(b->key().data(), b->key().size());
        });

        m_sink.put('{');
        bool first = true;
        for (const auto *member : members) {
            if (!first)
                m_sink.put(',');
            first = false;
            if (m_options.pretty)
                newline(depth + 1);
            string(member->key());
            if (m_options.pretty)
                literal(" : ");
            else
                m_sink.put(':');
            value(member->value(), depth + 1);
        }
        if (m_options.pretty)
            newline(depth);
        m_sink.put('}');
    }

    void array(const boost::json::array &a, std::size_t depth)
    {
        if (a.empty()) {
            literal("[]");
            return;
        }
        m_sink.put('[');
        bool first = true;
        for (const auto &element : a) {
            if (!first)
                m_sink.put(',');
            first = false;
            if (m_options.pretty)
                newline(depth + 1);
            value(element, depth + 1);
        }
        if (m_options.pretty)
            newline(depth);
        m_sink.put(']');
    }

    void string(boost::json::string_view s)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_sink.put('"');
        const char *p = s.data();
        const char *const end = p + s.size();
        while (p < end) {
            const char *run = findEscape(p, end, m_escapes, m_options.escapeSlash);
            m_sink.append(p, std::size_t(run - p));
            if (run == end)
                break;
            const auto c = std::uint8_t(*run);
            switch (c) {
            case '\b':
                literal("\\b");
                break;
            case '\f':
                literal("\\f");
                break;
            case '\n':
                literal("\\n");
                break;
            case '\r':
                literal("\\r");
                break;
            case '\t':
                literal("\\t");
                break;
            case '"':
                literal("\\\"");
                break;
            case '\\':
                literal("\\\\");
                break;
            case '/':
                literal("\\/");
                break;
            default: {
                const char escape[6] = { '\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF] };
                m_sink.append(escape, sizeof escape);
                break;
            }
            }
            p = run + 1;
        }
        m_sink.put('"');
    }

    Sink &m_sink;
    const WriteOptions m_options;
    const EscapeTable &m_escapes;
};

} // namespace

QByteArray write(const boost::json::value &value, WriteOptions options)
{
    CountingSink counter;
    Writer<CountingSink>(counter, options).value(value, 0);
    if (counter.size() > std::size_t(std::numeric_limits<qsizetype>::max()))
        throw JsonError("JSON text too large");

    // A fresh buffer of the exact size, backed by huge pages when large:
    // first touches of fresh pages would otherwise cost more than the writing.
    QByteArray out = uninitializedBuffer(qsizetype(counter.size()));
    BufferSink sink(out.data());
    Writer<BufferSink>(sink, options).value(value, 0);
    if (sink.position() != out.data() + out.size())
        throw std::logic_error("JSON writer: measured and written sizes differ");
    return out;
}
namespace {

class StringSinkAdapter {
public:
    explicit StringSinkAdapter(std::string &out)
        : m_out(out)
    {
    }
    void put(char c) { m_out.push_back(c); }
    void append(const char *s, std::size_t n) { m_out.append(s, n); }
    void spaces(std::size_t n) { m_out.append(n, ' '); }

private:
    std::string &m_out;
};

} // namespace

void appendEscaped(std::string_view characters, bool escapeSlash, std::string &out)
{
    // The writer's own string form, without the quotes it adds.
    std::string quoted;
    StringSinkAdapter sink(quoted);
    const boost::json::value text(boost::json::string_view(characters.data(), characters.size()));
    Writer<StringSinkAdapter>(sink, { false, escapeSlash }).value(text, 0);
    out.append(quoted, 1, quoted.size() - 2);
}

std::size_t plainPrefix(std::string_view characters, bool escapeSlash)
{
    const char *begin = characters.data();
    const char *end = begin + characters.size();
    return std::size_t(
        findEscape(begin, end, escapeSlash ? kEscapesEscapedSlash : kEscapesPlainSlash, escapeSlash) - begin);
}

std::string formatDouble(double value)
{
    char buffer[kNumberBufferSize];
    return std::string(buffer, formatDoubleInto(value, buffer));
}

} // namespace holm::json
