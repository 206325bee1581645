#pragma once
// The result of saving one drop item: saved, refused (an expected outcome with a fixed
// sentence for the user) or failed (a thrown error with its stage, the backend's failure
// class and the HTTP status), and what the shelf shows of a saved item.

#include "VeskAPI/errors/VeskCreateFailureReason.h"
#include "VeskMac/capture/DropItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace vesk {

struct RemmetDetailsV2;

enum class SaveStage { preparing, uploading, creating };
QString rawValue(SaveStage stage);
template <> std::optional<SaveStage> fromRawValue<SaveStage>(const QString& raw);

struct CreatedVesk {
    QString id;
    friend bool operator==(const CreatedVesk&, const CreatedVesk&) = default;
};

// The backend's answer to one create call.
struct BackendSaveResult {
    struct Rejected {
        QString reason;
        QString message;
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    static BackendSaveResult started(CreatedVesk created) { return BackendSaveResult{std::move(created)}; }
    static BackendSaveResult rejected(QString reason, QString message) {
        return BackendSaveResult{Rejected{std::move(reason), std::move(message)}};
    }
    std::variant<CreatedVesk, Rejected> value;
    friend bool operator==(const BackendSaveResult&, const BackendSaveResult&) = default;
};

// A dropped link itself, or the bytes of the first uploaded image.
using SavedVeskPreview = std::variant<DroppedLink, QByteArray>;

struct SavedVeskNote {
    enum class Case { pdfPagesKept, imageWithoutLink };
    static SavedVeskNote pdfPagesKept(int kept, int total) { return {Case::pdfPagesKept, kept, total}; }
    static SavedVeskNote imageWithoutLink() { return {Case::imageWithoutLink, 0, 0}; }
    Case kind;
    int kept;
    int total;
    friend bool operator==(const SavedVeskNote&, const SavedVeskNote&) = default;
};

struct SavedVesk {
    QString id;
    DropItemKind itemKind;
    SavedVeskPreview preview;
    std::optional<SavedVeskNote> note;
    // What the dropped file calls itself, shown until the backend has named the item: a PDF's
    // own title, else its file name. None for links and images.
    std::optional<QString> name = std::nullopt;
    friend bool operator==(const SavedVesk&, const SavedVesk&) = default;
};

// Why an item was not saved although nothing failed on the backend's side.
class RejectReason {
public:
    enum class Case {
        unsupportedFile,
        lockedPDF,
        unreadableFile,
        tooManyItems,
        backend,
        textWithoutLink,
        uncopiedFile
    };

    static constexpr int dropLimit = 20;

    static RejectReason unsupportedFile(std::optional<QString> name) {
        return {Case::unsupportedFile, std::move(name)};
    }
    static RejectReason lockedPDF(QString name) { return {Case::lockedPDF, std::move(name)}; }
    static RejectReason unreadableFile(std::optional<QString> name) {
        return {Case::unreadableFile, std::move(name)};
    }
    static RejectReason tooManyItems(int count) { return {Case::tooManyItems, std::nullopt, count}; }
    static RejectReason backend(QString reason, QString message) {
        return {Case::backend, std::nullopt, 0, std::move(reason), std::move(message)};
    }
    static RejectReason textWithoutLink() { return {Case::textWithoutLink}; }
    // A dropped file whose copy in the cache could not be written; systemError is the errno.
    static RejectReason uncopiedFile(std::optional<QString> name, int systemError) {
        RejectReason reason{Case::uncopiedFile, std::move(name)};
        reason.m_systemError = systemError;
        return reason;
    }

    Case kind() const { return m_case; }
    const std::optional<QString>& name() const { return m_name; }
    int count() const { return m_count; }
    const QString& backendReason() const { return m_reason; }
    const QString& backendMessage() const { return m_message; }
    int systemError() const { return m_systemError; }
    // uncopiedFile for want of space (the disk or the user's quota full).
    bool isDiskFull() const;

    // The sentence the user reads, localised; a backend refusal's message as it was sent.
    QString message() const;

    friend bool operator==(const RejectReason&, const RejectReason&) = default;

private:
    RejectReason(Case c, std::optional<QString> name = std::nullopt, int count = 0, QString reason = {},
                 QString message = {})
        : m_case(c), m_name(std::move(name)), m_count(count), m_reason(std::move(reason)),
          m_message(std::move(message)) {}

    Case m_case;
    std::optional<QString> m_name;
    int m_count = 0;
    QString m_reason;
    QString m_message;
    int m_systemError = 0;
};

// A save that failed. Reported under the identity (domain, code) of what went wrong, not
// under its own type.
class SaveFailure final : public Error {
public:
    SaveFailure(SaveStage stage, std::optional<VeskCreateFailureReason> reason, std::optional<int> statusCode,
                QString underlyingDomain, qint64 underlyingCode);
    static SaveFailure from(SaveStage stage, const std::exception_ptr& error);
    static SaveFailure from(SaveStage stage, const Error& error);
    // What the shelf says when a save failed for that reason, localised.
    static QString message(std::optional<VeskCreateFailureReason> reason);

    SaveStage stage() const { return m_stage; }
    const std::optional<VeskCreateFailureReason>& reason() const { return m_reason; }
    const std::optional<int>& statusCode() const { return m_statusCode; }
    const QString& underlyingDomain() const { return m_underlyingDomain; }
    qint64 underlyingCode() const { return m_underlyingCode; }

    QString typeName() const override { return QStringLiteral("SaveFailure"); }
    QString description() const override;
    QString domain() const override { return m_underlyingDomain; }
    qint64 code() const override { return m_underlyingCode; }

    friend bool operator==(const SaveFailure& a, const SaveFailure& b) {
        return a.m_stage == b.m_stage && a.m_reason == b.m_reason && a.m_statusCode == b.m_statusCode &&
               a.m_underlyingDomain == b.m_underlyingDomain && a.m_underlyingCode == b.m_underlyingCode;
    }

private:
    SaveStage m_stage;
    std::optional<VeskCreateFailureReason> m_reason;
    std::optional<int> m_statusCode;
    QString m_underlyingDomain;
    qint64 m_underlyingCode;
};

using SaveOutcome = std::variant<SavedVesk, RejectReason, SaveFailure>;

// What the shelf shows of a saved item once the backend knows more.
struct VeskSnapshot {
    std::optional<QString> title;
    QString kind;
    bool isProcessing = false;
    std::optional<Url> thumbnailURL;
    std::optional<QString> summary;

    static VeskSnapshot fromDetail(const RemmetDetailsV2& detail);
    friend bool operator==(const VeskSnapshot&, const VeskSnapshot&) = default;
};

} // namespace vesk
