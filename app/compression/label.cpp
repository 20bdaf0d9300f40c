#include "label.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon {

QRect QtGeometry(Frame frame, int containerHeight) {
  return QRect(frame.x, containerHeight - frame.y - frame.height, frame.width, frame.height);
}

void Place(QWidget* child, Frame frame) {
  child->setGeometry(QtGeometry(frame, child->parentWidget()->height()));
}

namespace {

// Where each line starts when `text` flows through `width` with the given wrapping.
std::vector<int> LineStarts(const QString& text, const QFont& font, int width, QTextOption::WrapMode wrap) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(wrap);
  layout.setTextOption(option);
  std::vector<int> starts;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    starts.push_back(line.textStart());
  }
  layout.endLayout();
  return starts;
}

}  // namespace

QStringList FitLines(const QString& text, const QFont& font, int width, int maxLines) {
  QString flowing = text;
  flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
  // Between words where that fits in the lines there are; else anywhere, so that a
  // long name without spaces shows as much of itself as the lines can hold.
  std::vector<int> starts = LineStarts(flowing, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (static_cast<int>(starts.size()) > maxLines) {
    starts = LineStarts(flowing, font, width, QTextOption::WrapAnywhere);
  }
  QStringList lines;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (static_cast<int>(i) + 1 == maxLines) {
      // The last line there is room for carries the rest, cut short with "…" when it does not fit.
      QString rest = flowing.mid(starts[i]).trimmed();
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    const int end = i + 1 < starts.size() ? starts[i + 1] : static_cast<int>(flowing.size());
    lines << flowing.mid(starts[i], end - starts[i]).trimmed();
  }
  return lines;
}

QStringList WrappingLabel::shownLines() const {
  const QRect area = contentsRect();
  const int maxLines = std::max(1, area.height() / QFontMetrics(font()).lineSpacing());
  return FitLines(text(), font(), area.width(), maxLines);
}

void WrappingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const int lineSpacing = QFontMetrics(font()).lineSpacing();
  int top = area.top();
  for (const QString& line : shownLines()) {
    style()->drawItemText(&painter, QRect(area.left(), top, area.width(), lineSpacing),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(), isEnabled(), line,
                          foregroundRole());
    top += lineSpacing;
  }
}

QLabel* Label(const QString& text, Weight weight, Frame frame, double fontSize, QWidget* parent) {
  auto* label = new WrappingLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  QFont font = QApplication::font();
  // Frames and font sizes share one unit, so the text fits its frame as laid out.
  font.setPixelSize(static_cast<int>(std::lround(fontSize)));
  font.setWeight(weight == Weight::kSemibold ? QFont::DemiBold : QFont::Normal);
  label->setFont(font);
  Place(label, frame);
  return label;
}

}  // namespace quillon
