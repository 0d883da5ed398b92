#include "Json.h"
#include "ValueBuilder.h"

#include "memory/Wipe.h"

// Boost.JSON's own parser, instantiated here with handlers of ours.
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace holm::json {

using detail::NoValue;
using detail::strictOptions;
using detail::ValueBuilder;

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

// Whether any byte in [begin, end) has its top bit set, eight at a time.
bool holdsMultibyte(const char *begin, const char *end)
{
    for (; end - begin >= 8; begin += 8) {
        std::uint64_t word;
        std::memcpy(&word, begin, sizeof word);
        if (word & 0x8080808080808080ULL)
            return true;
    }
    for (; begin < end; ++begin) {
        if (std::uint8_t(*begin) & 0x80)
            return true;
    }
    return false;
}

// The longest escape, a surrogate pair: "\uD83D\uDE00".
constexpr std::ptrdiff_t kLongestEscape = 12;

// Where a part may end for the library: not inside an escape nor inside a
// UTF-8 sequence. Boost.JSON 1.81 puts the character it completes at the
// start of the next part into its fixed escape buffer without counting it
// against the room the buffer has for that part, so a few thousand plain
// characters after it ran past the buffer's end (mended upstream after
// 1.81; a cut UTF-8 sequence does the same). An escape that the part does
// not hold whole begins in its last 11 bytes, so the part ends before the
// first backslash there (that one may stand for a backslash, or follow a
// whole high surrogate: the library resumes those without running over),
// and before a UTF-8 sequence it does not hold whole.
std::size_t safeEnd(const char *begin, const char *end)
{
    const char *cut = end - incompleteTail(begin, end);
    const char *from = cut - std::min(kLongestEscape - 1, cut - begin);
    if (const void *backslash = std::memchr(from, '\\', std::size_t(cut - from)))
        cut = static_cast<const char *>(backslash);
    return std::size_t(cut - begin);
}

// Bytes held back, with this many of the next part, are read as one piece
// that ends past them.
constexpr qsizetype kJoined = 32;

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

    ~Impl()
    {
        // So few bytes sit in the string itself, where no allocator sees them.
        held.assign(held.capacity(), '\0');
    }

    // The text read may be decrypted: what of it is held back or kept is
    // zeroed before it goes back to the heap, as a string grows and when it
    // goes. Held back: the end of the last part, which the library is to get
    // with the next.
    WipedBytes held;
    WipedBytes kept;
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
        const bool escapedBefore = !(plainString && openBefore);
        plainString = plain;
        if (!plain) {
            // A part read wholly inside the string, escapes and all.
            if (openBefore && h.begins() == beginsBefore)
                keepAllButTheMiddle(part, escapedBefore);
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

    // Boost's whole reader reads an escaped string through a buffer of
    // 4,096 bytes that it starts at the string's first escape and starts
    // anew each time the string's bytes fill it, except where a \u escape or
    // a multibyte character meets the buffer's end. A faulty \u escape near
    // that end it reads byte by byte, and names by another byte or cause.
    static constexpr qsizetype kBuffer = BOOST_JSON_STACK_BUFFER_SIZE;
    static constexpr qsizetype kEscape = kLongestEscape;
    static constexpr qsizetype kMargin = 16;

    // Cuts for keepAllButTheMiddle after which the whole reader meets every
    // later byte at the same place in its buffer as in the whole text: a
    // multiple of 4,096 bytes apart, after the string's first escape, each
    // as far into an escape as the other, with no \u escape and no
    // multibyte character between them (nor in the escape the first may be
    // in). None when the part has no such middle.
    std::optional<std::pair<qsizetype, qsizetype>> bufferCuts(QByteArrayView part, bool escapedBefore) const
    {
        const char *data = part.data();
        const qsizetype size = part.size();
        qsizetype first = kMargin;
        if (!escapedBefore) {
            const void *escape = std::memchr(data + first, '\\', std::size_t(size - first));
            if (!escape)
                return std::nullopt;
            first = static_cast<const char *>(escape) - data + 1;
        }
        const qsizetype buffers = (size - kMargin - kEscape - first) / kBuffer;
        if (buffers < 1)
            return std::nullopt;
        const qsizetype last = first + buffers * kBuffer;
        if (holdsMultibyte(data + first - kEscape, data + last + kEscape))
            return std::nullopt;
        for (const char *at = data + first - kEscape; at < data + last + kEscape; ++at) {
            at = static_cast<const char *>(std::memchr(at, '\\', std::size_t(data + last + kEscape - at)));
            if (!at)
                break;
            if (at[1] == 'u')
                return std::nullopt;
        }
        // With short escapes only, how many backslashes stand just before a
        // place tells whether an escape is under way there.
        const auto underway = [&](qsizetype at) -> int {
            qsizetype run = 0;
            while (at - run > 0 && data[at - run - 1] == '\\')
                ++run;
            return at - run > 0 ? int(run % 2) : -1;
        };
        for (qsizetype shift = 0; shift < kEscape; ++shift) {
            const int state = underway(first + shift);
            if (state >= 0 && state == underway(last + shift))
                return std::pair(first + shift, last + shift);
        }
        return std::nullopt;
    }

    // A part that the parser read without an error, every byte of it inside
    // the string at the path: the whole reader reads its characters and
    // escapes alike, so the middle can be left out as for a plain run.
    // Without this, one escape (a writer that escapes "/") made the reader
    // keep the whole string. A part too short to leave a whole buffer out is
    // kept; otherwise the cuts are bufferCuts where it finds them. Where it
    // does not (\u escapes or multibyte characters in the middle, or short
    // escapes that fall differently 4,096 bytes on), they fall where no
    // escape (nor a surrogate pair's second half) can be under way, on whole
    // characters, far enough from the part's ends that a sequence cut by
    // them stays whole; a faulty \u escape later in the string may then be
    // named a few bytes off, or by another of its causes.
    void keepAllButTheMiddle(QByteArrayView part, bool escapedBefore)
    {
        if (part.size() < kBuffer + 2 * kMargin + 2 * kEscape) {
            keep(part);
            return;
        }
        if (const auto cuts = bufferCuts(part, escapedBefore)) {
            kept.append(part.data(), std::size_t(cuts->first));
            omitted.emplace_back(kept.size(), std::size_t(cuts->second - cuts->first));
            kept.append(part.data() + cuts->second, std::size_t(part.size() - cuts->second));
            return;
        }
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

    // Reads a part that the caller handed or that was put together from
    // bytes held back (so any bytes the library resumes with come first).
    void read(QByteArrayView part)
    {
        if (part.isEmpty())
            return;
        if (failure) {
            // Only what the whole reader may look at past the error.
            const std::size_t wanted = failure->first + kLookahead - std::min(consumed, failure->first + kLookahead);
            keep(part.first(qsizetype(std::min(wanted, std::size_t(part.size())))));
            consumed += std::size_t(part.size());
            if (consumed >= failure->first + kLookahead)
                throwWholeReadersError(false);
            return;
        }
        const bool openBefore = parser.handler().diverting();
        const std::uint64_t beginsBefore = parser.handler().begins();
        parser.handler().startPart(part.data());
        qsizetype used = 0;
        if (!done) {
            boost::system::error_code error;
            used = qsizetype(parser.write_some(true, part.data(), std::size_t(part.size()), error));
            if (error) {
                recordFailure(consumed + std::size_t(used), error, part);
                return;
            }
            done = parser.done();
        }
        // After the value only white space may follow.
        for (qsizetype i = used; i < part.size(); ++i) {
            const char c = part[i];
            if (!done || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) {
                recordFailure(consumed + std::size_t(i), boost::json::error::extra_data, part);
                return;
            }
        }
        keepRead(part, openBefore, beginsBefore);
        consumed += std::size_t(part.size());
    }

    // Reads the part up to where it may end for the library, and holds the
    // rest back for the next part. Once an error was met nothing is held.
    void readHoldingBack(QByteArrayView part)
    {
        const qsizetype end = failure ? part.size() : qsizetype(safeEnd(part.data(), part.data() + part.size()));
        read(part.first(end));
        if (failure)
            read(part.sliced(end));
        else
            held.assign(part.data() + end, std::size_t(part.size() - end));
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
        detail::documentStorage(std::move(storage), parseOptions, d->parser.handler().largeIntegers));
    d->parser.handler().divert(std::move(path), &sink);
}

StreamParser::~StreamParser() = default;

void StreamParser::write(QByteArrayView part)
{
    // An empty part may come without an address (a reader at the end of a
    // file hands such), which the searches for where a part may end must
    // not be given.
    if (part.isEmpty())
        return;
    if (d->held.empty()) {
        d->readHoldingBack(part);
        return;
    }
    // The bytes held back and the start of this part make one short piece.
    WipedBytes piece = std::exchange(d->held, {});
    const qsizetype take = std::min(part.size(), kJoined);
    piece.append(part.data(), std::size_t(take));
    d->readHoldingBack(QByteArrayView(piece.data(), qsizetype(piece.size())));
    if (take == part.size())
        return;
    // What the piece held back is the part's bytes just before the rest.
    const qsizetype back = qsizetype(d->held.size());
    d->held.clear();
    d->readHoldingBack(part.sliced(take - back));
}

boost::json::value StreamParser::finish()
{
    // Nothing follows the bytes held back: the library may end inside them.
    const WipedBytes last = std::exchange(d->held, {});
    d->read(QByteArrayView(last.data(), qsizetype(last.size())));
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

} // namespace holm::json
