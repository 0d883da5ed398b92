// The JSON reader and the four writers: whatever the reader accepts, each
// writer either writes (and its text reads back and writes again to the same
// bytes) or refuses with JsonError because the value holds a number that is
// not finite.

#include "FuzzSupport.h"

#include "json/Json.h"

#include <cmath>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::json::value value;
    try {
        value = json::parse(fuzz::bytes(data, size));
    } catch (const json::JsonError &) {
        return 0;
    }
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
