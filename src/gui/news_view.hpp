#pragma once

#include <QUrl>
#include <QWebEngineView>

namespace gdo::gui {

// The view that shows the news page (a NewsPage). It never takes the keyboard, so that typing
// always goes to the login fields (clicks on its links still arrive), and its right-click menu
// offers only what works in a launcher: copying the selection and opening a link in the browser.
class NewsView : public QWebEngineView {
    Q_OBJECT
public:
    explicit NewsView(QWidget* parent);

    static constexpr const char* OPEN_LINK_TEXT = "Open Link in Browser";

signals:
    // The player asked for `url` from the right-click menu.
    void linkChosen(const QUrl& url);

protected:
    void childEvent(QChildEvent* event) override;
    // Tells the page of each mouse click the player makes on the page's content.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace gdo::gui
