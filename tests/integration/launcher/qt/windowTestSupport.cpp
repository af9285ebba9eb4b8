/*
 * Compares images pixel by pixel and gives the test program its single QApplication. The
 * environment is registered during static initialization, so googletest runs its SetUp before the
 * first test and its TearDown after the last. Both helpers use the same coordinates in both
 * images, so the reference must cover the area compared.
 */
#include "windowTestSupport.h"

#include "config/configTable.h"
#include "config/textTable.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace windowtest {

int differingPixels(const QImage& image, const QImage& reference, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
    return count;
}

// Starts from a null rectangle and grows it: differences at (2,3) and (5,4) give x 2, y 3, width
// 4, height 2.
QRect differenceBounds(const QImage& image, const QImage& reference) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != reference.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

namespace {

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Returns before QApplication is constructed, which would abort the program without a
        // display.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "the window tests need an X display (xvfb-run)";
        app_ = std::make_unique<QApplication>(argc_, argv_);
        app_->setQuitOnLastWindowClosed(false);
        load(configTable());
        load(textTable());
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to these, so they must outlive it.
    int argc_ = 1;
    char name_[16] = "window_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

}  // namespace windowtest
