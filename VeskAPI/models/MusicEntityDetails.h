/*
 * Plain value records: a static decode builds each from a JSON object, and fields() feeds the
 * memberwise comparison. The equality macro passes both tuples to fieldsEqual, which compares them
 * in the listed order and stops at the first difference. A member missing from fields() would be
 * ignored by ==, so a new member has to be added to the struct, to fields() and to the decoder
 * together. Equality is generated here, but no hash.
 */
#pragma once
// Details of bands, albums, songs, playlists and video games.
// Decode-only values: texts and numbers are carried exactly as sent.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct BandEntityDetails {
    QString name;
    QList<QString> genres;
    std::optional<QString> aboutText;
    std::optional<QString> aboutSourceName;
    // Text that does not parse as a URL is reported as dataCorrupted by readUrl; it does not
    // quietly become none.
    std::optional<Url> aboutSourceUrl;
    std::optional<double> formedYear;
    std::optional<QString> originText;
    std::optional<Url> spotifyUrl;
    std::optional<Url> appleMusicUrl;

    static BandEntityDetails decode(const JsonObjectReader& r);
    // Has to stay const: std::tie then yields const references, the form from which fieldsEqual
    // deduces its types. The tuple copies nothing and is valid only while the record lives.
    auto fields() const {
        return std::tie(name, genres, aboutText, aboutSourceName, aboutSourceUrl, formedYear, originText,
                        spotifyUrl, appleMusicUrl);
    }
    VESK_MEMBERWISE_EQUALITY(BandEntityDetails)
};

// Equality and id() treat the title differently: == compares by canonical equivalence, while id()
// copies the characters unchanged. A title with a precomposed "é" equals one with "e" plus a
// combining accent, yet their ids differ.
struct AlbumTrack {
    QString title;
    std::optional<double> durationMs;

    QString id() const;

    static AlbumTrack decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(title, durationMs); }
    VESK_MEMBERWISE_EQUALITY(AlbumTrack)
};

struct AlbumEntityDetails {
    QString title;
    QList<QString> artistNames;
    std::optional<QString> releaseDate;
    std::optional<double> releaseYear;
    std::optional<double> trackCount;
    std::optional<QString> labelName;
    std::optional<QString> albumType;
    std::optional<QString> aboutText;
    std::optional<QString> aboutSourceName;
    std::optional<Url> aboutSourceUrl;
    std::optional<QString> copyrightText;
    std::optional<QString> genreName;
    // Compared element by element, so the same tracks in another order make two albums unequal.
    QList<AlbumTrack> tracks;
    std::optional<Url> spotifyUrl;
    std::optional<Url> appleMusicUrl;

    static AlbumEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, artistNames, releaseDate, releaseYear, trackCount, labelName, albumType,
                        aboutText, aboutSourceName, aboutSourceUrl, copyrightText, genreName, tracks,
                        spotifyUrl, appleMusicUrl);
    }
    VESK_MEMBERWISE_EQUALITY(AlbumEntityDetails)
};

struct SongEntityDetails {
    QString title;
    QList<QString> artistNames;
    std::optional<QString> albumTitle;
    // Compared as text, not as a date: "2020" and "2020-01-01" are unequal.
    std::optional<QString> releaseDate;
    std::optional<double> releaseYear;
    std::optional<double> durationMs;
    // none and false are different answers. Presence is compared first, so an unstated flag does
    // not equal a false one.
    std::optional<bool> isExplicit;
    std::optional<QString> genreName;
    std::optional<Url> spotifyUrl;
    std::optional<Url> appleMusicUrl;

    static SongEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, artistNames, albumTitle, releaseDate, releaseYear, durationMs, isExplicit,
                        genreName, spotifyUrl, appleMusicUrl);
    }
    VESK_MEMBERWISE_EQUALITY(SongEntityDetails)
};

// Carries no track list; trackCount is the only measure of the playlist's length.
struct PlaylistEntityDetails {
    QString name;
    std::optional<QString> curatorName;
    std::optional<QString> description;
    std::optional<double> trackCount;
    std::optional<double> followerCount;
    std::optional<Url> spotifyUrl;

    static PlaylistEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(name, curatorName, description, trackCount, followerCount, spotifyUrl);
    }
    VESK_MEMBERWISE_EQUALITY(PlaylistEntityDetails)
};

struct VideoGameEntityDetails {
    QString title;
    std::optional<QString> releaseDate;
    std::optional<double> releaseYear;
    std::optional<QString> summary;
    // Unlike the optional texts, these lists have no none state, so a record can show missing
    // genres, platforms or names only as an empty list.
    QList<QString> genres;
    QList<QString> themes;
    QList<QString> platforms;
    QList<QString> gameModes;
    QList<QString> developerNames;
    QList<QString> publisherNames;
    std::optional<QString> releaseType;
    std::optional<Url> igdbUrl;
    std::optional<Url> steamUrl;

    static VideoGameEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, releaseDate, releaseYear, summary, genres, themes, platforms, gameModes,
                        developerNames, publisherNames, releaseType, igdbUrl, steamUrl);
    }
    VESK_MEMBERWISE_EQUALITY(VideoGameEntityDetails)
};

} // namespace vesk
