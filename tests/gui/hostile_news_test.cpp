// The news view against a hostile news page served over real TLS, on a real X display: whatever
// the page does without a click, the view stays on the news site's https pages and the browser is
// never started. A plain http server and a second host name stand for the elsewhere it aims at.
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <atomic>
#include <memory>

#include "gui/news_page.hpp"
#include "gui_test_main.hpp"
#include "support/background_server.hpp"
#include "support/test_pki.hpp"
#include "support/tls_test_server.hpp"

using namespace gdo::gui;

namespace {

// A plain http server that only counts what reaches it.
class PlainServer {
public:
    PlainServer() : server_(counting(hits)) {}
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    std::atomic<int> hits{0};

private:
    static std::unique_ptr<httplib::Server> counting(std::atomic<int>& hits) {
        auto server = std::make_unique<httplib::Server>();
        server->Get(".*", [&hits](const httplib::Request&, httplib::Response& reply) {
            ++hits;
            reply.set_content("<html><head><title>Elsewhere</title></head></html>", "text/html");
        });
        return server;
    }
    gdo::test::BackgroundServer server_;
};

std::string page(const std::string& head, const std::string& body) {
    return "<html><head><title>News</title>" + head + "</head><body>" + body + "</body></html>";
}

struct Case {
    const char* path;
    const char* name;
};

const std::vector<Case> HOSTILE = {
    {"/news/redirect", "a 302 to plain http"},
    {"/news/script", "a script sending the view to plain http"},
    {"/news/refresh", "a meta refresh to plain http"},
    {"/news/frame", "a frame of plain http"},
    {"/news/other-host", "a script sending the view to another host"},
    {"/news/other-port", "a redirect to another port of the same host"},
    {"/news/popups", "windows opened at load"},
    {"/news/clicks", "links clicked by a script"},
};

}  // namespace

class HostileNewsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        elsewhere_ = std::make_unique<PlainServer>();
        other_ = std::make_unique<gdo::test::TlsTestServer>();
        other_->http().Get(".*", [this](const httplib::Request&, httplib::Response& reply) {
            ++otherHits_;
            reply.set_content(page("", "other"), "text/html");
        });
        other_->start();
        server_ = std::make_unique<gdo::test::TlsTestServer>();
        server_->start();  // before its pages are served: they name its port
        serve();
    }
    void cleanupTestCase() {
        server_.reset();
        other_.reset();
        elsewhere_.reset();
    }

    void nothingButTheNewsSiteLoadsWithoutAClick_data() {
        QTest::addColumn<QString>("path");
        for (const Case& c : HOSTILE) QTest::newRow(c.name) << QString::fromLatin1(c.path);
    }
    void nothingButTheNewsSiteLoadsWithoutAClick() {
        QFETCH(QString, path);
        {
            const QByteArray at = QByteArray("page: ") + path.toLatin1();
            const int hitsBefore = elsewhere_->hits;
            const int otherBefore = otherHits_;
            QWebEngineView view;
            view.resize(300, 145);
            view.show();
            auto* news = newsPage(view);
            QSignalSpy links(news, &NewsPage::linkClicked);
            QSignalSpy finished(news, &QWebEnginePage::loadFinished);
            const QUrl start(QString::fromStdString(server_->url(path.toStdString())));
            news->load(start);
            QVERIFY2(finished.wait(15000), at);
            QTest::qWait(1500);  // time for a refresh, a script or a popup to act
            QVERIFY2(elsewhere_->hits == hitsBefore, at);
            QVERIFY2(otherHits_ == otherBefore, at);
            QVERIFY2(links.isEmpty(), at + " " + links.value(0).value(0).toUrl().toEncoded());
            const QUrl shown = news->url();
            // A refused redirect leaves the view without a page.
            QVERIFY2(shown.isEmpty() || (shown.scheme() == QLatin1String("https") &&
                                         shown.host() == QLatin1String("127.0.0.1") &&
                                         shown.port() == server_->port()),
                     at + " " + shown.toEncoded());
        }
    }

    // The site's own pages still load through a redirect: the news moved within the site.
    void aRedirectWithinTheSiteLoads() {
        QWebEngineView view;
        auto* news = newsPage(view);
        QSignalSpy finished(news, &QWebEnginePage::loadFinished);
        news->load(QUrl(QString::fromStdString(server_->url("/news/moved"))));
        QVERIFY(finished.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(news->title(), QStringLiteral("Landing"), 5000);
        QCOMPARE(news->url().path(), QStringLiteral("/news/landing"));
    }

private:
    NewsPage* newsPage(QWebEngineView& view) {
        gdo::net::TrustStore trust;
        trust.extraCaFile = gdo::test::TestPki::shared().caFile.string();
        auto* news = new NewsPage(
            trust, QUrl(QString::fromStdString(server_->url("/news/launcher"))), &view);
        view.setPage(news);
        return news;
    }

    void serve() {
        const std::string plain = elsewhere_->url("/plain");
        // The same server under another of its names, and another port of the same address.
        const std::string otherHost = "https://localhost:" + std::to_string(server_->port());
        const std::string otherPort = other_->url("");
        auto html = [this](const char* path, std::string content) {
            server_->http().Get(path, [content](const httplib::Request&, httplib::Response& reply) {
                reply.set_content(content, "text/html");
            });
        };
        server_->http().Get(
            "/news/redirect",
            [plain](const httplib::Request&, httplib::Response& r) { r.set_redirect(plain, 302); });
        server_->http().Get("/news/other-port",
                            [otherPort](const httplib::Request&, httplib::Response& r) {
                                r.set_redirect(otherPort + "/news/landing", 302);
                            });
        server_->http().Get("/news/moved", [](const httplib::Request&, httplib::Response& r) {
            r.set_redirect("/news/landing", 302);
        });
        server_->http().Get("/news/landing", [this](const httplib::Request& request,
                                                    httplib::Response& reply) {
            if (request.get_header_value("Host").rfind("localhost", 0) == 0) ++otherHits_;
            reply.set_content("<html><head><title>Landing</title></head><body>here</body></html>",
                              "text/html");
        });
        html("/news/script", page("<script>location.href = '" + plain + "';</script>", ""));
        html("/news/refresh",
             page("<meta http-equiv='refresh' content='0; url=" + plain + "'>", ""));
        html("/news/frame", page("", "<iframe src='" + plain + "'></iframe>"));
        html("/news/other-host",
             page("<script>location.href = '" + otherHost + "/news/landing';</script>", ""));
        html("/news/popups", page("<script>for (let i = 0; i < 3; ++i) window.open('https://"
                                  "127.0.0.1/popup' + i);</script>",
                                  ""));
        html("/news/clicks", page("",
                                  "<a id='a' href='https://127.0.0.1/away'>a</a>"
                                  "<a id='b' target='_blank' href='https://127.0.0.1/tab'>b</a>"
                                  "<script>document.getElementById('a').click();"
                                  "document.getElementById('b').click();</script>"));
    }

    std::unique_ptr<PlainServer> elsewhere_;
    std::unique_ptr<gdo::test::TlsTestServer> other_;
    std::unique_ptr<gdo::test::TlsTestServer> server_;
    std::atomic<int> otherHits_{0};
};

GDO_GUI_TEST_MAIN(HostileNewsTest)
#include "hostile_news_test.moc"
