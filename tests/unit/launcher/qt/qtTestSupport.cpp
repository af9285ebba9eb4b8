/*
 * Encodes pictures as PNG in memory, makes pictures of one colour, and registers a test
 * environment that holds one QGuiApplication from before the first test until after the last.
 */
#include "qtTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>

#include <memory>

namespace qttest {

std::vector<uint8_t> pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

QImage filled(int width, int height, QRgb argb) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QGuiApplication keeps referring to argc and argv, so they are members declared before app_
    // and outlive it.
    int argc_ = 1;
    char name_[16] = "launcher_qt";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// environment.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

}  // namespace qttest
