#include "launcher/qt/crashBox.h"

#include <QApplication>
#include <QMessageBox>

namespace launcher {

bool showCrashBox(const char* caption, const std::string& text) {
    if (QCoreApplication::instance() != nullptr)
        return false;
    int argc = 1;
    char name[] = "roreravuru";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Nobody could press OK on a platform without a screen; the terminal gets the text instead.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(caption),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok);
    // The report holds "<NULL>" and the like, which rich text would swallow.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return true;
}

}  // namespace launcher
