// The local development backend driven as the program drives it: the browser sign-in page,
// the auth client, the realtime client and the catalogue calls of ConvexRemmetClient.

#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevStore.h"
#include "tools/devbackend/lib/DevTokens.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/catalogue/ScreenshotRecords.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/features/AttributeFilter.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "platform/convex/ConvexClient.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/AsyncStream.h"
#include "tests/devbackend/RawSyncClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RunTask.h"
#include "tests/support/convex/FakeAuthProvider.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <tuple>

namespace vesk::devbackend {
namespace {

using namespace std::chrono_literals;

struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray location;
    QByteArray contentType;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request as a browser or a script sends it; redirects are not followed.
Reply fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
            const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    const bool finished = test::spinUntil([reply] { return reply->isFinished(); }, 5s);
    EXPECT_TRUE(finished) << method.constData() << " " << url.toString().toStdString();
    Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
              reply->rawHeader("Location"), reply->rawHeader("Content-Type")};
    delete reply;
    return out;
}

QString randomVerifier() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small PDF written by hand (the test main has no GUI application for QPdfWriter): each
// page shows one line of text in a standard font.
QByteArray pdfBytes(const QString& firstLine, int pages) {
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray text = i == 0 ? firstLine.toLatin1() : QByteArrayLiteral("More");
        const QByteArray content = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
        objects
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) {
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The uploads go to the backend's own plain-http loopback URLs.
bool loopbackUploads(const Url& url) {
    return url.isLoopback() && (url.scheme() == u"http" || url.scheme() == u"https");
}

struct Session {
    QString accessToken;
    QString refreshToken;
};

class DevBackendTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override {
        m_remmets.reset();
        if (m_client) {
            m_client->close();
        }
        m_client.reset();
        m_backend.reset();
    }

    void startBackend(DevBackendOptions options = {}, int stepMs = 30) {
        options.dataFolder = m_dir.filePath(QStringLiteral("data"));
        options.processingStepMs = stepMs;
        m_client.reset();
        m_backend = std::make_unique<DevBackend>(options);
        ASSERT_TRUE(m_backend->start()) << m_backend->errorString().toStdString();
    }
    QUrl at(const QString& path) const { return QUrl(m_backend->url() + path); }
    AuthServerEndpoint authEndpoint() const {
        const Url base = *Url::parse(m_backend->url());
        return AuthServerEndpoint{[base] { return base; }};
    }

    // The browser part of the sign-in: the page, its "Continue" button, the redirect to the
    // program's callback; then the program redeems the code with its verifier.
    Session signInThroughThePage() {
        const QString verifier = randomVerifier();
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString state = QStringLiteral("state-") + randomVerifier().left(10);
        QUrl page = at(QStringLiteral("/mac/sign-in"));
        page.setQuery(
            QStringLiteral("provider=apple&code_challenge=%1&state=%2&app_build=7").arg(challenge, state));
        const Reply shown = fetch("GET", page);
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(shown.body.contains(">Continue</button>"));
        EXPECT_TRUE(shown.body.contains(state.toUtf8()));

        QUrlQuery form;
        form.addQueryItem(QStringLiteral("state"), state);
        form.addQueryItem(QStringLiteral("code_challenge"), challenge);
        const Reply continued =
            fetch("POST", at(QStringLiteral("/mac/sign-in")), form.toString(QUrl::FullyEncoded).toUtf8(),
                  {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(continued.status, 302);
        const auto callback = Url::parse(QString::fromUtf8(continued.location));
        EXPECT_TRUE(callback.has_value()) << continued.location.constData();
        if (!callback) {
            return {};
        }
        EXPECT_EQ(callback->scheme(), QStringLiteral("vesk-mac-auth"));
        EXPECT_EQ(callback->host(), std::optional<QString>(QStringLiteral("callback")));
        QString code;
        QString returnedState;
        for (const auto& item : callback->queryItems().value_or(QList<UrlQueryItem>{})) {
            if (item.name == u"code") {
                code = item.value.value_or(QString());
            } else if (item.name == u"state") {
                returnedState = item.value.value_or(QString());
            }
        }
        EXPECT_EQ(returnedState, state);
        const AuthResponse response = test::runTask(AuthAPI::redeemMacSignIn(code, verifier, authEndpoint()));
        EXPECT_TRUE(response.accessToken && response.refreshToken);
        EXPECT_EQ(response.user ? response.user->id : QString(), QStringLiteral("local-user"));
        return {response.accessToken.value_or(QString()), response.refreshToken.value_or(QString())};
    }

    // The realtime client signed in with the token, and the catalogue client over it.
    ConvexRemmetClient& connect(const QString& accessToken) {
        m_remmets.reset();
        if (m_client) {
            m_client->close();
        }
        auto auth = std::make_shared<test::FakeAuthProvider>();
        auth->cachedTokens = {accessToken};
        m_client = std::make_shared<ConvexClient>(m_backend->url(), auth);
        test::runTask(m_client->loginFromCache());
        auto store = std::make_shared<test::FakeSessionStore>();
        store->setAccessToken(accessToken);
        m_remmets = std::make_unique<ConvexRemmetClient>(m_client, store);
        m_remmets->setR2UploadURLPolicy(&loopbackUploads);
        return *m_remmets;
    }

    // Follows the item's detail until processing is over.
    RemmetDetailsV2 untilProcessed(const QString& id, QStringList* statusesSeen = nullptr) {
        ConvexRemmetClient client = *m_remmets;
        return test::runTask(
            [client, id, statusesSeen]() -> QCoro::Task<RemmetDetailsV2> {
                AsyncStream<RemmetDetailsV2> details = client.streamRemmetDetailV2(id);
                for (;;) {
                    auto next = details.next();
                    std::optional<RemmetDetailsV2> detail = co_await next;
                    if (!detail) {
                        throw RemmetClientError::invalidServerResponse();
                    }
                    const QString status = detail->processingStatus.value_or(QString());
                    if (statusesSeen && (statusesSeen->isEmpty() || statusesSeen->last() != status)) {
                        statusesSeen->append(status);
                    }
                    if (status == u"completed" || status == u"failed") {
                        co_return *std::move(detail);
                    }
                }
            },
            10s);
    }

    // Follows the import job until it has ended, each update handed to `seen` on the way.
    static ImportJob untilImportEnds(const ConvexRemmetClient& client, const QString& id,
                                     const std::function<void(const ImportJob&)>& seen = {}) {
        return test::runTask(
            [client, id, seen]() -> QCoro::Task<ImportJob> {
                AsyncStream<ImportJob> jobs = client.streamImportJob(id);
                for (;;) {
                    auto next = jobs.next();
                    std::optional<ImportJob> job = co_await next;
                    if (!job) {
                        throw RemmetClientError::invalidServerResponse();
                    }
                    if (seen) {
                        seen(*job);
                    }
                    if (isTerminal(job->status)) {
                        co_return *std::move(job);
                    }
                }
            }(),
            10s);
    }

    QStringList timelineIds() {
        const Page<RemmetCardV2> page = test::runTask(m_remmets->fetchRemmetTimeline(50, std::nullopt));
        QStringList ids;
        for (const RemmetCardV2& card : page.items) {
            ids.append(card.id);
        }
        return ids;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    std::shared_ptr<ConvexClient> m_client;
    std::unique_ptr<ConvexRemmetClient> m_remmets;
};

TEST_F(DevBackendTest, SignInSaveWatchListDeleteAndRestart) {
    startBackend();
    const Session session = signInThroughThePage();
    ConvexRemmetClient& client = connect(session.accessToken);
    EXPECT_EQ(test::runTask(client.fetchMe()).id, QStringLiteral("local-user"));

    // A link: pending, then processing, then completed with what its host and path tell.
    const RemmetItem link = test::runTask(
        client.uploadUrl(*Url::parse(QStringLiteral("https://www.example.org/guides/slow-bread-baking")),
                         std::nullopt, std::nullopt));
    EXPECT_EQ(link.processingStatus, RemmetProcessingStatus::pending);
    QStringList statuses;
    const RemmetDetailsV2 linkDone = untilProcessed(link.id, &statuses);
    EXPECT_EQ(linkDone.kind, QStringLiteral("article"));
    EXPECT_EQ(linkDone.title, std::optional<QString>(QStringLiteral("Slow bread baking")));
    EXPECT_EQ(linkDone.summary, std::optional<QString>(QStringLiteral("A page on example.org")));
    EXPECT_EQ(statuses.last(), QStringLiteral("completed"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("processing")) || statuses.first() == u"pending")
        << statuses.join(u',').toStdString();

    // An image: intent, PUT to the one-time URL, confirmation, then the item.
    const RemmetItem image = test::runTask(client.uploadImageRemmet(
        pngBytes(64, 48), QStringLiteral("shot.png"), QStringLiteral("image/png"),
        RemmetSourceType::shareSheetImage, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(image.media.size(), 1);
    const RemmetDetailsV2 imageDone = untilProcessed(image.id);
    EXPECT_EQ(imageDone.kind, QStringLiteral("other"));
    EXPECT_EQ(imageDone.summary, std::optional<QString>(QStringLiteral("64 × 48 pixels")));
    ASSERT_EQ(imageDone.media.size(), 1);
    const Reply stored = fetch("GET", QUrl(imageDone.media.first().url));
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(QImage::fromData(stored.body).size(), QSize(64, 48));

    // Lists and membership.
    const QString listId = test::runTask(client.createList(
        QStringLiteral("Weekend"), std::nullopt, VeskListType::standard, std::nullopt, std::nullopt));
    const ListAdditionCounts added = test::runTask(client.addRemmetsToLists({listId}, {link.id, image.id}));
    EXPECT_EQ(added.addedCount, 2);
    const Page<VeskListSummary> lists = test::runTask(client.fetchMyLists(20, std::nullopt, true));
    ASSERT_EQ(lists.items.size(), 1);
    EXPECT_EQ(lists.items.first().title, QStringLiteral("Weekend"));
    EXPECT_EQ(lists.items.first().remmetCount, 2);

    // Listed newest first; a deleted item is gone from the list and from its detail.
    EXPECT_EQ(timelineIds(), (QStringList{image.id, link.id}));
    test::runTask(client.deleteRemmet(link.id));
    EXPECT_EQ(timelineIds(), QStringList{image.id});
    try {
        test::runTask(client.fetchRemmetDetailV2(link.id));
        ADD_FAILURE() << "a deleted item still has a detail";
    } catch (const RemmetClientError& error) {
        EXPECT_EQ(error.errorCase(), RemmetClientError::Case::httpError) << error.description().toStdString();
    }

    // A restart on the same data folder: the items, the lists and the session are still there.
    startBackend();
    connect(session.accessToken);
    EXPECT_EQ(timelineIds(), QStringList{image.id});
    const Page<VeskListSummary> listsAfter = test::runTask(m_remmets->fetchMyLists(20, std::nullopt, true));
    ASSERT_EQ(listsAfter.items.size(), 1);
    EXPECT_EQ(listsAfter.items.first().remmetCount, 1);
    const AuthResponse refreshed = test::runTask(AuthAPI::refresh(session.refreshToken, authEndpoint()));
    EXPECT_TRUE(refreshed.accessToken.has_value());
    // Refresh tokens rotate: the spent one is refused.
    EXPECT_THROW(test::runTask(AuthAPI::refresh(session.refreshToken, authEndpoint())), AuthAPIError);
}

TEST_F(DevBackendTest, APdfGetsItsPageCountAndFirstPageText) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const RemmetItem pdf = test::runTask(client.uploadImageRemmet(
        pdfBytes(QStringLiteral("Quarterly garden plan"), 3), QStringLiteral("plan.pdf"),
        QStringLiteral("application/pdf"), RemmetSourceType::shareSheetImage, std::nullopt, std::nullopt,
        std::nullopt));
    const RemmetDetailsV2 done = untilProcessed(pdf.id);
    EXPECT_EQ(done.kind, QStringLiteral("article"));
    EXPECT_EQ(done.title, std::optional<QString>(QStringLiteral("Quarterly garden plan")));
    EXPECT_TRUE(done.summary.value_or(QString()).startsWith(QStringLiteral("3 pages")))
        << done.summary.value_or(QString()).toStdString();
}

// A list's items filtered by completion: no filter and "not complete" give the new member,
// "complete" gives none.
TEST_F(DevBackendTest, ListItemsFilterByCompletion) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const RemmetItem link = test::runTask(client.uploadUrl(
        *Url::parse(QStringLiteral("https://www.example.org/notes/tea")), std::nullopt, std::nullopt));
    const QString listId = test::runTask(client.createList(
        QStringLiteral("Reading"), std::nullopt, VeskListType::standard, std::nullopt, std::nullopt));
    test::runTask(client.addRemmetsToLists({listId}, {link.id}));
    const struct {
        std::optional<bool> isComplete;
        qsizetype count;
    } rows[] = {{std::nullopt, 1}, {false, 1}, {true, 0}};
    for (const auto& row : rows) {
        const Page<ListRemmetItem> page = test::runTask(client.fetchListRemmets(
            listId, 20, std::nullopt, row.isComplete, ListRemmetsAddedAtSort::descending));
        EXPECT_EQ(page.items.size(), row.count) << (row.isComplete ? int(*row.isComplete) : -1);
    }
}

// The getting-started checklist follows what the user has, the first step not done being the
// current one; the screenshot interests are kept, and saving them again keeps their first date.
TEST_F(DevBackendTest, ChecklistAndScreenshotInterestsFollowTheUser) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const auto statuses = [](const HomeProgressionStatePayload& state) {
        QStringList out;
        for (const HomeProgressionStepPayload& step : state.steps)
            out << rawValue(step.step) + u'=' + rawValue(step.status);
        return out;
    };
    const HomeProgressionStatePayload fresh = test::runTask(client.fetchHomeProgressionState());
    EXPECT_EQ(statuses(fresh),
              (QStringList{QStringLiteral("first_vesk=current"), QStringLiteral("share_to_vesk=upcoming"),
                           QStringLiteral("save_five_vesks=upcoming"),
                           QStringLiteral("create_first_list=upcoming")}));
    EXPECT_EQ(fresh.activeStep, HomeProgressionStepKey::firstVesk);
    EXPECT_FALSE(fresh.isComplete);

    test::runTask(client.uploadUrl(*Url::parse(QStringLiteral("https://www.example.org/notes/tea")),
                                   std::nullopt, std::nullopt));
    test::runTask(client.createList(QStringLiteral("Reading"), std::nullopt, VeskListType::standard,
                                    std::nullopt, std::nullopt));
    const HomeProgressionStatePayload later = test::runTask(client.fetchHomeProgressionState());
    EXPECT_EQ(statuses(later),
              (QStringList{QStringLiteral("first_vesk=complete"), QStringLiteral("share_to_vesk=complete"),
                           QStringLiteral("save_five_vesks=current"),
                           QStringLiteral("create_first_list=complete")}));
    EXPECT_EQ(later.activeStep, HomeProgressionStepKey::saveFiveVesks);
    EXPECT_EQ(later.totalVeskCount, 1);
    EXPECT_EQ(later.steps.at(2).counterLabel, std::optional<QString>(QStringLiteral("1 of 5")));

    EXPECT_EQ(test::runTask(client.fetchOnboardingScreenshotIntents()), std::nullopt);
    const OnboardingScreenshotIntentPreferences first = test::runTask(
        client.saveOnboardingScreenshotIntents({QStringLiteral("recipes")}, {QStringLiteral("recipe")}));
    EXPECT_EQ(first.screenshotIntentKeys, QStringList{QStringLiteral("recipes")});
    const OnboardingScreenshotIntentPreferences again =
        test::runTask(client.saveOnboardingScreenshotIntents({QStringLiteral("places")}, {}));
    EXPECT_EQ(again.selectedAt, first.selectedAt);
    EXPECT_TRUE(again.screenshotContentKinds.isEmpty());
    EXPECT_EQ(test::runTask(client.fetchOnboardingScreenshotIntents()), std::optional(again));
}

// Once every step is done the program marks the checklist complete: the first call records
// the time, a repeat answers with the same time, and the state carries it from then on.
TEST_F(DevBackendTest, TheChecklistIsMarkedCompleteOnce) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    EXPECT_EQ(test::runTask(client.fetchHomeProgressionState()).completedAt, std::nullopt);
    const HomeProgressionCompletionResponse first = test::runTask(client.markHomeProgressComplete());
    EXPECT_TRUE(first.ok);
    EXPECT_FALSE(first.alreadyCompleted);
    EXPECT_GT(first.completedAt, 0);
    const HomeProgressionCompletionResponse again = test::runTask(client.markHomeProgressComplete());
    EXPECT_TRUE(again.alreadyCompleted);
    EXPECT_EQ(again.completedAt, first.completedAt);
    EXPECT_EQ(test::runTask(client.fetchHomeProgressionState()).completedAt,
              std::optional(first.completedAt));
}

// The import window's road: it starts the import of a shared map list (a new list, up to four
// photos) and follows the job until it ends, then opens the job's list. The job goes through
// its states, and the list holds one saved place per place of the link's stand-in list.
TEST_F(DevBackendTest, AMapListImportMovesThroughItsStatesAndFillsItsList) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const QString link = QStringLiteral("https://maps.app.goo.gl/wkNdLr7ZcXd9pQ6s8");
    const ImportJobStartResult started =
        test::runTask(client.startGoogleMapsImport(*Url::parse(link), true, 4));
    EXPECT_EQ(started.status, ImportJobStatus::queued);
    ASSERT_FALSE(started.importJobId.isEmpty());

    QStringList statuses;
    const ImportJob done = untilImportEnds(client, started.importJobId, [&statuses](const ImportJob& job) {
        if (statuses.isEmpty() || statuses.last() != rawValue(job.status)) {
            statuses.append(rawValue(job.status));
        }
        EXPECT_LE(job.completedItems, job.totalItems);
    });
    EXPECT_EQ(statuses.last(), QStringLiteral("completed")) << statuses.join(u',').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("processing"))) << statuses.join(u',').toStdString();
    EXPECT_EQ(done.id, started.importJobId);
    EXPECT_EQ(done.sourceUrl, std::optional(link));
    EXPECT_GE(done.totalItems, 3);
    EXPECT_EQ(done.completedItems, done.totalItems);
    EXPECT_EQ(done.remainingItems(), 0);
    EXPECT_TRUE(done.title.has_value());
    EXPECT_TRUE(done.completedAt.has_value());
    ASSERT_TRUE(done.destinationListId.has_value());

    // The list is there under the job's title, with the places in it.
    const Page<VeskListSummary> lists = test::runTask(client.fetchMyLists(20, std::nullopt, true));
    ASSERT_EQ(lists.items.size(), 1);
    EXPECT_EQ(lists.items.first().id, *done.destinationListId);
    EXPECT_EQ(lists.items.first().title, *done.title);
    EXPECT_EQ(lists.items.first().remmetCount, done.totalItems);
    const Page<ListRemmetItem> inList = test::runTask(client.fetchListRemmets(
        *done.destinationListId, 20, std::nullopt, std::nullopt, ListRemmetsAddedAtSort::ascending));
    ASSERT_EQ(inList.items.size(), done.totalItems);
    for (const ListRemmetItem& place : inList.items) {
        EXPECT_EQ(place.remmet.contentType, std::optional<QString>(QStringLiteral("place")));
        EXPECT_EQ(place.remmet.sourceType, std::optional(RemmetSourceType::googleMapsImport));
        EXPECT_TRUE(place.remmet.title.has_value());
    }

    // The same link stands for the same places every time.
    const ImportJobStartResult second =
        test::runTask(client.startGoogleMapsImport(*Url::parse(link), false, 4));
    const ImportJob secondDone = untilImportEnds(client, second.importJobId);
    EXPECT_EQ(secondDone.title, done.title);
    EXPECT_EQ(secondDone.totalItems, done.totalItems);
    // Without a list asked for, none is made.
    EXPECT_EQ(secondDone.destinationListId, std::nullopt);
    EXPECT_EQ(test::runTask(client.fetchMyLists(20, std::nullopt, true)).items.size(), 1);
    EXPECT_EQ(timelineIds().size(), 2 * done.totalItems);

    // The places as pages of items give them, newest first: the second import's on their own,
    // then the first's, each in the list; nothing else is a place.
    const auto places = [&client, &done](std::optional<QString> cursor, const QString& type) {
        return test::runTask(client.fetchRemmets(done.totalItems, std::move(cursor), QStringList{type},
                                                 std::nullopt, std::nullopt, std::nullopt));
    };
    const Page<RemmetItem> newest = places(std::nullopt, QStringLiteral("place"));
    ASSERT_EQ(newest.items.size(), done.totalItems);
    EXPECT_FALSE(newest.isDone);
    for (const RemmetItem& item : newest.items) {
        EXPECT_TRUE(item.lists.isEmpty()) << item.id.toStdString();
    }
    const Page<RemmetItem> older = places(newest.cursor, QStringLiteral("place"));
    ASSERT_EQ(older.items.size(), done.totalItems);
    EXPECT_TRUE(older.isDone);
    for (const RemmetItem& item : older.items) {
        ASSERT_EQ(item.lists.size(), 1) << item.id.toStdString();
        EXPECT_EQ(item.lists.first().id, *done.destinationListId);
        EXPECT_EQ(item.lists.first().title, *done.title);
    }
    EXPECT_TRUE(places(std::nullopt, QStringLiteral("article")).items.isEmpty());
}

