#pragma once
// Text labels placed by frames that count from the bottom-left corner of their
// container, y growing upwards, as the window layouts are written.

#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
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

// The lines that show `text` in `width` with at most `maxLines` lines: wrapped between
// words where it can and anywhere a word does not fit, the last line ending in "…"
// when the text needs more lines than that.
QStringList FitLines(const QString& text, const QFont& font, int width, int maxLines);

// A label that draws its text with FitLines, in as many whole lines as its height
// holds: a long file name without spaces wraps instead of running off the edge, and
// no line shows cut in half. text() stays the whole text.
class WrappingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QStringList shownLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A wrapping label with the system font at fontSize (in device-independent pixels,
// the unit of the frames), in that weight, placed at frame inside parent.
enum class Weight { kRegular, kSemibold };
QLabel* Label(const QString& text, Weight weight, Frame frame, double fontSize, QWidget* parent);

}  // namespace quillon
