#pragma once

#include "Json.h"
#include "LargeIntegerTable.h"

#include <boost/json/basic_parser.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace holm::json::detail {

// The reader's options: strict (no comments, no trailing commas, valid UTF-8
// only), nesting bounded.
boost::json::parse_options strictOptions();

// "-?[0-9]+": an integer literal, as JSON writes one (no fraction, no exponent).
bool isIntegerLiteral(std::string_view text);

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

} // namespace holm::json::detail
