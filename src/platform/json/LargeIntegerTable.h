#pragma once

#include "Json.h"

#include <boost/container/pmr/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
namespace holm::json::detail {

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

// The digits of a number kept by the reader, or none.
std::optional<std::string_view> keptDigits(const boost::json::value &value);

// The storage a document is read into: with large integers kept, a table of
// its own over the storage asked for.
boost::json::storage_ptr documentStorage(
    boost::json::storage_ptr storage, ParseOptions options, LargeIntegerTable *&largeIntegers);

} // namespace holm::json::detail
