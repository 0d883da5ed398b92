#include "ValueBuilder.h"

#include <algorithm>

namespace holm::json::detail {

namespace {

// Peers nest a few levels at most; this leaves ample room for anything they
// write while keeping a hostile file from nesting without bound.
constexpr std::size_t kMaxDepth = 512;

} // namespace

boost::json::parse_options strictOptions()
{
    boost::json::parse_options options; // strict: no comments, no trailing commas, valid UTF-8 only
    options.max_depth = kMaxDepth;
    return options;
}

bool isIntegerLiteral(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace holm::json::detail
