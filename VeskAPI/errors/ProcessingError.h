#pragma once
// Failures while a screenshot or image is read, encoded, saved or uploaded as a saved item.

#include "platform/foundation/Error.h"

namespace vesk {

class ProcessingError final : public Error {
public:
    enum class Case {
        missingImageData,
        invalidImageData,
        imageEncodingFailed,
        photoSaveDenied,
        photoSaveFailed,
        authenticationRequired,
        uploadFailed,
    };

    explicit ProcessingError(Case kind) : m_case(kind) {}
    Case kind() const { return m_case; }

    QString typeName() const override { return QStringLiteral("ProcessingError"); }
    QString description() const override;
    // The looked-up sentence of the case; always present.
    std::optional<QString> errorDescription() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }

    bool operator==(const ProcessingError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace vesk
