/*
 * Builds a small dark panel and mirrors a CompressionRun into its widgets. The constructor lays
 * everything out once and records the texts it starts with. Each Render then compares the run with
 * what is on screen, rewriting the labels on a difference and adding the results past a running
 * index. Clicks and close requests leave through the callback members, so the owner decides what
 * they mean and renders the changed run again.
 */
#include "compression_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "label.h"
#include "translation.h"

namespace quillon {
namespace {

// The frames in the constructor are written for this size: 22 of margin on each side of a 396 wide
// column makes 440.
constexpr int kWidth = 440;
constexpr int kHeight = 320;

// A dark, heads-up-display look with light text, whatever the desktop theme.
QPalette HudPalette() {
  QPalette palette = QApplication::palette();
  const QColor background(38, 38, 41);
  const QColor label(236, 236, 238);
  // The window is shown without being activated, so the inactive colours are often the ones on
  // screen and must match the active ones.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, background);
    palette.setColor(group, QPalette::WindowText, label);
    palette.setColor(group, QPalette::Text, label);
    palette.setColor(group, QPalette::Base, background);
    palette.setColor(group, QPalette::Button, QColor(72, 72, 76));
    palette.setColor(group, QPalette::ButtonText, label);
    palette.setColor(group, QPalette::Highlight, QColor(10, 132, 255));
  }
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 140, 144));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 140, 144));
  return palette;
}

QColor SecondaryLabelColour() { return QColor(168, 168, 172); }

}  // namespace

CompressionWindow::CompressionWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QString::fromUtf8(_("Vantrel · Video Compression")));
  // Comes to the front but leaves the keyboard focus where the user is working.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Must come before any Place or Label call, which read this height to turn bottom-left frames
  // into Qt's coordinates: the title at y 258, 40 high, lands at 320 - 258 - 40 = 22 from the top.
  setFixedSize(kWidth, kHeight);
  setPalette(HudPalette());
  setAutoFillBackground(true);

  titleLabel_ = Label(QString::fromUtf8(_(kPreparingTitle)), Weight::kSemibold, {22, 258, 396, 40}, 15, this);
  statusLabel_ = Label(QString::fromUtf8(_(kKeptStatus)), Weight::kRegular, {22, 216, 396, 34}, 12, this);
  QPalette secondary = statusLabel_->palette();
  secondary.setColor(QPalette::WindowText, SecondaryLabelColour());
  statusLabel_->setPalette(secondary);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->reset();
  Place(progress_, {22, 193, 396, 12});

  results_ = new QTextEdit(this);
  results_->setReadOnly(true);
  results_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  results_->document()->setDocumentMargin(0);
  results_->setFrameShape(QFrame::NoFrame);
  results_->viewport()->setAutoFillBackground(false);
  results_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  results_->setLineWrapMode(QTextEdit::WidgetWidth);
  QFont resultsFont = QApplication::font();
  resultsFont.setPixelSize(12);
  results_->setFont(resultsFont);
  Place(results_, {22, 66, 396, 113});

  cancelButton_ = new QPushButton(QString::fromUtf8(_("Cancel")), this);
  Place(cancelButton_, {324, 20, 94, 30});
  revealButton_ = new QPushButton(QString::fromUtf8(_("Show in Folder")), this);
  // Its frame, unless the text needs more width: then just enough to show it whole.
  Place(revealButton_, {22, 20, std::max(148, revealButton_->sizeHint().width()), 30});
  revealButton_->hide();

  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // Calls a copy, so the function object stays alive even if the owner replaces or clears the
    // member during the call.
    if (auto callback = onCancelOrClose) callback();
  });
  connect(revealButton_, &QPushButton::clicked, this, [this] {
    if (auto callback = onReveal) callback();
  });

  if (QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
  // Matches the texts the labels were created with, so a first Render of a fresh run leaves them
  // alone.
  renderedTitle_ = _(kPreparingTitle);
  renderedStatus_ = _(kKeptStatus);
}

void CompressionWindow::Render(const CompressionRun& run) {
  if (run.title != renderedTitle_) {
    titleLabel_->setText(QString::fromStdString(run.title));
    renderedTitle_ = run.title;
  }
  if (run.status != renderedStatus_) {
    statusLabel_->setText(QString::fromStdString(run.status));
    renderedStatus_ = run.status;
  }
  if (run.barMode == BarMode::Indeterminate && run.barAnimating) {
    progress_->setRange(0, 0);  // Qt's busy indicator
  } else if (run.barMode == BarMode::Indeterminate) {
    // Leaves the busy state, which lasts as long as the range is 0..0, and shows an empty bar.
    progress_->setRange(0, 100);
    progress_->reset();
  } else {
    // The range may still be 0..0 from the busy state, so it is restored before the value is set;
    // 41.6 then shows as 42 and 130 as 100.
    progress_->setRange(0, 100);
    // The computed value may leave 0..100; the bar can only show its range.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(run.barValue, 0.0, 100.0))));
  }
  // Relies on the run's results growing at the end: with 3 shown and 5 in the run, entries 3 and 4
  // are added. An entry edited after it was shown is not drawn again.
  for (; renderedResults_ < run.results.size(); ++renderedResults_) AppendResult(run.results[renderedResults_]);
  revealButton_->setVisible(run.revealVisible);
  const QString cancelTitle = QString::fromStdString(run.cancelTitle);
  if (cancelButton_->text() != cancelTitle) cancelButton_->setText(cancelTitle);
  cancelButton_->setEnabled(run.cancelEnabled);
}

void CompressionWindow::AppendResult(const std::string& text) {
  QTextCharFormat format;
  QFont font = QApplication::font();
  font.setPixelSize(12);
  format.setFont(font);
  format.setForeground(palette().color(QPalette::Text));
  // Edits the document directly, which the widget's read-only mode does not prevent.
  QTextCursor cursor(results_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromStdString(text) + QStringLiteral("\n\n"), format);
  results_->verticalScrollBar()->setValue(results_->verticalScrollBar()->maximum());
}

// Without a shouldClose callback the window closes; a false answer keeps it open and willClose is
// not called.
void CompressionWindow::closeEvent(QCloseEvent* event) {
  if (shouldClose && !shouldClose()) {
    event->ignore();
    return;
  }
  event->accept();
  if (auto callback = willClose) callback();
}

}  // namespace quillon
