/*
 * Builds the one-line text form of a target. Three helpers each answer one question about a case:
 * its name, the label of its text value and whether that value is optional. description() joins
 * the answers, so a case added to the enumeration needs an entry in each helper that applies to
 * it.
 */
#include "VeskConstants/DeepLinkTarget.h"

namespace vesk {
namespace {

// There is no default branch, so a compiler that warns about unhandled enumerators can point at a
// newly added case. The empty text after the switch is reached only by a value outside the
// enumeration.
QString caseName(DeepLinkTarget::Case c) {
    switch (c) {
    case DeepLinkTarget::Case::remmet:
        return QStringLiteral("remmet");
    case DeepLinkTarget::Case::share:
        return QStringLiteral("share");
    case DeepLinkTarget::Case::joinList:
        return QStringLiteral("joinList");
    case DeepLinkTarget::Case::settingsReminders:
        return QStringLiteral("settingsReminders");
    case DeepLinkTarget::Case::photoLibraryUpload:
        return QStringLiteral("photoLibraryUpload");
    case DeepLinkTarget::Case::list:
        return QStringLiteral("list");
    case DeepLinkTarget::Case::searchVesks:
        return QStringLiteral("searchVesks");
    case DeepLinkTarget::Case::searchCategory:
        return QStringLiteral("searchCategory");
    case DeepLinkTarget::Case::linkInstagram:
        return QStringLiteral("linkInstagram");
    case DeepLinkTarget::Case::settingsActionButton:
        return QStringLiteral("settingsActionButton");
    case DeepLinkTarget::Case::settingsShareExtension:
        return QStringLiteral("settingsShareExtension");
    case DeepLinkTarget::Case::settingsSiriSpotlight:
        return QStringLiteral("settingsSiriSpotlight");
    case DeepLinkTarget::Case::shareExtensionSetupComplete:
        return QStringLiteral("shareExtensionSetupComplete");
    case DeepLinkTarget::Case::lists:
        return QStringLiteral("lists");
    case DeepLinkTarget::Case::wrapped:
        return QStringLiteral("wrapped");
    }
    return {};
}

// An empty label tells description() to print the bare name. searchCategory also falls into the
// default branch, but description() deals with it before asking for a label.
QString label(DeepLinkTarget::Case c) {
    switch (c) {
    case DeepLinkTarget::Case::remmet:
    case DeepLinkTarget::Case::list:
        return QStringLiteral("id");
    case DeepLinkTarget::Case::share:
    case DeepLinkTarget::Case::joinList:
    case DeepLinkTarget::Case::linkInstagram:
        return QStringLiteral("token");
    case DeepLinkTarget::Case::settingsReminders:
        return QStringLiteral("supersededRemmetID");
    case DeepLinkTarget::Case::photoLibraryUpload:
        return QStringLiteral("source");
    case DeepLinkTarget::Case::searchVesks:
        return QStringLiteral("query");
    default:
        return {};
    }
}

bool isOptional(DeepLinkTarget::Case c) {
    return c == DeepLinkTarget::Case::settingsReminders || c == DeepLinkTarget::Case::photoLibraryUpload ||
           c == DeepLinkTarget::Case::searchVesks;
}

} // namespace

QString DeepLinkTarget::description() const {
    const QString name = caseName(m_case);
    // This case keeps its value in m_category, not m_text, and prints it with a leading dot and no
    // label.
    if (m_case == Case::searchCategory)
        return name + u"(." + (m_category ? rawValue(*m_category) : QString()) + u')';
    const QString field = label(m_case);
    if (field.isEmpty())
        return name;
    const QString quoted = m_text ? u'"' + *m_text + u'"' : QStringLiteral("nil");
    // share with abc gives share(token: "abc"), searchVesks with cat gives searchVesks(query:
    // Optional("cat")), and searchVesks without text gives searchVesks(query: nil).
    const QString value = isOptional(m_case) && m_text ? QStringLiteral("Optional(") + quoted + u')' : quoted;
    return name + u'(' + field + u": " + value + u')';
}

} // namespace vesk