// An import the backend was stopped in the middle of goes on when it starts again.
TEST_F(DevBackendTest, AnImportCutShortByARestartGoesOn) {
    // No step is taken before the restart.
    startBackend({}, 60 * 1000);
    const Session session = signInThroughThePage();
    const ImportJobStartResult started = test::runTask(
        connect(session.accessToken)
            .startGoogleMapsImport(*Url::parse(QStringLiteral("https://maps.app.goo.gl/abc")), true, 4));
    startBackend();
    ConvexRemmetClient client = connect(session.accessToken);
    const ImportJob done = untilImportEnds(client, started.importJobId);
    EXPECT_EQ(done.status, ImportJobStatus::completed);
    EXPECT_EQ(done.completedItems, done.totalItems);
    EXPECT_EQ(timelineIds().size(), done.totalItems);
}

// What the import window shows when the start is refused: the backend's own message for a link
// that is no shared map list; a job that is not the caller's is not found.
TEST_F(DevBackendTest, AnImportOfSomethingElseIsRefused) {
    startBackend();
    // Another user of the same backend, with an import of their own.
    const QString someoneElse = QStringLiteral("someone-else");
    {
        DevStore store(m_dir.filePath(QStringLiteral("data")));
        store.put(QStringLiteral("user"), someoneElse, someoneElse,
                  QJsonObject{{QStringLiteral("id"), someoneElse},
                              {QStringLiteral("email"), QStringLiteral("x@y.z")}});
    }
    const QString othersJob =
        test::runTask(
            connect(m_backend->tokens().mint(someoneElse, 600))
                .startGoogleMapsImport(*Url::parse(QStringLiteral("https://maps.app.goo.gl/abc")), true, 4))
            .importJobId;
    ASSERT_FALSE(othersJob.isEmpty());

    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    for (const char* link :
         {"https://www.example.org/maps/list", "https://maps.app.goo.gl/", "ftp://maps.app.goo.gl/abc"}) {
        try {
            test::runTask(client.startGoogleMapsImport(*Url::parse(QString::fromLatin1(link)), true, 4));
            ADD_FAILURE() << link << " was imported";
        } catch (const Error& error) {
            EXPECT_EQ(userDisplayMessage(error), QStringLiteral("That link isn't a shared Google Maps list."))
                << link << ": " << error.description().toStdString();
        }
    }
    const struct {
        const char* name;
        QString jobId;
    } jobs[] = {
        {"a job that does not exist", QStringLiteral("inosuchjob")},
        {"another user's job", othersJob},
    };
    for (const auto& job : jobs) {
        try {
            test::runTask(client.fetchImportJob(job.jobId));
            ADD_FAILURE() << job.name << " was found";
        } catch (const Error& error) {
            EXPECT_EQ(userDisplayMessage(error), QStringLiteral("That import couldn't be found."))
                << job.name << ": " << error.description().toStdString();
        }
    }
}

