#pragma once
// Shared by the Qt unit tests: one QGuiApplication on the offscreen platform for the whole
// program, and pictures as PNG bytes.
#include <QImage>

#include <cstdint>
#include <vector>

namespace qttest {

// The picture encoded as PNG; RGB888 pictures give a PNG without alpha.
std::vector<uint8_t> pngBytes(const QImage& image);

// A straight-alpha picture of one colour.
QImage filled(int width, int height, QRgb argb);

}  // namespace qttest
