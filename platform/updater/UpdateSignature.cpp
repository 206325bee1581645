/*
 * Decodes base64 keys and signatures and verifies Ed25519 signatures with libsodium. Both decoders
 * share one strict base64 step and return nothing on malformed text or a wrong length, so a
 * decoded value already has the size the check demands.
 */
#include "platform/updater/UpdateSignature.h"

#include <sodium.h>

namespace vesk {

namespace {

bool sodiumReady() {
    // sodium_init returns 1 when already initialised, so only a negative result counts as failure;
    // that result is kept for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

} // namespace

std::optional<QByteArray> decodeUpdatePublicKey(const QString& base64) {
    auto key = strictBase64(base64.toLatin1());
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> decodeUpdateSignature(const QByteArray& base64) {
    auto signature = strictBase64(base64);
    if (!signature || signature->size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    return signature;
}

bool isValidUpdateSignature(const QByteArray& message, const QByteArray& signature,
                            const QByteArray& publicKey) {
    // libsodium gets bare pointers for these two and reads 64 and 32 bytes whatever the arrays
    // hold, so the sizes must be tested before the call.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace vesk
