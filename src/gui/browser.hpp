#pragma once

#include <QUrl>

namespace gdo::gui {

// Opens `url` in the player's default web browser. Only web addresses (http and https) are
// handed on: a page could otherwise make the desktop open local files or start other
// programs through their URL schemes. Returns whether the address was handed on.
//
// The desktop's URL opener has no way to ask for a new tab; browsers open addresses handed to
// them from outside in a new tab of their running window by default, which is what a player
// gets here.
bool openInBrowser(const QUrl& url);

}  // namespace gdo::gui
