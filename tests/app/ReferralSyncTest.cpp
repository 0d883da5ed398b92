// The root view's referral work: the start-up synchronisation and the claim
// refresh each time the count of successful uses changes.

#include "AppTestSupport.h"

#include "referral/ReferralService.h"
#include "vault/LocalVaultService.h"

namespace bj = boost::json;

using namespace holm;
using namespace holm::test;

namespace {

const QString kFriendCode = QStringLiteral("KS-ABCDEF012345");
const QString kClaimId = QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF");

} // namespace

class ReferralSyncTest : public ShellFixture {
protected:
    // A claim submitted on an earlier run, still waiting for its decision.
    void storeClaim()
    {
        Defaults &defaults = *installation.defaults;
        defaults.setValue(ReferralService::claimIDKey, kClaimId);
        defaults.setValue(ReferralService::claimCodeKey, kFriendCode);
        defaults.setValue(ReferralService::submittedAtKey, QStringLiteral("2024-05-01T09:00:00Z"));
    }
    // A successful use recorded on an earlier run.
    void recordEarlierUse()
    {
        LocalVaultService vault(installation.services());
        vault.appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
        ASSERT_EQ(vault.successfulUseCount(), 1);
    }
    QList<FakeReferralAuthority::Request> claims() const { return authority.requestsTo(QStringLiteral("claims")); }
    static bool firstUseFlag(const FakeReferralAuthority::Request &request)
    {
        return request.object.at("firstEligibleUseCompleted").as_bool();
    }
    int rewards()
    {
        int count = 0;
        for (const PointLedgerEntry &entry : view().vault().pointEntries())
            count += entry.action == QStringLiteral("REFERRAL_REWARD_CONFIRMED") ? 1 : 0;
        return count;
    }
};

TEST_F(ReferralSyncTest, StartupRegistersThenRefreshesWithoutFirstUse)
{
    storeClaim();
    view();
    ASSERT_TRUE(waitUntil([&] { return claims().size() == 1; }));
    ASSERT_GE(authority.requests.size(), 2);
    EXPECT_EQ(authority.requests.front().path, QStringLiteral("register"));
    EXPECT_FALSE(firstUseFlag(claims().front()));
    EXPECT_EQ(rewards(), 0) << "a pending claim credits nothing";
}

TEST_F(ReferralSyncTest, StartupWithAnEarlierUseCreditsTheConfirmedDecision)
{
    storeClaim();
    recordEarlierUse();
    authority.answerClaims(FakeReferralAuthority::confirmWith(key, QStringLiteral("hcdec_startup")));
    view();
    ASSERT_TRUE(waitUntil([&] { return rewards() == 1; }));
    ASSERT_EQ(claims().size(), 1);
    EXPECT_TRUE(firstUseFlag(claims().front()));
    EXPECT_EQ(view().vault().pointEntries().front().earnedPoints, 5000);
    EXPECT_TRUE(view().referral().claimed());
}

TEST_F(ReferralSyncTest, WithoutAStoredClaimNothingIsClaimed)
{
    view();
    ASSERT_TRUE(waitUntil([&] { return authority.requestsTo(QStringLiteral("register")).size() == 1; }));
    test::spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(claims().isEmpty());
}

TEST_F(ReferralSyncTest, FirstSuccessfulUseTriggersARefreshWithFirstUse)
{
    storeClaim();
    ContentView &window = view();
    ASSERT_TRUE(waitUntil([&] { return claims().size() == 1; }));

    authority.answerClaims(FakeReferralAuthority::confirmWith(key, QStringLiteral("hcdec_first_use")));
    window.vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    ASSERT_TRUE(waitUntil([&] { return rewards() == 1; }));
    ASSERT_EQ(claims().size(), 2);
    EXPECT_TRUE(firstUseFlag(claims()[1]));

    // Once claimed, later changes refresh nothing more and credit nothing twice.
    window.vault().appendPointEntry(QStringLiteral("KSD_ISSUE"), 20, 0);
    test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(rewards(), 1);
}

TEST_F(ReferralSyncTest, EveryChangeToOneOrMoreRefreshesAndZeroDoesNot)
{
    storeClaim();
    ContentView &window = view();
    ASSERT_TRUE(waitUntil([&] { return claims().size() == 1; }));

    window.vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    ASSERT_TRUE(waitUntil([&] { return claims().size() == 2; }));
    window.vault().appendPointEntry(QStringLiteral("FILE_CLOAK_APPLY"), 20, 0);
    ASSERT_TRUE(waitUntil([&] { return claims().size() == 3; }));
    EXPECT_TRUE(firstUseFlag(claims()[2]));

    // An entry that is not a use leaves the count as it was.
    window.vault().appendPointEntry(QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"), 0, 0);
    // A count back at zero, and the same count again, start nothing.
    window.useCountChanged(0);
    window.useCountChanged(0);
    test::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(claims().size(), 3);
    EXPECT_EQ(rewards(), 0);
}
