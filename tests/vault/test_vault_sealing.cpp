// The device key in the keychain, the sealed container and the five-layer binding.

#include "VaultTestSupport.h"

#include "crypto/Crypto.h"
#include "keychain/SecureItemStore.h"

#include <QDir>
#include <QFile>

using namespace holm;
using namespace holm::test;

namespace {

// Fixture for the sealing tests, which restart() the vault to check what survives into a new
// instance, such as the stored device key.
class VaultSealing : public VaultTest {
protected:
    // Protects one new user file and returns the first record, which is the new one only when the
    // vault held none before; an empty list fails the test and yields a default record.
    ProtectedFileRecord protectOne(const QByteArray &content, const QString &name = QStringLiteral("doc.txt"))
    {
        protect(makeUserFile(name, content));
        EXPECT_FALSE(vault().records().isEmpty());
        // The empty check guards first(), which needs a non-empty list.
        return vault().records().isEmpty() ? ProtectedFileRecord{} : vault().records().first();
    }
};

} // namespace

TEST_F(VaultSealing, DeviceKeyIsCreatedOnFirstUseAndReadAfterwards)
{
    EXPECT_EQ(inst.keychain.addCount, 0);  // construction never touches the key
    EXPECT_EQ(inst.keychain.copyCount, 0);
    // The first protection is what creates the key, so the add count moves from 0 to 1 here.
    const ProtectedFileRecord record = protectOne("first");
    const QByteArray key = deviceKey();
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(inst.keychain.addCount, 1);
    // The sealing with its open check, and the binding, each read the key again.
    EXPECT_EQ(inst.keychain.copyCount, 2);

    // After the restart the second protection must find the stored key, so the add count stays at
    // 1 and the same 32 bytes come back.
    restart();
    protectOne("second", QStringLiteral("other.txt"));
    EXPECT_EQ(deviceKey(), key);
    EXPECT_EQ(inst.keychain.addCount, 1);
    EXPECT_EQ(vault().deviceSymmetricKey(), key);

    // The sealed copy holds exactly nonce, ciphertext and tag under that key.
    const QByteArray container = readFile(vaultFile(record.protectedName));
    // "first" gives 5 bytes of ciphertext; the 28 are the 12-byte nonce and 16-byte tag that
    // SealedBoxSplitsAtLeast28Bytes splits out.
    EXPECT_EQ(container.size(), 5 + 28);
    // Opening with the key alone recovers the plaintext, so the sealed copy is the bare container
    // with no further wrapping.
    EXPECT_EQ(crypto::aesgcm::openCombined(key, container), QByteArray("first"));
}

TEST_F(VaultSealing, ReplacedKeyLeavesOldCopiesUnopenable)
{
    const ProtectedFileRecord record = protectOne("secret");
    // Removing the entry means the next use makes a new key, so the old copy is opened under a key
    // it was not sealed with.
    inst.keychain.remove(LocalVaultService::service(), LocalVaultService::account());
    vault().openProtectedSafeView(record);
    // A fresh 32-byte key exists after the attempt, so the open made one rather than stopping at
    // the missing entry.
    EXPECT_EQ(deviceKey().size(), 32);
    // The authentication failure of the cipher, not a format complaint.
    EXPECT_NE(status(), LocalVaultError::invalidContainer().message());
    EXPECT_FALSE(status().contains(u8("5계층")));
    EXPECT_TRUE(inst.workspace.opened.isEmpty());
}

