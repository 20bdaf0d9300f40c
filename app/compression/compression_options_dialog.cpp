/*
 * Builds the size dialog from remembered choices, runs it modally and turns the answer into a
 * record. The settings are read before the dialog exists and written only after it is accepted, so
 * cancelling leaves the stored choices as they were. Parsing and range checks belong to
 * AcceptedOptions; the widgets only hand over raw text, a menu position and a check state.
 */
#include "compression_options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "label.h"
#include "translation.h"

namespace quillon {
namespace {

constexpr const char* kInformativeText =
    N_("Each video will fit below this limit. Processing stays on this computer; originals are kept.");
// The limits in this text repeat kMinSizeMB and kMaxSizeMB by hand, so they must change together.
constexpr const char* kSizeErrorText =
    N_("Enter a size from 0.1 to 100,000 MB. Each selected video gets its own limit.");

// Sizes are in pixels, like the fixed geometry the text has to fit.
QFont SystemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

}  // namespace

CompressionOptionsDialog::CompressionOptionsDialog(const RememberedChoices& remembered) {
  setWindowTitle(QStringLiteral("Quillon"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // The window follows its layout's size hint: the user cannot resize it, and it adapts when the
  // error text needs a different height.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* message = new QLabel(QString::fromUtf8(_("Compress video")), this);
  message->setFont(SystemFont(13, QFont::Bold));
  layout->addWidget(message);
  informativeText_ = new QLabel(QString::fromUtf8(_(kInformativeText)), this);
  informativeText_->setObjectName(QStringLiteral("informativeText"));
  informativeText_->setFont(SystemFont(11));
  informativeText_->setWordWrap(true);
  informativeText_->setFixedWidth(350);
  layout->addWidget(informativeText_);

  auto* accessory = new QWidget(this);
  // No layout manages this area, so the rows are kept apart by their numbers: 0 to 42 for the
  // note, 52 to 76, 88 to 114 and 126 to 150, all within 160.
  accessory->setFixedSize(350, 160);
  layout->addWidget(accessory);

  Label(QString::fromUtf8(_("Maximum size")), Weight::kRegular, {0, 126, 130, 24}, 13, accessory);
  // Written with the same default locale that accept() reads with: 2.5 appears as "2,5" in German
  // and parses back to 2.5.
  sizeField_ = new QLineEdit(QString::fromStdString(SizeFieldText(remembered.sizeMB, QLocale())), accessory);
  sizeField_->setObjectName(QStringLiteral("sizeField"));
  sizeField_->setFont(SystemFont(13));
  Place(sizeField_, {145, 126, 140, 24});
  // TRANSLATORS: megabytes, as the desktop writes file sizes.
  Label(QString::fromUtf8(_("MB")), Weight::kRegular, {294, 126, 45, 24}, 13, accessory);
  Label(QString::fromUtf8(_("Resolution")), Weight::kRegular, {0, 88, 130, 24}, 13, accessory);
  resolutionMenu_ = new QComboBox(accessory);
  resolutionMenu_->setObjectName(QStringLiteral("resolutionMenu"));
  resolutionMenu_->setFont(SystemFont(13));
  // Items go in array order, because accept() passes the menu position back as an index into
  // resolutionChoices.
  for (const ResolutionChoice& choice : resolutionChoices) {
    resolutionMenu_->addItem(QString::fromUtf8(_(choice.title)));
  }
  resolutionMenu_->setCurrentIndex(
      ResolutionIndex(remembered.resolution ? std::optional<std::string_view>(*remembered.resolution)
                                            : std::nullopt));
  Place(resolutionMenu_, {145, 88, 200, 26});
  muteCheckbox_ = new QCheckBox(QString::fromUtf8(_("Remove audio")), accessory);
  muteCheckbox_->setObjectName(QStringLiteral("muteCheckbox"));
  muteCheckbox_->setFont(SystemFont(13));
  muteCheckbox_->setChecked(remembered.mute);
  Place(muteCheckbox_, {145, 52, 200, 24});
  QLabel* note = Label(
      QString::fromUtf8(_("Smaller limits can reduce picture quality. MP4 output, with the video's proportions preserved.")),
      Weight::kRegular, {0, 0, 345, 42}, 11, accessory);
  note->setForegroundRole(QPalette::PlaceholderText);  // the secondary label colour

  auto* buttons = new QDialogButtonBox(this);
  compressButton_ = buttons->addButton(QString::fromUtf8(_("Compress")), QDialogButtonBox::AcceptRole);
  cancelButton_ = buttons->addButton(QString::fromUtf8(_("Cancel")), QDialogButtonBox::RejectRole);
  compressButton_->setDefault(true);
  // QDialog::accept is virtual, so this reaches the override below and its size check.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  sizeField_->setFocus();
}

void CompressionOptionsDialog::accept() {
  // Each attempt replaces record_, so a refused size such as "0.05" leaves it empty and the dialog
  // open.
  record_ = AcceptedOptions(sizeField_->text().toStdString(), QLocale(), resolutionMenu_->currentIndex(),
                            muteCheckbox_->isChecked());
  if (!record_) {
    informativeText_->setText(QString::fromUtf8(_(kSizeErrorText)));
    return;
  }
  QDialog::accept();
}

std::optional<CompressionOptionsRecord> CompressionOptions() {
  ActivationToken none;
  return CompressionOptions(none);
}

std::optional<CompressionOptionsRecord> CompressionOptions(ActivationToken& activation) {
  QSettings settings(PlainSettingsFormat(), QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName());
  CompressionOptionsDialog dialog(LoadRememberedChoices(settings));
  // In front of the file manager that asked for it, with the keyboard focus.
  ShowWithFocus(dialog, activation);
  // exec() blocks until the dialog is accepted or rejected.
  if (dialog.exec() != QDialog::Accepted || !dialog.record()) return std::nullopt;
  StoreChoices(settings, *dialog.record());
  return dialog.record();
}

}  // namespace quillon
