#pragma once

#include "FakeReferralAuthority.h"
#include "FakeReferralSigningKey.h"
#include "support/TestSupport.h"

#include "referral/ReferralService.h"
#include "settings/BuildSettings.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace holm::test {

// One installation talking to a fake referral authority whose decisions are
// signed by a key made for the test; the service trusts that key.
class ReferralFixture : public ::testing::Test {
protected:
    ReferralFixture()
    {
        settings.referralAuthorityUrl = authority.baseUrl();
        settings.referralAuthorityPublicKey = key.publicKeyBase64Url();
    }

    ReferralService &service()
    {
        if (!m_service) {
            m_service = std::make_unique<ReferralService>(installation.services(), settings);
            m_service->setRequestTimeout(std::chrono::milliseconds(400));
        }
        return *m_service;
    }
    // A new service over the same installation: what the next start sees.
    ReferralService &restart()
    {
        m_service.reset();
        return service();
    }

    Defaults &defaults() { return *installation.defaults; }

    Installation installation;
    FakeReferralAuthority authority;
    FakeReferralSigningKey key;
    BuildSettings settings;

private:
    std::unique_ptr<ReferralService> m_service;
};

// Runs the task to its end and returns its result or rethrows its error.
// (test::run would wait for ever on a task that throws.)
template<typename T>
T runOrThrow(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    bool done = false;
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &err,
                      bool &finished) -> QCoro::Task<> {
        try {
            out = co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
    }(std::move(task), result, error, done);
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("task did not finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runOrThrow(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr &err, bool &finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
    }(std::move(task), error, done);
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("task did not finish");
    if (error)
        std::rethrow_exception(error);
}

// The error fn throws, or nullptr when it returns.
inline std::exception_ptr thrownBy(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A friend's code that the fake authority knows, registered by another wallet.
inline const QString kFriendCode = QStringLiteral("KS-ABCDEF012345");
inline const QString kFriendWallet = QStringLiteral("hcwallet_macos_0123456789ABCDEF0123456789ABCDEF");

} // namespace holm::test
