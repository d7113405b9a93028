#include "gui/news_view.hpp"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

#include "gui/news_page.hpp"

namespace gdo::gui {

NewsView::NewsView(QWidget* parent) : QWebEngineView(parent) {
    setFocusPolicy(Qt::NoFocus);
}

// The engine draws into child widgets of its own, made and remade as pages load; each would
// otherwise take the focus at start, and again whenever the login fields are locked.
void NewsView::childEvent(QChildEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        if (auto* widget = qobject_cast<QWidget*>(event->child())) {
            widget->setFocusPolicy(Qt::NoFocus);
            widget->removeEventFilter(this);
            widget->installEventFilter(this);
            for (QWidget* inner : widget->findChildren<QWidget*>()) {
                inner->setFocusPolicy(Qt::NoFocus);
            }
        }
    }
    QWebEngineView::childEvent(event);
}

bool NewsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* news = qobject_cast<NewsPage*>(page())) news->notePlayerClick();
    }
    return QWebEngineView::eventFilter(watched, event);
}

void NewsView::contextMenuEvent(QContextMenuEvent* event) {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (request == nullptr) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!request->selectedText().isEmpty()) menu->addAction(pageAction(QWebEnginePage::Copy));
    const QUrl link = request->linkUrl();
    if (link.isValid()) {
        menu->addAction(QString::fromLatin1(OPEN_LINK_TEXT), this,
                        [this, link] { emit linkChosen(link); });
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

}  // namespace gdo::gui
