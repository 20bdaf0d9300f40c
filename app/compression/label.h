#pragma once
// Text labels placed by frames that count from the bottom-left corner of their
// container, y growing upwards, as the window layouts are written.

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace quillon {

struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The same rectangle in Qt's top-left coordinates inside a container of that height.
QRect QtGeometry(Frame frame, int containerHeight);

// Places a child at its bottom-left frame; the container's size must be set first.
void Place(QWidget* child, Frame frame);

// A wrapping label with the system font at fontSize (in device-independent pixels,
// the unit of the frames), semibold or regular, placed at frame inside parent.
QLabel* Label(const QString& text, bool semibold, Frame frame, double fontSize, QWidget* parent);

}  // namespace quillon
