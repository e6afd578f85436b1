/*
 * Builds the vault's and the sealed box's errors as Error values, each with its domain, a code
 * that callers can test and a sentence that can be shown. A keychain status has no field of its
 * own: keychain() writes the number into the sentence, keychainStatus() parses it back out, and
 * describe() picks friendlier words by it. The wording in keychain() is therefore a format that
 * the parser depends on.
 */
#include "model/PayloadVaultError.h"

#include "platform/Keychain.h"

namespace vorlen {

Error PayloadVaultError::keychain(qint32 status)
{
    return Error { domain(), QStringLiteral("keychain"),
        QStringLiteral("Keyring operation failed with status %1.").arg(status) };
}

Error PayloadVaultError::payloadMissing(const QString& fileName)
{
    return Error { domain(), QStringLiteral("payloadMissing"), QStringLiteral("Payload file is missing: ") + fileName };
}

Error PayloadVaultError::payloadDamaged(const QString& fileName)
{
    return Error { domain(), QStringLiteral("payloadDamaged"),
        QStringLiteral("The saved content of this clip is damaged and was not used: ") + fileName };
}

Error PayloadVaultError::applicationSupportUnavailable()
{
    return Error { domain(), QStringLiteral("applicationSupportUnavailable"), QStringLiteral("Application Support is unavailable.") };
}

Error PayloadVaultError::missingCombinedCiphertext()
{
    return Error { domain(), QStringLiteral("missingCombinedCiphertext"), QStringLiteral("Encrypted payload could not be created.") };
}

Error PayloadVaultError::invalidKeyLength(qsizetype length)
{
    return Error { domain(), QStringLiteral("invalidKeyLength"),
        QStringLiteral("The payload key is %1 bytes long; 32 bytes are needed.").arg(length) };
}

std::optional<qint32> PayloadVaultError::keychainStatus(const Error& error)
{
    if (!error.is(domain(), QStringLiteral("keychain")))
        return std::nullopt;
    // Must match the text before %1 in keychain() character for character, because only its length
    // is used to cut. From "Keyring operation failed with status -25300." the cut leaves
    // "-25300.", and dropping the full stop leaves "-25300".
    static const QString prefix = QStringLiteral("Keyring operation failed with status ");
    QString number = error.message.mid(prefix.size());
    number.chop(1);
    bool ok = false;
    const qint32 status = number.toInt(&ok);
    // toInt gives 0 on failure, which could pass for a status, so ok decides. Without a readable
    // number describe() falls back to the error's own message.
    return ok ? std::optional<qint32>(status) : std::nullopt;
}

QString PayloadVaultError::describe(const Error& error)
{
    const std::optional<qint32> status = keychainStatus(error);
    if (!status)
        return error.message;
    switch (*status) {
    case KeychainStatus::interactionNotAllowed:
        return QStringLiteral("The keyring is locked and was not unlocked.");
    case KeychainStatus::notAvailable:
        return QStringLiteral("No keyring service answers on the session bus.");
    case KeychainStatus::userCanceled:
        return QStringLiteral("The keyring's unlock was cancelled.");
    default:
        return QStringLiteral("The keyring refused the request (error %1).").arg(*status);
    }
}

Error SealedBoxError::incorrectParameterSize()
{
    return Error { domain(), QStringLiteral("incorrectParameterSize"), QStringLiteral("The sealed payload is too short to open.") };
}

Error SealedBoxError::authenticationFailure()
{
    return Error { domain(), QStringLiteral("authenticationFailure"),
        QStringLiteral("The sealed payload could not be authenticated: wrong key or damaged data.") };
}

} // namespace vorlen
