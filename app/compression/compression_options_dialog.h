#pragma once
// The custom size dialog: asks for a size limit, a resolution choice and whether
// to remove the audio, and remembers the answers for next time.

#include <QDialog>

#include <optional>

#include "compression_options.h"
#include "compression_options_record.h"
#include "window_activation.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

// Runs the dialog modally; none when the user cancels. The dialog answers the user's
// click, so it takes the keyboard focus, with the launch's token while unspent.
std::optional<CompressionOptionsRecord> CompressionOptions(ActivationToken& activation);
std::optional<CompressionOptionsRecord> CompressionOptions();

// The dialog's widgets, seeded from remembered choices; CompressionOptions runs it.
class CompressionOptionsDialog : public QDialog {
 public:
  explicit CompressionOptionsDialog(const RememberedChoices& remembered);

  // "Compress": closes the dialog only with an acceptable size; otherwise the
  // error replaces the informative text and the fields keep what was typed.
  void accept() override;
  // The answer once the dialog was accepted.
  const std::optional<CompressionOptionsRecord>& record() const { return record_; }

  QLabel* informativeText() const { return informativeText_; }
  QLineEdit* sizeField() const { return sizeField_; }
  QComboBox* resolutionMenu() const { return resolutionMenu_; }
  QCheckBox* muteCheckbox() const { return muteCheckbox_; }
  QPushButton* compressButton() const { return compressButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  QLabel* informativeText_;
  QLineEdit* sizeField_;
  QComboBox* resolutionMenu_;
  QCheckBox* muteCheckbox_;
  QPushButton* compressButton_;
  QPushButton* cancelButton_;
  std::optional<CompressionOptionsRecord> record_;
};

}  // namespace quillon
