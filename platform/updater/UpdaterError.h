#pragma once
// Why an update cycle stopped, with the stage it stopped at. The codes 1001 (no update),
// 4007 (installation cancelled) and 4008 (installation put off) are the ones callers treat as
// ordinary outcomes rather than failures.

#include "platform/foundation/Error.h"

namespace vesk {

class UpdaterError final : public Error {
public:
    enum Code : int {
        noUpdateFound = 1001,
        insecureUrl = 2001,
        invalidPublicKey = 2002,
        // The program does not run from a versioned install, so an update could not be put in
        // place.
        installUnavailable = 2003,
        feedDownloadFailed = 3001,
        feedSignatureInvalid = 3002,
        feedUnreadable = 3003,
        archiveDownloadFailed = 3004,
        archiveSignatureInvalid = 3005,
        stagingFailed = 3006,
        unpackFailed = 4001,
        switchFailed = 4002,
        relaunchFailed = 4003,
        installFailed = 4005,
        installationCancelled = 4007,
        installationPutOff = 4008,
    };

    static const QString& errorDomain();

    explicit UpdaterError(Code code, QString detail = {});

    Code updaterCode() const { return m_code; }
    // "start", "feed", "feed_signature", "archive", "archive_signature", "staging", "unpack",
    // "switch", "relaunch", "install".
    QString stage() const;

    QString typeName() const override { return QStringLiteral("UpdaterError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return errorDomain(); }
    qint64 code() const override { return m_code; }

private:
    Code m_code;
    QString m_detail;
};

// Throws unpackFailed with the detail: how each step of putting an update's tree in place refuses.
[[noreturn]] void unpackFailure(const QString& detail);

} // namespace vesk
