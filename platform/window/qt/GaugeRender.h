#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <cstdint>

namespace platform::qt {

// Draws a gauge of Size showing Progress (0..100): a black frame, white inside, a black bar
// from x = 1 up to x = (width - 1) * Progress / 100 exclusive, and the percentage centred in
// Font, inverted where it covers the picture.
QImage RenderGauge(QSize Size, std::int32_t Progress, const QFont& Font);

}
