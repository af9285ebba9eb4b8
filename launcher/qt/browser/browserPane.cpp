// One browser pane on Qt WebEngine. This file is built into the browser module, which the
// launcher loads only when it makes its panes: WebEngine costs seconds of loading at every
// start otherwise, before the window could show.
#include "launcher/qt/browser/browserPane.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

// QtGui's own setter of the context every OpenGL context of the application shares with.
// WebEngine needs that context; the application makes it at start-up only when asked to, which
// would create an OpenGL context before the window shows, so the module makes it here instead.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace App {

namespace {

// The engine's helper program; WebEngine ends the process when it is missing.
bool helperProcessPresent(QString& path) {
    path = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (path.isEmpty())
        path =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(path).isExecutable();
}

bool ensureShareContext() {
    if (QOpenGLContext::globalShareContext() != nullptr)
        return true;
    auto* context = new QOpenGLContext;
    if (!context->create()) {
        delete context;
        return false;
    }
    qt_gl_set_global_share_context(context);
    return true;
}

class BrowserPane final : public QWidget {
public:
    BrowserPane(QWidget* parent, const BrowserPaneRequest& request) : QWidget(parent), request_(request) {
        setGeometry(request.rect);
        hide();
        view_ = new QWebEngineView(this);
        view_->setGeometry(0, 0, request.rect.width(), request.rect.height());
        // The pages have no context menu.
        view_->setContextMenuPolicy(Qt::PreventContextMenu);
        auto* page = new QWebEnginePage(view_);
        view_->setPage(page);
        // A link that wants a new window opens in the desktop's browser, never in the launcher.
        connect(page, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& newWindow) {
                    if (request_.openExternally)
                        request_.openExternally(newWindow.requestedUrl());
                });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                    if (status == QWebEnginePage::NormalTerminationStatus)
                        return;
                    report(QStringLiteral("Browser pane: the page process ended (status %1, code %2)")
                               .arg(static_cast<int>(status))
                               .arg(code));
                });
        // The local page first; the server's page replaces it once that is in.
        connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool) {
            if (navigated_ || request_.startUrl.isEmpty())
                return;
            navigated_ = true;
            page->load(request_.startUrl);
        });
        page->setHtml(request.localPage, request.localBase);
    }

private:
    void report(const QString& text) const {
        if (request_.log)
            request_.log(text);
    }

    BrowserPaneRequest request_;
    QWebEngineView* view_ = nullptr;
    bool navigated_ = false;
};

}  // namespace

}  // namespace App

extern "C" Q_DECL_EXPORT QWidget* velmoraCreateBrowserPane(QWidget* parent,
                                                           const App::BrowserPaneRequest& request) {
    QString helper;
    if (!App::helperProcessPresent(helper)) {
        if (request.log)
            request.log(QStringLiteral("Browser panes unavailable: no %1").arg(helper));
        return nullptr;
    }
    if (!App::ensureShareContext()) {
        if (request.log)
            request.log(QStringLiteral("Browser panes unavailable: no OpenGL context"));
        return nullptr;
    }
    return new App::BrowserPane(parent, request);
}
