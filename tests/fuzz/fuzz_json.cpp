// The JSON reader and the four writers: whatever the reader accepts, each
// writer either writes (and its text reads back and writes again to the same
// bytes) or refuses with JsonError because the value holds a number that is
// not finite. And the reader in parts: cut anywhere, it reads what the whole
// reader reads, with the string at its path handed to the sink, and refuses
// what it refuses with the same message: the same byte and cause.

#include "FuzzSupport.h"

#include "json/Json.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace holm;

namespace {

bool holdsNonFiniteNumber(const boost::json::value &value)
{
    switch (value.kind()) {
    case boost::json::kind::double_:
        return !std::isfinite(value.get_double());
    case boost::json::kind::array:
        for (const auto &element : value.get_array()) {
            if (holdsNonFiniteNumber(element))
                return true;
        }
        return false;
    case boost::json::kind::object:
        for (const auto &member : value.get_object()) {
            if (holdsNonFiniteNumber(member.value()))
                return true;
        }
        return false;
    default:
        return false;
    }
}

struct LastOccurrence final : json::StringSink {
    void begin() override
    {
        if (open)
            fuzz::finding("the stream parser began a string before it ended the last");
        open = true;
        text.clear();
        ++count;
    }
    void part(std::string_view characters) override
    {
        if (!open)
            fuzz::finding("the stream parser handed characters outside a string");
        text.append(characters);
    }
    void end() override
    {
        if (!open)
            fuzz::finding("the stream parser ended a string it never began");
        open = false;
    }
    std::string text;
    int count = 0;
    bool open = false;
};

// Reads the input in parts of a size taken from its first byte (or, cut
// once, a first part of that size and all the rest in one), and compares
// with what the whole reader made of it (or the error it gave). A part
// ending inside an escape or a character and a long one after it is where
// the library's escape buffer once overflowed.
void compareStreamed(QByteArrayView input, bool cutOnce, const boost::json::value *whole, const std::string &wholeError)
{
    const qsizetype partSize = input.isEmpty() ? 1 : 1 + (static_cast<unsigned char>(input.front()) % 17);
    LastOccurrence sink;
    boost::json::value streamed;
    std::string streamedError;
    try {
        json::StreamParser parser({ "crypto", "ciphertextBase64" }, sink);
        for (qsizetype at = 0; at < input.size();) {
            const qsizetype size = cutOnce && at > 0 ? input.size() - at : std::min(partSize, input.size() - at);
            parser.write(input.sliced(at, size));
            at += size;
        }
        streamed = parser.finish();
    } catch (const json::JsonError &e) {
        streamedError = e.what();
    }
    if (!whole) {
        if (streamedError.empty())
            fuzz::finding("the stream parser read what the whole reader refused", wholeError.c_str());
        if (streamedError != wholeError)
            fuzz::finding("the stream parser refused with another error", streamedError.c_str());
        return;
    }
    if (!streamedError.empty())
        fuzz::finding("the stream parser refused what the whole reader read", streamedError.c_str());
    if (sink.open)
        fuzz::finding("the stream parser left a string open");
    // What the sink received stands in the whole value as an empty string.
    boost::json::value expected = *whole;
    boost::json::value *member = nullptr;
    if (auto *object = expected.if_object()) {
        if (auto *cryptoBlock = object->if_contains("crypto"); cryptoBlock && cryptoBlock->is_object())
            member = cryptoBlock->get_object().if_contains("ciphertextBase64");
    }
    // (A string at the path that a later duplicate member replaced still
    // reaches the sink; readers check that the value kept a string there.)
    if (member && member->is_string()) {
        if (sink.count == 0 || sink.text != std::string_view(member->get_string()))
            fuzz::finding("the sink did not receive the string at the path");
        *member = "";
    }
    if (streamed != expected)
        fuzz::finding("the stream parser read another value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::json::value value;
    try {
        value = json::parse(fuzz::bytes(data, size));
    } catch (const json::JsonError &e) {
        for (const bool cutOnce : { false, true })
            compareStreamed(fuzz::bytes(data, size), cutOnce, nullptr, e.what());
        return 0;
    }
    for (const bool cutOnce : { false, true })
        compareStreamed(fuzz::bytes(data, size), cutOnce, &value, std::string());
    const bool nonFinite = holdsNonFiniteNumber(value);

    for (const json::WriteOptions options : { json::WriteOptions { false, false }, json::WriteOptions { false, true },
             json::WriteOptions { true, false }, json::WriteOptions { true, true } }) {
        QByteArray written;
        try {
            written = json::write(value, options);
        } catch (const json::JsonError &) {
            if (!nonFinite)
                fuzz::finding("the writer refused a value with only finite numbers");
            continue;
        }
        if (nonFinite)
            fuzz::finding("the writer wrote a number that is not finite");

        boost::json::value reread;
        try {
            reread = json::parse(written);
        } catch (const json::JsonError &) {
            fuzz::finding("the reader refuses the writer's text");
        }
        // Numbers may change kind on the way (5.0 is written "5" and reads
        // back as an integer), so the texts are compared, not the values.
        if (json::write(reread, options) != written)
            fuzz::finding("writing what was read back gives another text");
    }
    return 0;
}
