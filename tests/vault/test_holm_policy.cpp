// The protection policy model.

#include "vault/HOLMPolicy.h"

#include "json/Json.h"

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::HOLMPolicy;

TEST(HOLMPolicy, ActionsFromRawValues)
{
    EXPECT_EQ(protectionActionFromRawValue(QStringLiteral("protect")), ProtectionAction::protect);
    EXPECT_EQ(protectionActionFromRawValue(QStringLiteral("cloak")), ProtectionAction::cloak);
    EXPECT_EQ(protectionActionFromRawValue(QStringLiteral("restoreOriginal")), ProtectionAction::restoreOriginal);
    for (const char *text : {"Protect", "CLOAK", "restoreoriginal", "", " protect", "release"})
        EXPECT_FALSE(protectionActionFromRawValue(QString::fromLatin1(text))) << text;
    for (const ProtectionAction a : {ProtectionAction::protect, ProtectionAction::cloak, ProtectionAction::restoreOriginal}) {
        EXPECT_EQ(protectionActionFromRawValue(rawValue(a)), a);
        EXPECT_EQ(protectionActionFromJson(toJson(a)), a);
    }
    EXPECT_EQ(json::writeCanonical(toJson(ProtectionAction::restoreOriginal)), QByteArray("\"restoreOriginal\""));
    EXPECT_THROW(protectionActionFromJson(json::parse("\"Protect\"")), json::JsonError);
    EXPECT_THROW(protectionActionFromJson(json::parse("1")), json::JsonError);
}

TEST(HOLMPolicy, ProtectionCountsOncePerLifecycle)
{
    ProtectionLifecycle lifecycle(QUuid::createUuid());
    EXPECT_FALSE(lifecycle.isActive());
    EXPECT_FALSE(lifecycle.counted());

    EXPECT_TRUE(lifecycle.record(ProtectionAction::protect));
    EXPECT_TRUE(lifecycle.isActive());
    EXPECT_TRUE(lifecycle.counted());

    EXPECT_FALSE(lifecycle.record(ProtectionAction::cloak));
    EXPECT_TRUE(lifecycle.isActive());
    EXPECT_FALSE(lifecycle.record(ProtectionAction::protect));

    EXPECT_FALSE(lifecycle.record(ProtectionAction::restoreOriginal));
    EXPECT_FALSE(lifecycle.isActive());
    EXPECT_FALSE(lifecycle.counted());

    EXPECT_TRUE(lifecycle.record(ProtectionAction::cloak));

    ProtectionLifecycle fresh(QUuid::createUuid());
    EXPECT_FALSE(fresh.record(ProtectionAction::restoreOriginal));
    EXPECT_FALSE(fresh.isActive());
    EXPECT_FALSE(fresh.counted());
}

TEST(HOLMPolicy, LifecycleJson)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B"));
    ProtectionLifecycle lifecycle(id);
    lifecycle.record(ProtectionAction::protect);
    EXPECT_EQ(json::writeCanonical(lifecycle.toJson()),
              QByteArray(R"({"counted":true,"fileIdentity":"6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B","isActive":true})"));
    EXPECT_EQ(ProtectionLifecycle::fromJson(lifecycle.toJson()), lifecycle);

    const ProtectionLifecycle read = ProtectionLifecycle::fromJson(json::parse(
        R"({"fileIdentity":"6f1c2b3a-0d4e-4f50-8a6b-7c8d9e0f1a2b","isActive":true,"counted":false,"extra":1})"));
    EXPECT_EQ(read.fileIdentity(), id);
    EXPECT_TRUE(read.isActive());
    EXPECT_FALSE(read.counted());

    const char *const broken[] = {
        R"({"fileIdentity":"6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B","isActive":true})",
        R"({"fileIdentity":"6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B","counted":true})",
        R"({"isActive":true,"counted":true})",
        R"({"fileIdentity":"not-a-uuid","isActive":true,"counted":true})",
        R"({"fileIdentity":"6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B","isActive":1,"counted":true})",
        R"([])",
    };
    for (const char *text : broken)
        EXPECT_THROW(ProtectionLifecycle::fromJson(json::parse(text)), json::JsonError) << text;
}

TEST(HOLMPolicy, CommercialConstants)
{
    EXPECT_EQ(CommercialPolicy::policyVersion, QStringLiteral("holm.common-policy.v1.0"));
    EXPECT_EQ(CommercialPolicy::protectRewardPoints, 20);
    EXPECT_EQ(CommercialPolicy::referralRewardPoints, 5000);
}
