/*
 * Resolves resource names to paths under a bundle's root and looks up its texts in its translation
 * context.
 */
#include "VeskAPI/resources/ResourceBundle.h"

#include "platform/foundation/Localization.h"

#include <QFileInfo>

namespace vesk {

const ResourceBundle& ResourceBundle::main() {
    // Built on the first call and shared afterwards; initialization of a local static is
    // thread-safe.
    static const ResourceBundle bundle(QStringLiteral(":/vesk/main"), localization::VeskMac);
    return bundle;
}

std::optional<QString> ResourceBundle::pathForResource(const QString& name, const QString& extension,
                                                       const QString& subdirectory) const {
    // A name that climbs out of its folder is no resource of ours.
    if (name.isEmpty() || name.contains(u'/') || extension.contains(u'/') || name == u".." ||
        subdirectory.contains(u".."))
        return std::nullopt;
    // With root ":/vesk/main", subdirectory "a/b", name "c" and extension "txt" this builds
    // ":/vesk/main/a/b/c.txt".
    QString path = m_root;
    if (!subdirectory.isEmpty())
        path += u'/' + subdirectory;
    path += u'/' + name;
    if (!extension.isEmpty())
        path += u'.' + extension;
    const QFileInfo info(path);
    // A folder of that name exists too, but is not a resource.
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return path;
}

QString ResourceBundle::localizedString(const char* englishKey) const {
    return localized(m_context, englishKey);
}

} // namespace vesk
