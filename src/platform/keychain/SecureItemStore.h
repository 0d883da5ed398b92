#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace holm {

// Status numbers of the secure item store. Success and not-found keep the
// values the stored-item contract has always used; every other failure maps
// to one fixed negative number so callers can show it.
namespace keychain {
constexpr int32_t kSuccess = 0;
constexpr int32_t kItemNotFound = -25300;
constexpr int32_t kDuplicateItem = -25299;       // add of an item that already exists
constexpr int32_t kNotAvailable = -25291;        // no Secret Service reachable on the session bus
constexpr int32_t kAuthFailed = -25293;          // the service refused access (denied, wrong password)
constexpr int32_t kInteractionNotAllowed = -25308; // the collection is locked and could not be unlocked
constexpr int32_t kUserCanceled = -128;          // the user dismissed an unlock prompt
constexpr int32_t kParam = -50;                  // invalid service or account text
constexpr int32_t kIO = -36;                     // any other failure reported by the service
} // namespace keychain

struct SecureItemResult {
    int32_t status = keychain::kItemNotFound;
    // Set only when status is kSuccess; may still be empty.
    QByteArray data;
    bool hasData = false;
};

// Generic-password items keyed by service and account.
class SecureItemStore {
public:
    virtual ~SecureItemStore() = default;
    virtual SecureItemResult copy(const QString &service, const QString &account) = 0;
    // kDuplicateItem when an item with the same service and account exists.
    virtual int32_t add(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int32_t remove(const QString &service, const QString &account) = 0;
};

} // namespace holm
