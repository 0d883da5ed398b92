// The platform model: distribution channels and their security profiles.

#include "approval/HOLMPlatform.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace holm::HOLMPlatform;

namespace {

// Checks the distribution channel model. Raw strings map to a channel only on an exact,
// case-sensitive match, and each channel round-trips through rawValue. A channel hashes like its
// raw string, so a QSet removes duplicates. Both security profiles require a hardened runtime, and
// only the direct Developer ID channel requires notarization.
TEST(HOLMPlatform, ChannelRawValuesAreExact)
{
    EXPECT_EQ(distributionChannelFromRawValue(QStringLiteral("macAppStore")), DistributionChannel::macAppStore);
    EXPECT_EQ(distributionChannelFromRawValue(QStringLiteral("directDeveloperID")),
              DistributionChannel::directDeveloperID);
    // A change of case, an empty string, a trailing space and an unlisted channel name all give no
    // value, so parsing neither trims nor folds case.
    for (const QString &other : {QStringLiteral("MacAppStore"), QStringLiteral(""), QStringLiteral("macappstore"),
                                 QStringLiteral("directDeveloperID "), QStringLiteral("testFlight")})
        EXPECT_FALSE(distributionChannelFromRawValue(other).has_value()) << other.toStdString();
    // Feeding rawValue back into the parser must return the same channel for both channels.
    for (const auto channel : {DistributionChannel::directDeveloperID, DistributionChannel::macAppStore})
        EXPECT_EQ(distributionChannelFromRawValue(rawValue(channel)), channel);
}

TEST(HOLMPlatform, ChannelHashIsTheRawValueHash)
{
    // Both sides get seed 7, so the channel hash has to pass the seed on to the string hash and
    // not just hash the same text.
    EXPECT_EQ(qHash(DistributionChannel::macAppStore, 7), ::qHash(QStringLiteral("macAppStore"), 7));
    // macAppStore appears twice in this list, and a size of 2 shows that equal channels collapse
    // into one set entry.
    const QSet<DistributionChannel> both{DistributionChannel::macAppStore, DistributionChannel::directDeveloperID,
                                         DistributionChannel::macAppStore};
    EXPECT_EQ(both.size(), 2);
}

TEST(HOLMPlatform, ProfileOfEachChannel)
{
    const MacSecurityProfile store = MacSecurityProfile::forChannel(DistributionChannel::macAppStore);
    EXPECT_EQ(store.channel(), DistributionChannel::macAppStore);
    EXPECT_TRUE(store.hardenedRuntimeRequired());
    // Notarization is the one requirement on which the two profiles differ.
    EXPECT_FALSE(store.notarizationRequired());

    const MacSecurityProfile direct = MacSecurityProfile::forChannel(DistributionChannel::directDeveloperID);
    EXPECT_EQ(direct.channel(), DistributionChannel::directDeveloperID);
    EXPECT_TRUE(direct.hardenedRuntimeRequired());
    EXPECT_TRUE(direct.notarizationRequired());
}

} // namespace
