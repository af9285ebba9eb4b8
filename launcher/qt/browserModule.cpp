#include "launcher/qt/browserModule.h"

#include "archive/md5.h"
#include "kernel/logs.h"
#include "platform/files.h"
#include "platform/ownProcess.h"

#include <QLibrary>

#include <vector>

namespace App {

namespace {

bool sandboxTurnedOff() {
    return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")) ||
           !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX");
}

}  // namespace

CreateBrowserPane loadBrowserModule(const std::filesystem::path& cacheFolder) {
    // Chromium refuses its sandbox as root by ending the whole process, launcher included.
    if (platform::runningAsRoot() && !sandboxTurnedOff()) {
        LOG(LL_ERROR,
            "Browser panes unavailable: as root the engine needs QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox");
        return nullptr;
    }
    // Loaded once and never unloaded: WebEngine keeps threads and state for the whole process.
    static CreateBrowserPane entry = nullptr;
    if (entry != nullptr)
        return entry;
    std::vector<uint8_t> bytes;
    if (!loadOwnResource(kBrowserModuleResource, bytes) || bytes.empty()) {
        LOG(LL_ERROR, "Browser panes unavailable: the launcher carries no browser module");
        return nullptr;
    }
    const std::filesystem::path file = cacheFolder / ("browser-" + md5Of(bytes).toHex() + ".so");
    // Only the exact bytes the launcher carries are loaded: a file damaged or replaced since an
    // earlier run is written again.
    const platform::Result<std::vector<std::uint8_t>> existing = platform::readWholeFile(file);
    if (!existing || existing.value() != bytes) {
        platform::Status written = platform::createDirectories(cacheFolder);
        if (written)
            written = platform::writeWholeFile(file, bytes);
        if (!written) {
            LOG(LL_ERROR, "Browser panes unavailable: cannot write %s (error code %i)", file.string().c_str(),
                written.error());
            return nullptr;
        }
    }
    auto* library = new QLibrary(QString::fromStdString(file.string()));
    if (!library->load()) {
        LOG(LL_ERROR, "Browser panes unavailable: %s", library->errorString().toUtf8().constData());
        delete library;
        return nullptr;
    }
    entry = reinterpret_cast<CreateBrowserPane>(library->resolve(kCreateBrowserPaneSymbol));
    if (entry == nullptr)
        LOG(LL_ERROR, "Browser panes unavailable: %s", library->errorString().toUtf8().constData());
    return entry;
}

}  // namespace App
