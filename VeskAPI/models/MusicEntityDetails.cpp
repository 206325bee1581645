/*
 * Turns JSON objects into the music and game records, reading one key per member and building each
 * record in a single braced initialiser. Values reach members by position, so the reads have to
 * follow the declaration order in the header. An album hands the elements of its track list to the
 * track decoder, and URL keys go through the shared URL reader. The key strings are wire names, so
 * renaming a member must leave them alone.
 */
#include "VeskAPI/models/MusicEntityDetails.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

namespace vesk {

QString AlbumTrack::id() const {
    // The condition tests whether a duration is present, not its value, so a duration of 0 is
    // still appended. Without one the id is the bare title: "Intro" stays "Intro", with no
    // trailing bar.
    return durationMs ? title + u'|' + text::doubleDescription(*durationMs) : title;
}

// Some neighbours share a type, such as aboutText and aboutSourceName, so swapping two reads still
// compiles and fills the wrong members. The braces also fix the evaluation order from left to
// right, name first.
BandEntityDetails BandEntityDetails::decode(const JsonObjectReader& r) {
    return BandEntityDetails{r.required<QString>("name"),
                             r.list<QString>("genres"),
                             r.optional<QString>("aboutText"),
                             r.optional<QString>("aboutSourceName"),
                             r.optional("aboutSourceUrl", &models::readUrl),
                             r.optional<double>("formedYear"),
                             r.optional<QString>("originText"),
                             r.optional("spotifyUrl", &models::readUrl),
                             r.optional("appleMusicUrl", &models::readUrl)};
}

AlbumTrack AlbumTrack::decode(const JsonObjectReader& r) {
    return AlbumTrack{r.required<QString>("title"), r.optional<double>("durationMs")};
}

// trackCount and tracks come from separate keys and are not checked against each other: a count of
// 12 beside 3 listed tracks is kept as it is.
AlbumEntityDetails AlbumEntityDetails::decode(const JsonObjectReader& r) {
    return AlbumEntityDetails{r.required<QString>("title"),
                              r.list<QString>("artistNames"),
                              r.optional<QString>("releaseDate"),
                              r.optional<double>("releaseYear"),
                              r.optional<double>("trackCount"),
                              r.optional<QString>("labelName"),
                              r.optional<QString>("albumType"),
                              r.optional<QString>("aboutText"),
                              r.optional<QString>("aboutSourceName"),
                              r.optional("aboutSourceUrl", &models::readUrl),
                              r.optional<QString>("copyrightText"),
                              r.optional<QString>("genreName"),
                              r.list("tracks", &AlbumTrack::decode),
                              r.optional("spotifyUrl", &models::readUrl),
                              r.optional("appleMusicUrl", &models::readUrl)};
}

// releaseDate and releaseYear are read independently. Neither is derived from the other, so a date
// of "2019-05-03" does not fill in a missing year.
SongEntityDetails SongEntityDetails::decode(const JsonObjectReader& r) {
    return SongEntityDetails{r.required<QString>("title"),
                             r.list<QString>("artistNames"),
                             r.optional<QString>("albumTitle"),
                             r.optional<QString>("releaseDate"),
                             r.optional<double>("releaseYear"),
                             r.optional<double>("durationMs"),
                             r.optional<bool>("isExplicit"),
                             r.optional<QString>("genreName"),
                             r.optional("spotifyUrl", &models::readUrl),
                             r.optional("appleMusicUrl", &models::readUrl)};
}

PlaylistEntityDetails PlaylistEntityDetails::decode(const JsonObjectReader& r) {
    // The reads run across each row before going down, which gives the member order: name,
    // curatorName, description, trackCount and so on.
    return PlaylistEntityDetails{
        r.required<QString>("name"),         r.optional<QString>("curatorName"),
        r.optional<QString>("description"),  r.optional<double>("trackCount"),
        r.optional<double>("followerCount"), r.optional("spotifyUrl", &models::readUrl)};
}

// Six text lists stand in a row, from genres to publisherNames. The compiler cannot tell them
// apart, so a new list must go to the same place here and in the struct.
VideoGameEntityDetails VideoGameEntityDetails::decode(const JsonObjectReader& r) {
    return VideoGameEntityDetails{r.required<QString>("title"),
                                  r.optional<QString>("releaseDate"),
                                  r.optional<double>("releaseYear"),
                                  r.optional<QString>("summary"),
                                  r.list<QString>("genres"),
                                  r.list<QString>("themes"),
                                  r.list<QString>("platforms"),
                                  r.list<QString>("gameModes"),
                                  r.list<QString>("developerNames"),
                                  r.list<QString>("publisherNames"),
                                  r.optional<QString>("releaseType"),
                                  r.optional("igdbUrl", &models::readUrl),
                                  r.optional("steamUrl", &models::readUrl)};
}

} // namespace vesk
