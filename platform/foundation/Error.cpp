#include "platform/foundation/Error.h"

namespace vesk {

Error::~Error() = default;

QString Error::localizedDescription() const {
    if (auto text = errorDescription()) {
        return *text;
    }
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain()).arg(code());
}

QString Error::domain() const {
    return QStringLiteral("VeskAPI.") + typeName();
}

const char* Error::what() const noexcept {
    try {
        m_what = description().toStdString();
        return m_what.c_str();
    } catch (...) {
        return "vesk::Error";
    }
}

UrlError::UrlError(int code, QString failingUrl) : m_code(code), m_failingUrl(std::move(failingUrl)) {}

QString UrlError::message(int code) {
    switch (code) {
    case Cancelled:
        return QStringLiteral("cancelled");
    case BadURL:
        return QStringLiteral("bad URL");
    case TimedOut:
        return QStringLiteral("The request timed out.");
    case UnsupportedURL:
        return QStringLiteral("unsupported URL");
    case CannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case DNSLookupFailed:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case NotConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case BadServerResponse:
        return QStringLiteral("The server returned a bad response.");
    case DataLengthExceedsMaximum:
        return QStringLiteral("resource exceeds maximum size");
    default:
        return QStringLiteral("An unknown error occurred.");
    }
}

QString UrlError::description() const {
    return QStringLiteral("Error Domain=NSURLErrorDomain Code=%1 %2")
        .arg(m_code)
        .arg(quotedForDescription(message(m_code)));
}

std::optional<QString> UrlError::errorDescription() const {
    return message(m_code);
}

QString quotedForDescription(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
        }
        out += c;
    }
    out += u'"';
    return out;
}

QString optionalForDescription(const std::optional<QString>& text) {
    return text ? QStringLiteral("Optional(") + quotedForDescription(*text) + u')' : QStringLiteral("nil");
}

QString describe(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("nil");
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString localizedDescribe(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const Error& e) {
        return e.localizedDescription();
    } catch (...) {
    }
    return describe(error);
}

} // namespace vesk