// Bad calls over the sync protocol get the backend's own error shapes.
TEST_F(DevBackendTest, BadCallsGetTheBackendsErrors) {
    startBackend();
    const Session session = signInThroughThePage();
    connect(session.accessToken);
    const auto failureOf = [this](bool isAction, const QString& path, ConvexValue args) -> ConvexClientError {
        std::shared_ptr<ConvexClient> client = m_client;
        try {
            if (isAction) {
                test::runTask(client->actionValue(path, std::move(args)));
            } else {
                test::runTask(client->mutationValue(path, std::move(args)));
            }
        } catch (const ConvexClientError& error) {
            return error;
        }
        ADD_FAILURE() << path.toStdString() << " succeeded";
        return ConvexClientError::internal(QString());
    };
    using Object = ConvexValue::Object;
    const struct {
        bool isAction;
        QString path;
        ConvexValue args;
        ConvexClientError::Kind kind;
        QString textStart;
    } rows[] = {
        {false, QStringLiteral("mutations/noSuchThing:noSuchThing"), ConvexValue(Object{}),
         ConvexClientError::Kind::serverError,
         QStringLiteral("Could not find public function for 'mutations/noSuchThing:noSuchThing'")},
        {false, QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
         ConvexValue(Object{{QStringLiteral("id"), 5.0}}), ConvexClientError::Kind::serverError,
         QStringLiteral("ArgumentValidationError")},
        {false, QStringLiteral("mutations/deleteRemmet:deleteRemmet"), ConvexValue(Object{}),
         ConvexClientError::Kind::serverError, QStringLiteral("ArgumentValidationError")},
        {false, QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
         ConvexValue(Object{{QStringLiteral("input"),
                             ConvexValue(Object{{QStringLiteral("type"), QStringLiteral("fax")},
                                                {QStringLiteral("sourceType"), QStringLiteral("x")}})}}),
         ConvexClientError::Kind::serverError, QStringLiteral("ArgumentValidationError")},
        {false, QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
         ConvexValue(Object{{QStringLiteral("id"), QStringLiteral("rnotmine")}}),
         ConvexClientError::Kind::convexError,
         QStringLiteral("{\"internalMessage\":\"Not found\",\"statusCode\":404")},
        {true, QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent"),
         ConvexValue(Object{{QStringLiteral("contentType"), QStringLiteral("image/png")},
                            {QStringLiteral("sizeBytes"), 26.0 * 1024 * 1024},
                            {QStringLiteral("isSource"), true},
                            {QStringLiteral("isPrimary"), true},
                            {QStringLiteral("order"), 0.0}}),
         ConvexClientError::Kind::convexError,
         QStringLiteral("{\"internalMessage\":\"Upload too large\",\"statusCode\":413")},
        {true, QStringLiteral("action/media/completeR2Upload:completeR2Upload"),
         ConvexValue(Object{{QStringLiteral("mediaId"), true}}), ConvexClientError::Kind::serverError,
         QStringLiteral("ArgumentValidationError")},
    };
    for (const auto& row : rows) {
        const ConvexClientError error = failureOf(row.isAction, row.path, row.args);
        EXPECT_EQ(error.kind(), row.kind) << row.path.toStdString() << ": " << error.text().toStdString();
        EXPECT_TRUE(error.text().startsWith(row.textStart))
            << row.path.toStdString() << ": " << error.text().toStdString();
    }
    // Still serving after all of that.
    EXPECT_EQ(test::runTask(m_remmets->fetchMe()).id, QStringLiteral("local-user"));
}

