/*
 * Puts the results of a save into words and plain values: stage names, a localised sentence for a
 * refusal or a failure, and the snapshot built from a backend detail. A caught error enters
 * through one of the two from() overloads, the exception_ptr one unwrapping it for the other, and
 * comes out as a SaveFailure that keeps the domain and code it arrived with. The functions share
 * no state and can be called in any order.
 */
#include "VeskMac/capture/SaveRecords.h"

#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Localization.h"

#include <cerrno>

namespace vesk {

QString rawValue(SaveStage stage) {
    switch (stage) {
    case SaveStage::preparing:
        return QStringLiteral("preparing");
    case SaveStage::uploading:
        return QStringLiteral("uploading");
    case SaveStage::creating:
        return QStringLiteral("creating");
    }
    // The switch has no default label, so the compiler can warn when a new stage lacks a case.
    Q_UNREACHABLE();
}

template <> std::optional<SaveStage> fromRawValue<SaveStage>(const QString& raw) {
    // Goes through rawValue() so that both directions share one spelling. A new stage has to join
    // this list too, or its name parses to nullopt. The match is exact: "uploading" is found,
    // "Uploading" is not.
    for (SaveStage stage : {SaveStage::preparing, SaveStage::uploading, SaveStage::creating}) {
        if (rawValue(stage) == raw)
            return stage;
    }
    return std::nullopt;
}

QString RejectReason::message() const {
    using localization::VeskMac;
    switch (m_case) {
    case Case::backend:
        return m_message;
    case Case::unsupportedFile:
    case Case::textWithoutLink:
        return localized(VeskMac, "Vesk needs a link, an image, or a PDF");
    case Case::lockedPDF:
        // The lockedPDF factory demands a name, so the empty fallback only satisfies the optional
        // type.
        return localizedFormat(VeskMac, "%@ is locked. Unlock it in Preview, then drop it again.",
                               m_name.value_or(QString()));
    case Case::unreadableFile:
        if (m_name)
            return localizedFormat(VeskMac, "Vesk couldn\u2019t read %@.", *m_name);
        return localized(VeskMac, "Vesk couldn\u2019t read what you dropped.");
    case Case::tooManyItems:
        // Both numbers are widened to fit %lld. With 25 items the English sentence reads "You
        // dropped 25 things. Drop up to 20 at a time."
        return localizedFormat(VeskMac, "You dropped %lld things. Drop up to %lld at a time.",
                               static_cast<qint64>(m_count), static_cast<qint64>(dropLimit));
    case Case::uncopiedFile:
        if (isDiskFull())
            return m_name ? localizedFormat(VeskMac, "Vesk couldn\u2019t save %@: the disk is full.", *m_name)
                          : localized(VeskMac, "Vesk couldn\u2019t save what you dropped: the disk is full.");
        return m_name
                   ? localizedFormat(VeskMac,
                                     "Vesk couldn\u2019t save %@: its cache folder can\u2019t be written.",
                                     *m_name)
                   : localized(
                         VeskMac,
                         "Vesk couldn\u2019t save what you dropped: its cache folder can\u2019t be written.");
    }
    Q_UNREACHABLE();
}

bool RejectReason::isDiskFull() const {
    // The errno counts for uncopiedFile alone; the other factories leave it at 0. EACCES, for
    // example, gives false here, and message() then blames the cache folder.
    return m_case == Case::uncopiedFile && (m_systemError == ENOSPC || m_systemError == EDQUOT);
}

SaveFailure::SaveFailure(SaveStage stage, std::optional<VeskCreateFailureReason> reason,
                         std::optional<int> statusCode, QString underlyingDomain, qint64 underlyingCode)
    : m_stage(stage), m_reason(reason), m_statusCode(statusCode),
      m_underlyingDomain(std::move(underlyingDomain)), m_underlyingCode(underlyingCode) {}

SaveFailure SaveFailure::from(SaveStage stage, const Error& error) {
    std::optional<int> status;
    // A status is kept only for an httpError of the client. Any other error leaves it empty rather
    // than 0.
    if (const auto* client = dynamic_cast<const RemmetClientError*>(&error);
        client && client->errorCase() == RemmetClientError::Case::httpError)
        status = client->statusCode();
    return SaveFailure(stage, veskCreateFailureReason(error), status, error.domain(), error.code());
}

SaveFailure SaveFailure::from(SaveStage stage, const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. A null pointer skips
        // the throw and ends, like a foreign exception, in the unknown-error result below.
        if (error)
            std::rethrow_exception(error);
    } catch (const Error& e) {
        return from(stage, e);
    } catch (...) {
    }
    // Not one of ours: no domain of its own to report under.
    return SaveFailure(stage, veskCreateFailureReason(error), std::nullopt,
                       QStringLiteral("VeskMac.UnknownError"), 0);
}

QString SaveFailure::message(std::optional<VeskCreateFailureReason> reason) {
    using localization::VeskMac;
    // An empty optional equals neither value, so a missing reason gets the general sentence at the
    // end, as do the reasons not named here.
    if (reason == VeskCreateFailureReason::offline)
        return localized(VeskMac,
                         "Vesk couldn\u2019t reach the internet. Check your connection and try again.");
    if (reason == VeskCreateFailureReason::timedOut)
        return localized(VeskMac, "Vesk took too long to answer. Try again.");
    return localized(VeskMac, "Vesk couldn\u2019t save this. Try again.");
}

QString SaveFailure::description() const {
    // Absent values are written as "nil". A foreign exception while uploading, with no reason
    // found, ends in "reason: nil, statusCode: nil, underlyingIdentity: VeskMac.UnknownError 0)".
    const QString reason = m_reason ? vesk::rawValue(*m_reason) : QStringLiteral("nil");
    const QString status = m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("nil");
    return QStringLiteral("SaveFailure(stage: ") + vesk::rawValue(m_stage) + QStringLiteral(", reason: ") +
           reason + QStringLiteral(", statusCode: ") + status + QStringLiteral(", underlyingIdentity: ") +
           m_underlyingDomain + QLatin1Char(' ') + QString::number(m_underlyingCode) + QLatin1Char(')');
}

VeskSnapshot VeskSnapshot::fromDetail(const RemmetDetailsV2& detail) {
    VeskSnapshot snapshot;
    if (detail.title)
        snapshot.title = nonEmptyTrimmed(*detail.title);
    snapshot.kind = detail.kind;
    if (detail.processingStatus) {
        // Lower-cased first, so the backend's capitals don't matter. A status that isn't
        // recognised leaves isProcessing false.
        const std::optional<RemmetProcessingStatus> status =
            fromRawValue<RemmetProcessingStatus>(detail.processingStatus->toLower());
        snapshot.isProcessing = status && isActivelyProcessing(*status);
    }
    if (!detail.media.isEmpty()) {
        const auto& first = detail.media.first();
        // Only the first medium is looked at; without a thumbnail, its own address serves instead.
        snapshot.thumbnailURL = Url::parse(first.thumbnailUrl ? *first.thumbnailUrl : first.url);
    }
    if (detail.summary)
        snapshot.summary = nonEmptyTrimmed(*detail.summary);
    return snapshot;
}

} // namespace vesk
