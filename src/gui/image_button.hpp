#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

namespace gdo::gui {

class LauncherPanel;

// A label that behaves as a button: it shows its normal, hover or depressed image according to
// the cursor and the mouse buttons, and runs Clicked() on a release. Its own `enabled` flag,
// not the widget's enabled state, decides whether it reacts; the widget stays enabled so that a
// locked button still swallows every press and release, which therefore never reach the panel.
class ImageButton : public QLabel {
public:
    // Loads "resources/<name>/normal.png", "hover.png" and "depressed.png".
    ImageButton(LauncherPanel& parent, const QString& name);

    // Replace the hover or depressed image; shown from the next transition that uses it.
    void SetHoverBitmap(const QPixmap& bitmap);
    void SetDepressedBitmap(const QPixmap& bitmap);

    // The click action; nothing here.
    virtual void Clicked();

    LauncherPanel& panel;  // Qt parent and owner
    QPixmap normal;
    QPixmap hover;
    QPixmap depressed;
    bool isHovering = false;
    bool isDepressed = false;
    bool enabled = true;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Shows `image` and paints it before returning.
    void showAtOnce(const QPixmap& image);
};

}  // namespace gdo::gui