// A mutation that fails after it wrote leaves nothing of it: neither the items its first inputs
// made nor the claim on the media one of them took.
TEST_F(DevBackendTest, AMutationThatFailsAfterWritingLeavesNothing) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const UploadedRemmetMedia media = test::runTask(client.uploadFileToMedia(
        pngBytes(16, 12), QStringLiteral("image/png"), std::nullopt, std::nullopt, true, true, 0));
    const UploadRemmetInput image =
        UploadRemmetInput::image(media.mediaId, RemmetSourceType::shareSheetImage);
    const ConvexValue::Array inputs{
        ConvexValue::fromJson(UploadRemmetInput::url(RemmetSourceType::shareSheetUrl,
                                                     QStringLiteral("https://www.example.org/notes/tea"))
                                  .argumentMap()),
        ConvexValue::fromJson(image.argumentMap()), ConvexValue(QStringLiteral("not an input"))};
    try {
        test::runTask(
            m_client->mutationValue(QStringLiteral("mutations/uploadRemmets:uploadRemmets"),
                                    ConvexValue(ConvexValue::Object{{QStringLiteral("inputs"), inputs}})));
        ADD_FAILURE() << "a batch with a broken input succeeded";
    } catch (const ConvexClientError& error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("ArgumentValidationError")))
            << error.text().toStdString();
    }
    EXPECT_EQ(timelineIds(), QStringList());

    // The media are still free for an item of their own.
    const UploadRemmetResult made = test::runTask(client.uploadRemmet(image));
    ASSERT_NE(made.startedResult(), nullptr);
    EXPECT_EQ(timelineIds(), QStringList{made.startedResult()->remmetId});
}

// Without a valid token nothing of the user's is handed out: 401 over HTTP, the 401 payload
// over the sync protocol.
TEST_F(DevBackendTest, BadOrExpiredTokensAreRefused) {
    startBackend();
    const Session session = signInThroughThePage();
    const QString expired = m_backend->tokens().mint(QStringLiteral("local-user"), -10);
    QString tampered = session.accessToken;
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == u'A' ? u'B' : u'A';
    const QByteArray query = R"({"path":"queries/getMe:getMe","args":{},"format":"json"})";
    for (const QString& token : {expired, tampered, QStringLiteral("not-a-jwt")}) {
        const Reply reply =
            fetch("POST", at(QStringLiteral("/api/query")), query,
                  {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toLatin1()}});
        EXPECT_EQ(reply.status, 401) << token.toStdString();
        EXPECT_EQ(reply.json().value(QStringLiteral("statusCode")).toInt(), 401);
        EXPECT_EQ(fetch("POST", at(QStringLiteral("/auth/account/delete")), {},
                        {{"Authorization", "Bearer " + token.toLatin1()}})
                      .status,
                  401);
    }
    // The valid one reads the user over HTTP too.
    const Reply ok = fetch("POST", at(QStringLiteral("/api/query")), query,
                           {{"Content-Type", "application/json"},
                            {"Authorization", "Bearer " + session.accessToken.toLatin1()}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.json().value(QStringLiteral("value")).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("local-user"));

    // Refresh and redeem with what the server never gave out.
    for (const auto& [path, body] :
         {std::pair{"/auth/refresh", R"({"refresh_token":"made-up"})"},
          std::pair{"/auth/mac/redeem", R"({"code":"made-up","code_verifier":"v"})"}}) {
        const Reply reply =
            fetch("POST", at(QString::fromLatin1(path)), body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_EQ(reply.json().value(QStringLiteral("statusCode")).toInt(), 401) << path;
    }
    EXPECT_EQ(
        fetch("POST", at(QStringLiteral("/auth/refresh")), "not json", {{"Content-Type", "application/json"}})
            .status,
        400);

    // Over the sync protocol a refused token leaves the caller signed out: the catalogue answers 401.
    auto auth = std::make_shared<test::FakeAuthProvider>();
    auth->cachedTokens = {expired};
    m_client = std::make_shared<ConvexClient>(m_backend->url(), auth);
    try {
        test::runTask(m_client->loginFromCache());
    } catch (const Error&) {
    }
    std::shared_ptr<ConvexClient> client = m_client;
    const ConvexClientError error = [&] {
        try {
            test::runTask(client->mutationValue(
                QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
                ConvexValue(ConvexValue::Object{{QStringLiteral("id"), QStringLiteral("r1")}})));
        } catch (const ConvexClientError& e) {
            return e;
        }
        return ConvexClientError::internal(QStringLiteral("succeeded"));
    }();
    EXPECT_EQ(error.kind(), ConvexClientError::Kind::convexError) << error.text().toStdString();
    EXPECT_TRUE(error.text().contains(QStringLiteral("\"statusCode\":401"))) << error.text().toStdString();
}

TEST_F(DevBackendTest, UploadUrlsAreOneTimeAndHeldToTheirSize) {
    DevBackendOptions options;
    options.maxUploadBytes = 1000;
    startBackend(options);
    connect(signInThroughThePage().accessToken);
    std::shared_ptr<ConvexClient> client = m_client;
    const auto intent = [client](double size, const QString& type = QStringLiteral("image/png")) {
        const ConvexValue reply = test::runTask(
            client->actionValue(QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent"),
                                ConvexValue(ConvexValue::Object{{QStringLiteral("contentType"), type},
                                                                {QStringLiteral("sizeBytes"), size},
                                                                {QStringLiteral("isSource"), true},
                                                                {QStringLiteral("isPrimary"), true},
                                                                {QStringLiteral("order"), 0.0}})));
        return reply.toJson().toObject();
    };
    const QJsonObject small = intent(10);
    const QUrl url(small.value(QStringLiteral("uploadUrl")).toString());
    EXPECT_EQ(small.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));

    const struct {
        QByteArray body;
        QUrl url;
        int status;
    } rows[] = {
        {QByteArray(11, 'x'), url, 413}, // more than the intent said
        {QByteArray(5, 'x'),
         QUrl(url.toString().replace(QStringLiteral("token="), QStringLiteral("token=x"))),
         403}, // not its URL
        {QByteArray(5, 'x'), url, 200},
        {QByteArray(5, 'x'), url, 403}, // a second time
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fetch("PUT", row.url, row.body, {{"Content-Type", "image/png"}}).status, row.status)
            << row.url.toString().toStdString() << " " << row.body.size();
    }
    // More than the backend takes at all, declared or sent.
    EXPECT_THROW(intent(1001), ConvexClientError);

    // Stored media come back as images, anything else as bytes that no page runs.
    const QJsonObject page = intent(20, QStringLiteral("text/html"));
    const QUrl pageUrl(page.value(QStringLiteral("uploadUrl")).toString());
    EXPECT_EQ(fetch("PUT", pageUrl, "<script>x</script>", {{"Content-Type", "text/html"}}).status, 200);
    const struct {
        QString mediaId;
        QByteArray contentType;
    } served[] = {
        {small.value(QStringLiteral("mediaId")).toString(), "image/png"},
        {page.value(QStringLiteral("mediaId")).toString(), "application/octet-stream"},
    };
    for (const auto& row : served) {
        const Reply reply = fetch("GET", at(QStringLiteral("/media/") + row.mediaId));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, row.contentType) << row.mediaId.toStdString();
    }
    EXPECT_EQ(fetch("GET", at(QStringLiteral("/media/..%2Fdevbackend.sqlite"))).status, 404);
}

