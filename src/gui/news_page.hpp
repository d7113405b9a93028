#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include "gui/extra_authority.hpp"
#include "net/trust.hpp"

namespace gdo::gui {

// The news view's page. Every link the player clicks is handed out through linkClicked instead
// of being followed, so the view keeps showing the news; links that ask for a new window are
// handed out the same way. Every other navigation (the first load, redirects) goes ahead.
// Its server is trusted as every other server of the program is: through `trust`.
class NewsPage : public QWebEnginePage {
    Q_OBJECT
public:
    NewsPage(const net::TrustStore& trust, QObject* parent);

signals:
    void linkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    ExtraAuthority extraAuthority_;
};

}  // namespace gdo::gui
