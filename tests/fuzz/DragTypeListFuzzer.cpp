// The types another program's drag offers, from the XdndTypeList property it wrote to the
// decision whether the shelf would take the drag. The first byte is the property's format,
// the rest its value; an atom below the size of the table below has that real name, any
// other is named by its own four bytes (Latin-1, NULs and all), as a program may intern them.
#include "VeskMac/capture/DragSessionMonitor.h"
#include "VeskMac/capture/DropTargetView.h"
#include "platform/dragmonitor/DragTypeList.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    if (size == 0)
        return 0;
    static const QStringList known{QString(),
                                   QStringLiteral("text/uri-list"),
                                   QStringLiteral("text/x-moz-url"),
                                   QStringLiteral("_NETSCAPE_URL"),
                                   QStringLiteral("text/plain;charset=utf-8"),
                                   QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("image/png"),
                                   QStringLiteral("image/jpg"),
                                   QStringLiteral("application/pdf"),
                                   QStringLiteral("application/x-color"),
                                   QStringLiteral("XdndDirectSave0"),
                                   QStringLiteral("IMAGE/PNG; charset=x")};
    const QByteArray value = fuzz::bytes(data + 1, size - 1);
    const QList<std::uint32_t> atoms = dragTypeListAtoms(data[0], value);
    if (atoms.size() > value.size() / 4)
        std::abort();
    QHash<std::uint32_t, QString> names;
    for (const std::uint32_t atom : atoms) {
        names.insert(atom, atom < std::uint32_t(known.size())
                               ? known[qsizetype(atom)]
                               : QString::fromLatin1(reinterpret_cast<const char*>(&atom), sizeof atom));
    }
    const QStringList types = dragTypeNames(atoms, names);
    if (types.size() > atoms.size() || types.contains(QString()))
        std::abort();
    (void)DropTargetView::canAccept(DragSessionMonitor::typeIdentifiers(types));
    return 0;
}
