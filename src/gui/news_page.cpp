#include "gui/news_page.hpp"

#include <QColor>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>

namespace gdo::gui {
namespace {

// How long after a click the link it followed may still arrive from the engine.
constexpr qint64 CLICK_LIFETIME_MS = 1000;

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

NewsPage::NewsPage(const net::TrustStore& trust, const QUrl& newsSite, QObject* parent)
    : QWebEnginePage(parent), extraAuthority_(trust), newsSite_(newsSite) {
    setBackgroundColor(Qt::transparent);
    // The engine's own guard against windows opened by scripts without a click.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::certificateError, this,
            [this](QWebEngineCertificateError error) {
                if (extraAuthority_.vouchesFor(error.certificateChain(), error.url().host())) {
                    error.acceptCertificate();
                } else {
                    error.rejectCertificate();
                }
            });
}

void NewsPage::notePlayerClick() {
    sinceClick_.start();
}

bool NewsPage::takePlayerClick() {
    const bool recent = sinceClick_.isValid() && sinceClick_.elapsed() <= CLICK_LIFETIME_MS;
    sinceClick_.invalidate();
    return recent;
}

bool NewsPage::isNewsSite(const QUrl& url) const {
    return url.scheme() == QLatin1String("https") &&
           url.host().compare(newsSite_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == newsSite_.port(443);
}

bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    if (type == NavigationTypeLinkClicked) {
        if (takePlayerClick()) emit linkClicked(url);
        return false;
    }
    // Only the program itself starts a typed load; a page cannot.
    if (type == NavigationTypeTyped) return true;
    return isNewsSite(url);
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
    if (!takePlayerClick()) return nullptr;
    return new LinkTargetCatcher(this);
}

}  // namespace gdo::gui
