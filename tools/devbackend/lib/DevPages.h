#pragma once
// The backend's HTML pages: the browser sign-in page, plain messages, a shared item and the
// library page the library window shows.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk::devbackend::pages {

QByteArray signIn(const QString& state, const QString& codeChallenge);
QByteArray message(const QString& text);
QByteArray share(const QJsonObject& item, const QString& baseUrl);
// What the library page follows, for the whole library or one list: each section's query
// (path, args), what it shows ("items", "lists", a list's heading "list" with its listId, a list's
// "members"). The page carries them as the JSON of its "sections" element.
QJsonArray librarySections(const std::optional<QString>& listId);
// The library page, or one list's page.
QByteArray library(const std::optional<QString>& listId);

} // namespace vesk::devbackend::pages