TEST_F(VaultSealing, KeychainFailuresStopBeforeAnythingIsWritten)
{
    // Each case sets up one keychain failure: a refused lookup, a refused add, or a lookup that
    // succeeds without data.
    struct Case {
        std::optional<int32_t> failCopy;
        std::optional<int32_t> failAdd;
        bool noData;
        const char *expected;
    };
    const Case cases[] = {
        {keychain::kInteractionNotAllowed, std::nullopt, false, "Keychain 오류 (-25308)"},
        {std::nullopt, keychain::kIO, false, "Keychain 오류 (-36)"},
        {std::nullopt, std::nullopt, true, "Keychain 오류 (0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // All three fields are reassigned on each pass, so one case's failure does not carry into
        // the next.
        inst.keychain.failCopy = c.failCopy;
        inst.keychain.failAdd = c.failAdd;
        inst.keychain.copyReturnsNoData = c.noData;
        // An entry is stored so the lookup has something to find; the no-data flag then makes it
        // come back empty.
        if (c.noData)
            inst.keychain.set(LocalVaultService::service(), LocalVaultService::account(), "ignored");
        const QString original = makeUserFile(QStringLiteral("doc.txt"), "content");
        // Counted before the attempt, so the check below covers only this case.
        const int adds = inst.keychain.addCount;
        protect(original);
        EXPECT_EQ(status(), u8(c.expected));
        EXPECT_TRUE(QFile::exists(original));
        EXPECT_TRUE(copiesWithExtension(QStringLiteral("ksvf")).isEmpty());
        EXPECT_TRUE(vault().records().isEmpty());
        if (c.failCopy) {
            EXPECT_EQ(inst.keychain.addCount, adds);  // no new key behind a refused lookup
        }
    }
}

TEST_F(VaultSealing, SealedBoxSplitsAtLeast28Bytes)
{
    const QByteArray key = vault().deviceSymmetricKey();
    // Sealing nothing still yields a nonce and a tag, 12 + 16 = 28 bytes, the smallest container
    // sealedBox accepts.
    const QByteArray empty = crypto::aesgcm::sealCombined(key, QByteArray());
    ASSERT_EQ(empty.size(), 28);
    const SealedBoxView box = LocalVaultService::sealedBox(empty);
    EXPECT_EQ(box.nonce.size(), 12);
    EXPECT_EQ(box.ciphertext.size(), 0);
    EXPECT_EQ(box.tag.size(), 16);
    EXPECT_TRUE(crypto::aesgcm::open(key, box.nonce, box.ciphertext, box.tag).isEmpty());

    // One byte short of that minimum throws CryptoError instead of returning shorter parts.
    EXPECT_THROW(LocalVaultService::sealedBox(empty.first(27)), crypto::CryptoError);

    // For "hello" the 33 bytes split as nonce 0–11, ciphertext 12–16 and tag 17–32.
    const QByteArray five = crypto::aesgcm::sealCombined(key, QByteArray("hello"));
    const SealedBoxView parts = LocalVaultService::sealedBox(five);
    EXPECT_EQ(parts.nonce, QByteArrayView(five).first(12));
    EXPECT_EQ(parts.ciphertext, QByteArrayView(five).sliced(12, 5));
    EXPECT_EQ(parts.tag, QByteArrayView(five).last(16));
}

TEST_F(VaultSealing, EveryAlteredByteFailsToOpen)
{
    const ProtectedFileRecord record = protectOne("0123456789");
    const QString copy = vaultFile(record.protectedName);
    const QByteArray sealed = readFile(copy);
    // 10 plaintext bytes plus 28: nonce 0–11, ciphertext 12–21, tag 22–37, so the positions below
    // are the first and last byte of each part.
    ASSERT_EQ(sealed.size(), 38);
    // nonce, ciphertext, tag
    for (const int position : {0, 11, 12, 21, 22, 37}) {
        SCOPED_TRACE(position);
        QByteArray altered = sealed;
        // Flipping one low bit leaves every other byte as sealed.
        altered[position] = char(altered[position] ^ 0x01);
        writeFile(copy, altered);
        // Clearing the message first makes the assertion below prove that this open set one.
        vault().setStatusMessage(std::nullopt);
        vault().openProtectedSafeView(record);
        ASSERT_TRUE(vault().statusMessage());
        EXPECT_FALSE(status().contains(u8("5계층")));
        EXPECT_TRUE(inst.workspace.opened.isEmpty());
    }
    // Putting the original bytes back and opening once shows the failures came from the altered
    // byte, not from the record.
    writeFile(copy, sealed);
    vault().openProtectedSafeView(record);
    EXPECT_EQ(inst.workspace.opened.size(), 1);
}

TEST_F(VaultSealing, SamePlaintextSealsDifferently)
{
    protect(makeUserFile(QStringLiteral("a.txt"), "same"));
    protect(makeUserFile(QStringLiteral("b.txt"), "same"));
    ASSERT_EQ(vault().records().size(), 2);
    const QByteArray first = readFile(vaultFile(vault().records()[0].protectedName));
    const QByteArray second = readFile(vaultFile(vault().records()[1].protectedName));
    EXPECT_NE(first, second);
    // The first 12 bytes are the nonce; different nonces are why equal content seals differently
    // while both copies still open to the same text.
    EXPECT_NE(first.first(12), second.first(12));
    EXPECT_EQ(crypto::aesgcm::openCombined(deviceKey(), first), QByteArray("same"));
    EXPECT_EQ(crypto::aesgcm::openCombined(deviceKey(), second), QByteArray("same"));
}

TEST(VaultHex, LowercaseHexDigits)
{
    // Each byte becomes two lowercase digits, zero-padded: 0x0f gives "0f".
    EXPECT_EQ(LocalVaultService::lowercaseHexDigits(QByteArray::fromHex("00ab0f")),
              (QStringList{QStringLiteral("00"), QStringLiteral("ab"), QStringLiteral("0f")}));
    EXPECT_TRUE(LocalVaultService::lowercaseHexDigits(QByteArray()).isEmpty());
}

// ---------------------------------------------------------------------------
// Binding

namespace {

// Seals a fixed plaintext with the vault's key and builds its binding in SetUp, so each test
// changes one input against a known-good binding.
class VaultBinding : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        key = vault().deviceSymmetricKey();
        plaintext = "plain text of the file";
        container = crypto::aesgcm::sealCombined(key, plaintext);
        binding = vault().makeInvisibleLayerBinding(id, name, plaintext, container);
    }

    // True when verification does not throw, false on a LocalVaultError, which must be
    // InvalidContainer or the test fails; other exceptions propagate.
    bool verifies(const std::optional<InvisibleLayerBinding> &b, const QUuid &i, const QString &n, const QByteArray &p,
                  const QByteArray &c)
    {
        try {
            vault().verifyInvisibleLayerBinding(b, i, n, p, c);
            return true;
        } catch (const LocalVaultError &e) {
            EXPECT_EQ(e.kind(), LocalVaultError::Kind::InvalidContainer);
            return false;
        }
    }

    // Written in upper case so the message check shows the identifier is lower-cased before it is
    // authenticated.
    const QUuid id = QUuid::fromString(QStringLiteral("6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B"));
    const QString name = QStringLiteral("report.pdf");
    QByteArray key;
    QByteArray plaintext;
    QByteArray container;
    InvisibleLayerBinding binding;
};

} // namespace