// One HTTP exchange at a time on a bare socket, so a test chooses what is sent and when.
class RawHttp {
public:
    explicit RawHttp(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(m_socket.waitForConnected(5000));
    }
    void send(const QByteArray& bytes) { m_socket.write(bytes); }
    // The status of the next response (0 if none came), its body consumed.
    int response() {
        int status = 0;
        test::spinUntil([&] {
            m_buffer += m_socket.readAll();
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return false;
            }
            const QByteArray head = m_buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            if (m_buffer.size() < end + 4 + length) {
                return false;
            }
            status = head.mid(9, 3).toInt();
            m_body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            return true;
        });
        return status;
    }
    QByteArray body() const { return m_body; }
    // Whether the server has closed the connection, waiting a while for it; what came before the
    // close stays readable.
    bool closedByServer() {
        return test::spinUntil([this] {
            m_buffer += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
    bool isClosed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray unread() const { return m_buffer; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_body;
};

// A sync connection as the program opens one (the handshake only: nothing need be said on it).
class SyncSocket {
public:
    explicit SyncSocket(quint16 port) {
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/sync").arg(port)));
        EXPECT_TRUE(test::spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
    }
    ~SyncSocket() { m_socket.abort(); }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Sends the server a ping and waits for its pong: the server has heard from this one now.
    bool speak() {
        bool answered = false;
        const QMetaObject::Connection pong =
            QObject::connect(&m_socket, &QWebSocket::pong, [&answered] { answered = true; });
        m_socket.ping();
        const bool ok = test::spinUntil([&] { return answered; });
        QObject::disconnect(pong);
        return ok;
    }

private:
    QWebSocket m_socket;
};

// A peer on a bare descriptor, which reads what the server answers only when told to. One that
// does not read is given a receive buffer as small as the system allows, so its unread answers
// pile up on the server's side.
class BarePeer {
public:
    BarePeer(quint16 port, bool reads) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (!reads) {
            const int smallest = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~BarePeer() { ::close(m_fd); }
    BarePeer(const BarePeer&) = delete;
    BarePeer& operator=(const BarePeer&) = delete;

    // Sends what the system takes of bytes now; how much that was.
    qsizetype sendSome(const QByteArray& bytes) {
        const ssize_t sent = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        return sent > 0 ? qsizetype(sent) : 0;
    }
    // Sends all of bytes, the event loop running while the system takes them.
    bool sendAll(const QByteArray& bytes) {
        qsizetype at = 0;
        return test::spinUntil([&] {
            at += sendSome(bytes.mid(at, 64 * 1024));
            return at == bytes.size();
        });
    }
    // Reads what has arrived.
    void read() {
        char chunk[64 * 1024];
        for (ssize_t n; (n = ::recv(m_fd, chunk, sizeof chunk, 0)) > 0;) {
            m_received.append(chunk, qsizetype(n));
        }
    }
    const QByteArray& received() const { return m_received; }

private:
    int m_fd;
    QByteArray m_received;
};

// A body over its limit is refused as soon as that is known: a declared length before any of
// the body is sent, a chunked body when it passes the limit; on a kept-alive connection too, and
// whatever the request's Upgrade header says. A WebSocket handshake carries no body at all.
TEST_F(DevBackendTest, OversizedUploadsAreRefusedBeforeTheirBodyArrives) {
    DevBackendOptions options;
    options.maxUploadBytes = 1000;
    startBackend(options);
    connect(signInThroughThePage().accessToken);
    std::shared_ptr<ConvexClient> client = m_client;
    const auto intent = [client](double size) -> QByteArray {
        const ConvexValue reply = test::runTask(client->actionValue(
            QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent"),
            ConvexValue(ConvexValue::Object{{QStringLiteral("contentType"), QStringLiteral("image/png")},
                                            {QStringLiteral("sizeBytes"), size},
                                            {QStringLiteral("isSource"), true},
                                            {QStringLiteral("isPrimary"), true},
                                            {QStringLiteral("order"), 0.0}})));
        const QUrl url(reply.toJson().toObject().value(QStringLiteral("uploadUrl")).toString());
        return url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1();
    };
    const QByteArray target = intent(1000);
    const QByteArray put = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: image/png\r\n";
    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray query =
        "POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const QByteArray handshake = "GET /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const struct {
        const char* name;
        QList<QByteArray> exchanges; // sent in turn, each answered before the next
        QList<int> statuses;         // the last one's also in its JSON body
    } rows[] = {
        {"declared a gigabyte, nothing of it sent", {put + "Content-Length: 1000000000\r\n\r\n"}, {413}},
        {"declared one byte over its intent", {put + "Content-Length: 1001\r\n\r\n"}, {413}},
        {"chunked, past the limit and still going",
         {put + "Transfer-Encoding: chunked\r\n\r\n200\r\n" + QByteArray(512, 'x') + "\r\n200\r\n" +
          QByteArray(512, 'x')},
         {413}},
        {"after a request on the same connection",
         {health, put + "Content-Length: 1000000000\r\n\r\n"},
         {200, 413}},
        {"a query upgrading to another protocol",
         {query +
          "Upgrade: h2c\r\nConnection: Upgrade, HTTP2-Settings\r\nContent-Length: 1000000000\r\n\r\n"},
         {413}},
        {"chunked, upgrading to another protocol",
         {query + "Upgrade: h2c\r\nConnection: Upgrade\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
          QByteArray(2048, 'x')},
         {413}},
        {"a WebSocket handshake with a body", {handshake + "Content-Length: 1000000000\r\n\r\n"}, {400}},
        {"a WebSocket handshake, chunked", {handshake + "Transfer-Encoding: chunked\r\n\r\n"}, {400}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttp http(m_backend->port());
        for (qsizetype i = 0; i < row.exchanges.size(); ++i) {
            http.send(row.exchanges[i]);
            EXPECT_EQ(http.response(), row.statuses[i]) << i;
        }
        EXPECT_EQ(QJsonDocument::fromJson(http.body()).object().value(QStringLiteral("statusCode")).toInt(),
                  row.statuses.last());
    }

    // Within the limit a chunked upload is stored, and the connection goes on to its next request.
    const QByteArray small = intent(10);
    RawHttp http(m_backend->port());
    http.send("PUT " + small + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
              "4\r\nabcd\r\n6;x=y\r\nefghij\r\n0\r\n\r\n");
    EXPECT_EQ(http.response(), 200);
    http.send(health);
    EXPECT_EQ(http.response(), 200);
}

// A client's WebSocket frame, masked (with a mask of zeros, which leaves the payload as it is);
// payloads under 64 KiB.
QByteArray clientFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray frame(1, char(0x80 | opcode));
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    return frame + QByteArray(4, '\0') + payload;
}

QByteArray textFrame(const QJsonObject& message) {
    return clientFrame(0x1, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Counts the frames of one opcode the server sends after its answer to the handshake, as they
// arrive.
class ServerFrames {
public:
    explicit ServerFrames(quint8 opcode) : m_opcode(opcode) {}

    qsizetype countIn(const QByteArray& received) {
        if (m_at < 0) {
            const qsizetype head = received.indexOf("\r\n\r\n");
            if (head < 0) {
                return 0;
            }
            m_at = head + 4;
        }
        while (m_at + 2 <= received.size()) {
            const quint8 second = quint8(received[m_at + 1]);
            qsizetype header = 2;
            quint64 length = second & 0x7f;
            if (length >= 126) {
                const int bytes = length == 126 ? 2 : 8;
                if (m_at + 2 + bytes > received.size()) {
                    break;
                }
                length = 0;
                for (int i = 0; i < bytes; ++i) {
                    length = (length << 8) | quint8(received[m_at + 2 + i]);
                }
                header += bytes;
            }
            // The server's pongs come masked.
            header += second & 0x80 ? 4 : 0;
            if (m_at + header + qsizetype(length) > received.size()) {
                break;
            }
            m_count += (quint8(received[m_at]) & 0x0f) == m_opcode ? 1 : 0;
            m_at += header + qsizetype(length);
        }
        return m_count;
    }

private:
    quint8 m_opcode;
    qsizetype m_at = -1;
    qsizetype m_count = 0;
};

// A peer that sends and does not read what it is answered is dropped once the answers held for
// it pass the cap, be they a WebSocket's pongs or a sync session's Transitions. The same peer
// reading each answer before it asks again keeps its connection through many times the cap.
// (The HTTP server answers pipelined requests only as their answers leave.)
TEST_F(DevBackendTest, APeerThatDoesNotReadItsAnswersIsDroppedPastTheQueueCap) {
    DevBackendOptions options;
    options.maxQueuedBytes = 64 * 1024;
    startBackend(options);
    const QByteArray handshake = "GET /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const QByteArray signIn =
        textFrame({{QStringLiteral("type"), QStringLiteral("Connect")},
                   {QStringLiteral("sessionId"), QStringLiteral("2c3c6a1e-3f7a-4bb8-9a51-0d6c1f0e9a11")},
                   {QStringLiteral("connectionCount"), 0},
                   {QStringLiteral("lastCloseReason"), QStringLiteral("InitialConnect")},
                   {QStringLiteral("clientTs"), 0}}) +
        textFrame({{QStringLiteral("type"), QStringLiteral("Authenticate")},
                   {QStringLiteral("baseVersion"), 0},
                   {QStringLiteral("tokenType"), QStringLiteral("User")},
                   {QStringLiteral("value"), m_backend->tokens().mint(QStringLiteral("local-user"), 600)}});
    // Query i held in place of query i - 1: each answer carries the user.
    const auto querySet = [](int i) {
        QJsonArray modifications{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("Add")},
                        {QStringLiteral("queryId"), i},
                        {QStringLiteral("udfPath"), QStringLiteral("queries/getMe:getMe")},
                        {QStringLiteral("args"), QJsonArray{QJsonObject{}}}}};
        if (i > 0) {
            modifications.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Remove")},
                                             {QStringLiteral("queryId"), i - 1}});
        }
        return textFrame({{QStringLiteral("type"), QStringLiteral("ModifyQuerySet")},
                          {QStringLiteral("baseVersion"), i},
                          {QStringLiteral("newVersion"), i + 1},
                          {QStringLiteral("modifications"), modifications}});
    };
    const struct {
        const char* name;
        QByteArray opening; // after the handshake's answer
        int openingAnswers;
        std::function<QByteArray(int)> unit; // asked over and over
        int units;                           // unread, how many are sent at most
        quint8 answerOpcode;
    } rows[] = {
        {"pings", {}, 0, [](int) { return clientFrame(0x9, QByteArray(125, 'p')); }, 64 * 1024, 0xA},
        {"query sets", signIn, 1, querySet, 8 * 1024, 0x1},
    };
    for (const auto& row : rows) {
        for (const bool reads : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (reads ? ", read" : ", not read"));
            // The peer's is the only connection.
            ASSERT_TRUE(test::spinUntil([&] { return m_backend->connections() == 0; }));
            BarePeer peer(m_backend->port(), reads);
            ASSERT_TRUE(test::spinUntil([&] { return m_backend->connections() == 1; }));
            // The handshake's answer is read in any case: what follows it is the WebSocket's.
            ASSERT_TRUE(peer.sendAll(handshake));
            ASSERT_TRUE(test::spinUntil([&] {
                peer.read();
                return peer.received().contains("\r\n\r\n");
            }));
            if (!reads) {
                QByteArray all = row.opening;
                for (int i = 0; i < row.units; ++i) {
                    all += row.unit(i);
                }
                // Sent until the server drops the peer.
                EXPECT_TRUE(test::spinUntil(
                    [&] {
                        all.remove(0, peer.sendSome(all.left(64 * 1024)));
                        return m_backend->connections() == 0;
                    },
                    30s))
                    << all.size() << " bytes not sent";
                continue;
            }
            ServerFrames answers(row.answerOpcode);
            const auto answered = [&](qsizetype count) {
                return test::spinUntil([&] {
                    peer.read();
                    return answers.countIn(peer.received()) >= count;
                });
            };
            ASSERT_TRUE(peer.sendAll(row.opening));
            ASSERT_TRUE(answered(row.openingAnswers));
            for (int i = 0; peer.received().size() <= 4 * options.maxQueuedBytes; ++i) {
                ASSERT_TRUE(peer.sendAll(row.unit(i)));
                ASSERT_TRUE(answered(row.openingAnswers + i + 1)) << i;
            }
            EXPECT_EQ(m_backend->connections(), 1);
        }
    }
}

// Peers that send and do not read are held to a total besides each one's cap: several at once
// pass the total long before any passes its own, and the one holding the most is dropped each
// time, so the backend never holds much more than the total for them all.
TEST_F(DevBackendTest, PeersThatDoNotReadAreHeldToATotal) {
    DevBackendOptions options;
    options.maxQueuedBytes = 1024 * 1024;
    options.maxQueuedTotalBytes = 1024 * 1024;
    startBackend(options);
    const QByteArray handshake = "GET /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    constexpr int count = 4;
    std::vector<std::unique_ptr<BarePeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<BarePeer>(m_backend->port(), false));
        BarePeer& peer = *peers.back();
        ASSERT_TRUE(peer.sendAll(handshake));
        ASSERT_TRUE(test::spinUntil([&] {
            peer.read();
            return peer.received().contains("\r\n\r\n");
        }));
    }
    ASSERT_EQ(m_backend->connections(), count);
    QByteArray pings;
    while (pings.size() < 32 * 1024) {
        pings += clientFrame(0x9, QByteArray(125, 'p'));
    }
    // Each peer in turn sends pings (answered with pongs it does not read) until half are gone.
    qint64 most = 0;
    const bool dropped = test::spinUntil(
        [&] {
            for (const auto& peer : peers) {
                peer->sendSome(pings);
            }
            most = std::max(most, m_backend->queuedBytes());
            return m_backend->connections() <= count / 2;
        },
        60s);
    EXPECT_TRUE(dropped) << m_backend->connections() << " still open, " << m_backend->queuedBytes()
                         << " bytes held";
    // At most two rounds of answers past the total: a slow backend reads the round already on
    // its way before the drop shows (far below what piles up without the total: four times it).
    EXPECT_LE(most, options.maxQueuedTotalBytes + 2 * count * pings.size()) << most;
}

