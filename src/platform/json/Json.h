#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// JSON reading through Boost.JSON and our own writers, one per text form the
// stored files and signatures rely on. All writers sort object keys by their
// UTF-8 bytes (what the peers' encoders do) and copy runs of plain
// characters in bulk, so a string of hundreds of megabytes costs one pass.
namespace holm::json {

class JsonError : public std::runtime_error {
public:
    explicit JsonError(const std::string &what)
        : std::runtime_error(what)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

struct ParseOptions {
    // An integer beyond the 64-bit range is read as a number that the
    // writers below write with its own digits (so a signature over it still
    // verifies), instead of as the nearest double. It is a double to every
    // other reader, one that is NaN: equal to nothing and in no range. The
    // digits are kept with the document (in its values' storage): a copy
    // anywhere is the same number while the document is alive, and a plain
    // NaN that the writers refuse after that.
    bool keepLargeIntegers = false;
};

// Strict parse (UTF-8 checked, no comments, no trailing commas, nothing after
// the value, nesting up to 512 levels). Numbers keep their kind: int64, uint64
// (above int64), double (with fraction or exponent, correctly rounded).
// Throws JsonError.
// The value's memory comes from storage (the default heap when none is given).
boost::json::value parse(QByteArrayView text, boost::json::storage_ptr storage = {}, ParseOptions options = {});

// True when the text is the start of a JSON text that stops before its value
// ends, as a whole text cut short does (an empty text included). False for a
// whole text, and for bytes that no JSON text begins with (a page of HTML),
// which parse() refuses however many of them there are.
bool isCutShort(QByteArrayView text);

// The digits of an integer kept by parse() with keepLargeIntegers; none for
// every other value. Valid while the document is.
std::optional<std::string_view> largeIntegerDigits(const boost::json::value &value);

// Moves a read document into target keeping its storage (assigning would
// copy it into target's storage, which does not keep the document's large
// integers alive).
void moveInto(boost::json::value &target, boost::json::value &&source);
// Makes target a copy of source in source's storage, for the same reason: a
// copy kept longer than the document it came from keeps its large integers.
void copyInto(boost::json::object &target, const boost::json::object &source);

// Receives one string member of a document in parts, in place of the value
// holding it: the large member of a document read piece by piece.
class StringSink {
public:
    virtual ~StringSink() = default;
    // A new occurrence of the member begins; one before it is forgotten (the
    // last of duplicate keys is the one the value keeps).
    virtual void begin() = 0;
    // The string's characters, unescaped and UTF-8 checked, in order.
    virtual void part(std::string_view characters) = 0;
    virtual void end() = 0;
};

// Reads a text handed in parts exactly as parse() reads it whole (the same
// value, the same texts refused with the same error at the same byte),
// except that a string at `path` (object keys from the root) goes to the
// sink and the value holds an empty string in its place. A member at the
// path that is not a string is kept in the value as usual. One exception to
// the same error: in the string at the path, once a part of it after its
// first escape holds \u escapes or multibyte characters (or short escapes
// that fall differently 4,096 bytes on), a faulty \u escape later in it may
// be named a few bytes off within the escape, and by another of its causes
// ("expected hex digit", "illegal leading surrogate", "illegal trailing
// surrogate"): Boost's whole reader names such an escape by where it falls
// in its 4,096-byte escape buffer, and the text read again for the error
// leaves most of that part out. The last bytes of a part that could be an
// unfinished escape or character are read with the next part. An error may
// be thrown a write or two after the part that holds it, once the reader has
// seen the bytes the whole reader looks at past it, or by finish().
class StreamParser {
public:
    StreamParser(std::vector<std::string> path, StringSink &sink, boost::json::storage_ptr storage = {},
        ParseOptions parseOptions = {});
    ~StreamParser();
    StreamParser(const StreamParser &) = delete;
    StreamParser &operator=(const StreamParser &) = delete;

    // Throws JsonError.
    void write(QByteArrayView part);
    // The end of the text; throws JsonError when it is incomplete.
    boost::json::value finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct WriteOptions {
    bool pretty = false;       // two-space indent, "key" : value, one member per line
    bool escapeSlash = false;  // write "/" as "\/"
};

// Keys sorted by their UTF-8 bytes at every level; `"` and `\` escaped,
// controls as \b \f \n \r \t or \u00xx (lower-case hex), non-ASCII as UTF-8;
// integers in decimal, doubles as formatDouble writes them. Pretty form:
// two-space indent, `"key" : value`, one member or element a line, empty
// containers as {} and [], no trailing newline. Integers kept by parse() are
// written with their digits. Throws JsonError for any other NaN or an
// infinite number.
QByteArray write(const boost::json::value &value, WriteOptions options);

// The vault's store files: pretty, sorted keys, "/" written as "\/".
inline QByteArray writeStore(const boost::json::value &v) { return write(v, {true, true}); }
// The document exchange's canonical text: compact, sorted, "/" as is.
inline QByteArray writeCanonical(const boost::json::value &v) { return write(v, {false, false}); }
// The document exchange's card and envelope files: pretty, sorted, "/" as is.
inline QByteArray writePrettySorted(const boost::json::value &v) { return write(v, {true, false}); }
// The referral authority's canonical text: compact, sorted, "/" as "\/".
inline QByteArray writeCanonicalEscapedSlash(const boost::json::value &v) { return write(v, {false, true}); }
// Compact request bodies (sorted, "/" as "\/", as the platform encoder writes them).
inline QByteArray writeCompact(const boost::json::value &v) { return write(v, {false, true}); }

// Appends the characters of a string as the writers put them between its
// quotes (the same escapes), for a string written or hashed in parts.
void appendEscaped(std::string_view characters, bool escapeSlash, std::string &out);
// How many leading characters the writers copy as they stand (no escape).
std::size_t plainPrefix(std::string_view characters, bool escapeSlash);

// Shortest text that reads back as the same double (what the peers' encoders
// write for dates with fraction); integral values keep no fraction. Laid out
// as JavaScript prints numbers: plain decimal for 1e-6 <= |v| < 1e21
// ("787654321.123456", "5", "0.000001"), otherwise with an exponent
// ("1e+21", "1.5e-7"); -0 as "0". Throws JsonError for NaN and infinities.
std::string formatDouble(double value);

// Convenience between Qt and Boost strings.
inline boost::json::string_view view(const QByteArray &bytes) { return {bytes.constData(), size_t(bytes.size())}; }
inline boost::json::string toJson(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return boost::json::string(u.constData(), size_t(u.size()));
}
inline QString toQString(boost::json::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace holm::json
