/*
 * Checks JSON reading, decoding errors and writing. A decode function or lambda gets a reader for
 * the top value and asks it for fields or elements, and a failure on the way leaves as a
 * DecodingError that carries the path to the value. Tag and Item act as sample records with both
 * directions, so written text can be read back and compared. Helpers turn results and errors into
 * text or optionals, which lets many tests run as tables. One table sends each text both through
 * json::decode and through json::parse, which must agree.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vesk;
using Kind = DecodingError::Kind;

namespace {

// Takes a C string, so the text ends at its first NUL; rows that contain a NUL build their
// QByteArray with a length instead.
QByteArray bytes(const char* text) {
    return QByteArray(text);
}

// Runs body and gives the DecodingError it throws (fails the test when it throws none).
template <class F> std::optional<DecodingError> decodingError(F&& body) {
    // A body that ends normally gives nullopt, which the callers check for; exceptions of other
    // types pass through.
    try {
        body();
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// The outcome of one read as text: the value, or the error's description.
using Reader = std::function<QString(const JsonObjectReader&)>;
QString outcome(const char* json, const Reader& read) {
    try {
        return json::decode<QString>(bytes(json), [&](const JsonObjectReader& r) { return read(r); });
    } catch (const DecodingError& error) {
        return error.description();
    }
}

// Marks an absent value, so that it cannot be taken for an empty string.
QString text(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("<none>");
}

enum class Shape { circle, square };
// The match is exact and heeds case: Circle gives nullopt just as oval does, and json::enumeration
// turns that into a dataCorrupted error with the raw text in it.
std::optional<Shape> shapeFromRawValue(const QString& raw) {
    if (raw == u"circle") {
        return Shape::circle;
    }
    if (raw == u"square") {
        return Shape::square;
    }
    return std::nullopt;
}
// The inverse of shapeFromRawValue. Both must use the same words, or an Item would not survive
// being written and read back.
QString rawValue(Shape shape) {
    return shape == Shape::circle ? QStringLiteral("circle") : QStringLiteral("square");
}

struct Tag {
    QString name;
    double weight = 0;

    static Tag decode(const JsonObjectReader& r) {
        // Values in braces are evaluated from left to right, so name is read before w. For
        // {"name":1} the error is therefore the one for name, although w is missing too.
        return Tag{r.required<QString>("name"), r.required<double>("w")};
    }
    void encode(JsonObjectWriter& w) const { w.field("name", name).field("w", weight); }
    bool operator==(const Tag&) const = default;
};

// A record whose members cover the ways of reading a field: required, optional, defaulted, through
// an enumeration, nested, as a list and through a converter function.
struct Item {
    QString id;
    std::optional<qint64> count;
    bool pinned = false;
    Shape shape = Shape::circle;
    std::optional<Tag> main;
    QList<Tag> tags;
    qint64 addedAt = 0;

    static Item decode(const JsonObjectReader& r) {
        // The values are matched to members by position, so this order has to follow the
        // declaration. It also decides which error comes first when several fields are bad, since
        // reading stops at the first throw.
        return Item{r.required<QString>("id"),
                    r.optional<qint64>("count"),
                    r.defaulted<bool>("pinned", false),
                    r.required("shape", json::enumeration(&shapeFromRawValue, QLatin1StringView("Shape"))),
                    r.optional("main", &Tag::decode),
                    r.list("tags", &Tag::decode),
                    r.required("added_at", json::int64Truncating)};
    }
    // Declaration order on purpose: not sorted.
    void encode(JsonObjectWriter& w) const {
        w.field("id", id)
            .field("count", count)
            .field("pinned", pinned)
            .field("shape", shape)
            .field("main", main)
            .field("tags", tags)
            .field("added_at", addedAt);
    }
    bool operator==(const Item&) const = default;
};

} // namespace

TEST(JsonReaderTests, PresenceRules) {
    const Reader required = [](const JsonObjectReader& r) { return r.required<QString>("k"); };
    const Reader optional = [](const JsonObjectReader& r) { return text(r.optional<QString>("k")); };
    const Reader defaulted = [](const JsonObjectReader& r) {
        return r.defaulted<QString>("k", QStringLiteral("d"));
    };
    // A missing key and a null differ for required(), with keyNotFound and valueNotFound, but mean
    // the same for optional() and defaulted(). A value of the wrong type fails in all three: the
    // default does not stand in for [] where a string was expected.
    const struct {
        const char* json;
        const Reader* read;
        const char* expected;
    } cases[] = {
        {R"({"k":"v"})", &required, "v"},
        {R"({})", &required, R"(keyNotFound(path: "k", "No value associated with key \"k\"."))"},
        {R"({"k":null})", &required,
         R"(valueNotFound(path: "k", "Expected String value but found null instead."))"},
        {R"({"k":1})", &required,
         R"(typeMismatch(path: "k", "Expected to decode String but found a number instead."))"},
        {R"({"k":"v"})", &optional, "v"},
        {R"({})", &optional, "<none>"},
        {R"({"k":null})", &optional, "<none>"},
        {R"({"k":true})", &optional,
         R"(typeMismatch(path: "k", "Expected to decode String but found bool instead."))"},
        {R"({"k":"v"})", &defaulted, "v"},
        {R"({})", &defaulted, "d"},
        {R"({"k":null})", &defaulted, "d"},
        {R"({"k":[]})", &defaulted,
         R"(typeMismatch(path: "k", "Expected to decode String but found an array instead."))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.json, *c.read), QString::fromUtf8(c.expected)) << c.json;
    }
}

TEST(JsonReaderTests, ConvertersAcceptAndReject) {
    const auto as = [](auto convert) -> Reader {
        return [convert](const JsonObjectReader& r) {
            const auto value = r.required("v", convert);
            // Only the branch that fits the type is compiled. A QString would have no overload of
            // QString::number, and a bool would come out as 1 or 0 and look like a number.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, QString>) {
                return value;
            } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, bool>) {
                return value ? QStringLiteral("true") : QStringLiteral("false");
            } else {
                return QString::number(value);
            }
        };
    };
    const Reader string = as(&json::Converter<QString>::read);
    const Reader boolean = as(&json::Converter<bool>::read);
    const Reader real = as(&json::Converter<double>::read);
    const Reader exact = as(&json::Converter<qint64>::read);
    const Reader truncating = as(json::int64Truncating);
    const Reader int32 = as(&json::Converter<qint32>::read);
    const Reader uint8 = as(&json::Converter<quint8>::read);

    // Two kinds of failure are kept apart: typeMismatch for a value that is not of the kind asked
    // for, such as 12.5 as a whole number, and dataCorrupted for one that is out of range, such as
    // 256 for quint8. The spelling does not matter: 12.0 and 1.2e1 both read as 12. Truncating
    // goes toward zero, so -30.9 gives -30. There -9223372036854775808.5 still fits, as the
    // nearest double is exactly -2^63, while 9223372036854775808 is one past the largest qint64.
    const struct {
        const Reader* read;
        const char* value;
        const char* expected; // the value read, or the error kind
    } cases[] = {
        {&string, R"(" a b ")", " a b "},
        {&string, R"("")", ""},
        {&string, R"("\u00e9\n")", "é\n"},
        {&string, "12", "typeMismatch"},
        {&boolean, "true", "true"},
        {&boolean, "false", "false"},
        {&boolean, "1", "typeMismatch"},
        {&boolean, "0", "typeMismatch"},
        {&boolean, R"("true")", "typeMismatch"},
        {&real, "12", "12"},
        {&real, "-0.25", "-0.25"},
        {&real, "1e300", "1e+300"},
        {&real, R"("1")", "typeMismatch"},
        {&exact, "12", "12"},
        {&exact, "12.0", "12"},
        {&exact, "1.2e1", "12"},
        {&exact, "-0", "0"},
        {&exact, "12.5", "typeMismatch"},
        {&exact, "9223372036854775807", "9223372036854775807"},
        {&exact, "-9223372036854775808", "-9223372036854775808"},
        {&exact, "9223372036854775808", "dataCorrupted"},
        {&exact, "1e19", "dataCorrupted"},
        {&exact, "-1e19", "dataCorrupted"},
        {&exact, R"("12")", "typeMismatch"},
        {&exact, "true", "typeMismatch"},
        {&truncating, "89.99", "89"},
        {&truncating, "-30.9", "-30"},
        {&truncating, "0.5", "0"},
        {&truncating, "9223372036854775807", "9223372036854775807"},
        {&truncating, "-9223372036854775808.5", "-9223372036854775808"},
        {&truncating, "9223372036854775808", "dataCorrupted"},
        {&truncating, "-1e300", "dataCorrupted"},
        {&truncating, R"("1")", "typeMismatch"},
        {&int32, "2147483647", "2147483647"},
        {&int32, "-2147483648", "-2147483648"},
        {&int32, "2147483648", "dataCorrupted"},
        {&int32, "1.5", "typeMismatch"},
        {&uint8, "255", "255"},
        {&uint8, "256", "dataCorrupted"},
        {&uint8, "-1", "dataCorrupted"},
    };
    for (const auto& c : cases) {
        const QByteArray json = "{\"v\":" + QByteArray(c.value) + '}';
        const QString result = outcome(json.constData(), *c.read);
        const QString expected = QString::fromUtf8(c.expected);
        // These two words stand for an error, any other entry for the value itself. The error must
        // also name v as its path.
        if (expected == u"typeMismatch" || expected == u"dataCorrupted") {
            EXPECT_TRUE(result.startsWith(expected + QStringLiteral("(path: \"v\"")))
                << c.value << " → " << result.toStdString();
        } else {
            EXPECT_EQ(result, expected) << c.value;
        }
    }
}

TEST(JsonReaderTests, NonFiniteNumbersAreNoWholeNumbers) {
    // Text cannot spell them, but a value built in the process can hold them.
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const JsonObjectReader reader(QJsonObject{{QStringLiteral("v"), value}});
        // Any DecodingError will do for the exact reader; the truncating one must report
        // dataCorrupted. Converting NaN or infinity to an integer is undefined in C++, so both
        // have to be refused before a cast.
        EXPECT_THROW((void)reader.required<qint64>("v"), DecodingError) << value;
        try {
            (void)reader.required("v", json::int64Truncating);
            ADD_FAILURE() << value;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << value;
        }
    }
}

TEST(JsonReaderTests, WholeNumberFromFractionlessDoubleAndFractionFailsWithItsPath) {
    const auto read = [](const char* json) {
        // The inner lambda serves as the converter for stats, so its reader starts from that key
        // and the error for count gets both keys in its path.
        return json::decode<qint64>(bytes(json), [](const JsonObjectReader& r) {
            return r.required("stats", [](const JsonObjectReader& s) { return s.required<qint64>("count"); });
        });
    };
    EXPECT_EQ(read(R"({"stats":{"count":12.0}})"), 12);

    const auto error = decodingError([&] { read(R"({"stats":{"count":12.5}})"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::typeMismatch);
    EXPECT_EQ(error->codingPath(),
              (CodingPath{CodingKey::key(QStringLiteral("stats")), CodingKey::key(QStringLiteral("count"))}));
    EXPECT_EQ(
        error->description(),
        QStringLiteral(
            R"(typeMismatch(path: "stats.count", "Parsed JSON number <12.5> is not a whole number for Int64."))"));
}

TEST(JsonReaderTests, ErrorsNameTheirCodingPath) {
    // Each failing row breaks a sound record in one place. An empty expectation means that
    // decoding succeeds, as in the first row.
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"id":"a","shape":"circle","tags":[],"added_at":1})", ""},
        {R"({"shape":"circle","tags":[],"added_at":1})",
         R"(keyNotFound(path: "id", "No value associated with key \"id\"."))"},
        {R"({"id":"a","shape":"oval","tags":[],"added_at":1})",
         R"(dataCorrupted(path: "shape", "Cannot initialize Shape from invalid String value oval"))"},
        {R"({"id":"a","shape":"Circle","tags":[],"added_at":1})",
         R"(dataCorrupted(path: "shape", "Cannot initialize Shape from invalid String value Circle"))"},
        {R"({"id":"a","shape":"circle","main":{"name":"x"},"tags":[],"added_at":1})",
         R"(keyNotFound(path: "main.w", "No value associated with key \"w\"."))"},
        {R"({"id":"a","shape":"circle","main":[],"tags":[],"added_at":1})",
         R"(typeMismatch(path: "main", "Expected to decode Dictionary<String, Any> but found an array instead."))"},
        {R"({"id":"a","shape":"circle","tags":[{"name":"x","w":1},{"name":"y","w":"2"}],"added_at":1})",
         R"(typeMismatch(path: "tags[1].w", "Expected to decode Double but found a string instead."))"},
        {R"({"id":"a","shape":"circle","tags":[{"name":"x","w":1},null],"added_at":1})",
         R"(valueNotFound(path: "tags[1]", "Expected Dictionary<String, Any> value but found null instead."))"},
        {R"({"id":"a","shape":"circle","tags":{},"added_at":1})",
         R"(typeMismatch(path: "tags", "Expected to decode Array<Any> but found a dictionary instead."))"},
        {R"({"id":"a","shape":"circle","tags":[],"added_at":1e30})",
         R"(dataCorrupted(path: "added_at", "Parsed JSON number <1e+30> does not fit in Int64."))"},
    };
    for (const auto& c : cases) {
        const auto error = decodingError([&] { json::decode<Item>(bytes(c.json), &Item::decode); });
        EXPECT_EQ(error ? error->description() : QString(), QString::fromUtf8(c.expected)) << c.json;
    }

    // Deeper: a list inside a list element inside a map value.
    const auto error = decodingError([] {
        // The path grows by one step per level: m from the map, [1] for the second item, tags and
        // [0] inside it, and name, which holds a number. The first item is sound, which shows that
        // the index is counted and not fixed.
        json::decode<QMap<QString, QList<Item>>>(
            bytes(
                R"({"m":[{"id":"a","shape":"circle","tags":[],"added_at":1},{"id":"b","shape":"square","tags":[{"name":1}],"added_at":1}]})"),
            json::mapOf(json::listOf(&Item::decode)));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->codingPathText(), QStringLiteral("m[1].tags[0].name"));
}

TEST(JsonReaderTests, ListsAndMapsKeepTheirValues) {
    const auto tags = json::decode<QList<QString>>(bytes(R"(["b","a","b"])"), json::listOf<QString>());
    EXPECT_EQ(tags, (QList<QString>{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}));
    const auto error =
        decodingError([] { json::decode<QList<qint64>>(bytes("[1,2,3.5]"), json::listOf<qint64>()); });
    ASSERT_TRUE(error);
    // At the top there is no key to begin with, so the path is the bare index; 3.5 is the third
    // element, counted from 0.
    EXPECT_EQ(error->codingPathText(), QStringLiteral("[2]"));

    const auto map = json::decode<QMap<QString, qint64>>(bytes(R"({"x":1,"y":2})"), json::mapOf<qint64>());
    EXPECT_EQ(map, (QMap<QString, qint64>{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}}));

    // A list may be optional or defaulted like any value.
    const auto decoded = json::decode<QList<QString>>(bytes(R"({"a":null})"), [](const JsonObjectReader& r) {
        // a is null and b is missing; optional() gives an empty optional for the one, defaulted()
        // the given list for the other.
        EXPECT_FALSE(r.optional("a", json::listOf<QString>()));
        return r.defaulted("b", json::listOf<QString>(), QList<QString>{QStringLiteral("d")});
    });
    EXPECT_EQ(decoded, QList<QString>{QStringLiteral("d")});
}

TEST(JsonReaderTests, RawJsonPassesThrough) {
    const auto raw =
        json::decode<QJsonValue>(bytes(R"({"payload":{"b":[1,"x"],"a":null}})"),
                                 [](const JsonObjectReader& r) { return r.required<QJsonValue>("payload"); });
    // The payload comes back as a QJsonValue, whose objects keep their keys sorted, so a is
    // written before b although the text had b first.
    EXPECT_EQ(json::encode(raw), QByteArray(R"({"a":null,"b":[1,"x"]})"));
}

TEST(JsonReaderTests, HandWrittenDecoderSeesRawObjectAndPaths) {
    const QByteArray json = R"({"type":"grid","content":{"cells":[{"n":1},{"n":-1}]},"note":null})";
    const auto error = decodingError([&] {
        json::decode<int>(json, [](const JsonObjectReader& r) {
            // contains() asks for the key and isNull() for the null: note satisfies both, a key
            // that is not there satisfies neither.
            EXPECT_TRUE(r.contains("note"));
            EXPECT_TRUE(r.isNull("note"));
            EXPECT_FALSE(r.contains("missing"));
            EXPECT_FALSE(r.isNull("missing"));
            EXPECT_EQ(r.object().size(), 3);
            EXPECT_FALSE(r.optionalNested("note"));
            const JsonObjectReader content = r.nested("content");
            EXPECT_EQ(content.codingPath(), CodingPath{CodingKey::key(QStringLiteral("content"))});
            if (r.required<QString>("type") == u"grid") {
                const auto cells = content.list("cells", [](const JsonObjectReader& cell) {
                    const qint64 n = cell.required<qint64>("n");
                    if (n < 0) {
                        // Throws with the path of the cell plus the key n, so the return below is
                        // reached for 1 but not for -1. The failing cell is the second, hence
                        // cells[1].
                        cell.dataCorrupted("n", QStringLiteral("Negative cell."));
                    }
                    return n;
                });
                return static_cast<int>(cells.size());
            }
            return 0;
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral(R"(dataCorrupted(path: "content.cells[1].n", "Negative cell."))"));

    const auto missing = decodingError([&] {
        json::decode<int>(json, [](const JsonObjectReader& r) {
            const JsonObjectReader content = r.nested("content");
            // nested() itself throws for the missing key, so size() is not reached. The path
            // includes absent, the key that was asked for.
            return static_cast<int>(content.nested("absent").object().size());
        });
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->codingPathText(), QStringLiteral("content.absent"));
    EXPECT_EQ(missing->kind(), Kind::keyNotFound);
}

TEST(JsonReaderTests, InvalidJsonIsDataCorrupted) {
    // Besides broken syntax the list holds a byte that is not UTF-8 and sound values with more
    // text after them, such as 1 2 and [] []; a document is one value and no more.
    const char* cases[] = {"",    " ",          "{",  "[1,]",     R"({"a":1} x)", "{a:1}", "'a'",
                           "NaN", "[Infinity]", "01", "\"\xff\"", "1 2",          "[] []"};
    for (const char* c : cases) {
        const auto error = decodingError([&] { json::parse(bytes(c)); });
        ASSERT_TRUE(error) << c;
        EXPECT_EQ(error->kind(), Kind::dataCorrupted) << c;
        EXPECT_EQ(error->debugDescription(), QStringLiteral("The given data was not valid JSON.")) << c;
        EXPECT_TRUE(error->codingPath().isEmpty());
    }
    // A lone value at the top is valid JSON.
    EXPECT_EQ(json::decode<qint64>(bytes(" 12 ")), 12);
    EXPECT_EQ(json::decode<QString>(bytes(R"("x")")), QStringLiteral("x"));
    EXPECT_TRUE(json::parse(bytes("null")).isNull());
    // With the syntax sound, the usual rules for values apply at the top too: null gives
    // valueNotFound, and an array where a record is read gives typeMismatch.
    const auto topNull = decodingError([] { json::decode<bool>(bytes("null")); });
    ASSERT_TRUE(topNull);
    EXPECT_EQ(topNull->kind(), Kind::valueNotFound);
    // A record needs an object.
    const auto notObject = decodingError([] { json::decode<Item>(bytes("[]"), &Item::decode); });
    ASSERT_TRUE(notObject);
    EXPECT_EQ(notObject->kind(), Kind::typeMismatch);
}

namespace {

// A value as the reader reads it: strings with every code unit past ASCII as \uXXXX, numbers
// as the exact integer they hold or as a double; "invalid" when the text is refused.
QString readBack(const JsonValueReader& v) {
    // Both routes below end in this switch, so their results can be compared with one expected
    // text. An object shows only its number of keys.
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // The integer is tried first because 12.0 and 12 count as the same whole number. If
        // toInt64() throws, because of a fraction or the range, 17 significant digits follow,
        // enough to tell any two doubles apart.
        try {
            return QStringLiteral("int ") + QString::number(v.toInt64());
        } catch (const DecodingError&) {
            return QStringLiteral("double ") + QString::number(v.toDouble(), 'g', 17);
        }
    case QJsonValue::String: {
        QString out = QStringLiteral("\"");
        for (const QChar c : v.toString()) {
            out += c.unicode() >= 0x20 && c.unicode() < 0x7f
                       ? QString(c)
                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
        return out + u'"';
    }
    case QJsonValue::Array:
        // Passes itself as the converter for the elements, so nested lists are printed by
        // recursion, 1024 levels deep in one row below.
        return u'[' + json::listOf(&readBack)(v).join(u',') + u']';
    default:
        return QStringLiteral("{") + QString::number(v.object().object().size()) + u'}';
    }
}

QString readBackDecoded(const QByteArray& text) {
    try {
        return json::decode<QString>(text, &readBack);
    } catch (const DecodingError&) {
        return QStringLiteral("invalid");
    }
}

// The same through json::parse and a reader over the Qt value.
QString readBackParsed(const QByteArray& text) {
    try {
        const QJsonValue value = json::parse(text);
        // The reader gets the address of root, so root is declared first and lives until the text
        // has been made.
        const json::detail::PathNode root;
        return readBack(JsonValueReader(value, &root));
    } catch (const DecodingError&) {
        return QStringLiteral("invalid");
    }
}

QByteArray nested(int depth) {
    // nested(2) gives [[]]. readBack() prints such a text unchanged, so the same call serves as
    // input and as expectation.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// json::decode reads the text itself; it must take exactly what QJsonDocument takes and read
// the same values, so each row is checked through both.
TEST(JsonReaderTests, DecodeAcceptsAndReadsExactlyWhatQJsonDocumentDoes) {
    // Plain digits within qint64 stay exact, while a number with a fraction goes through a double:
    // 9007199254740993 is kept, but with .0 it becomes 9007199254740992. In the same way
    // 9223372036854775807.0 rounds up to 2^63 and no longer fits. A number too large for a double,
    // or one that underflows to zero, makes the text invalid; 0e999 is simply zero. Nesting is
    // accepted to 1024 levels and refused at 1025.
    const struct {
        // A QByteArray and not a C string, as some rows contain a NUL that has to reach the
        // decoder. Where a literal is split after \xbf, the next character is an a, which would
        // otherwise be read as part of the hex escape.
        QByteArray text;
        QByteArray expected;
    } cases[] = {
        // Around the value.
        {"", "invalid"},
        {" \t\r\n", "invalid"},
        {" 7 ", "int 7"},
        {"[1] x", "invalid"},
        {"[1]\v", "invalid"},
        {"\f[1]", "invalid"},
        {"1 2", "invalid"},
        {QByteArray("[1]\0", 4), "invalid"},
        {"\xef\xbb\xbf[1]", "invalid"}, // a byte-order mark is no white space here
        {"[1,]", "invalid"},
        {R"({"a":1,})", "invalid"},
        {"[true ,false,null]", "[true,false,null]"},
        {"[tru]", "invalid"},
        {"[truex]", "invalid"},
        {"[TRUE]", "invalid"},
        {R"({"a" 1})", "invalid"},
        {"{1:2}", "invalid"},
        {R"({ "a" : [ ] , "b" : { } })", "{2}"},
        {nested(1024), nested(1024)},
        {nested(1025), "invalid"},
        // Numbers at the edges of qint64 and of double.
        {"9223372036854775807", "int 9223372036854775807"},
        {"-9223372036854775808", "int -9223372036854775808"},
        {"-9223372036854775809", "int -9223372036854775808"}, // rounds to -2^63, which fits
        {"9223372036854775808", "double 9.2233720368547758e+18"},
        {"9223372036854775807.0", "double 9.2233720368547758e+18"},
        {"9007199254740993", "int 9007199254740993"},
        // Past quint64 the digits no longer fit the scanner's accumulator: a double, never a
        // wrapped-around integer (2^64 would wrap to 0, 2^64 + 1 to 1).
        {"18446744073709551616", "double 1.8446744073709552e+19"},
        {"-18446744073709551617", "double -1.8446744073709552e+19"},
        {"[184467440737095516160]", "[double 1.8446744073709552e+20]"},
        {"9007199254740993.0", "int 9007199254740992"},
        {"12.0", "int 12"},
        {"1.5e3", "int 1500"},
        {"-0.0", "int 0"},
        {"1e19", "double 1e+19"},
        {"0.5", "double 0.5"},
        {".5", "double 0.5"},
        {"-.5", "double -0.5"},
        {"1.", "int 1"},
        {"1.e1", "int 10"},
        {"1e", "invalid"},
        {"1e+", "invalid"},
        {"-", "invalid"},
        {".", "invalid"},
        {"+1", "invalid"},
        {"01", "invalid"},
        {"-01", "invalid"},
        {"0x10", "invalid"},
        {"1.7976931348623157e308", "double 1.7976931348623157e+308"},
        {"1.7976931348623159e308", "invalid"}, // rounds to infinity
        {"1e400", "invalid"},
        {"4.9e-324", "double 4.9406564584124654e-324"},
        {"1e-400", "invalid"}, // underflows to zero
        {"0e999", "int 0"},
        // Strings: UTF-8 and escapes.
        {R"("a\u00e9\n")", R"("a\u00e9\u000a")"},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", R"("\u00e9\ud83d\ude00")"},
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
        {R"("\ud800")", R"("\ud800")"},
        {R"("x\udc00\ud800y")", R"("x\udc00\ud800y")"},
        {R"("\ud800\ud800\udc00")", R"("\ud800\ud800\udc00")"},
        {R"("\ud800\u0041")", R"("\ud800A")"},
        {R"("\ud800\u")", "invalid"},
        {R"("\u12")", "invalid"},
        {R"("\uGGGG")", "invalid"},
        {R"("\x\'\/")", R"("x'/")"}, // any other escaped byte stands for itself
        // A byte-order mark at the start of a string with escapes is a character like any
        // other; QJsonDocument drops one only from the start of a string without escapes.
        {R"(["\ufeffa"])", R"(["\ufeffa"])"},
        {R"(["\ufeff\ufeff"])", R"(["\ufeff\ufeff"])"},
        {"[\"\xef\xbb\xbf\\n\"]", R"(["\ufeff\u000a"])"},
        {"[\"\xef\xbb\xbf"
         "a\"]",
         R"(["a"])"},
        {"[\"\xef\xbb\xbf\xef\xbb\xbf"
         "a\"]",
         R"(["\ufeffa"])"},
        {R"(["a\ufeff"])", R"(["a\ufeff"])"},
        {"\"\\\xc3\"", R"("\u00c3")"},
        {"\"\\\xc3\xa9\"", "invalid"},
        {QByteArray("\"a\tb\x01\0\"", 7), R"("a\u0009b\u0001\u0000")"},
        {"\"\xef\xbf\xbe\xf4\x8f\xbf\xbf\"", R"("\ufffe\udbff\udfff")"},
        {"\"\xc0\x80\"", "invalid"},         // overlong
        {"\"\xe0\x80\x80\"", "invalid"},     // overlong
        {"\"\xf0\x80\x80\x80\"", "invalid"}, // overlong
        {"\"\xed\xa0\x80\"", "invalid"},     // a surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid"}, // past U+10FFFF
        {"\"\x80\"", "invalid"},             // a lone continuation byte
        {"\"\xe2\x82\"", "invalid"},         // cut short
        {"\"\xe2\x28\xa1\"", "invalid"},
        {"\"\xff\"", "invalid"},
        {"\"abc", "invalid"},
        {R"("\")", "invalid"},
    };
    for (const auto& c : cases) {
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_EQ(readBackDecoded(c.text), expected) << c.text.left(60).toStdString();
        EXPECT_EQ(readBackParsed(c.text), expected) << c.text.left(60).toStdString();
    }
    // readBack() prints a negative zero as int 0 and cannot show its sign, so the lost minus sign
    // is checked here.
    EXPECT_FALSE(std::signbit(json::decode<double>("-0.0")));
}

TEST(JsonReaderTests, RepeatedKeysReadTheLastOne) {
    const auto read = [](const QByteArray& input) {
        return json::decode<QString>(input, [](const JsonObjectReader& r) {
            // Packs three answers into one text: the value of a, then n if b is null or - if not,
            // directly followed by the number of keys, then c. The - in |-1| is that mark and not
            // a minus sign.
            return QString(r.required<QString>("a") + u'|' + (r.isNull("b") ? u'n' : u'-') +
                           QString::number(r.object().size()) + u'|' + text(r.optional<QString>("c")));
        });
    };
    // Repeats count once: four members with two names give 2, and the later null wins over the
    // earlier 1 for b.
    EXPECT_EQ(read(R"({"a":"x","b":1,"a":"y","b":null})"), QStringLiteral("y|n2|<none>"));
    EXPECT_EQ(read(R"({"a":1,"a":{"z":2},"a":"last"})"), QStringLiteral("last|-1|<none>"));

    // A large object, where repeats are found by sorting the keys.
    QByteArray large = "{";
    for (int i = 0; i < 200; ++i) {
        large += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
    }
    // k7 was a number in the loop and is now a string. Reading the earlier one as a QString would
    // throw, so getting seven shows that the last one counts.
    large += R"("a":"first","k7":"seven","a":"second"})";
    EXPECT_EQ(json::decode<QString>(large,
                                    [](const JsonObjectReader& r) {
                                        return QString(r.required<QString>("a") + r.required<QString>("k7") +
                                                       QString::number(r.required<qint64>("k199")));
                                    }),
              QStringLiteral("secondseven199"));

    // A map fails at the first bad value in key order, as QJsonDocument's object holds them.
    const auto error = decodingError(
        [] { json::decode<QMap<QString, qint64>>(R"({"b":"x","a":"y","a":"z"})", json::mapOf<qint64>()); });
    // In the text b comes first, but a sorts before it and is the one reported.
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->description(),
        QStringLiteral(R"(typeMismatch(path: "a", "Expected to decode Int64 but found a string instead."))"));
}

TEST(JsonReaderTests, KeysMatchWhateverWayTheyAreWritten) {
    // "\ud83d\ude80" is one character written as two escapes: it must match the key it spells.
    const QByteArray text =
        "{\"\xc3\xa9t\xc3\xa9\":1,\"\\u00e9a\":2,\"\\ud800\":3,\"\xf0\x9f\x98\x80\":4,\"plain\":5,"
        "\"\\ud83d\\ude80\":6}";
    // required() throws for a key it does not find, so a sum is enough: 1 + 2 + 3 + 4 + 5 + 6 = 21
    // needs all six. The keys are asked for as Latin-1, UTF-16 and plain literals, and the text
    // spells them as UTF-8 bytes or as escapes.
    const auto sum = json::decode<qint64>(text, [](const JsonObjectReader& r) {
        return r.required<qint64>(QLatin1StringView("\xe9t\xe9")) +
               r.required<qint64>(QStringLiteral("\u00e9a")) + r.required<qint64>(QString(QChar(0xd800))) +
               r.required<qint64>(QStringLiteral("\U0001F600")) + r.required<qint64>("plain") +
               r.required<qint64>(QStringLiteral("\U0001F680"));
    });
    EXPECT_EQ(sum, 21);
    // A Latin-1 literal is no byte string: "Ã©" is not "é".
    EXPECT_FALSE(json::decode<bool>(
        text, [](const JsonObjectReader& r) { return r.contains(QLatin1StringView("\xc3\xa9t\xc3\xa9")); }));
}

TEST(JsonReaderTests, RawValuesFromTheDecoderAreQtValues) {
    const QByteArray text = R"({"o":{"b":[1,2.5,"x"],"a":null},"l":[{"k":true}],"n":-0.0,"s":"\ud800"})";
    json::decode<int>(text, [](const JsonObjectReader& r) {
        EXPECT_EQ(json::encode(r.required<QJsonObject>("o")), QByteArray(R"({"a":null,"b":[1,2.5,"x"]})"));
        EXPECT_EQ(json::encode(r.required<QJsonArray>("l")), QByteArray(R"([{"k":true}])"));
        EXPECT_EQ(r.value("n"), QJsonValue(qint64(0)));
        EXPECT_EQ(r.value("s").toString(), QString(QChar(0xd800)));
        // value() does not throw for a missing key; Undefined tells it apart from a null, which a
        // under o holds.
        EXPECT_EQ(r.value("missing").type(), QJsonValue::Undefined);
        EXPECT_EQ(r.object().keys().join(u','), QStringLiteral("l,n,o,s"));
        const JsonObjectReader o = r.nested("o");
        EXPECT_TRUE(o.object().value(QLatin1StringView("a")).isNull());
        EXPECT_EQ(o.value("b").toArray().size(), 3);
        return 0;
    });
}

TEST(DecodingErrorTests, BridgesLikeThePlatformDecoder) {
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");
    const QString corrupt =
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    const struct {
        Kind kind;
        const char* name;
        qint64 code;
        // A reference to one of the two sentences above, which outlive the table. Missing keys and
        // nulls share one sentence and code, wrong types and corrupt data the other.
        const QString& sentence;
    } cases[] = {
        {Kind::keyNotFound, "keyNotFound", 4865, missing},
        {Kind::valueNotFound, "valueNotFound", 4865, missing},
        {Kind::typeMismatch, "typeMismatch", 4864, corrupt},
        {Kind::dataCorrupted, "dataCorrupted", 4864, corrupt},
    };
    for (const auto& c : cases) {
        // A key is joined with a dot unless it stands first, an index in brackets without one:
        // items, 2 and id give items[2].id. The quotes in the message are escaped when it goes
        // into the description.
        const DecodingError error(c.kind,
                                  {CodingKey::key(QStringLiteral("items")), CodingKey::index(2),
                                   CodingKey::key(QStringLiteral("id"))},
                                  QStringLiteral("Say \"why\"."));
        EXPECT_EQ(error.description(),
                  QString::fromUtf8(c.name) + QStringLiteral(R"((path: "items[2].id", "Say \"why\"."))"));
        EXPECT_EQ(error.localizedDescription(), c.sentence);
        EXPECT_EQ(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.typeName(), QStringLiteral("DecodingError"));
    }
    EXPECT_EQ(codingPathText({CodingKey::index(0), CodingKey::index(1), CodingKey::key(QStringLiteral("a"))}),
              QStringLiteral("[0][1].a"));
}

TEST(JsonWriterTests, WritesInInsertionOrderAndLeavesOutAbsentOptionals) {
    // count and main are absent and leave no key behind, while the empty list is written as [].
    // The quote within the id gains a backslash.
    const Item item{QStringLiteral("z\"1"), std::nullopt, true, Shape::square, std::nullopt, {}, 1714566896};
    EXPECT_EQ(json::encode(item),
              QByteArray(R"({"id":"z\"1","pinned":true,"shape":"square","tags":[],"added_at":1714566896})"));

    const Item full{QStringLiteral("a"),           3, false, Shape::circle, Tag{QStringLiteral("m"), 0.5},
                    {Tag{QStringLiteral("t"), 2}}, -5};
    const QByteArray written = json::encode(full);
    EXPECT_EQ(written,
              QByteArray(R"({"id":"a","count":3,"pinned":false,"shape":"circle","main":{"name":"m","w":0.5},)"
                         R"("tags":[{"name":"t","w":2}],"added_at":-5})"));
    EXPECT_EQ(json::decode<Item>(written, &Item::decode), full);
}

TEST(JsonWriterTests, ValueForms) {
    // The texts are made while the table is built. NaN, which JSON cannot spell, becomes null, and
    // the largest quint64 keeps its digits although it is past qint64. A QMap is written in key
    // order, a JsonObjectWriter in the order of its calls. rawField() puts its text in as it
    // stands, and a converter given to field() is applied to the value inside the optional: 1.5
    // becomes 1500.
    const struct {
        QByteArray written;
        const char* expected;
    } cases[] = {
        {json::encode(12.0), "12"},
        {json::encode(-0.0), "0"},
        {json::encode(0.1), "0.1"},
        {json::encode(1714566896.789), "1714566896.789"},
        {json::encode(1e300), "1e+300"},
        {json::encode(std::numeric_limits<double>::quiet_NaN()), "null"},
        {json::encode(qint64(9223372036854775807)), "9223372036854775807"},
        {json::encode(quint64(18446744073709551615ULL)), "18446744073709551615"},
        {json::encode(QStringLiteral("é\t\x01/")), "\"é\\t\\u0001/\""},
        {json::encode(QList<qint64>{}), "[]"},
        {json::encode(std::optional<qint64>()), "null"},
        {json::encode(std::vector<bool>{true, false}), "[true,false]"},
        {json::encode(QMap<QString, qint64>{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}}),
         R"({"a":2,"b":1})"},
        {json::encode(JsonObjectWriter().field("z", 1).nullField("y").rawField("x", "[1,2]")),
         R"({"z":1,"y":null,"x":[1,2]})"},
        {json::encode(
             JsonObjectWriter().field("t", std::optional<double>(1.5), [](double s) { return s * 1000; })),
         R"({"t":1500})"},
        {json::encode(JsonObjectWriter()), "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, QByteArray(c.expected));
    }
}

TEST(JsonWriterTests, UnpairedSurrogatesAreEscapedSoTheTextReadsBackExactly) {
    // UTF-8 has no form for half of a surrogate pair, so a lone one is written as an escape. In
    // d83d d83d de00 the first has no partner and is escaped; the second pairs with de00 and
    // becomes the four bytes of U+1F600.
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {QString(QChar(0xd800)), R"("\ud800")"},
        {QStringLiteral("a") + QChar(0xdc01) + QStringLiteral("b"), R"("a\udc01b")"},
        // A high surrogate at the end, and one followed by another high surrogate.
        {QStringLiteral("x") + QChar(0xdbff), R"("x\udbff")"},
        {QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00), "\"\\ud83d\xf0\x9f\x98\x80\""},
        // A pair stays UTF-8.
        {QStringLiteral("\U0001F600"), "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        const QByteArray written = json::encode(c.text);
        EXPECT_EQ(written, QByteArray(c.expected));
        const QByteArray wrapped = "[" + written + "]";
        const auto read = json::decode<QList<QString>>(wrapped, json::listOf<QString>());
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.front(), c.text) << written.constData();
    }
    // Inside raw JSON values too.
    const QJsonValue raw(
        QJsonArray{QString(QChar(0xd800)), QJsonObject{{QStringLiteral("k"), QString(QChar(0xdfff))}}});
    EXPECT_EQ(json::encode(raw), QByteArray(R"(["\ud800",{"k":"\udfff"}])"));
}
