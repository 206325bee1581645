/*
 * Converts the image metadata structs to JSON text and back. Writing goes through SortedObject: a
 * nested struct is encoded to finished bytes first, then placed as a value in its parent, and
 * encodePayload turns the outermost object into a QString. A non-finite number makes its own
 * object yield nothing, which in turn fails the objects around it, so the caller gets whole JSON
 * or none. Reading runs the other way, with nested decode functions passed down as field readers.
 * The key strings are spelled out separately on both sides and must stay equal.
 */
#include "VeskAPI/uploads/ImageMetadataPayload.h"

#include "platform/foundation/Json.h"

#include <cmath>
#include <map>

namespace vesk {
namespace {

// An object under construction whose keys come out sorted. Any non-finite number spoils it.
class SortedObject {
public:
    // Leaves the key out when there is no value, otherwise forwards to the overload for the
    // contained type. An optional QByteArray does not come here: the non-template overload below
    // matches equally well and so wins.
    template <class T> void add(const QString& key, const std::optional<T>& value) {
        if (value)
            add(key, *value);
    }
    // JSON has no form for NaN or infinity, so such a value fails the object as a whole and is not
    // dropped like an absent one.
    void add(const QString& key, double value) {
        if (!std::isfinite(value)) {
            m_failed = true;
            return;
        }
        put(key, value);
    }
    void add(const QString& key, qint64 value) { put(key, value); }
    void add(const QString& key, bool value) { put(key, value); }
    void add(const QString& key, const QString& value) { put(key, value); }
    void add(const QString& key, const QStringList& value) { put(key, value); }
    // Takes an object that is already encoded and stores its bytes unchanged. Here nullopt means
    // that encoding the nested object failed, not that the field is absent, so callers must test
    // for absence before they call.
    void add(const QString& key, const std::optional<QByteArray>& json) {
        if (!json)
            m_failed = true;
        else
            m_fields[key] = *json;
    }

    // Joins the stored fields in key order; an object with no fields gives "{}". Adding b = 1 and
    // then a = true gives {"a":true,"b":1}.
    std::optional<QByteArray> toJson() const {
        if (m_failed)
            return std::nullopt;
        QByteArray out = "{";
        bool first = true;
        for (const auto& [key, json] : m_fields) {
            if (!first)
                out += ',';
            first = false;
            json::write(out, key);
            out += ':';
            // The value was encoded when it was added, so it must not be escaped or quoted again.
            out += json;
        }
        out += '}';
        return out;
    }

private:
    // Encodes at once, so the map holds JSON fragments of one type whatever the value was. Adding
    // a key twice keeps the later value.
    template <class T> void put(const QString& key, const T& value) { m_fields[key] = json::encode(value); }

