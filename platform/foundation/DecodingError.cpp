#include "platform/foundation/DecodingError.h"

namespace vesk {

QString codingPathText(const CodingPath& path) {
    QString out;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            out += u'[' + QString::number(*key.intValue) + u']';
        } else {
            if (!out.isEmpty()) {
                out += u'.';
            }
            out += key.stringValue;
        }
    }
    return out;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, QString debugDescription)
    : m_kind(kind), m_codingPath(std::move(codingPath)), m_debugDescription(std::move(debugDescription)) {}

QString DecodingError::kindName(Kind kind) {
    switch (kind) {
    case Kind::keyNotFound:
        return QStringLiteral("keyNotFound");
    case Kind::valueNotFound:
        return QStringLiteral("valueNotFound");
    case Kind::typeMismatch:
        return QStringLiteral("typeMismatch");
    case Kind::dataCorrupted:
        return QStringLiteral("dataCorrupted");
    }
    return {};
}

QString DecodingError::description() const {
    return kindName(m_kind) + QStringLiteral("(path: ") + quotedForDescription(codingPathText()) +
           QStringLiteral(", ") + quotedForDescription(m_debugDescription) + u')';
}

QString DecodingError::localizedDescription() const {
    return code() == 4865
               ? QStringLiteral("The data couldn’t be read because it is missing.")
               : QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

qint64 DecodingError::code() const {
    switch (m_kind) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return 4865;
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        return 4864;
    }
    return 4864;
}

} // namespace vesk
