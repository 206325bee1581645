#pragma once
// Finds the first web link in text the way people write links: with a scheme
// ("https://x.com/a"), or without one ("www.x.com", "x.com/path"), which reads as http.
// Mail addresses, phone numbers and links of other schemes are passed over; punctuation that
// closes a sentence or a bracket around the link is not part of it.

#include "platform/foundation/Url.h"

#include <QString>

#include <optional>

namespace vesk {

class LinkDetector {
public:
    std::optional<Url> firstWebLink(const QString& text) const;
};

} // namespace vesk
