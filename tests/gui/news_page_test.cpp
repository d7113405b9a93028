// The news page over real TLS on loopback: its server is trusted exactly when the program's
// trust store vouches for its certificate and the certificate names the host.
#include "gui/news_page.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <memory>

#include "gui_test_main.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"
#include "support/tls_test_server.hpp"

using namespace gdo::gui;

namespace {

struct Case {
    const char* name;
    const char* serverNames;  // names in the server's certificate
    bool trustTheServersAuthority;
    bool trustAnotherAuthority;
    bool loads;
};

const std::vector<Case> CASES = {
    {"the extra authority vouches for the server", "127.0.0.1 localhost", true, false, true},
    {"no extra authority", "127.0.0.1 localhost", false, false, false},
    {"another authority", "127.0.0.1 localhost", false, true, false},
    {"a certificate for another host", "news.glimmerdale.example", true, false, false},
};

}  // namespace

class NewsPageTest : public QObject {
    Q_OBJECT
private slots:
    void trustFollowsTheTrustStore() {
        gdo::test::TempDir dir;
        const gdo::test::TestPki other = gdo::test::TestPki::make(dir / "other", "127.0.0.1");
        int index = 0;
        for (const Case& c : CASES) {
            const gdo::test::TestPki pki =
                gdo::test::TestPki::make(dir / std::to_string(index++), c.serverNames);
            gdo::test::TlsTestServer server(pki);
            server.http().Get("/news/launcher", [](const httplib::Request&,
                                                   httplib::Response& reply) {
                reply.set_content(
                    "<html><head><title>Lantern news</title></head><body>Lanterns!</body></html>",
                    "text/html");
            });
            server.start();

            gdo::net::TrustStore trust;
            if (c.trustTheServersAuthority) trust.extraCaFile = pki.caFile.string();
            if (c.trustAnotherAuthority) trust.extraCaFile = other.caFile.string();
            QWebEngineView view;
            auto* page = new NewsPage(trust, QUrl(QString::fromStdString(server.url("/"))), &view);
            view.setPage(page);
            QSignalSpy finished(page, &QWebEnginePage::loadFinished);
            page->load(QUrl(QString::fromStdString(server.url("/news/launcher"))));
            const QByteArray at = QByteArray("case: ") + c.name;
            QVERIFY2(finished.wait(15000), at);
            QVERIFY2(finished.first().first().toBool() == c.loads, at);
            QVERIFY2((page->title() == QStringLiteral("Lantern news")) == c.loads, at);
        }
    }
};

GDO_GUI_TEST_MAIN(NewsPageTest)
#include "news_page_test.moc"
