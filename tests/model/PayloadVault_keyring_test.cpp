#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "platform/KeychainReadAhead.h"
#include "platform/Sha256.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "support/TempHome.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// A service name of this test run alone, so runs never see each other's items.
QString testService()
{
    static const QString service = QStringLiteral("org.vorlen.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return service;
}

} // namespace

TEST(PayloadVaultKeyring, KeysAreCreatedOnceAndFoundAgainByASecondVault)
{
    vorlen::test::TempHome home;
    auto keychain = std::make_shared<SecretServiceKeychain>();
    PayloadVault::Options options;
    options.keychainService = testService();

    auto first = PayloadVault::create(keychain, options);
    ASSERT_TRUE(first.has_value()) << qPrintable(first.error().message);
    const ClipPayloadRef ref = (*first)->storePayload("sealed under the local key", "txt").value();
    // The pack is one vault's at a time: each lets go of it for the next.
    (*first)->releasePack();

    const KeychainSearchResult sync = keychain->copyMatching({ testService(), PayloadKeys::syncKeyAccount(), std::nullopt, true }, false);
    ASSERT_EQ(sync.status, KeychainStatus::success);
    ASSERT_EQ(sync.values.size(), 1);
    EXPECT_EQ(sync.values.first().size(), 32);
    const KeychainSearchResult local = keychain->copyMatching({ testService(), PayloadKeys::localKeyAccount(), std::nullopt, false }, false);
    ASSERT_EQ(local.status, KeychainStatus::success);
    EXPECT_NE(local.values.first(), sync.values.first());
    const Expected<QList<QByteArray>> legacy = PayloadKeys::loadLegacyKeys(*keychain, testService());
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(*legacy, QList<QByteArray> { sync.values.first() });

    // The second vault finds the same keys and adds nothing.
    auto second = PayloadVault::create(keychain, options);
    ASSERT_TRUE(second.has_value()) << qPrintable(second.error().message);
    EXPECT_EQ((*second)->payloadData(ref).value(), "sealed under the local key");
    EXPECT_EQ((*second)->readPayload(PayloadVault::sealBox("older", sync.values.first())).value(), "older");
    EXPECT_EQ(PayloadKeys::loadLegacyKeys(*keychain, testService()).value().size(), 1);
    (*second)->releasePack();

    // A launch reads the keys ahead, on a thread of its own and without unlocking: the same keys.
    auto third = PayloadVault::create(std::make_shared<KeychainReadAhead>(keychain, PayloadKeys::vaultSearches(testService())), options);
    ASSERT_TRUE(third.has_value()) << qPrintable(third.error().message);
    EXPECT_EQ((*third)->payloadData(ref).value(), "sealed under the local key");
    EXPECT_EQ(PayloadKeys::loadLegacyKeys(*keychain, testService()).value().size(), 1);

    // The keychain refuses a second item of the same account, as the platform keychain does.
    EXPECT_EQ(keychain->add({ testService(), PayloadKeys::localKeyAccount(), std::nullopt, false,
                  KeychainAccessibility::afterFirstUnlockThisDeviceOnly, QByteArray(32, 'x') }),
        KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain->copyMatching({ testService(), PayloadKeys::localKeyAccount(), std::nullopt, false }, false).values.first(),
        local.values.first());
}

TEST(PayloadVaultKeyring, MissingItemsAreNotFound)
{
    SecretServiceKeychain keychain;
    const KeychainSearchResult result = keychain.copyMatching({ testService() + ".none", QStringLiteral("nobody"), std::nullopt, std::nullopt }, true);
    EXPECT_EQ(result.status, KeychainStatus::itemNotFound);
    EXPECT_TRUE(PayloadKeys::loadLegacyKeys(keychain, testService() + ".none").value().isEmpty());
}
