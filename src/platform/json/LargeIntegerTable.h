#pragma once

#include "Json.h"

#include <boost/container/pmr/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Integers beyond 64 bits
//
// Boost.JSON has no number kind for them, so each is kept as a NaN whose
// payload names a table and the place of its digits there. The table belongs
// to the document: it is the memory resource the document's values are made
// from, so it lives exactly as long as they do, and nothing one document read
// leaves behind changes how the next is read. The parser makes no other NaN
// (JSON has none), and a NaN is no value any check expects. Since the payload
// names its table, a copy anywhere (into other storage, into another document
// with a table of its own) is the same number while the document it was read
// with is alive; after that, to every reader it is the plain NaN it looks
// like, and the writers refuse it. Code that keeps a copy longer copies it
// into the document's own storage, which keeps the table.
namespace holm::json::detail {

// The digits of one document's large integers, one after another.
struct KeptIntegers {
    std::string digits;
    std::vector<std::size_t> starts; // where each begins in digits

    std::string_view at(std::size_t index) const;
};

// Hands out the document's memory from the storage it was asked to use, and
// keeps the digits of the document's large integers beside it. Boost.JSON
// owns it through a counted resource of its own, which values cannot be asked
// about; tables are therefore found through the serial number in the payload,
// in an index of the tables alive (their bookkeeping only: what a document
// holds goes with it).
class LargeIntegerTable final : public boost::container::pmr::memory_resource {
public:
    LargeIntegerTable(boost::json::storage_ptr upstream, LargeIntegerTable *&self);
    ~LargeIntegerTable() override;
    LargeIntegerTable(const LargeIntegerTable &) = delete;
    LargeIntegerTable &operator=(const LargeIntegerTable &) = delete;

    // The NaN that stands for the integer written with these digits.
    double keep(std::string_view digits);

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
    std::shared_ptr<KeptIntegers> m_kept;
    std::uint64_t m_serial = 0;
};

// A kept number's digits, and what holds them while they are used.
struct KeptDigits {
    std::shared_ptr<const KeptIntegers> owner;
    std::string_view digits;
};

// The digits of a number kept by the reader, or none.
std::optional<KeptDigits> keptDigits(const boost::json::value &value);

// The storage a document is read into: with large integers kept, a table of
// its own over the storage asked for.
boost::json::storage_ptr documentStorage(
    boost::json::storage_ptr storage, ParseOptions options, LargeIntegerTable *&largeIntegers);

} // namespace holm::json::detail
