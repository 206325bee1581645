#pragma once
// Ed25519 detached signatures (libsodium) over feeds and archives.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// The 32 key bytes of a base64 public key, or nothing when the text is not one.
std::optional<QByteArray> decodeUpdatePublicKey(const QString& base64);
// Whether signature (64 bytes) signs message under publicKey (32 bytes). Any other size is
// simply not a valid signature.
bool isValidUpdateSignature(const QByteArray& message, const QByteArray& signature,
                            const QByteArray& publicKey);
// The signature bytes of a base64 text (white space around it ignored), or nothing.
std::optional<QByteArray> decodeUpdateSignature(const QByteArray& base64);

} // namespace vesk
