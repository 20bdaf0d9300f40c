#include "label.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cmath>

namespace quillon {

QRect QtGeometry(Frame frame, int containerHeight) {
  return QRect(frame.x, containerHeight - frame.y - frame.height, frame.width, frame.height);
}

void Place(QWidget* child, Frame frame) {
  child->setGeometry(QtGeometry(frame, child->parentWidget()->height()));
}

QLabel* Label(const QString& text, bool semibold, Frame frame, double fontSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  QFont font = QApplication::font();
  // Frames and font sizes share one unit, so the text fits its frame as laid out.
  font.setPixelSize(static_cast<int>(std::lround(fontSize)));
  font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
  label->setFont(font);
  Place(label, frame);
  return label;
}

}  // namespace quillon
