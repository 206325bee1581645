#pragma once
// The backend's HTML pages: the browser sign-in page, plain messages, a shared item and the
// library page the library window shows.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vesk::devbackend::pages {

QByteArray signIn(const QString& state, const QString& codeChallenge);
QByteArray message(const QString& text);
QByteArray share(const QJsonObject& item, const QString& baseUrl);
QByteArray library(const QString& baseUrl);

} // namespace vesk::devbackend::pages