// A connection whose request head has not arrived in time is closed: one that sent nothing just
// closes, one with half a head is told 408 first, also after a request answered before, and the
// wait for a head starts again after a body however it arrived. A
// WebSocket, whose bytes are no heads, stays open past the deadline.
TEST_F(DevBackendTest, AConnectionWhoseHeadDoesNotArriveInTimeIsClosed) {
    DevBackendOptions options;
    options.headDeadline = 200ms;
    startBackend(options);
    const SyncSocket sync(m_backend->port());
    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // A body on its own, once the server has read its head (it answered the request before).
    const QByteArray post = "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n";
    const struct {
        const char* name;
        QByteArray sent;
        QList<int> statuses; // the answers before the close
        QByteArray afterFirstAnswer = {};
    } rows[] = {
        {"nothing sent", {}, {}},
        {"half a head", "GET /health HTTP/1.1\r\nHost: 12", {408}},
        {"a request, then half of the next", health + "GET /he", {200, 408}},
        {"a request whose body came apart from its head, then nothing", health + post, {200, 404}, "hello"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttp http(m_backend->port());
        http.send(row.sent);
        for (qsizetype i = 0; i < row.statuses.size(); ++i) {
            EXPECT_EQ(http.response(), row.statuses[i]);
            if (i == 0 && !row.afterFirstAnswer.isEmpty()) {
                http.send(row.afterFirstAnswer);
            }
        }
        EXPECT_TRUE(http.closedByServer());
        EXPECT_EQ(http.unread(), QByteArray());
    }
    EXPECT_TRUE(sync.isOpen());
}

// At its cap of connections the backend makes room for a new one by closing the one that has
// waited longest for a head, so heads that never finish cannot keep it from answering; a
// WebSocket is not closed while such a one is there. With every place a WebSocket's, the one
// whose peer has sent nothing for longest makes room, so a new client is still answered.
TEST_F(DevBackendTest, AtItsConnectionCapTheBackendStillAnswers) {
    constexpr int cap = 6;
    DevBackendOptions options;
    options.maxConnections = cap;
    startBackend(options);
    ASSERT_EQ(m_backend->connectionCap(), cap);
    std::vector<std::unique_ptr<SyncSocket>> syncs;
    syncs.push_back(std::make_unique<SyncSocket>(m_backend->port()));
    std::vector<std::unique_ptr<RawHttp>> stalled;
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(std::make_unique<RawHttp>(m_backend->port()));
        stalled.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // Each one past the cap took the place of the oldest.
    const auto closedCount = [&stalled] {
        return std::count_if(stalled.begin(), stalled.end(),
                             [](const auto& http) { return http->isClosed(); });
    };
    EXPECT_TRUE(test::spinUntil([&] { return closedCount() == 20 - (cap - 1); })) << closedCount();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(stalled[size_t(i)]->isClosed(), i < 20 - (cap - 1)) << i;
    }
    EXPECT_EQ(m_backend->connections(), cap);
    RawHttp asking(m_backend->port());
    asking.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(asking.response(), 200);
    EXPECT_TRUE(syncs.front()->isOpen());

    stalled.clear();
    ASSERT_TRUE(test::spinUntil([&] { return m_backend->connections() <= 2; }));
    while (int(syncs.size()) < cap) {
        syncs.push_back(std::make_unique<SyncSocket>(m_backend->port()));
    }
    ASSERT_TRUE(test::spinUntil([&] { return m_backend->connections() == cap; }));
    // The oldest has spoken since: the second oldest has been quiet for longest.
    ASSERT_TRUE(syncs.front()->speak());
    RawHttp answered(m_backend->port());
    answered.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(answered.response(), 200);
    EXPECT_TRUE(test::spinUntil([&] { return !syncs[1]->isOpen(); }));
    for (size_t i = 0; i < syncs.size(); ++i) {
        EXPECT_EQ(syncs[i]->isOpen(), i != 1) << i;
    }
    // A new sync client, too.
    SyncSocket newcomer(m_backend->port());
    EXPECT_TRUE(newcomer.isOpen());
    EXPECT_TRUE(newcomer.speak());
}

TEST_F(DevBackendTest, TheShareRouteAndTheLibraryPage) {
    startBackend();
    ConvexRemmetClient& client = connect(signInThroughThePage().accessToken);
    const RemmetItem link = test::runTask(client.uploadUrl(
        *Url::parse(QStringLiteral("https://example.org/%3Cb%3Ebold")), std::nullopt, std::nullopt));
    untilProcessed(link.id);
    std::shared_ptr<ConvexClient> realtime = m_client;
    const QJsonObject share =
        test::runTask(
            realtime->mutationValue(QStringLiteral("mutations/createShareLink:createShareLink"),
                                    ConvexValue(ConvexValue::Object{{QStringLiteral("remmetId"), link.id}})))
            .toJson()
            .toObject();
    const QString token = share.value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());
    const Reply shared = fetch("GET", at(QStringLiteral("/s/") + token));
    EXPECT_EQ(shared.status, 200);
    // The item's text reaches the page escaped.
    EXPECT_TRUE(shared.body.contains("&lt;b&gt;bold")) << shared.body.constData();
    EXPECT_FALSE(shared.body.contains("<b>bold"));
    EXPECT_EQ(fetch("GET", at(QStringLiteral("/s/nosuchtoken"))).status, 404);
    test::runTask(client.deleteRemmet(link.id));
    EXPECT_EQ(fetch("GET", at(QStringLiteral("/s/") + token)).status, 404);

    // A provider named by a host outside ASCII still counts on the profile.
    using Object = ConvexValue::Object;
    const ConvexValue started = test::runTask(realtime->mutationValue(
        QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
        ConvexValue(
            Object{{QStringLiteral("input"),
                    ConvexValue(Object{
                        {QStringLiteral("type"), QStringLiteral("url")},
                        {QStringLiteral("sourceType"), rawValue(RemmetSourceType::shareSheetUrl)},
                        {QStringLiteral("sourceUrl"), QStringLiteral("https://b\u00fccher.de/regal")}})}})));
    const QString idnId = started.toJson().toObject().value(QStringLiteral("remmetId")).toString();
    ASSERT_FALSE(idnId.isEmpty());
    untilProcessed(idnId);
    const UserProfile profile = test::runTask(client.fetchUserProfile());
    EXPECT_EQ(profile.remmetCount, 1);
    EXPECT_EQ(profile.remmetCountByProvider.value(QStringLiteral("xn--bcher-kva.de")), 1);

    // The library page asks the shell's bridge for the token and follows over the sync protocol.
    const Reply library = fetch("GET", at(QStringLiteral("/my")));
    EXPECT_EQ(library.status, 200);
    EXPECT_TRUE(library.body.contains("messageHandlers.veskAuth"));
    EXPECT_TRUE(library.body.contains("/api/sync"));
    EXPECT_EQ(fetch("GET", at(QStringLiteral("/nowhere"))).status, 404);
}

