#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>

#include "gui/extra_authority.hpp"
#include "net/trust.hpp"

namespace gdo::gui {

// The news view's page. Every link the player clicks is handed out through linkClicked instead
// of being followed, so the view keeps showing the news; links that ask for a new window are
// handed out the same way. A link or a new window that no click of the player's asked for is
// refused, and the view loads only https pages of the news site's own origin (the program's
// own loads aside): a redirect, a script or a refresh to anything else goes nowhere.
// Its server is trusted as every other server of the program is: through `trust`.
class NewsPage : public QWebEnginePage {
    Q_OBJECT
public:
    NewsPage(const net::TrustStore& trust, const QUrl& newsSite, QObject* parent);

    // The player has just clicked in the view: the next link or new window may go out.
    void notePlayerClick();

signals:
    void linkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool isNewsSite(const QUrl& url) const;
    // True once for each click of the player's, and only shortly after it.
    bool takePlayerClick();

    ExtraAuthority extraAuthority_;
    QUrl newsSite_;
    QElapsedTimer sinceClick_;  // invalid while no click is waiting to be used
};

}  // namespace gdo::gui
