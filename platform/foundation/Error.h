#pragma once
// The error model every layer shares: failures are exceptions derived from vesk::Error.
// description() is the text that log lines and text rules read: the case's name, then its
// labelled values in parentheses (`unauthorized`, `httpError(statusCode: 500, message: Optional("x"))`).

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace vesk {

class Error : public std::exception {
public:
    ~Error() override;

    // Short type name, e.g. "RemmetClientError".
    virtual QString typeName() const = 0;
    // Full textual description: the case name with its payload.
    virtual QString description() const = 0;
    // Optional user-facing sentence (LocalizedError.errorDescription).
    virtual std::optional<QString> errorDescription() const { return std::nullopt; }
    // errorDescription() when there is one, else
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    virtual QString localizedDescription() const;
    // Bridged error domain: "VeskAPI.<typeName>" unless the type says otherwise.
    virtual QString domain() const;
    // Bridged code: the case's ordinal for enumeration errors.
    virtual qint64 code() const { return 0; }

    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// What a cancelled task throws.
class CancellationError final : public Error {
public:
    QString typeName() const override { return QStringLiteral("CancellationError"); }
    QString description() const override { return QStringLiteral("CancellationError()"); }
    QString domain() const override { return QStringLiteral("Swift.CancellationError"); }
    qint64 code() const override { return 1; }
};

// URL-loading failures with the platform's negative codes.
class UrlError final : public Error {
public:
    enum Code : int {
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        DNSLookupFailed = -1006,
        NotConnectedToInternet = -1009,
        BadServerResponse = -1011,
        DataLengthExceedsMaximum = -1103,
    };

    explicit UrlError(int code, QString failingUrl = {});

    int urlCode() const { return m_code; }
    const QString& failingUrl() const { return m_failingUrl; }

    QString typeName() const override { return QStringLiteral("URLError"); }
    // "Error Domain=NSURLErrorDomain Code=-1001 "The request timed out."" (query never included).
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("NSURLErrorDomain"); }
    qint64 code() const override { return m_code; }

    // The platform's sentence for a code ("The request timed out.").
    static QString message(int code);

private:
    int m_code;
    QString m_failingUrl;
};

// A text as a description quotes it: "x" with \ and " escaped.
QString quotedForDescription(const QString& text);
// `Optional("x")` or `nil`.
QString optionalForDescription(const std::optional<QString>& text);

// The description of whatever an exception_ptr holds (vesk::Error, std::exception or unknown).
QString describe(const std::exception_ptr& error);
// The user-facing sentence of a vesk::Error, else the same as describe().
QString localizedDescribe(const std::exception_ptr& error);

} // namespace vesk
