/*
 * Checks how translated text is looked up and how its placeholders are filled. A table of formats
 * first covers substitution alone. The next test shows the English key coming back when no
 * translation matches, and the last installs a small in-memory translator to show that context and
 * key choose the text before the arguments go in.
 */
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace vesk;

TEST(LocalizationTests, FormatsPlaceholdersInOrderOfAppearance) {
    const struct {
        // A placeholder takes the next argument, or the numbered one in forms such as %2$@, and
        // stays as written when no argument is there for it. The qint64 row is 2^53 + 1, which a
        // double would round to 9007199254740992.
        const char* format;
        std::initializer_list<FormatArgument> arguments;
        const char* expected;
    } cases[] = {
        {"Keychain error: %d", {-25300}, "Keychain error: -25300"},
        {"Auth failed (%d): %@", {401, "Bad token"}, "Auth failed (401): Bad token"},
        {"%lld items", {qint64(9007199254740993)}, "9007199254740993 items"},
        {"%ld, %i, %u, %lu", {1, 2, 3, 4}, "1, 2, 3, 4"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"%@ then %lld", {"x", 5}, "x then 5"},
        // Arguments are never read as formats themselves.
        {"%@ / %@", {"%d", "%@"}, "%d / %@"},
        {"100% sure, %% once", {}, "100% sure, % once"},
        {"ends with %", {}, "ends with %"},
        {"%s and % d stay", {"x"}, "%s and % d stay"},
        {"%@ and %@", {"only one"}, "only one and %@"},
        {"%3$@", {"a"}, "%3$@"},
        {"", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLocalized(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(LocalizationTests, WithoutATranslationTheEnglishKeyIsTheText) {
    EXPECT_EQ(localized(localization::VeskAPI, "Invalid server response."),
              QStringLiteral("Invalid server response."));
    EXPECT_EQ(localizedFormat(localization::VeskAPI, "Auth failed (%d): %@", 500, QStringLiteral("x")),
              QStringLiteral("Auth failed (500): x"));
    EXPECT_FALSE(installTranslations(QLocale(QStringLiteral("xx_YY"))));
}

namespace {

// A translation of one context that reorders the placeholders.
class ReorderingTranslator : public QTranslator {
public:
    // A null string tells Qt that this translator has no entry, so the lookup moves on and finally
    // falls back to the source text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "VeskAPI") == 0 && qstrcmp(sourceText, "Auth failed (%d): %@") == 0)
            return QStringLiteral("%2$@ — Anmeldung fehlgeschlagen (%1$d)");
        if (qstrcmp(context, "VeskAPI") == 0 && qstrcmp(sourceText, "On") == 0)
            return QStringLiteral("Ein");
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(LocalizationTests, LooksUpByContextAndSubstitutesAfterTheLookup) {
    ReorderingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(localized(localization::VeskAPI, "On"), QStringLiteral("Ein"));
    EXPECT_EQ(localized(localization::VeskMac, "On"), QStringLiteral("On"));
    EXPECT_EQ(localized(localization::VeskAPI, QStringLiteral("On")), QStringLiteral("Ein"));
    // The key is looked up with its placeholders intact, then %2$@ takes "Bad token" and %1$d
    // takes 401. Filling them first would produce a key the translator does not know.
    EXPECT_EQ(
        localizedFormat(localization::VeskAPI, "Auth failed (%d): %@", 401, QStringLiteral("Bad token")),
        QStringLiteral("Bad token — Anmeldung fehlgeschlagen (401)"));
    QCoreApplication::removeTranslator(&translator);
}
