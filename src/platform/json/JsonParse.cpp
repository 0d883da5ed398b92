#include "Json.h"
#include "ValueBuilder.h"

// Boost.JSON's own parser, instantiated here with a handler of ours (the
// library's documented way to adjust what is built from the events).
#include <boost/json/basic_parser_impl.hpp>

#include <string>

namespace holm::json {

boost::json::value parse(QByteArrayView text, boost::json::storage_ptr storage, ParseOptions parseOptions)
{
    boost::json::basic_parser<detail::ValueBuilder> parser(detail::strictOptions(), boost::json::storage_ptr());
    parser.handler().stack.reset(
        detail::documentStorage(std::move(storage), parseOptions, parser.handler().largeIntegers));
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

bool isCutShort(QByteArrayView text)
{
    boost::json::basic_parser<detail::ValueBuilder> parser(detail::strictOptions(), boost::json::storage_ptr());
    parser.handler().stack.reset(
        detail::documentStorage(boost::json::storage_ptr(), ParseOptions(), parser.handler().largeIntegers));
    boost::system::error_code error;
    parser.write_some(false, text.data(), std::size_t(text.size()), error);
    return error == boost::json::error::incomplete;
}

} // namespace holm::json