    // QString orders by UTF-16 code unit, which puts capitals before small letters: "isScreenshot"
    // comes before "iso" because S sorts below o.
    std::map<QString, QByteArray> m_fields;
    // Once set, it stays set; fields added later cannot make the object valid again.
    bool m_failed = false;
};

std::optional<QByteArray> encode(const MetadataConfidence& c) {
    SortedObject o;
    o.add(QStringLiteral("source"), c.source);
    o.add(QStringLiteral("confidence"), c.confidence);
    o.add(QStringLiteral("rationale"), c.rationale);
    return o.toJson();
}

// The guards keep an absent part out of the object. Passing nullopt on to add would fail the
// provenance, and with it the payload. With all three parts absent the result is "{}".
std::optional<QByteArray> encode(const MetadataProvenance& p) {
    SortedObject o;
    if (p.isScreenshot)
        o.add(QStringLiteral("isScreenshot"), encode(*p.isScreenshot));
    if (p.captureTime)
        o.add(QStringLiteral("captureTime"), encode(*p.captureTime));
    if (p.location)
        o.add(QStringLiteral("location"), encode(*p.location));
    return o.toJson();
}

// The order of these calls has no effect on the output, since the map sorts the keys: dpiWidth is
// added before dpiHeight but written after it. A new field needs a line here and one in decode
// with the same key, or it is lost in one direction.
std::optional<QByteArray> encode(const NormalizedImageMetadata& n) {
    SortedObject o;
    o.add(QStringLiteral("originalFilename"), n.originalFilename);
    o.add(QStringLiteral("sourceType"), n.sourceType);
    o.add(QStringLiteral("sourceUrl"), n.sourceUrl);
    o.add(QStringLiteral("contentType"), n.contentType);
    o.add(QStringLiteral("fileSizeBytes"), n.fileSizeBytes);
    o.add(QStringLiteral("pixelWidth"), n.pixelWidth);
    o.add(QStringLiteral("pixelHeight"), n.pixelHeight);
    o.add(QStringLiteral("orientation"), n.orientation);
    o.add(QStringLiteral("colorModel"), n.colorModel);
    o.add(QStringLiteral("depth"), n.depth);
    o.add(QStringLiteral("hasAlpha"), n.hasAlpha);
    o.add(QStringLiteral("dpiWidth"), n.dpiWidth);
    o.add(QStringLiteral("dpiHeight"), n.dpiHeight);
    o.add(QStringLiteral("cameraMake"), n.cameraMake);
    o.add(QStringLiteral("cameraModel"), n.cameraModel);
    o.add(QStringLiteral("lensModel"), n.lensModel);
    o.add(QStringLiteral("software"), n.software);
    o.add(QStringLiteral("exposureTime"), n.exposureTime);
    o.add(QStringLiteral("fNumber"), n.fNumber);
    o.add(QStringLiteral("iso"), n.iso);
    o.add(QStringLiteral("focalLength"), n.focalLength);
    o.add(QStringLiteral("captureTimeMs"), n.captureTimeMs);
    o.add(QStringLiteral("captureTimeOffsetMinutes"), n.captureTimeOffsetMinutes);
    o.add(QStringLiteral("captureTimeOriginal"), n.captureTimeOriginal);
    o.add(QStringLiteral("captureTimeDigitized"), n.captureTimeDigitized);
    o.add(QStringLiteral("captureTimeTiff"), n.captureTimeTiff);
    o.add(QStringLiteral("gpsLatitude"), n.gpsLatitude);
    o.add(QStringLiteral("gpsLongitude"), n.gpsLongitude);
    o.add(QStringLiteral("gpsAltitude"), n.gpsAltitude);
    o.add(QStringLiteral("gpsSpeed"), n.gpsSpeed);
    o.add(QStringLiteral("gpsImgDirection"), n.gpsImgDirection);
    o.add(QStringLiteral("gpsTimestamp"), n.gpsTimestamp);
    o.add(QStringLiteral("gpsDateStamp"), n.gpsDateStamp);
    o.add(QStringLiteral("isScreenshot"), n.isScreenshot);
    o.add(QStringLiteral("screenshotConfidence"), n.screenshotConfidence);
    return o.toJson();
}

// Gives the list reader a plain function address, so that it can be passed to optional and
// required in the same way as the decode functions.
QStringList stringList(const JsonValueReader& v) {
    return json::listOf<QString>()(v);
}

} // namespace

MetadataConfidence MetadataConfidence::decode(const JsonObjectReader& r) {
    MetadataConfidence c;
    c.source = r.optional<QString>("source");
    c.confidence = r.optional<double>("confidence");
    c.rationale = r.optional("rationale", &stringList);
    return c;
}

MetadataProvenance MetadataProvenance::decode(const JsonObjectReader& r) {
    MetadataProvenance p;
    p.isScreenshot = r.optional("isScreenshot", &MetadataConfidence::decode);
    p.captureTime = r.optional("captureTime", &MetadataConfidence::decode);
    p.location = r.optional("location", &MetadataConfidence::decode);
    return p;
}

// The type named in each call has to agree with the member and with what encode writes.
// captureTimeMs is a double although the offset in minutes is an integer.
NormalizedImageMetadata NormalizedImageMetadata::decode(const JsonObjectReader& r) {
    NormalizedImageMetadata n;
    n.originalFilename = r.optional<QString>("originalFilename");
    n.sourceType = r.optional<QString>("sourceType");
    n.sourceUrl = r.optional<QString>("sourceUrl");
    n.contentType = r.optional<QString>("contentType");
    n.fileSizeBytes = r.optional<qint64>("fileSizeBytes");
    n.pixelWidth = r.optional<qint64>("pixelWidth");
    n.pixelHeight = r.optional<qint64>("pixelHeight");
    n.orientation = r.optional<qint64>("orientation");
    n.colorModel = r.optional<QString>("colorModel");
    n.depth = r.optional<qint64>("depth");
    n.hasAlpha = r.optional<bool>("hasAlpha");
    n.dpiWidth = r.optional<double>("dpiWidth");
    n.dpiHeight = r.optional<double>("dpiHeight");
    n.cameraMake = r.optional<QString>("cameraMake");
    n.cameraModel = r.optional<QString>("cameraModel");
    n.lensModel = r.optional<QString>("lensModel");
    n.software = r.optional<QString>("software");
    n.exposureTime = r.optional<double>("exposureTime");
    n.fNumber = r.optional<double>("fNumber");
    n.iso = r.optional<double>("iso");
    n.focalLength = r.optional<double>("focalLength");
    n.captureTimeMs = r.optional<double>("captureTimeMs");
    n.captureTimeOffsetMinutes = r.optional<qint64>("captureTimeOffsetMinutes");
    n.captureTimeOriginal = r.optional<QString>("captureTimeOriginal");
    n.captureTimeDigitized = r.optional<QString>("captureTimeDigitized");
    n.captureTimeTiff = r.optional<QString>("captureTimeTiff");
    n.gpsLatitude = r.optional<double>("gpsLatitude");
    n.gpsLongitude = r.optional<double>("gpsLongitude");
    n.gpsAltitude = r.optional<double>("gpsAltitude");
    n.gpsSpeed = r.optional<double>("gpsSpeed");
    n.gpsImgDirection = r.optional<double>("gpsImgDirection");
    n.gpsTimestamp = r.optional<QString>("gpsTimestamp");
    n.gpsDateStamp = r.optional<QString>("gpsDateStamp");
    n.isScreenshot = r.optional<bool>("isScreenshot");
    n.screenshotConfidence = r.optional<double>("screenshotConfidence");
    return n;
}

// The four required keys are ones encodePayload writes even when the nested structs are empty, as
// "{}", so its own output satisfies them. Only raw may be missing. The version is stored as read
// and not compared with 1.
ImageMetadataPayload ImageMetadataPayload::decode(const JsonObjectReader& r) {
    ImageMetadataPayload p;
    p.version = r.required<qint64>("version");
    p.provenanceEnabled = r.required<bool>("provenanceEnabled");
    p.raw = r.optional<QString>("raw");
    p.normalized = r.required("normalized", &NormalizedImageMetadata::decode);
    p.provenance = r.required("provenance", &MetadataProvenance::decode);
    return p;
}

ImageMetadataPayload ImageMetadataPayload::fromJson(const QByteArray& bytes) {
    return json::decode<ImageMetadataPayload>(bytes, &ImageMetadataPayload::decode);
}

// Altitude is the one field that may be missing; a place without coordinates, source, confidence
// or rationale is not accepted.
ImageMetadataLocationOverride ImageMetadataLocationOverride::decode(const JsonObjectReader& r) {
    ImageMetadataLocationOverride o;
    o.latitude = r.required<double>("latitude");
    o.longitude = r.required<double>("longitude");
    o.altitude = r.optional<double>("altitude");
    o.source = r.required<QString>("source");
    o.confidence = r.required<double>("confidence");
    o.rationale = r.required("rationale", &stringList);
    return o;
}

ImageMetadataLocationOverride ImageMetadataLocationOverride::fromJson(const QByteArray& bytes) {
    return json::decode<ImageMetadataLocationOverride>(bytes, &ImageMetadataLocationOverride::decode);
}

std::optional<QByteArray> ImageMetadataLocationOverride::toJson() const {
    // A missing altitude is checked as 0.0, which is finite, so it cannot cause a refusal. An
    // altitude of NaN does, even when the coordinates are good.
    for (double value : {latitude, longitude, confidence, altitude.value_or(0.0)}) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    JsonObjectWriter w;
    w.field("latitude", latitude)
        .field("longitude", longitude)
        .field("altitude", altitude)
        .field("source", source)
        .field("confidence", confidence)
        .field("rationale", rationale);
    return w.toJson();
}

namespace ImageMetadataExtractor {

// Failure travels outwards: a NaN gpsLatitude makes encode of the normalized fields return
// nullopt, add then marks this object failed, and the result is none. The raw properties go in as
// a JSON string holding JSON text, not as a nested object, so a reader has to parse them a second
// time.
std::optional<QString> encodePayload(const ImageMetadataPayload& payload) {
    SortedObject o;
    o.add(QStringLiteral("version"), payload.version);
    o.add(QStringLiteral("provenanceEnabled"), payload.provenanceEnabled);
    o.add(QStringLiteral("raw"), payload.raw);
    o.add(QStringLiteral("normalized"), encode(payload.normalized));
    o.add(QStringLiteral("provenance"), encode(payload.provenance));
    const auto bytes = o.toJson();
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

} // namespace ImageMetadataExtractor

} // namespace vesk
