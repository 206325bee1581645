/*
 * Turns an updater failure code into what callers read: a stage word, a line for logs and a
 * sentence for the user. Nothing but the code and the detail is stored; stage and sentence are
 * worked out anew by two separate switches, so a new code needs a case in both. The detail shows
 * up in description() alone. unpackFailure() is the throwing shorthand that the install steps use.
 */
#include "platform/updater/UpdaterError.h"

namespace vesk {

// One string is built on the first call and shared by reference until the program exits.
const QString& UpdaterError::errorDomain() {
    static const QString domain = QStringLiteral("VeskUpdaterErrorDomain");
    return domain;
}

UpdaterError::UpdaterError(Code code, QString detail) : m_code(code), m_detail(std::move(detail)) {}

// Neither switch has a default, so a compiler that warns about switches can point at a code
// without a case. The return after this one serves values outside the enum.
QString UpdaterError::stage() const {
    switch (m_code) {
    case insecureUrl:
    case invalidPublicKey:
    case installUnavailable:
        return QStringLiteral("start");
    case noUpdateFound:
    case feedDownloadFailed:
    case feedUnreadable:
        return QStringLiteral("feed");
    case feedSignatureInvalid:
        return QStringLiteral("feed_signature");
    case archiveDownloadFailed:
        return QStringLiteral("archive");
    case archiveSignatureInvalid:
        return QStringLiteral("archive_signature");
    case stagingFailed:
        return QStringLiteral("staging");
    case unpackFailed:
        return QStringLiteral("unpack");
    case switchFailed:
        return QStringLiteral("switch");
    case relaunchFailed:
        return QStringLiteral("relaunch");
    case installFailed:
    case installationCancelled:
    case installationPutOff:
        return QStringLiteral("install");
    }
    return QStringLiteral("update");
}

QString UpdaterError::description() const {
    // All three texts go into one arg() call, so a "%1" inside the detail is kept as text and not
    // filled in.
    return QStringLiteral("UpdaterError(code: %1, stage: %2, detail: %3)")
        .arg(QString::number(m_code), stage(), quotedForDescription(m_detail));
}

// Cancelled and put-off installs share the sentence of a failed one; callers that treat them as
// ordinary outcomes must look at the code.
std::optional<QString> UpdaterError::errorDescription() const {
    switch (m_code) {
    case noUpdateFound:
        return QStringLiteral("You're up to date.");
    case insecureUrl:
        return QStringLiteral("The update address is not a secure address.");
    case invalidPublicKey:
        return QStringLiteral("The update signing key of this build is not valid.");
    case installUnavailable:
        return QStringLiteral("This copy of Vesk doesn’t run from an installed version folder, so it can’t "
                              "install updates.");
    case feedSignatureInvalid:
    case archiveSignatureInvalid:
        return QStringLiteral("The update is not signed correctly.");
    case feedDownloadFailed:
    case archiveDownloadFailed:
        return QStringLiteral("The update could not be downloaded.");
    case feedUnreadable:
        return QStringLiteral("The update information could not be read.");
    case stagingFailed:
        return QStringLiteral("The update could not be prepared.");
    case unpackFailed:
        return QStringLiteral("The update could not be unpacked.");
    case switchFailed:
        return QStringLiteral("The new version could not be put in place.");
    case relaunchFailed:
        return QStringLiteral("The new version could not be started.");
    case installFailed:
    case installationCancelled:
    case installationPutOff:
        return QStringLiteral("The update could not be installed.");
    }
    return std::nullopt;
}

void unpackFailure(const QString& detail) {
    throw UpdaterError(UpdaterError::unpackFailed, detail);
}

} // namespace vesk
