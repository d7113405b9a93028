// The news page over real TLS on loopback: its server is trusted exactly when the program's
// trust store vouches for its certificate and the certificate names the host.
#include "gui/news_page.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "gui_test_main.hpp"
#include "support/background_server.hpp"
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

// A leaf certificate for 127.0.0.1 issued by the authority of `pki`, with a key of `rsaBits` and
// signed with `digest`; its file and its key's file.
std::pair<std::filesystem::path, std::filesystem::path> issueLeaf(const gdo::test::TestPki& pki,
                                                                  const std::string& name,
                                                                  int rsaBits,
                                                                  const std::string& digest) {
    const std::filesystem::path dir = pki.caFile.parent_path();
    const std::filesystem::path cert = dir / (name + ".pem");
    const std::filesystem::path key = dir / (name + ".key");
    const std::filesystem::path ext = dir / (name + ".ext");
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n";
    const std::string caKey = (dir / "ca.key").string();
    const std::string command = "openssl req -newkey rsa:" + std::to_string(rsaBits) +
                                " -nodes -subj /CN=127.0.0.1 -keyout '" + key.string() +
                                "' -out '" + (dir / (name + ".csr")).string() +
                                "' 2>/dev/null && " + "openssl x509 -req -" + digest + " -in '" +
                                (dir / (name + ".csr")).string() + "' -CA '" + pki.caFile.string() +
                                "' -CAkey '" + caKey + "' -CAcreateserial -days 30 -extfile '" +
                                ext.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot issue " + name);
    return {cert, key};
}

// An https server for one certificate, whatever its strength: the server side takes any, so
// that only the client's checks decide.
class AnyCertificateServer {
public:
    AnyCertificateServer(const std::filesystem::path& cert, const std::filesystem::path& key)
        : server_(serving(cert, key)) {}
    QUrl url() const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/news/launcher").arg(server_.port()));
    }

private:
    static std::unique_ptr<httplib::Server> serving(const std::filesystem::path& cert,
                                                    const std::filesystem::path& key) {
        auto server = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& context) {
            SSL_CTX_set_security_level(&context, 0);
            return SSL_CTX_use_certificate_file(&context, cert.c_str(), SSL_FILETYPE_PEM) == 1 &&
                   SSL_CTX_use_PrivateKey_file(&context, key.c_str(), SSL_FILETYPE_PEM) == 1;
        });
        server->Get("/news/launcher", [](const httplib::Request&, httplib::Response& reply) {
            reply.set_content("<html><head><title>Lantern news</title></head></html>", "text/html");
        });
        return server;
    }
    gdo::test::BackgroundServer server_;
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

    // The extra authority's servers are held to what libcurl's connections accept: no SHA-1
    // signature, no RSA key under 2048 bits.
    void weakCertificatesAreRefused_data() {
        QTest::addColumn<int>("rsaBits");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("loads");
        QTest::newRow("2048 bits, SHA-256") << 2048 << "sha256" << true;
        QTest::newRow("2048 bits, SHA-1") << 2048 << "sha1" << false;
        QTest::newRow("1024 bits, SHA-256") << 1024 << "sha256" << false;
    }
    void weakCertificatesAreRefused() {
        QFETCH(int, rsaBits);
        QFETCH(QString, digest);
        QFETCH(bool, loads);
        gdo::test::TempDir dir;
        const gdo::test::TestPki pki = gdo::test::TestPki::make(dir / "pki", "127.0.0.1");
        const auto [cert, key] = issueLeaf(pki, "leaf", rsaBits, digest.toStdString());
        AnyCertificateServer server(cert, key);
        gdo::net::TrustStore trust;
        trust.extraCaFile = pki.caFile.string();
        QWebEngineView view;
        auto* page = new NewsPage(trust, server.url(), &view);
        view.setPage(page);
        QSignalSpy finished(page, &QWebEnginePage::loadFinished);
        page->load(server.url());
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().first().toBool(), loads);
        QCOMPARE(page->title() == QStringLiteral("Lantern news"), loads);
    }
};

GDO_GUI_TEST_MAIN(NewsPageTest)
#include "news_page_test.moc"
