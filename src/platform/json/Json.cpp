#include "Json.h"

#include "memory/LargeBuffer.h"
#include "memory/Wipe.h"

// Boost.JSON's own parser, instantiated here with a handler of ours (the
// library's documented way to adjust what is built from the events).
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace holm::json {

namespace {

// Peers nest a few levels at most; this leaves ample room for anything they
// write while keeping a hostile file from nesting without bound.
constexpr std::size_t kMaxDepth = 512;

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
// Integers beyond 64 bits
//
// Boost.JSON has no number kind for them, so each is kept as a NaN whose
// payload numbers its digits in a table that belongs to the document: the
// memory resource its values are made from. The table lives exactly as long
// as the document's values do, and nothing one document read leaves behind
// changes how the next is read. The parser makes no other NaN (JSON has
// none), copies within the document keep the payload, and a NaN is no value
// any check expects. A copy into other storage has no table: to every reader
// it is then the plain NaN it looks like, and the writers refuse it.

constexpr std::uint64_t kLargeIntegerTag = 0x7ffc000000000000ULL; // quiet NaN with a marker bit
constexpr std::uint64_t kLargeIntegerTagMask = 0xffff000000000000ULL;
constexpr std::uint64_t kLargeIntegerIndexLimit = ~kLargeIntegerTagMask;

// Hands out the document's memory from the storage it was asked to use, and
// keeps the digits of the document's large integers beside it. Boost.JSON
// owns it through a counted resource of its own, which values cannot be
// asked about; tables are therefore found through the resource's address in
// an index of the documents alive (their bookkeeping only: what a document
// holds goes with it).
class LargeIntegerTable final : public boost::container::pmr::memory_resource {
public:
    LargeIntegerTable(boost::json::storage_ptr upstream, LargeIntegerTable *&self)
        : m_upstream(std::move(upstream))
    {
        self = this;
    }
    ~LargeIntegerTable() override;
    LargeIntegerTable(const LargeIntegerTable &) = delete;
    LargeIntegerTable &operator=(const LargeIntegerTable &) = delete;

    void listAs(const boost::container::pmr::memory_resource *resource);

    double keep(std::string_view digits)
    {
        const std::uint64_t index = m_starts.size();
        if (index >= kLargeIntegerIndexLimit)
            throw JsonError("JSON document holds too many integers beyond 64 bits");
        m_starts.push_back(m_digits.size());
        m_digits.append(digits);
        return std::bit_cast<double>(kLargeIntegerTag | index);
    }

    std::optional<std::string_view> digits(double value) const
    {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        if ((bits & kLargeIntegerTagMask) != kLargeIntegerTag)
            return std::nullopt;
        const std::uint64_t index = bits & ~kLargeIntegerTagMask;
        if (index >= m_starts.size())
            return std::nullopt;
        const std::size_t begin = m_starts[std::size_t(index)];
        const std::size_t end = index + 1 < m_starts.size() ? m_starts[std::size_t(index) + 1] : m_digits.size();
        return std::string_view(m_digits).substr(begin, end - begin);
    }

private:
    // What the counted resource forwards.
    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        return m_upstream->allocate(bytes, alignment);
    }
    void do_deallocate(void *p, std::size_t bytes, std::size_t alignment) override
    {
        m_upstream->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const boost::container::pmr::memory_resource &other) const noexcept override
    {
        return this == &other;
    }

    boost::json::storage_ptr m_upstream;
    std::string m_digits; // every kept integer's digits, one after another
    std::vector<std::size_t> m_starts; // where each begins in m_digits
    const boost::container::pmr::memory_resource *m_listedAs = nullptr;
};

class LiveTables {
public:
    void add(const boost::container::pmr::memory_resource *resource, const LargeIntegerTable *table)
    {
        const std::lock_guard lock(m_mutex);
        m_tables[resource] = table;
    }
    void remove(const boost::container::pmr::memory_resource *resource)
    {
        const std::lock_guard lock(m_mutex);
        m_tables.erase(resource);
    }
    // The table stays alive after the lookup as long as the value asked
    // about does: the value holds its resource.
    const LargeIntegerTable *find(const boost::container::pmr::memory_resource *resource) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_tables.find(resource);
        return found == m_tables.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const boost::container::pmr::memory_resource *, const LargeIntegerTable *> m_tables;
};

LiveTables &liveTables()
{
    static LiveTables tables;
    return tables;
}

LargeIntegerTable::~LargeIntegerTable()
{
    if (m_listedAs)
        liveTables().remove(m_listedAs);
}

void LargeIntegerTable::listAs(const boost::container::pmr::memory_resource *resource)
{
    m_listedAs = resource;
    liveTables().add(resource, this);
}

// The digits of a number kept by the reader, or none.
std::optional<std::string_view> keptDigits(const boost::json::value &value)
{
    const double *d = value.if_double();
    if (!d || !std::isnan(*d))
        return std::nullopt;
    const LargeIntegerTable *table = liveTables().find(value.storage().get());
    return table ? table->digits(*d) : std::nullopt;
}

// The storage a document is read into: with large integers kept, a table of
// its own over the storage asked for.
boost::json::storage_ptr documentStorage(
    boost::json::storage_ptr storage, ParseOptions options, LargeIntegerTable *&largeIntegers)
{
    largeIntegers = nullptr;
    if (!options.keepLargeIntegers)
        return storage;
    LargeIntegerTable *table = nullptr;
    boost::json::storage_ptr wrapped = boost::json::make_shared_resource<LargeIntegerTable>(std::move(storage), table);
    table->listAs(wrapped.get());
    largeIntegers = table;
    return wrapped;
}

// "-?[0-9]+": an integer literal, as JSON writes one (no fraction, no exponent).
bool isIntegerLiteral(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
    std::array<bool, 256> escaped{};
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

constexpr std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// One bit (the byte's top bit) set for each of the eight bytes that needs an
// escape. Borrows only ever run upwards from a byte that truly matches, so
// the lowest set bit always marks the first such byte exactly; bits above it
// may be spurious, which no caller looks at.
inline std::uint64_t escapeBits(std::uint64_t w, bool escapeSlash)
{
    std::uint64_t hits = ((w - kOnes * 0x20) & ~w & kHighs) // a byte below 0x20
                         | zeroBytes(w ^ (kOnes * std::uint8_t('"')))
                         | zeroBytes(w ^ (kOnes * std::uint8_t('\\')));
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

template<typename Sink>
class Writer {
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
            if (const auto digits = keptDigits(v)) {
                m_sink.append(digits->data(), digits->size());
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
    template<std::size_t N>
    void literal(const char (&text)[N])
    {
        m_sink.append(text, N - 1);
    }

    template<typename Int>
    void integer(Int n)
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
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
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

// Builds the value as Boost's own parser does, except for numbers with a
// fraction or exponent: Boost 1.81 converts some of those one unit in the last
// place off, so a date written by a peer (or by us) would not read back as
// the same double. Those are converted again from their text, correctly
// rounded.
class ValueBuilder {
public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    explicit ValueBuilder(boost::json::storage_ptr sp)
        : stack(std::move(sp))
    {
    }

    // The document's table of large integers; none when they are read as doubles.
    LargeIntegerTable *largeIntegers = nullptr;

    bool on_document_begin(boost::system::error_code &) { return true; }
    bool on_document_end(boost::system::error_code &) { return true; }
    bool on_object_begin(boost::system::error_code &)
    {
        if (m_sink)
            enter(true);
        return true;
    }
    bool on_object_end(std::size_t n, boost::system::error_code &)
    {
        if (m_sink)
            m_frames.pop_back();
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(boost::system::error_code &)
    {
        if (m_sink)
            enter(false);
        return true;
    }
    bool on_array_end(std::size_t n, boost::system::error_code &)
    {
        if (m_sink)
            m_frames.pop_back();
        stack.push_array(n);
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_sink)
            m_key.append(s.data(), std::min(s.size(), kKeyLimit - std::min(kKeyLimit, m_key.size())));
        stack.push_chars(s);
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_sink) {
            m_key.append(s.data(), std::min(s.size(), kKeyLimit - std::min(kKeyLimit, m_key.size())));
            Frame &frame = m_frames.back();
            const std::size_t depth = m_frames.size() - 1;
            frame.keyMatches = depth < m_path.size() && m_key == m_path[depth];
            m_key.clear();
        }
        stack.push_key(s);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_sink && (m_diverting || atPath())) {
            if (!m_diverting) {
                m_diverting = true;
                m_firstRun = s.data();
                m_plainUntil = s.data();
                m_plainBroken = false;
                ++m_begins;
                m_sink->begin();
            }
            notePlain(s);
            m_sink->part(std::string_view(s.data(), s.size()));
            return true;
        }
        stack.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code &)
    {
        if (m_sink && (m_diverting || atPath())) {
            if (!m_diverting)
                m_sink->begin();
            m_diverting = false;
            m_sink->part(std::string_view(s.data(), s.size()));
            m_sink->end();
            stack.push_string({});
            return true;
        }
        stack.push_string(s);
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code &)
    {
        m_number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code &)
    {
        m_number.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code &)
    {
        m_number.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, boost::json::string_view s, boost::system::error_code &)
    {
        const char *first = s.data();
        std::size_t size = s.size();
        if (!m_number.empty()) { // the number came in parts
            m_number.append(s.data(), s.size());
            first = m_number.data();
            size = m_number.size();
        }
        if (largeIntegers && isIntegerLiteral(std::string_view(first, size))) {
            const double kept = largeIntegers->keep(std::string_view(first, size));
            m_number.clear();
            stack.push_double(kept);
            return true;
        }
        double exact = 0;
        const auto r = std::from_chars(first, first + size, exact);
        // Out of range keeps what the library made of it.
        if (r.ec == std::errc() && r.ptr == first + size)
            d = exact;
        m_number.clear();
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, boost::system::error_code &)
    {
        stack.push_bool(b);
        return true;
    }
    bool on_null(boost::system::error_code &)
    {
        stack.push_null();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code &) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code &) { return true; }

    boost::json::value_stack stack;

    void divert(std::vector<std::string> path, StringSink *sink)
    {
        m_path = std::move(path);
        m_sink = sink;
    }

    // Whether a string at the path is open and handed to the sink.
    bool diverting() const { return m_diverting; }
    // How many such strings began, and where the characters handed first
    // for the last of them came from (the text itself for a run that needed
    // no unescaping, the parser's own buffer otherwise).
    std::uint64_t begins() const { return m_begins; }
    const char *firstRun() const { return m_firstRun; }
    // Before a part is read: the open string's characters in it are then
    // followed as they come. Where the characters handed on so far in this
    // part run, as they stand in it and without a gap, up to; none once any
    // came unescaped from the parser's own buffer or left a gap.
    void startPart(const char *begin)
    {
        m_plainUntil = m_diverting ? begin : nullptr;
        m_plainBroken = false;
    }
    const char *plainUntil() const { return m_plainBroken ? nullptr : m_plainUntil; }

private:
    // Keys longer than any path component need not be kept whole to be told apart.
    static constexpr std::size_t kKeyLimit = 256;

    struct Frame {
        bool object;
        bool keyMatches;
    };

    void enter(bool object) { m_frames.push_back(Frame { object, false }); }

    void notePlain(boost::json::string_view s)
    {
        if (!m_plainBroken && s.data() == m_plainUntil)
            m_plainUntil += s.size();
        else
            m_plainBroken = true;
    }

    // Inside an object at the path's depth, every enclosing member named by it.
    bool atPath() const
    {
        if (m_frames.size() != m_path.size() || m_path.empty())
            return false;
        for (const Frame &frame : m_frames) {
            if (!frame.object || !frame.keyMatches)
                return false;
        }
        return true;
    }

    std::string m_number;
    std::vector<std::string> m_path;
    StringSink *m_sink = nullptr;
    std::vector<Frame> m_frames;
    std::string m_key;
    bool m_diverting = false;
    std::uint64_t m_begins = 0;
    const char *m_firstRun = nullptr;
    const char *m_plainUntil = nullptr;
    bool m_plainBroken = false;
};

// Builds nothing: the whole reader's errors, in the same places, for a text
// read once more to find them.
struct NoValue {
    static constexpr std::size_t max_object_size = ValueBuilder::max_object_size;
    static constexpr std::size_t max_array_size = ValueBuilder::max_array_size;
    static constexpr std::size_t max_key_size = ValueBuilder::max_key_size;
    static constexpr std::size_t max_string_size = ValueBuilder::max_string_size;

    using ec = boost::system::error_code;
    using sv = boost::json::string_view;
    bool on_document_begin(ec &) { return true; }
    bool on_document_end(ec &) { return true; }
    bool on_object_begin(ec &) { return true; }
    bool on_object_end(std::size_t, ec &) { return true; }
    bool on_array_begin(ec &) { return true; }
    bool on_array_end(std::size_t, ec &) { return true; }
    bool on_key_part(sv, std::size_t, ec &) { return true; }
    bool on_key(sv, std::size_t, ec &) { return true; }
    bool on_string_part(sv, std::size_t, ec &) { return true; }
    bool on_string(sv, std::size_t, ec &) { return true; }
    bool on_number_part(sv, ec &) { return true; }
    bool on_int64(std::int64_t, sv, ec &) { return true; }
    bool on_uint64(std::uint64_t, sv, ec &) { return true; }
    bool on_double(double, sv, ec &) { return true; }
    bool on_bool(bool, ec &) { return true; }
    bool on_null(ec &) { return true; }
    bool on_comment_part(sv, ec &) { return true; }
    bool on_comment(sv, ec &) { return true; }
};

boost::json::parse_options strictOptions()
{
    boost::json::parse_options options; // strict: no comments, no trailing commas, valid UTF-8 only
    options.max_depth = kMaxDepth;
    return options;
}

} // namespace

boost::json::value parse(QByteArrayView text, boost::json::storage_ptr storage, ParseOptions parseOptions)
{
    boost::json::basic_parser<ValueBuilder> parser(strictOptions(), boost::json::storage_ptr());
    parser.handler().stack.reset(documentStorage(std::move(storage), parseOptions, parser.handler().largeIntegers));
    boost::system::error_code error;
    // Not more to come: a text that stops early is an error, as is anything
    // after the value.
    const std::size_t consumed = parser.write_some(false, text.data(), std::size_t(text.size()), error);
    if (!error && consumed < std::size_t(text.size()))
        error = boost::json::error::extra_data;
    if (error)
        throw JsonError("invalid JSON at byte " + std::to_string(consumed) + ": " + error.message());
    return parser.handler().stack.release();
}

namespace {

[[noreturn]] void failAt(std::size_t position, const boost::system::error_code &error)
{
    throw JsonError("invalid JSON at byte " + std::to_string(position) + ": " + error.message());
}

// How far the library looks ahead of a byte before it decides how to read it
// (a number's fast path takes 33 bytes), with room to spare.
constexpr std::size_t kLookahead = 64;

// Bytes at the end of a run from the lead of a UTF-8 sequence that the run
// does not hold whole (the library checks such a sequence only once it has
// all of it, whatever follows the lead).
std::size_t incompleteTail(const char *begin, const char *end)
{
    // The earliest lead that lacks bytes is where the library stopped.
    for (std::ptrdiff_t k = std::min<std::ptrdiff_t>(3, end - begin); k >= 1; --k) {
        const auto c = std::uint8_t(end[-k]);
        const std::ptrdiff_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (needed > k)
            return std::size_t(k);
    }
    return 0;
}

} // namespace

// The library reads a text handed in parts differently where a part ends:
// what it meets there is read byte by byte, where the whole text would be
// read a token (a literal, a \u escape, a run of string characters) at a
// time, so an error there can be placed elsewhere or have another cause. So
// the reader keeps the text it was given and, when it meets an error, reads
// that text once more whole, and reports what the whole reader says. It
// keeps all of it but the inside of the string at the path while nothing in
// that string needs unescaping: the whole reader goes over such characters
// in one run, finds an error among them where it is, and reads what follows
// as if they were fewer, so they are left out (and counted back into the
// error's position).
struct StreamParser::Impl {
    explicit Impl(const boost::json::parse_options &options)
        : parser(options, boost::json::storage_ptr())
    {
    }
    boost::json::basic_parser<ValueBuilder> parser;
    std::size_t consumed = 0;
    bool done = false;

    // The text read may be decrypted: what of it is kept is zeroed before
    // it goes back to the heap, as the string grows and when it goes.
    std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> kept;
    // Left out: where in kept, and how many bytes.
    std::vector<std::pair<std::size_t, std::size_t>> omitted;
    // The string at the path that is open has needed no unescaping so far.
    bool plainString = false;
    // The first error met, and its place; the text is then kept until the
    // whole reader can see far enough past it.
    std::optional<std::pair<std::size_t, boost::system::error_code>> failure;

    void keep(QByteArrayView part) { kept.append(part.data(), std::size_t(part.size())); }

    // What the part keeps once the parser read it without an error.
    void keepRead(QByteArrayView part, bool openBefore, std::uint64_t beginsBefore)
    {
        const ValueBuilder &h = parser.handler();
        const char *begin = part.data();
        const char *end = begin + part.size();
        if (!h.diverting()) {
            keep(part);
            return;
        }
        const char *from = begin;
        bool plain = plainString && openBefore;
        if (h.begins() != beginsBefore) {
            from = h.firstRun();
            const auto at = reinterpret_cast<std::uintptr_t>(from);
            plain = at >= reinterpret_cast<std::uintptr_t>(begin) && at < reinterpret_cast<std::uintptr_t>(end);
        }
        // The parser handed every character from there on as it stands, up
        // to a sequence it holds back until it has all of it: no escape.
        const char *last = plain ? end - incompleteTail(from, end) : nullptr;
        plain = plain && h.plainUntil() == last;
        plainString = plain;
        if (!plain) {
            // A part read wholly inside the string, escapes and all.
            if (openBefore && h.begins() == beginsBefore)
                keepAllButTheMiddle(part);
            else
                keep(part);
            return;
        }
        // Whole characters only: a sequence begun before (or cut at the end)
        // stays with its lead.
        const char *first = from;
        while (first < end && first - from < 3 && (std::uint8_t(*first) & 0xC0) == 0x80)
            ++first;
        if (last <= first) {
            keep(part);
            return;
        }
        kept.append(begin, std::size_t(first - begin));
        omitted.emplace_back(kept.size(), std::size_t(last - first));
        kept.append(last, std::size_t(end - last));
    }

    // A part that the parser read without an error, every byte of it inside
    // the string at the path: the whole reader reads its characters and
    // escapes alike, so the middle can be left out as for a plain run. The
    // cuts fall where no escape (nor a surrogate pair's second half) can be
    // under way, on whole characters, far enough from the part's ends that a
    // sequence cut by them stays whole. Without this, one escape (a writer
    // that escapes "/") made the reader keep the whole string.
    void keepAllButTheMiddle(QByteArrayView part)
    {
        // The longest sequence an escape can make: a surrogate pair.
        constexpr qsizetype kEscape = 12;
        constexpr qsizetype kMargin = 16;
        const char *data = part.data();
        // The last backslash among the kEscape bytes before at, or none.
        const auto escapeBefore = [&](qsizetype at) -> const char * {
            return static_cast<const char *>(::memrchr(data + at - kEscape, '\\', std::size_t(kEscape)));
        };
        const auto continues = [&](qsizetype at) { return (std::uint8_t(data[at]) & 0xC0) == 0x80; };
        qsizetype first = kMargin;
        qsizetype last = part.size() - kMargin;
        while (first < last) {
            if (const char *escape = escapeBefore(first))
                first = escape - data + kEscape + 1;
            else if (continues(first))
                ++first;
            else
                break;
        }
        while (last > first) {
            if (const char *escape = escapeBefore(last))
                last = escape - data;
            else if (continues(last))
                --last;
            else
                break;
        }
        if (last - first < kMargin) {
            keep(part);
            return;
        }
        kept.append(data, std::size_t(first));
        omitted.emplace_back(kept.size(), std::size_t(last - first));
        kept.append(data + last, std::size_t(part.size() - last));
    }

    void recordFailure(std::size_t position, const boost::system::error_code &error, QByteArrayView part)
    {
        failure.emplace(position, error);
        keep(part);
        consumed += std::size_t(part.size());
        if (consumed >= position + kLookahead)
            throwWholeReadersError(false);
    }

    // Reads what was kept as the whole reader reads the text (which ends
    // there when atEnd), and throws its error; the error met in parts when
    // the whole reader finds none.
    [[noreturn]] void throwWholeReadersError(bool atEnd)
    {
        boost::json::basic_parser<NoValue> whole(strictOptions());
        boost::system::error_code error;
        const std::size_t used = whole.write_some(!atEnd, kept.data(), kept.size(), error);
        if (!error && atEnd && used < kept.size())
            error = boost::json::error::extra_data;
        if (error) {
            std::size_t position = used;
            for (const auto &[at, size] : omitted) {
                if (at <= used)
                    position += size;
            }
            failAt(position, error);
        }
        if (failure)
            failAt(failure->first, failure->second);
        throw std::logic_error("JSON reader in parts: an error the whole reader does not find");
    }
};

StreamParser::StreamParser(
    std::vector<std::string> path, StringSink &sink, boost::json::storage_ptr storage, ParseOptions parseOptions)
    : d(std::make_unique<Impl>(strictOptions()))
{
    d->parser.handler().stack.reset(
        documentStorage(std::move(storage), parseOptions, d->parser.handler().largeIntegers));
    d->parser.handler().divert(std::move(path), &sink);
}

StreamParser::~StreamParser() = default;

void StreamParser::write(QByteArrayView part)
{
    if (part.isEmpty())
        return;
    if (d->failure) {
        // Only what the whole reader may look at past the error.
        const std::size_t wanted
            = d->failure->first + kLookahead - std::min(d->consumed, d->failure->first + kLookahead);
        d->keep(part.first(qsizetype(std::min(wanted, std::size_t(part.size())))));
        d->consumed += std::size_t(part.size());
        if (d->consumed >= d->failure->first + kLookahead)
            d->throwWholeReadersError(false);
        return;
    }
    const bool openBefore = d->parser.handler().diverting();
    const std::uint64_t beginsBefore = d->parser.handler().begins();
    d->parser.handler().startPart(part.data());
    qsizetype used = 0;
    if (!d->done) {
        boost::system::error_code error;
        used = qsizetype(d->parser.write_some(true, part.data(), std::size_t(part.size()), error));
        if (error) {
            d->recordFailure(d->consumed + std::size_t(used), error, part);
            return;
        }
        d->done = d->parser.done();
    }
    // After the value only white space may follow.
    for (qsizetype i = used; i < part.size(); ++i) {
        const char c = part[i];
        if (!d->done || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) {
            d->recordFailure(d->consumed + std::size_t(i), boost::json::error::extra_data, part);
            return;
        }
    }
    d->keepRead(part, openBefore, beginsBefore);
    d->consumed += std::size_t(part.size());
}

boost::json::value StreamParser::finish()
{
    if (d->failure)
        d->throwWholeReadersError(true);
    if (d->done)
        return d->parser.handler().stack.release();
    boost::system::error_code error;
    d->parser.write_some(false, nullptr, 0, error);
    if (error)
        d->throwWholeReadersError(true);
    return d->parser.handler().stack.release();
}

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

std::optional<std::string_view> largeIntegerDigits(const boost::json::value &value)
{
    return keptDigits(value);
}

void moveInto(boost::json::value &target, boost::json::value &&source)
{
    // Assignment would copy into the target's storage, and large integers
    // are only found through the storage they were read into.
    boost::json::value moved(std::move(source));
    target.~value();
    ::new (&target) boost::json::value(std::move(moved));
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
