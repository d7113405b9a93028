#include "gui/news_page.hpp"

#include <QColor>
#include <QWebEngineCertificateError>

namespace gdo::gui {
namespace {

// Stands in for the new window that a link with a target asks for: its first navigation is
// that link, which goes to the news page's linkClicked; then it goes away.
class LinkTargetCatcher : public QWebEnginePage {
public:
    explicit LinkTargetCatcher(NewsPage* news)
        : QWebEnginePage(news->profile(), news), news_(news) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        emit news_->linkClicked(url);
        deleteLater();
        return false;
    }

private:
    NewsPage* news_;
};

}  // namespace

NewsPage::NewsPage(const net::TrustStore& trust, QObject* parent)
    : QWebEnginePage(parent), extraAuthority_(trust) {
    setBackgroundColor(Qt::transparent);
    connect(this, &QWebEnginePage::certificateError, this,
            [this](QWebEngineCertificateError error) {
                if (extraAuthority_.vouchesFor(error.certificateChain(), error.url().host())) {
                    error.acceptCertificate();
                } else {
                    error.rejectCertificate();
                }
            });
}

bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    if (type != NavigationTypeLinkClicked) return true;
    emit linkClicked(url);
    return false;
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
    return new LinkTargetCatcher(this);
}

}  // namespace gdo::gui
