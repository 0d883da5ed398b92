#include "LargeIntegerTable.h"

#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <unordered_map>

namespace holm::json {

namespace detail {

namespace {

// A quiet NaN with a marker bit; below it the table's serial number and the
// integer's place in that table, 24 bits each.
constexpr std::uint64_t kTag = 0x7ffc000000000000ULL;
constexpr std::uint64_t kTagMask = 0xffff000000000000ULL;
constexpr int kIndexBits = 24;
constexpr std::uint64_t kIndexLimit = std::uint64_t(1) << kIndexBits;
constexpr std::uint64_t kSerialLimit = (~kTagMask >> kIndexBits) + 1;

// The tables alive, by serial number. A serial is handed out again only
// after all the others were: a copy that outlived its document names a
// table that is gone long before its number names another.
class LiveTables {
public:
    std::uint64_t add(std::weak_ptr<const KeptIntegers> kept)
    {
        const std::lock_guard lock(m_mutex);
        if (m_tables.size() >= kSerialLimit)
            throw JsonError("too many JSON documents with integers beyond 64 bits are open");
        while (m_tables.contains(m_next))
            m_next = (m_next + 1) % kSerialLimit;
        const std::uint64_t serial = m_next;
        m_next = (m_next + 1) % kSerialLimit;
        m_tables.emplace(serial, std::move(kept));
        return serial;
    }
    void remove(std::uint64_t serial)
    {
        const std::lock_guard lock(m_mutex);
        m_tables.erase(serial);
    }
    std::shared_ptr<const KeptIntegers> find(std::uint64_t serial) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_tables.find(serial);
        return found == m_tables.end() ? nullptr : found->second.lock();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<const KeptIntegers>> m_tables;
    std::uint64_t m_next = 0;
};

LiveTables &liveTables()
{
    static LiveTables tables;
    return tables;
}

} // namespace

std::string_view KeptIntegers::at(std::size_t index) const
{
    const std::size_t begin = starts[index];
    const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : digits.size();
    return std::string_view(digits).substr(begin, end - begin);
}

LargeIntegerTable::LargeIntegerTable(boost::json::storage_ptr upstream, LargeIntegerTable *&self)
    : m_upstream(std::move(upstream))
    , m_kept(std::make_shared<KeptIntegers>())
    , m_serial(liveTables().add(m_kept))
{
    self = this;
}

LargeIntegerTable::~LargeIntegerTable() { liveTables().remove(m_serial); }

double LargeIntegerTable::keep(std::string_view digits)
{
    const std::uint64_t index = m_kept->starts.size();
    if (index >= kIndexLimit)
        throw JsonError("JSON document holds too many integers beyond 64 bits");
    m_kept->starts.push_back(m_kept->digits.size());
    m_kept->digits.append(digits);
    return std::bit_cast<double>(kTag | m_serial << kIndexBits | index);
}

std::optional<KeptDigits> keptDigits(const boost::json::value &value)
{
    const double *d = value.if_double();
    if (!d || !std::isnan(*d))
        return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(*d);
    if ((bits & kTagMask) != kTag)
        return std::nullopt;
    std::shared_ptr<const KeptIntegers> kept = liveTables().find((bits & ~kTagMask) >> kIndexBits);
    const std::size_t index = std::size_t(bits & (kIndexLimit - 1));
    if (!kept || index >= kept->starts.size())
        return std::nullopt;
    const std::string_view digits = kept->at(index);
    return KeptDigits { std::move(kept), digits };
}

boost::json::storage_ptr documentStorage(
    boost::json::storage_ptr storage, ParseOptions options, LargeIntegerTable *&largeIntegers)
{
    largeIntegers = nullptr;
    if (!options.keepLargeIntegers)
        return storage;
    return boost::json::make_shared_resource<LargeIntegerTable>(std::move(storage), largeIntegers);
}

} // namespace detail

std::optional<std::string_view> largeIntegerDigits(const boost::json::value &value)
{
    const auto kept = detail::keptDigits(value);
    return kept ? std::optional(kept->digits) : std::nullopt;
}

void moveInto(boost::json::value &target, boost::json::value &&source)
{
    // Assignment would copy into the target's storage, which does not keep
    // the source's storage (and its large integers) alive.
    boost::json::value moved(std::move(source));
    target.~value();
    ::new (&target) boost::json::value(std::move(moved));
}

void copyInto(boost::json::object &target, const boost::json::object &source)
{
    boost::json::object copy(source, source.storage());
    target.~object();
    ::new (&target) boost::json::object(std::move(copy));
}

} // namespace holm::json
