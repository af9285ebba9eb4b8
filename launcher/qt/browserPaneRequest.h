#pragma once
// What the main window asks of the browser module: one pane, a child of the window at a
// rectangle, created hidden. It shows a local page at once and then navigates to the start
// address; links that want a new window go to the desktop's browser instead.
//
// The module (browser/) carries Qt WebEngine and is loaded only when the panes are made, so
// this header is all the window and the module share.
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace App {

struct BrowserPaneRequest {
    QRect rect;
    QString localPage;
    // The local page's relative addresses (a background picture on the server) resolve here.
    QUrl localBase;
    // Navigated to once the local page is in; empty: none.
    QUrl startUrl;
    std::function<void(const QUrl& url)> openExternally;
    // The engine's failures, for the launcher's log.
    std::function<void(const QString& text)> log;
};

// The module's entry point, "velmoraCreateBrowserPane": the pane (owned by `parent`), or null.
using CreateBrowserPane = QWidget* (*)(QWidget* parent, const BrowserPaneRequest& request);
inline constexpr char kCreateBrowserPaneSymbol[] = "velmoraCreateBrowserPane";

}  // namespace App
