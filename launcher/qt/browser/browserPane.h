#pragma once
// The browser module's entry point, for programs that link the module instead of loading it.
#include "launcher/qt/browserPaneRequest.h"

extern "C" QWidget* velmoraCreateBrowserPane(QWidget* parent, const App::BrowserPaneRequest& request);