// The library page follows the queries it names over the sync protocol, as its script does, so
// a save reaches it without a reload. A list's route names that list's heading and its own
// items only; any other route of the library, the whole of it.
TEST_F(DevBackendTest, TheLibraryPageFollowsSavesAndAListsRouteShowsItsOwnItems) {
    startBackend();
    const Session session = signInThroughThePage();
    ConvexRemmetClient& client = connect(session.accessToken);
    const auto save = [&client](const char* link) {
        return test::runTask(
                   client.uploadUrl(*Url::parse(QString::fromLatin1(link)), std::nullopt, std::nullopt))
            .id;
    };
    const QString tea = save("https://www.example.org/notes/tea");
    const QString coffee = save("https://www.example.org/notes/coffee");
    const QString listId = test::runTask(client.createList(
        QStringLiteral("Reading"), std::nullopt, VeskListType::standard, std::nullopt, std::nullopt));
    test::runTask(client.addRemmetsToLists({listId}, {tea}));

    // What a page follows, read from the page as served.
    const auto sectionsOf = [this](const QString& path) {
        const Reply page = fetch("GET", at(path));
        EXPECT_EQ(page.status, 200) << path.toStdString();
        const QByteArray open = "<script type=\"application/json\" id=\"sections\">";
        const qsizetype from = page.body.indexOf(open) + open.size();
        return QJsonDocument::fromJson(page.body.mid(from, page.body.indexOf("</script>", from) - from))
            .array();
    };
    // A connection of the page's own, holding one query per section.
    const auto follow = [&](const QJsonArray& sections) {
        auto page = std::make_unique<RawSyncClient>(m_backend->url());
        page->send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Authenticate")},
                               {QStringLiteral("baseVersion"), 0},
                               {QStringLiteral("tokenType"), QStringLiteral("User")},
                               {QStringLiteral("value"), session.accessToken}});
        QList<std::pair<QString, QJsonObject>> queries;
        for (const QJsonValue& section : sections) {
            queries.append(
                {section[QStringLiteral("path")].toString(), section[QStringLiteral("args")].toObject()});
        }
        page->addQueries(queries);
        return page;
    };
    // What a section shows now: the ids of the items or of the list's members, the lists' titles
    // and counts.
    const auto shown = [](const RawSyncClient& page, const QJsonArray& sections, qsizetype queryId) {
        const QString show = sections[queryId][QStringLiteral("show")].toString();
        for (qsizetype i = page.messages.size() - 1; i >= 0; --i) {
            for (const QJsonValue& change : page.messages[i][QStringLiteral("modifications")].toArray()) {
                if (change[QStringLiteral("queryId")].toInt() != queryId ||
                    change[QStringLiteral("type")].toString() != u"QueryUpdated") {
                    continue;
                }
                QStringList ids;
                const QJsonValue value = ConvexValue::fromWire(change[QStringLiteral("value")]).toJson();
                for (const QJsonValue& row : value[QStringLiteral("items")].toArray()) {
                    ids.append(show == u"members"
                                   ? row[QStringLiteral("remmet")][QStringLiteral("id")].toString()
                               : show == u"items"
                                   ? row[QStringLiteral("id")].toString()
                                   : row[QStringLiteral("title")].toString() + u' ' +
                                         QString::number(row[QStringLiteral("remmet_count")].toInt()));
                }
                return ids;
            }
        }
        return QStringList{QStringLiteral("(nothing yet)")};
    };

    const QJsonArray librarySections = sectionsOf(QStringLiteral("/my"));
    const QJsonArray listSections = sectionsOf(QStringLiteral("/my/lists/") + listId);
    ASSERT_EQ(librarySections.size(), 2);
    ASSERT_EQ(listSections.size(), 2);
    EXPECT_EQ(sectionsOf(QStringLiteral("/my/upcoming")), librarySections);
    EXPECT_EQ(listSections[0][QStringLiteral("listId")].toString(), listId);
    EXPECT_EQ(fetch("GET", at(QStringLiteral("/my/lists/l..x"))).status, 404);
    const auto library = follow(librarySections);
    const auto list = follow(listSections);

    // Each section shows what the step left, without the page asking again.
    const auto expectShown = [&](const char* step, const QStringList& items, const QStringList& lists,
                                 const QStringList& members) {
        SCOPED_TRACE(step);
        const std::pair<const RawSyncClient*, const QJsonArray*> pages[] = {{library.get(), &librarySections},
                                                                            {list.get(), &listSections}};
        const QStringList expected[2][2] = {{items, lists}, {lists, members}};
        for (int page = 0; page < 2; ++page) {
            for (int section = 0; section < 2; ++section) {
                const auto now = [&] { return shown(*pages[page].first, *pages[page].second, section); };
                EXPECT_TRUE(test::spinUntil([&] { return now() == expected[page][section]; }))
                    << (page == 0 ? "/my " : "/my/lists/… ") << section << ": "
                    << now().join(u',').toStdString();
            }
        }
    };
    expectShown("as served", {coffee, tea}, {QStringLiteral("Reading 1")}, {tea});
    const QString bread = save("https://www.example.org/notes/bread");
    expectShown("a new save", {bread, coffee, tea}, {QStringLiteral("Reading 1")}, {tea});
    test::runTask(client.addRemmetsToLists({listId}, {bread}));
    expectShown("a save added to the list", {bread, coffee, tea}, {QStringLiteral("Reading 2")},
                {bread, tea});
    test::runTask(client.deleteRemmet(tea));
    expectShown("an item deleted", {bread, coffee}, {QStringLiteral("Reading 1")}, {bread});
}

QJsonObject record(const QString& id, const char* kindValue, bool deleted = false) {
    QJsonObject out{{QStringLiteral("id"), id}, {QStringLiteral("kind"), QLatin1StringView(kindValue)}};
    if (deleted) {
        out.insert(QStringLiteral("deletedAt"), 1.0);
    }
    return out;
}

// A tally counts the live records by a field's value through every kind of write, starting from
// what the store held when it was declared, and is kept across a reopen.
TEST(DevStoreTest, TalliesFollowEveryWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    using Counts = QList<std::pair<QString, qint64>>;
    const QString me = QStringLiteral("me");
    const QString item = QStringLiteral("item");
    const QLatin1StringView field("kind");
    {
        DevStore store(dir.path());
        store.put(item, QStringLiteral("a"), me, record(QStringLiteral("a"), "recipe"));
        store.put(item, QStringLiteral("b"), me, record(QStringLiteral("b"), "recipe"));
        store.put(item, QStringLiteral("c"), me, record(QStringLiteral("c"), "place", true));
        store.put(item, QStringLiteral("x"), QStringLiteral("someone"), record(QStringLiteral("x"), "place"));
        store.put(QStringLiteral("list"), QStringLiteral("l"), me, record(QStringLiteral("l"), "place"));
        store.addTally(item, field);
        EXPECT_EQ(store.tally(item, me, field), (Counts{{QStringLiteral("recipe"), 2}}));

        const struct {
            const char* name;
            std::function<void()> write;
            Counts after;
        } rows[] = {
            {"a new record",
             [&] { store.put(item, QStringLiteral("d"), me, record(QStringLiteral("d"), "place")); },
             {{QStringLiteral("place"), 1}, {QStringLiteral("recipe"), 2}}},
            {"a value changed",
             [&] { store.put(item, QStringLiteral("a"), me, record(QStringLiteral("a"), "place")); },
             {{QStringLiteral("place"), 2}, {QStringLiteral("recipe"), 1}}},
            {"a record marked deleted",
             [&] { store.put(item, QStringLiteral("b"), me, record(QStringLiteral("b"), "recipe", true)); },
             {{QStringLiteral("place"), 2}}},
            {"a deleted record brought back",
             [&] { store.put(item, QStringLiteral("c"), me, record(QStringLiteral("c"), "place")); },
             {{QStringLiteral("place"), 3}}},
            {"a record removed",
             [&] { store.remove(item, QStringLiteral("d")); },
             {{QStringLiteral("place"), 2}}},
            {"a deleted record removed",
             [&] { store.remove(item, QStringLiteral("b")); },
             {{QStringLiteral("place"), 2}}},
            {"writes rolled back",
             [&] {
                 DevStore::Transaction transaction(store);
                 store.put(item, QStringLiteral("e"), me, record(QStringLiteral("e"), "recipe"));
                 store.remove(item, QStringLiteral("a"));
             },
             {{QStringLiteral("place"), 2}}},
        };
        for (const auto& row : rows) {
            row.write();
            EXPECT_EQ(store.tally(item, me, field), row.after) << row.name;
        }
        EXPECT_EQ(store.tally(item, QStringLiteral("someone"), field),
                  (Counts{{QStringLiteral("place"), 1}}));
    }
    DevStore reopened(dir.path());
    reopened.addTally(item, field);
    EXPECT_EQ(reopened.tally(item, me, field), (Counts{{QStringLiteral("place"), 2}}));
    // Taking an owner's records away counts them out, and says which kinds it wrote.
    (void)reopened.takeWrites();
    reopened.removeOwnedBy(me);
    EXPECT_EQ(reopened.tally(item, me, field), Counts{});
    EXPECT_EQ(reopened.takeWrites(), (std::set<QString>{QStringLiteral("item"), QStringLiteral("list")}));
}

