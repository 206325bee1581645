/*
 * Looks up texts through Qt's translation system, fills in their placeholders and manages the one
 * installed translator. Substitution runs on the looked-up text, so a translation can reorder its
 * placeholders, and an untranslated English key is formatted the same way. Installing and removing
 * share a single static holder that owns the translator, since Qt only keeps a pointer to it.
 */
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QList>
#include <QTranslator>

#include <memory>

namespace vesk {

QString FormatArgument::text() const {
    if (const auto* n = std::get_if<qint64>(&m_value))
        return QString::number(*n);
    return std::get<QString>(m_value);
}

QString localized(const char* context, const char* englishKey) {
    return QCoreApplication::translate(context, englishKey);
}

QString localized(const char* context, const QString& englishKey) {
    const QByteArray key = englishKey.toUtf8();
    return QCoreApplication::translate(context, key.constData());
}

namespace {

// ASCII digits only; QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

QString formatLocalized(const QString& format, std::initializer_list<FormatArgument> arguments) {
    const QList<FormatArgument> args(arguments);
    QString out;
    out.reserve(format.size());
    qsizetype next = 0; // the argument an unnumbered placeholder takes
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= n) {
            out.append(c);
            ++i;
            continue;
        }
        if (format.at(i + 1) == u'%') {
            out.append(u'%');
            i += 2;
            continue;
        }
        // Optional "<n>$", then "@" or an integer conversion with its length modifiers.
        qsizetype j = i + 1;
        qsizetype position = -1;
        qsizetype k = j;
        while (k < n && isDigit(format.at(k)))
            ++k;
        // Digits are a position only when "$" follows. "%2$lld" gives position 1 and moves j to
        // the first "l"; in "%5d" j stays on the "5", nothing matches and the text is kept.
        if (k > j && k < n && format.at(k) == u'$') {
            position = format.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        bool matched = false;
        if (j < n && format.at(j) == u'@') {
            matched = true;
            ++j;
        } else {
            // Length modifiers are skipped without effect, because the argument carries its own
            // type.
            qsizetype m = j;
            while (m < n && (format.at(m) == u'l' || format.at(m) == u'q' || format.at(m) == u'z' ||
                             format.at(m) == u'h' || format.at(m) == u't' || format.at(m) == u'j'))
                ++m;
            if (m < n && (format.at(m) == u'd' || format.at(m) == u'i' || format.at(m) == u'u')) {
                matched = true;
                j = m + 1;
            }
        }
        const qsizetype index = position >= 0 ? position : next;
        if (!matched || index < 0 || index >= args.size()) {
            // Not ours, or no argument for it: keep the text as written.
            out.append(c);
            ++i;
            continue;
        }
        // Inserted text is not scanned again, so a "%" inside an argument stays literal.
        out.append(args.at(index).text());
        // Numbered placeholders leave next alone: "%2$@ %@" with "a", "b" gives "b a".
        if (position < 0)
            ++next;
        i = j;
    }
    return out;
}

namespace {

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool installTranslations(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("vesk"), QStringLiteral("_"),
                          QStringLiteral(":/vesk/translations")))
        return false;
    // Runs only after a successful load, so a failed one leaves the previous translation in place.
    removeTranslations();
    QCoreApplication::installTranslator(translator.get());
    // Moving the pointer keeps the object's address, which Qt already holds.
    installed() = std::move(translator);
    return true;
}

void removeTranslations() {
    if (auto& translator = installed()) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
}

} // namespace vesk
