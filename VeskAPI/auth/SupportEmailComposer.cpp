/*
 * Builds pre-filled support mail links for two mail clients and hands the default one to an
 * opener. url() is the centre: it takes the address from recipient(), the fixed subject() and the
 * messageBody() made from the user's data, encodes them and joins them into one link.
 * openSupportEmail() builds the default-mail link, checks its scheme and passes it on through a
 * replaceable function, so the steps before the desktop call can run without it.
 */
#include "VeskAPI/auth/SupportEmailComposer.h"

#include "VeskAPI/resources/ResourceBundle.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace vesk {

namespace {

// The default of the build setting "VeskSupportEmail" of the program's bundle.
constexpr char kRecipient[] = "support@vesk.example";

// A plain address: it goes into a mailto link as it is, so nothing that could add to the link.
bool isPlainAddress(const QString& text) {
    // "?" and "&" are in none of the character sets, so a setting that holds either fails and
    // recipient() uses the built-in address.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(text).hasMatch();
}

// RFC 3986 query text: unreserved characters, the sub-delimiters other than "&" and "=", and
// ":", "@", "/", "?" stay; everything else is percent-encoded byte by byte (a space is %20).
QString encodeQueryComponent(const QString& text) {
    // "a b&c=d" becomes "a%20b%26c%3Dd", and a line feed becomes "%0A". The result is plain ASCII,
    // so fromLatin1() loses nothing.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("!$'()*+,;:@/?")));
}

// Absent, empty and blank values all give the same localised text, so both lines of the mail body
// are filled.
QString valueOrNotAvailable(const std::optional<QString>& value) {
    const QString trimmed = value ? text::trimmed(*value) : QString();
    if (trimmed.isEmpty()) {
        return ResourceBundle::main().localizedString(QT_TRANSLATE_NOOP("VeskMac", "Not available"));
    }
    return trimmed;
}

} // namespace

QString rawValue(SupportEmailClient client) {
    switch (client) {
    case SupportEmailClient::defaultMail:
        return QStringLiteral("defaultMail");
    case SupportEmailClient::gmail:
        return QStringLiteral("gmail");
    }
    return {};
}

// Compares against rawValue() of each client, so the names are written in one place only. A new
// client must also be added to allClients(), or its name is not found here.
template <> std::optional<SupportEmailClient> fromRawValue<SupportEmailClient>(const QString& raw) {
    for (SupportEmailClient client : SupportEmailComposer::allClients()) {
        if (rawValue(client) == raw) {
            return client;
        }
    }
    return std::nullopt;
}

namespace SupportEmailComposer {

const QList<SupportEmailClient>& allClients() {
    static const QList<SupportEmailClient> clients{SupportEmailClient::defaultMail,
                                                   SupportEmailClient::gmail};
    return clients;
}

QString recipient() {
    const auto configured = BundleInfo::main().string(QStringLiteral("VeskSupportEmail"));
    // A missing setting and one that is no plain address both lead to the built-in address, so the
    // result is never empty.
    if (configured && isPlainAddress(*configured)) {
        return *configured;
    }
    return QString::fromLatin1(kRecipient);
}

QString subject() {
    static const QString text =
        ResourceBundle::main().localizedString(QT_TRANSLATE_NOOP("VeskMac", "Vesk Support Request"));
    return text;
}

const std::optional<Url>& gmailAvailabilityURL() {
    static const std::optional<Url> url = Url::parse(QStringLiteral("googlegmail:///co"));
    return url;
}

// The text starts with two line breaks, which puts the user's data below an empty space. The
// placeholders are filled in order, first the id and then the e-mail, so the list must keep that
// order.
QString messageBody(const SupportEmailContext& context) {
    // The application's own texts, as the mail is the application's.
    return formatLocalized(
        ResourceBundle::main().localizedString(QT_TRANSLATE_NOOP("VeskMac", "\n\nUser ID: %@\nEmail: %@")),
        {valueOrNotAvailable(context.userId), valueOrNotAvailable(context.email)});
}

std::optional<Url> url(SupportEmailClient client, const SupportEmailContext& context) {
    QList<std::pair<QString, QString>> items;
    QString prefix;
    // A mailto link carries the recipient before the "?", while the other form takes it as a "to"
    // item in the query.
    if (client == SupportEmailClient::defaultMail) {
        prefix = QStringLiteral("mailto:") + recipient();
    } else {
        prefix = QStringLiteral("googlegmail:///co");
        items.append({QStringLiteral("to"), recipient()});
    }
    items.append({QStringLiteral("subject"), subject()});
    items.append({QStringLiteral("body"), messageBody(context)});
    QStringList query;
    for (const auto& [name, value] : items) {
        // Name and value are encoded before they are joined, so an "&" or "=" in the user's data
        // cannot start another item.
        query.append(encodeQueryComponent(name) + u'=' + encodeQueryComponent(value));
    }
    return Url::parse(prefix + u'?' + query.join(u'&'));
}

bool openWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool openSupportEmail(const SupportEmailContext& context, const UrlOpener& opener) {
    const auto draft = url(SupportEmailClient::defaultMail, context);
    // Without a link, or with another scheme, the opener is not called.
    if (!draft || draft->scheme() != QLatin1String("mailto")) {
        return false;
    }
    // The text is already percent-encoded, so it is read as encoded and not encoded a second time.
    // Strict mode gives an invalid QUrl for malformed text instead of repairing it.
    const QUrl target = QUrl::fromEncoded(draft->toString().toUtf8(), QUrl::StrictMode);
    return opener(target);
}

} // namespace SupportEmailComposer

} // namespace vesk