// A slice reads its page of the owner's records in order and one more when more follow; a
// lookup by field finds only its records.
TEST(DevStoreTest, SlicesAndLookupsReadTheirRecordsOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevStore store(dir.path());
    const QString me = QStringLiteral("me");
    const QString item = QStringLiteral("item");
    const char* kinds[] = {"recipe", "place", "recipe", "place", "recipe", "place"};
    for (int i = 0; i < 6; ++i) {
        const QString id = QString::number(i);
        store.put(item, id, me, record(id, kinds[i], i == 4));
    }
    store.put(item, QStringLiteral("9"), QStringLiteral("someone"), record(QStringLiteral("9"), "recipe"));
    const auto ids = [](const QList<QJsonObject>& records) {
        QStringList out;
        for (const QJsonObject& r : records) {
            out.append(r.value(QStringLiteral("id")).toString());
        }
        return out;
    };
    const QLatin1StringView kind("kind");
    const struct {
        DevStore::Slice slice;
        QStringList expected;
    } rows[] = {
        {{0, 2, true, true, kind, {}}, {QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("2")}},
        {{2, 2, true, true, kind, {}}, {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}},
        {{4, 2, true, true, kind, {}}, {QStringLiteral("0")}},
        {{0, 10, false, false, kind, {}},
         {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4"), QStringLiteral("5")}},
        {{0, 10, true, true, kind, {QStringLiteral("recipe")}}, {QStringLiteral("2"), QStringLiteral("0")}},
        {{0, 1, true, true, kind, {QStringLiteral("place"), QStringLiteral("recipe")}},
         {QStringLiteral("5"), QStringLiteral("3")}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ids(store.slice(item, me, row.slice)), row.expected)
            << row.slice.offset << "+" << row.slice.limit << " "
            << row.slice.allowed.join(u',').toStdString();
    }

    const QString member = QStringLiteral("member");
    for (const auto& [id, list, itemId] :
         {std::tuple{"m1", "l1", "0"}, std::tuple{"m2", "l2", "0"}, std::tuple{"m3", "l1", "1"}}) {
        store.put(member, QLatin1StringView(id), me,
                  QJsonObject{{QStringLiteral("id"), QLatin1StringView(id)},
                              {QStringLiteral("listId"), QLatin1StringView(list)},
                              {QStringLiteral("itemId"), QLatin1StringView(itemId)}});
    }
    // By one value or several, a lookup finds its records only, through its field's index.
    const struct {
        QString kind;
        const char* field;
        QStringList values;
        QStringList expected;
    } lookups[] = {
        {member, "listId", {QStringLiteral("l1")}, {QStringLiteral("m1"), QStringLiteral("m3")}},
        {member, "itemId", {QStringLiteral("0")}, {QStringLiteral("m1"), QStringLiteral("m2")}},
        {item, "listId", {QStringLiteral("l1")}, {}},
        {member,
         "listId",
         {QStringLiteral("l2"), QStringLiteral("l1")},
         {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}},
        {member, "itemId", {QStringLiteral("1"), QStringLiteral("9")}, {QStringLiteral("m3")}},
    };
    for (const auto& row : lookups) {
        const QLatin1StringView field(row.field);
        const bool several = row.values.size() > 1;
        SCOPED_TRACE(row.kind.toStdString() + " by " + row.field + " " + row.values.join(u',').toStdString());
        EXPECT_EQ(ids(several ? store.where(row.kind, field, row.values)
                              : store.where(row.kind, field, row.values.first())),
                  row.expected);
        const QString plan = store.wherePlan(field, several).join(u'\n');
        EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX records_") + field)) << plan.toStdString();
    }
    EXPECT_EQ(store.count(item, me), 6);
}

// Each call of the store notes the kinds it read or wrote, so the sync server re-runs the
// queries a write can change; meta values count as the kind "meta".
TEST(DevStoreTest, EachCallNotesTheKindsItReadsAndWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevStore store(dir.path());
    const QString me = QStringLiteral("me");
    const QString item = QStringLiteral("item");
    const QString list = QStringLiteral("list");
    const QString meta = QStringLiteral("meta");
    store.put(item, QStringLiteral("a"), me, record(QStringLiteral("a"), "recipe"));
    store.put(list, QStringLiteral("l"), me, record(QStringLiteral("l"), "place"));
    store.addTally(item, QLatin1StringView("kind"));
    using Kinds = std::set<QString>;
    const struct {
        const char* name;
        std::function<void()> call;
        Kinds reads;
        Kinds writes;
    } rows[] = {
        {"get", [&] { store.get(item, QStringLiteral("a")); }, {item}, {}},
        {"all", [&] { store.all(list, me); }, {list}, {}},
        {"count", [&] { store.count(item, me); }, {item}, {}},
        {"where", [&] { store.where(list, QLatin1StringView("listId"), QStringLiteral("l")); }, {list}, {}},
        {"getMany", [&] { store.getMany(item, {QStringLiteral("a")}); }, {item}, {}},
        {"slice",
         [&] {
             store.slice(item, me, DevStore::Slice{0, 5, true, true, {}, {}});
         },
         {item},
         {}},
        {"tally", [&] { store.tally(item, me, QLatin1StringView("kind")); }, {item}, {}},
        {"meta", [&] { store.meta(QStringLiteral("key")); }, {meta}, {}},
        {"put",
         [&] { store.put(item, QStringLiteral("b"), me, record(QStringLiteral("b"), "place")); },
         {},
         {item}},
        {"remove", [&] { store.remove(list, QStringLiteral("l")); }, {}, {list}},
        {"setMeta", [&] { store.setMeta(QStringLiteral("key"), "value"); }, {}, {meta}},
        {"removeOwnedBy", [&] { store.removeOwnedBy(me); }, {}, {item}},
    };
    for (const auto& row : rows) {
        store.startReading();
        (void)store.takeWrites();
        row.call();
        EXPECT_EQ(store.takeReads(), row.reads) << row.name;
        EXPECT_EQ(store.takeWrites(), row.writes) << row.name;
    }
}

TEST(DevTokensTest, OnlyItsOwnUnexpiredSignaturesPass) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevStore store(dir.path());
    DevTokens tokens(store, QStringLiteral("issuer-a"));
    const QString good = tokens.mint(QStringLiteral("u1"), 60);
    QTemporaryDir otherDir;
    DevStore otherStore(otherDir.path());
    const QString foreign = DevTokens(otherStore, QStringLiteral("issuer-a")).mint(QStringLiteral("u1"), 60);
    QStringList parts = good.split(u'.');
    const QString unsigned_ = parts[0] + u'.' + parts[1] + u'.';
    const QString noneAlg = test::makeJwt(QJsonObject{{QStringLiteral("sub"), QStringLiteral("u1")},
                                                      {QStringLiteral("iss"), QStringLiteral("issuer-a")},
                                                      {QStringLiteral("exp"), 4e9}});
    const struct {
        QString token;
        bool accepted;
    } rows[] = {
        {good, true},
        {tokens.mint(QStringLiteral("u1"), -1), false},
        {foreign, false},
        {unsigned_, false},
        {noneAlg, false},
        {DevTokens(store, QStringLiteral("issuer-b")).mint(QStringLiteral("u1"), 60), false},
        {QString(), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(tokens.verify(row.token).has_value(), row.accepted) << row.token.toStdString();
    }
    // The key is the install's: a second reader of the same store accepts the same tokens.
    EXPECT_TRUE(DevTokens(store, QStringLiteral("issuer-a")).verify(good).has_value());
}

// The program the README's run command starts: its ready line, and its data after a restart.
TEST(DevBackendProcessTest, PrintsItsAddressAndKeepsItsDataAcrossRestarts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto run = [&dir](QProcess& process) {
        process.setProgram(QStringLiteral(VESK_DEVBACKEND_EXECUTABLE));
        process.setArguments({QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data"))});
        process.start();
        EXPECT_TRUE(process.waitForStarted(5000));
        EXPECT_TRUE(test::spinUntil([&process] { return process.canReadLine(); }, 10s));
        return QJsonDocument::fromJson(process.readLine()).object();
    };
    const auto stop = [](QProcess& process) {
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 0);
    };
    QProcess first;
    const QJsonObject ready = run(first);
    const QString url = ready.value(QStringLiteral("url")).toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << url.toStdString();
    EXPECT_EQ(ready.value(QStringLiteral("dataDir")).toString(), dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(fetch("GET", QUrl(url + QStringLiteral("/health"))).status, 200);
    stop(first);
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data/devbackend.sqlite"))));

    QProcess second;
    const QString secondUrl = run(second).value(QStringLiteral("url")).toString();
    EXPECT_EQ(fetch("GET", QUrl(secondUrl + QStringLiteral("/my"))).status, 200);
    stop(second);
}

// Started under a low file limit, the backend keeps its connections within it: a flood of heads
// that never finish neither stops it accepting nor keeps it from answering.
TEST(DevBackendProcessTest, UnderALowFileLimitAFloodOfUnfinishedHeadsLeavesItAnswering) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess backend;
    backend.setProgram(QStringLiteral("/bin/sh"));
    backend.setArguments({QStringLiteral("-c"),
                          QStringLiteral("ulimit -n 128 && exec \"$0\" --data-dir \"$1\""),
                          QStringLiteral(VESK_DEVBACKEND_EXECUTABLE), dir.filePath(QStringLiteral("data"))});
    backend.start();
    ASSERT_TRUE(backend.waitForStarted(5000));
    ASSERT_TRUE(test::spinUntil([&backend] { return backend.canReadLine(); }, 10s));
    const QJsonObject ready = QJsonDocument::fromJson(backend.readLine()).object();
    const auto port = quint16(ready.value(QStringLiteral("port")).toInt());
    ASSERT_NE(port, 0);

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 300; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, port);
        flood.back()->write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // Every one is taken, the later ones in the place of earlier ones.
    EXPECT_TRUE(test::spinUntil(
        [&flood] {
            return std::none_of(flood.begin(), flood.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::ConnectingState;
            });
        },
        10s));
    EXPECT_EQ(
        fetch("GET", QUrl(ready.value(QStringLiteral("url")).toString() + QStringLiteral("/health"))).status,
        200);
    flood.clear();
    backend.terminate();
    EXPECT_TRUE(backend.waitForFinished(5000));
    EXPECT_EQ(backend.exitCode(), 0);
}

} // namespace
} // namespace vesk::devbackend
