// The vault's ledger store: a file either fails to read with JsonError
// (the store is then set aside), or what was read is saved again as it
// stands by the next change, and must read back the same.

#include "FuzzSupport.h"

#include "vault/VaultStoreCodec.h"
#include "json/Json.h"

using namespace holm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<PointLedgerEntry> records;
    try {
        records = vaultstore::decodePointLedger(fuzz::bytes(data, size));
    } catch (const json::JsonError &) {
        return 0;
    }
    QByteArray saved;
    try {
        saved = vaultstore::encodePointLedger(records);
    } catch (const std::exception &error) {
        fuzz::finding("a store that was read cannot be saved again", error.what());
    }
    try {
        if (vaultstore::decodePointLedger(saved) != records)
            fuzz::finding("a saved store reads back different");
    } catch (const json::JsonError &) {
        fuzz::finding("a saved store cannot be read back");
    }
    return 0;
}
