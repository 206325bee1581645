#pragma once
// Decoding failures with the coding path that led to the failing value.
//
// description() reads `<kind>(path: "<path>", "<debugDescription>")`, e.g.
//   keyNotFound(path: "items[2].id", "No value associated with key \"id\".")
// The path joins keys with "." and writes list indices as "[n]"; the root is "".

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// One step of a coding path: a key of an object or an index into a list.
struct CodingKey {
    QString stringValue;
    std::optional<qsizetype> intValue;

    static CodingKey key(QString name) { return CodingKey{std::move(name), std::nullopt}; }
    static CodingKey index(qsizetype i) { return CodingKey{QString(), i}; }

    bool operator==(const CodingKey&) const = default;
};

using CodingPath = QList<CodingKey>;

// "items[2].id"
QString codingPathText(const CodingPath& path);

class DecodingError final : public Error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, QString debugDescription);

    Kind kind() const { return m_kind; }
    const CodingPath& codingPath() const { return m_codingPath; }
    QString codingPathText() const { return vesk::codingPathText(m_codingPath); }
    const QString& debugDescription() const { return m_debugDescription; }

    QString typeName() const override { return QStringLiteral("DecodingError"); }
    QString description() const override;
    // "The data couldn’t be read because it is missing." (keyNotFound, valueNotFound) or
    // "The data couldn’t be read because it isn’t in the correct format." (typeMismatch, dataCorrupted).
    QString localizedDescription() const override;
    // The domain and codes error reports group decoding failures under: 4865 (missing) / 4864
    // (corrupt).
    QString domain() const override { return QStringLiteral("NSCocoaErrorDomain"); }
    qint64 code() const override;

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    CodingPath m_codingPath;
    QString m_debugDescription;
};

} // namespace vesk
