#include "platform/dragmonitor/DragTypeList.h"

#include <cstring>

namespace vesk {

QList<std::uint32_t> dragTypeListAtoms(std::uint8_t format, QByteArrayView value) {
    QList<std::uint32_t> atoms;
    if (format != 32)
        return atoms;
    const qsizetype count = value.size() / qsizetype(sizeof(std::uint32_t));
    atoms.resize(count);
    // Copied, not cast: the reply's bytes promise no alignment.
    if (count > 0)
        std::memcpy(atoms.data(), value.data(), size_t(count) * sizeof(std::uint32_t));
    return atoms;
}

QStringList dragTypeNames(const QList<std::uint32_t>& atoms, const QHash<std::uint32_t, QString>& names) {
    QStringList types;
    for (const std::uint32_t atom : atoms) {
        const QString name = names.value(atom);
        if (!name.isEmpty())
            types.append(name);
    }
    return types;
}

} // namespace vesk
