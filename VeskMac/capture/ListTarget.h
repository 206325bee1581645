#pragma once
// A list offered as a drop row or in the list picker.

#include <QString>

namespace vesk {

struct ListTarget {
    QString id;
    QString title;
    int veskCount = 0;

    friend bool operator==(const ListTarget&, const ListTarget&) = default;
};

} // namespace vesk
