#pragma once
// Localised texts: QCoreApplication::translate with the deliverable's context ("VeskAPI",
// "VeskConstants", "VeskMac"); the English text is the key and the fallback.
// Placeholders are substituted after the lookup, in order of appearance:
//   "%lld", "%ld", "%d", "%i", "%u" take a whole number, "%@" takes text,
//   "%1$@" / "%2$lld" pick an argument by position (for translations that reorder),
//   "%%" is a single "%". Anything else (a lone "%", "%s", ...) stays as written, and so
//   does a placeholder without an argument.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <concepts>
#include <initializer_list>
#include <type_traits>
#include <variant>

namespace vesk {

namespace localization {
inline constexpr const char* VeskAPI = "VeskAPI";
inline constexpr const char* VeskConstants = "VeskConstants";
inline constexpr const char* VeskMac = "VeskMac";
} // namespace localization

// One argument of a localised format: a whole number or a text.
class FormatArgument {
public:
    template <std::integral T>
    requires(!std::same_as<T, bool>) FormatArgument(T value) : m_value(static_cast<qint64>(value)) {}
    FormatArgument(const QString& value) : m_value(value) {}
    FormatArgument(QStringView value) : m_value(value.toString()) {}
    FormatArgument(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}

    // The text a placeholder shows: numbers in decimal, text as it is.
    QString text() const;

private:
    std::variant<qint64, QString> m_value;
};

// The translation of englishKey in context, or englishKey itself.
QString localized(const char* context, const char* englishKey);
QString localized(const char* context, const QString& englishKey);

// Substitutes arguments into an already localised format (see above).
QString formatLocalized(const QString& format, std::initializer_list<FormatArgument> arguments);

// localized() then formatLocalized().
template <typename Key, typename... Args>
QString localizedFormat(const char* context, const Key& englishKey, const Args&... arguments) {
    return formatLocalized(localized(context, englishKey), {FormatArgument(arguments)...});
}

// Loads ":/vesk/translations/vesk_<locale>.qm" (nearest match for locale's UI languages)
// and installs it on the application, replacing one installed before. Returns whether a
// translation was found. Main thread, after the application object exists.
bool installTranslations(const QLocale& locale = QLocale());
// Removes what installTranslations() installed.
void removeTranslations();

} // namespace vesk
