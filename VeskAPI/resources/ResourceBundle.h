#pragma once
// A deliverable's resources: a root folder (a Qt resource prefix or a directory on disk) and
// the translation context its texts are looked up in.

#include <QString>

#include <optional>

namespace vesk {

class ResourceBundle {
public:
    ResourceBundle(QString root, const char* localizationContext)
        : m_root(std::move(root)), m_context(localizationContext) {}

    // The application's own resources (":/vesk/main", texts in the "VeskMac" context).
    static const ResourceBundle& main();

    const QString& root() const { return m_root; }
    const char* localizationContext() const { return m_context; }

    // The path of "<name>.<extension>" directly in subdirectory (the top level when empty);
    // none when no such file exists.
    std::optional<QString> pathForResource(const QString& name, const QString& extension,
                                           const QString& subdirectory = {}) const;

    // The translation of englishKey for the current locale, or englishKey itself.
    QString localizedString(const char* englishKey) const;

private:
    QString m_root;
    const char* m_context;
};

} // namespace vesk
