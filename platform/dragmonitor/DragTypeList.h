#pragma once
// Reading the XdndTypeList property that a drag's source sets on its window: the program that
// starts the drag writes it, so its format and length are whatever that program chose.

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vesk {

// The atoms of the property's value in their order: 32-bit items only (any other format
// gives none), and a part item at the end is dropped.
QList<std::uint32_t> dragTypeListAtoms(std::uint8_t format, QByteArrayView value);
// The atoms' names in order; an atom without a name, or with an empty one, is left out.
QStringList dragTypeNames(const QList<std::uint32_t>& atoms, const QHash<std::uint32_t, QString>& names);

} // namespace vesk
