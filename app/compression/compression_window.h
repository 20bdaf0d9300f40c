#pragma once
// The compression window's widgets: a floating tool window that renders a
// CompressionRun and reports its buttons and close requests to its owner.

#include <QWidget>

#include <functional>

#include "compression_run.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace quillon {

class CompressionWindow : public QWidget {
 public:
  CompressionWindow();

  // Brings the widgets in line with the run; cheap when little changed.
  void Render(const CompressionRun& run);

  std::function<void()> onCancelOrClose;
  std::function<void()> onReveal;
  // Asked before the window closes; false keeps it open.
  std::function<bool()> shouldClose;
  std::function<void()> willClose;

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QProgressBar* progress() const { return progress_; }
  QTextEdit* results() const { return results_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* revealButton() const { return revealButton_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AppendResult(const std::string& text);

  QLabel* titleLabel_;
  QLabel* statusLabel_;
  QProgressBar* progress_;
  QTextEdit* results_;
  QPushButton* cancelButton_;
  QPushButton* revealButton_;
  size_t renderedResults_ = 0;
  std::string renderedTitle_;
  std::string renderedStatus_;
};

}  // namespace quillon
