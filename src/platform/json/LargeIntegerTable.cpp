#include "LargeIntegerTable.h"

#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <unordered_map>

namespace holm::json {

namespace detail {

namespace {

class LiveTables {
public:
    void add(const boost::container::pmr::memory_resource *resource, const LargeIntegerTable *table)
    {
        const std::lock_guard lock(m_mutex);
        m_tables[resource] = table;
    }
    void remove(const boost::container::pmr::memory_resource *resource)
    {
        const std::lock_guard lock(m_mutex);
        m_tables.erase(resource);
    }
    // The table stays alive after the lookup as long as the value asked
    // about does: the value holds its resource.
    const LargeIntegerTable *find(const boost::container::pmr::memory_resource *resource) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_tables.find(resource);
        return found == m_tables.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const boost::container::pmr::memory_resource *, const LargeIntegerTable *> m_tables;
};

LiveTables &liveTables()
{
    static LiveTables tables;
    return tables;
}

} // namespace

LargeIntegerTable::~LargeIntegerTable()
{
    if (m_listedAs)
        liveTables().remove(m_listedAs);
}

void LargeIntegerTable::listAs(const boost::container::pmr::memory_resource *resource)
{
    m_listedAs = resource;
    liveTables().add(resource, this);
}

std::optional<std::string_view> keptDigits(const boost::json::value &value)
{
    const double *d = value.if_double();
    if (!d || !std::isnan(*d))
        return std::nullopt;
    const LargeIntegerTable *table = liveTables().find(value.storage().get());
    return table ? table->digits(*d) : std::nullopt;
}

boost::json::storage_ptr documentStorage(
    boost::json::storage_ptr storage, ParseOptions options, LargeIntegerTable *&largeIntegers)
{
    largeIntegers = nullptr;
    if (!options.keepLargeIntegers)
        return storage;
    LargeIntegerTable *table = nullptr;
    boost::json::storage_ptr wrapped = boost::json::make_shared_resource<LargeIntegerTable>(std::move(storage), table);
    table->listAs(wrapped.get());
    largeIntegers = table;
    return wrapped;
}

} // namespace detail

std::optional<std::string_view> largeIntegerDigits(const boost::json::value &value)
{
    return detail::keptDigits(value);
}

void moveInto(boost::json::value &target, boost::json::value &&source)
{
    // Assignment would copy into the target's storage, and large integers
    // are only found through the storage they were read into.
    boost::json::value moved(std::move(source));
    target.~value();
    ::new (&target) boost::json::value(std::move(moved));
}

} // namespace holm::json
