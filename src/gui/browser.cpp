#include "gui/browser.hpp"

#include <QDesktopServices>

namespace gdo::gui {

bool openInBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    // QUrl hands the address on in its encoded form: any character outside ASCII is
    // percent-encoded, a host outside ASCII is written in its ASCII (punycode) form.
    return QDesktopServices::openUrl(url);
}

}  // namespace gdo::gui
