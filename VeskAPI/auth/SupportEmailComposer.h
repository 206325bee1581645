#pragma once
// Pre-filled support mail drafts: to the support mailbox, a fixed subject, and a body with the
// user's id and e-mail. Builds the URLs; openSupportEmail() hands a "mailto" URL to the
// desktop's mail handler (nothing else is ever opened). There is no Gmail client on this
// desktop: its URL is built, but nothing here can open it.

#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

enum class SupportEmailClient { defaultMail, gmail };

QString rawValue(SupportEmailClient client);
template <> std::optional<SupportEmailClient> fromRawValue<SupportEmailClient>(const QString& raw);

struct SupportEmailContext {
    std::optional<QString> userId;
    std::optional<QString> email;

    friend bool operator==(const SupportEmailContext&, const SupportEmailContext&) = default;
};

namespace SupportEmailComposer {

// Every client, defaultMail first.
const QList<SupportEmailClient>& allClients();
// The support mailbox, a setting of the build.
QString recipient();
// "Vesk Support Request", localised once at first use.
QString subject();
// "googlegmail:///co".
const std::optional<Url>& gmailAvailabilityURL();

QString messageBody(const SupportEmailContext& context);
std::optional<Url> url(SupportEmailClient client, const SupportEmailContext& context);

// Opens a URL with the desktop's handler; true when it was handed over.
using UrlOpener = std::function<bool(const QUrl&)>;
// QDesktopServices.
bool openWithDesktop(const QUrl& url);
// Opens the default-mail draft through opener; false when nothing was opened.
bool openSupportEmail(const SupportEmailContext& context, const UrlOpener& opener = openWithDesktop);

} // namespace SupportEmailComposer

} // namespace vesk
