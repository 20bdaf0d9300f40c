// The custom size dialog driven while modal, with settings in a private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

#include "compression_options_dialog.h"
#include "label.h"

namespace quillon {
namespace {

using Step = std::function<void(CompressionOptionsDialog&)>;

// A resolution as the settings remember it.
QString Word(Resolution resolution) {
  // A string_view need not end with a NUL, so its length is passed along with its data.
  const std::string_view word = WordOf(resolution);
  return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

// Runs CompressionOptions, playing one step at each showing of the modal dialog.
std::optional<CompressionOptionsRecord> Answer(std::deque<Step> steps) {
  // CompressionOptions() blocks in the dialog's own event loop, so the steps have to come from a
  // timer that fires inside that loop. The last step must end the dialog: with the queue empty the
  // timer does nothing more, and the call would not return.
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<CompressionOptionsDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog shows, or between two showings, find no visible dialog and leave the
    // queue as it is.
    if (!dialog || !dialog->isVisible() || steps.empty()) return;
    const Step step = steps.front();
    // Taken off the queue before it runs, so a tick that arrives during the step cannot play it
    // twice.
    steps.pop_front();
    step(*dialog);
  });
  timer.start();
  auto record = CompressionOptions();
  // Steps are left over when the dialog accepted or closed earlier than the test foresaw, for
  // example by taking a size that should have been refused.
  EXPECT_TRUE(steps.empty()) << "the dialog ended before every step ran";
  return record;
}

void Type(CompressionOptionsDialog& dialog, const QString& text) {
  // With everything selected, the first key typed replaces the old text instead of adding to it.
  dialog.sizeField()->selectAll();
  QTest::keyClicks(dialog.sizeField(), text);
}

void Compress(CompressionOptionsDialog& dialog) { QTest::mouseClick(dialog.compressButton(), Qt::LeftButton); }

class OptionsDialog : public ::testing::Test {
 protected:
  // The settings outlive a test, so each starts from an empty store and sees the defaults unless
  // it writes values itself.
  void SetUp() override { QSettings().clear(); }
  // Size, resolution and mute as text, in that order. A key that was never stored gives an empty
  // string, which tells "not stored" apart from "false".
  static QStringList Stored() {
    QSettings settings;
    return {settings.value("compressionTargetMB").toString(), settings.value("compressionResolution").toString(),
            settings.value("compressionMute").toString()};
  }
};

TEST_F(OptionsDialog, FirstUseShowsDefaultsAndAcceptsThem) {
  auto record = Answer({[](CompressionOptionsDialog& dialog) {
    EXPECT_EQ(dialog.sizeField()->text(), "20");
    EXPECT_EQ(dialog.resolutionMenu()->currentText(), "Automatic");
    EXPECT_FALSE(dialog.muteCheckbox()->isChecked());
    EXPECT_EQ(dialog.focusWidget(), dialog.sizeField());
    EXPECT_TRUE(dialog.compressButton()->isDefault());
    EXPECT_EQ(dialog.informativeText()->text(),
              "Each video will fit below this limit. Processing stays on this computer; originals are kept.");
    QStringList titles;
    for (int i = 0; i < dialog.resolutionMenu()->count(); ++i) titles << dialog.resolutionMenu()->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Automatic", "Keep original", "Up to 1080p", "Up to 720p"}));
    QTest::keyClick(dialog.sizeField(), Qt::Key_Return);  // the default button
  }});
  EXPECT_EQ(record, (CompressionOptionsRecord{20, Resolution::Auto, false}));
  // Accepting stores the values even when nothing was changed from the defaults.
  EXPECT_EQ(Stored(), (QStringList{"20", Word(Resolution::Auto), "false"}));
}

TEST_F(OptionsDialog, RemembersChoicesAndShowsTheSizeWithPercentG) {
  {
    QSettings settings;
    // %g keeps six significant digits, so 1234.5678 shows as "1234.57". The dialog reads its
    // answer from the field, so accepting it unchanged returns and stores the rounded 1234.57.
    settings.setValue("compressionTargetMB", 1234.5678);
    settings.setValue("compressionResolution", Word(Resolution::P1080));
    settings.setValue("compressionMute", true);
  }
  auto record = Answer({[](CompressionOptionsDialog& dialog) {
    EXPECT_EQ(dialog.sizeField()->text(), "1234.57");
    EXPECT_EQ(dialog.resolutionMenu()->currentText(), "Up to 1080p");
    EXPECT_TRUE(dialog.muteCheckbox()->isChecked());
    Compress(dialog);
  }});
  EXPECT_EQ(record, (CompressionOptionsRecord{1234.57, Resolution::P1080, true}));
  EXPECT_EQ(Stored(), (QStringList{"1234.57", Word(Resolution::P1080), "true"}));
}

TEST_F(OptionsDialog, InvalidSizeAsksAgainKeepingTheFields) {
  const QString error = "Enter a size from 0.1 to 100,000 MB. Each selected video gets its own limit.";
  // Three showings: "20 MB" is not a plain number, 100001 is just above the upper limit, and " 0.1
  // " is the lower limit itself with blanks around it, which is accepted. The menu and the check
  // box are set in the first step alone, so the 720p and mute in the result prove that both
  // refusals kept them.
  auto record = Answer({
      [](CompressionOptionsDialog& dialog) {
        Type(dialog, "20 MB");
        // Index 3 is "Up to 720p" in the order of the menu.
        dialog.resolutionMenu()->setCurrentIndex(3);
        dialog.muteCheckbox()->setChecked(true);
        Compress(dialog);
      },
      [&](CompressionOptionsDialog& dialog) {
        EXPECT_EQ(dialog.informativeText()->text(), error);
        EXPECT_EQ(dialog.sizeField()->text(), "20 MB");
        Type(dialog, "100001");
        Compress(dialog);
      },
      [&](CompressionOptionsDialog& dialog) {
        Type(dialog, " 0.1 ");
        Compress(dialog);
      },
  });
  EXPECT_EQ(record, (CompressionOptionsRecord{0.1, Resolution::P720, true}));
  EXPECT_EQ(Stored(), (QStringList{"0.1", Word(Resolution::P720), "true"}));
}

TEST_F(OptionsDialog, ReadsTheSizeAsTheDesktopWritesNumbers) {
  QSettings().setValue("compressionTargetMB", 1234.5678);
  // A default-constructed QLocale is a copy of the current default, kept so that it can be put
  // back afterwards.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto record = Answer({[](CompressionOptionsDialog& dialog) {
    EXPECT_EQ(dialog.sizeField()->text(), "1234,57");
    // In German the comma marks the decimals and the dot groups thousands, so "1.500" has to be
    // read as 1500 and not as 1.5.
    Type(dialog, "1.500");
    Compress(dialog);
  }});
  QLocale::setDefault(previous);
  EXPECT_EQ(record, (CompressionOptionsRecord{1500, Resolution::Auto, false}));
}