TEST_F(VaultBinding, FieldsAndTagFollowTheMessageLayout)
{
    EXPECT_EQ(binding.schema, QStringLiteral("kestrune.general.five-layer-authenticity-binding.v1"));
    EXPECT_EQ(binding.layerCount, 5);
    EXPECT_EQ(binding.layerState, QStringLiteral("BOUND"));
    EXPECT_EQ(binding.layerIDs,
              (QStringList{QStringLiteral("identity-layer"), QStringLiteral("device-context-layer"),
                           QStringLiteral("policy-decision-layer"), QStringLiteral("file-integrity-layer"),
                           QStringLiteral("approval-viewer-session-layer")}));
    EXPECT_TRUE(binding.approvalRequired);
    // Both digests are lowercase hex SHA-256, one over the plaintext and one over the whole
    // container.
    EXPECT_EQ(binding.contentSHA256, QString::fromLatin1(crypto::sha256(plaintext).toHex()));
    EXPECT_EQ(binding.encryptedObjectSHA256, QString::fromLatin1(crypto::sha256(container).toHex()));

    // The identifier goes into the message in lower case.
    const QByteArray message = "kestrune.general.five-layer-authenticity-binding.v1\n"
                               "6f1c2b3a-0d4e-4f50-8a6b-7c8d9e0f1a2b\n"
                               "report.pdf\n"
                               "identity-layer,device-context-layer,policy-decision-layer,file-integrity-layer,"
                               "approval-viewer-session-layer\n"
                               + binding.contentSHA256.toLatin1() + "\n" + binding.encryptedObjectSHA256.toLatin1()
                               + "\napproval-required";
    // The tag is HMAC-SHA256 under the device key over the fields joined by newlines, layer ids
    // joined by commas, ending with the literal approval-required.
    EXPECT_EQ(binding.authenticationTag, QString::fromLatin1(crypto::hmacSha256(key, message).toHex()));
    EXPECT_TRUE(verifies(binding, id, name, plaintext, container));
    // With no binding, verification passes whatever the other inputs are.
    EXPECT_TRUE(verifies(std::nullopt, QUuid::createUuid(), QStringLiteral("x"), "anything", "at all"));
}

TEST_F(VaultBinding, EveryMismatchFails)
{
    // Copies the good binding and applies one change, so each case differs in a single field.
    auto altered = [&](auto change) {
        InvisibleLayerBinding b = binding;
        change(b);
        return b;
    };
    // Resealing the same plaintext draws a new nonce, so the container and its digest differ
    // though the content is the same.
    const QByteArray resealed = crypto::aesgcm::sealCombined(key, plaintext);
    struct Case {
        const char *what;
        InvisibleLayerBinding binding;
        QUuid id;
        QString name;
        QByteArray plaintext;
        QByteArray container;
    };
    // The first four cases keep the binding and change an input; the rest change one field, and
    // the upper-case ones show that digests and tag are compared as exact text.
    const QList<Case> cases = {
        {"another record", binding, QUuid::createUuid(), name, plaintext, container},
        {"another name", binding, id, QStringLiteral("report2.pdf"), plaintext, container},
        {"another plaintext", binding, id, name, plaintext + "!", container},
        {"resealed container", binding, id, name, plaintext, resealed},
        {"schema", altered([](auto &b) { b.schema += QLatin1Char('x'); }), id, name, plaintext, container},
        {"layer order", altered([](auto &b) { b.layerIDs.swapItemsAt(0, 1); }), id, name, plaintext, container},
        {"layer count", altered([](auto &b) { b.layerCount = 4; }), id, name, plaintext, container},
        {"layer state case", altered([](auto &b) { b.layerState = QStringLiteral("bound"); }), id, name, plaintext,
         container},
        {"approval not required", altered([](auto &b) { b.approvalRequired = false; }), id, name, plaintext, container},
        {"upper-case content digest", altered([](auto &b) { b.contentSHA256 = b.contentSHA256.toUpper(); }), id, name,
         plaintext, container},
        {"upper-case container digest",
         altered([](auto &b) { b.encryptedObjectSHA256 = b.encryptedObjectSHA256.toUpper(); }), id, name, plaintext,
         container},
        {"upper-case tag", altered([](auto &b) { b.authenticationTag = b.authenticationTag.toUpper(); }), id, name,
         plaintext, container},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(verifies(c.binding, c.id, c.name, c.plaintext, c.container));
    }
    // The resealed container still opens; only the binding gives it away.
    EXPECT_EQ(crypto::aesgcm::openCombined(key, resealed), plaintext);
}

TEST_F(VaultBinding, AnotherDeviceKeyFailsTheTag)
{
    // Replacing the stored key with random bytes changes the recomputed tag, which is reported as
    // InvalidContainer like any other mismatch.
    inst.keychain.set(LocalVaultService::service(), LocalVaultService::account(), crypto::randomBytes(32));
    EXPECT_FALSE(verifies(binding, id, name, plaintext, container));
}

TEST_F(VaultBinding, UnreadableKeyGivesTheKeychainError)
{
    // A failed key read surfaces as a Keychain error carrying the status, not the InvalidContainer
    // that verifies() expects, so it is caught here directly.
    inst.keychain.failCopy = keychain::kAuthFailed;
    try {
        vault().verifyInvisibleLayerBinding(binding, id, name, plaintext, container);
        FAIL() << "expected a keychain error";
    } catch (const LocalVaultError &e) {
        EXPECT_EQ(e.kind(), LocalVaultError::Kind::Keychain);
        EXPECT_EQ(e.status(), keychain::kAuthFailed);
    }
    // Making a binding needs the key as well, so it throws under the same failure.
    EXPECT_THROW(vault().makeInvisibleLayerBinding(id, name, plaintext, container), LocalVaultError);
}