TEST_F(OptionsDialog, CancelStoresNothingWhateverWasEdited) {
  // A word that names no resolution shows as "Automatic", and cancelling must leave even this word
  // in the settings untouched.
  QSettings().setValue("compressionResolution", "weird");
  for (bool afterError : {false, true}) {
    std::deque<Step> steps;
    if (afterError) {
      steps.push_back([](CompressionOptionsDialog& dialog) {
        // Refused under this test's locale, so the dialog shows a second time and the cancel
        // happens after an error. Were it accepted, the second step would be left over and Answer
        // would report it.
        Type(dialog, "12,5");
        Compress(dialog);
      });
    }
    steps.push_back([](CompressionOptionsDialog& dialog) {
      EXPECT_EQ(dialog.resolutionMenu()->currentText(), "Automatic");
      Type(dialog, "50");
      dialog.muteCheckbox()->setChecked(true);
      QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(Answer(steps), std::nullopt);
    EXPECT_EQ(Stored(), (QStringList{"", "weird", ""}));
  }
}

TEST(Label, WrapsAtItsFrameCountedFromTheBottomLeft) {
  QWidget parent;
  parent.setFixedSize(440, 320);
  QLabel* title = Label("Preparing video…", Weight::kSemibold, {22, 258, 396, 40}, 15, &parent);
  // The frame's y counts from the parent's bottom and Qt's from its top: 320 - 258 - 40 = 22.
  EXPECT_EQ(title->geometry(), QRect(22, 22, 396, 40));
  EXPECT_TRUE(title->wordWrap());
  EXPECT_EQ(title->font().pixelSize(), 15);
  EXPECT_EQ(title->font().weight(), QFont::DemiBold);
  QLabel* note = Label("note", Weight::kRegular, {0, 0, 345, 42}, 11, &parent);
  // The same rule at the very bottom: 320 - 0 - 42 = 278.
  EXPECT_EQ(note->geometry(), QRect(0, 278, 345, 42));
  EXPECT_EQ(note->font().weight(), QFont::Normal);
}

}  // namespace
}  // namespace quillon
