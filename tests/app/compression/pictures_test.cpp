// Pictures of the dialog and the window for a person to look at; they fail when
// text renders blank (no font, or labels left empty).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "compression_controller.h"
#include "compression_options_dialog.h"
#include "catalog_text.h"
#include "compression_window.h"
#include "fake_worker.h"
#include "label.h"
#include "po_text.h"
#include "test_locale.h"
#include "translation.h"
#include "worker_event_fixtures.h"

namespace quillon {
namespace {

using testing::CatalogText;
using testing::EchoLine;
using testing::Finished;
using testing::Placed;
using testing::Progress;
using testing::State;
using testing::Unplaced;
namespace member = event_member;

// Text leaves pixels well apart from the background: the given colour, or else the
// area's dominant one.
int InkPixels(const QImage& image, const QRect& area, std::optional<QRgb> knownBackground = std::nullopt) {
  // Counts how often each exact colour occurs. The commonest one is taken as the background when
  // the caller gives none, which holds as long as text covers less of the area than any single
  // background colour.
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  // The 0 is only a start value: without a known background the loop below replaces it with the
  // commonest colour.
  QRgb background = knownBackground.value_or(0);
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (!knownBackground && count > most) std::tie(background, most) = std::tie(colour, count);
  int ink = 0;
  // Compares grey levels from 0 to 255, so the colour of the text does not matter. On white, at
  // 255, a pixel counts as ink when its grey is below 195, which leaves out the faintest edges of
  // smoothed glyphs.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 60) ++ink;
  return ink;
}

// grab() renders the widget into a pixmap of its own, so windows lying over it on the screen do
// not show. The returned image is measured in device pixels, which can be more than the widget's
// own units.
QImage Save(QWidget& widget, const char* name) {
  QDir().mkpath(QUILLON_PICTURES_DIR);
  const QImage image = widget.grab().toImage();
  EXPECT_TRUE(image.save(QStringLiteral(QUILLON_PICTURES_DIR "/") + name)) << name;
  return image;
}

void ExpectText(const QImage& image, QWidget& top, QWidget* part, const char* what) {
  // Widget positions are in logical units and the image in device pixels, so both corner and size
  // are scaled. At a ratio of 2, a label at 22, 22 starts at pixel 44, 44.
  const QRect area(part->mapTo(&top, QPoint(0, 0)) * image.devicePixelRatio(), part->size() * image.devicePixelRatio());
  EXPECT_GT(InkPixels(image, area), 30) << what << " renders blank";
}

// Characters that no installed font has are drawn as glyph 0 (a box, or nothing) while the
// rest of the text still leaves ink: count them as the widget's font lays the text out.
int MissingGlyphs(QString text, const QFont& font) {
  // QTextLayout takes a single paragraph and breaks at a line separator, not at a line feed, so
  // the results text is converted first.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font);
  layout.beginLayout();
  // Each line needs a width before the next is created. This one is so large that nothing wraps,
  // and lines end only at the separators.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(1e6);
  layout.endLayout();
  int missing = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    // Fonts reserve glyph index 0 for characters they do not have.
    for (const quint32 glyph : run.glyphIndexes()) missing += glyph == 0 ? 1 : 0;
  }
  return missing;
}

void ExpectGlyphs(QWidget* part, const QString& text, const char* what) {
  EXPECT_EQ(MissingGlyphs(text, part->font()), 0) << what << ": characters that no font draws in " << text.toStdString();
}

// Each text shows whole in its frame: a wrapping label in the lines it has, without an
// ellipsis; a button or check box as wide as its text needs.
void ExpectWhole(QWidget* part, const char* what) {
  // Asked before QLabel, because a WrappingLabel is reached through QLabel pointers too and would
  // otherwise be judged by its height alone. Its own lines tell more: they show whether text was
  // dropped.
  if (auto* wrapping = dynamic_cast<WrappingLabel*>(part)) {
    // A break between words drops the blank there, so blanks are taken out on both sides. Any
    // other difference means lost text or an added ellipsis.
    const auto spaceless = [](QString text) { return text.remove(QLatin1Char(' ')); };
    EXPECT_EQ(spaceless(wrapping->shownLines().join(QString())).toStdString(), spaceless(wrapping->text()).toStdString())
        << what << " is cut short";
  } else if (auto* label = dynamic_cast<QLabel*>(part)) {
    // Asks how high the text would be at the label's present width, so a text that wraps to more
    // lines than fit is caught.
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what << " runs past its bottom";
  } else {
    EXPECT_LE(part->sizeHint().width(), part->width()) << what << " is wider than its frame";
  }
}

// Every label, the size field, the resolution menu, the check box and the buttons: with
// text, every character drawn, whole.
void ExpectOptionsDialogTexts(const QImage& image, CompressionOptionsDialog& dialog) {
  // Found by type and not by name, so a label added to the dialog later is checked without a
  // change here.
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    ExpectText(image, dialog, label, qPrintable(label->text()));
    ExpectGlyphs(label, label->text(), "label");
    ExpectWhole(label, qPrintable(label->text()));
  }
  ExpectText(image, dialog, dialog.sizeField(), "size field");
  ExpectGlyphs(dialog.sizeField(), dialog.sizeField()->text(), "size field");
  ExpectText(image, dialog, dialog.compressButton(), "Compress");
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    ExpectGlyphs(button, button->text(), "button");
    ExpectWhole(button, qPrintable(button->text()));
  }
  for (QComboBox* menu : dialog.findChildren<QComboBox*>()) {
    ExpectText(image, dialog, menu, "resolution menu");
    // The menu is as wide as its longest choice needs.
    ExpectWhole(menu, "resolution menu");
    // A picture shows the current choice alone, so the characters of the other choices are checked
    // from their text.
    for (int i = 0; i < menu->count(); ++i) ExpectGlyphs(menu, menu->itemText(i), "resolution menu");
  }
}

// Shows the options dialog, takes its picture and checks it; returns its texts.
QStringList PictureOfOptionsDialog(const char* picture) {
  QStringList texts;
  // Tells the timer that the picture is taken and the test that the dialog appeared at all.
  // Without it, a dialog that returned at once would pass with nothing checked.
  bool grabbed = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<CompressionOptionsDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || grabbed) return;
    // Set before the work starts, so a tick that comes while the picture is saved does not begin a
    // second one.
    grabbed = true;
    const QImage image = Save(*dialog, picture);
    ExpectOptionsDialogTexts(image, *dialog);
    // The texts are copied out now, since the dialog is gone once CompressionOptions() returns.
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) texts << button->text();
    for (QComboBox* menu : dialog->findChildren<QComboBox*>()) texts << menu->currentText();
    texts << dialog->sizeField()->text();
    // Ends the modal loop as a cancel, which is why nullopt is expected below and the settings
    // stay as the test left them.
    dialog->reject();
  });
  timer.start();
  EXPECT_EQ(CompressionOptions(), std::nullopt);
  EXPECT_TRUE(grabbed);
  return texts;
}

TEST(Pictures, OptionsDialog) {
  // Without stored values the picture shows the defaults, whatever an earlier test saved.
  QSettings().clear();
  PictureOfOptionsDialog("options-dialog.png");
}

void ExpectWindowGlyphs(CompressionWindow& window) {
  ExpectGlyphs(window.titleLabel(), window.titleLabel()->text(), "title");
  ExpectGlyphs(window.statusLabel(), window.statusLabel()->text(), "status");
  ExpectGlyphs(window.results(), window.results()->toPlainText(), "results");
  ExpectGlyphs(window.cancelButton(), window.cancelButton()->text(), "cancel button");
  ExpectGlyphs(window.revealButton(), window.revealButton()->text(), "reveal button");
}

// What the window showed at two moments, copied because the window is gone when the function
// returns. Both lists have the order of the shown lambda: window title, title, status, results,
// cancel button, reveal button. Tests rely on it when they take index 3 for the results and index
// 4 for the cancel button.
struct WindowTexts {
  QStringList running;
  QStringList finished;
};

// Runs a fake worker through a success, a skip, a state and an error, with pictures while
// it runs and when it has finished; returns the texts the window showed then.
WindowTexts PicturesOfCompressionWindow(const std::string& prefix) {
  WindowTexts texts;
  const auto shown = [](CompressionWindow& window) {
    return QStringList{window.windowTitle(), window.titleLabel()->text(), window.statusLabel()->text(),
                       window.results()->toPlainText(), window.cancelButton()->text(), window.revealButton()->text()};
  };
  nlohmann::json intro = Unplaced(WorkerEventType::kSkipped, "intro.mov", "Already below the size limit. Original kept.");
  intro[member::kOriginalBytes] = 1;
  // The script prints a success, a skip, a state and a progress, then polls for $TERM_FILE every
  // 0.02 seconds. This holds the run still for as long as the first picture and its checks take.
  // No signal is involved: the file serves here as a mark to go on, and the error and the summary
  // follow once it exists.
  const testing::FakeWorkerBundle paused(
      EchoLine(Placed("holiday.mov", "/tmp/holiday_under-20MB.mp4", 48213000, 19650000)) + EchoLine(intro) +
      EchoLine(State("birthday party.mov", 2, 3, "Analysing video for precise compression (pass 1 of 2)…")) +
      EchoLine(Progress(2, 3, 0.3)) + "while [ ! -e \"$TERM_FILE\" ]; do sleep 0.02; done\n" +
      EchoLine(Unplaced(WorkerEventType::kError, "birthday party.mov",
                        "Video encoding failed. Original kept. See ~/.local/state/quillon/Vantrel Compression.log "
                        "for details.")) +
      EchoLine(Finished(1, 1, 1, 0)));

  auto controller = std::make_unique<CompressionController>(
      std::vector<std::string>{"/tmp/holiday.mov", "/tmp/intro.mov", "/tmp/birthday party.mov"},
      CompressionOptionsRecord{20},
      paused.resourcesDir());
  controller->start();
  CompressionWindow& window = *controller->window();
  // The third of three files is 0.3 done, so the bar stands near (2 + 0.3) / 3, about 77 of 100,
  // while two finished files alone give about 67. A value above 70 therefore means that the last
  // line before the pause has been handled and the window will not change during the picture.
  EXPECT_TRUE(testing::WaitUntil([&] { return controller->run().barValue > 70; }));
  QImage image = Save(window, (prefix + "-running.png").c_str());
  // The results are checked through their viewport, the child widget on which a QTextEdit paints
  // its text.
  for (QWidget* part : std::initializer_list<QWidget*>{window.titleLabel(), window.statusLabel(), window.results()->viewport(),
                                                       window.cancelButton(), window.revealButton()}) {
    ExpectText(image, window, part, part->metaObject()->className());
  }
  // The results are left out here: a text edit scrolls, so text beyond its frame is not lost.
  for (QWidget* part : std::initializer_list<QWidget*>{window.titleLabel(), window.statusLabel(), window.cancelButton(),
                                                       window.revealButton()}) {
    ExpectWhole(part, part->metaObject()->className());
  }
  ExpectWindowGlyphs(window);
  texts.running = shown(window);

  // Opening for writing creates the file, which is all that the waiting script looks for. If that
  // failed, the script would keep polling and the wait below would run into its time limit.
  if (FILE* go = fopen(paused.termFile().c_str(), "w")) fclose(go);
  EXPECT_TRUE(testing::WaitUntil([&] { return !controller->run().running; }));
  // The first picture is stale by now, so the finished texts are checked in a new one.
  image = Save(window, (prefix + "-finished.png").c_str());
  ExpectText(image, window, window.titleLabel(), "finished title");
  ExpectText(image, window, window.statusLabel(), "finished status");
  for (QWidget* part : std::initializer_list<QWidget*>{window.titleLabel(), window.statusLabel(), window.cancelButton()}) {
    ExpectWhole(part, part->metaObject()->className());
  }
  ExpectWindowGlyphs(window);
  texts.finished = shown(window);
  return texts;
}

TEST(Pictures, CompressionWindowRunningAndFinished) {
  const WindowTexts texts = PicturesOfCompressionWindow("compression-window");
  // value() gives an empty string when the index is out of range, so a list that is too short
  // fails the comparison instead of stopping the process.
  EXPECT_EQ(texts.finished.value(4), "Done");
}

// German runs longest of the languages shipped: every text translated, none cut off.
TEST(Pictures, InGerman) {
  // gettext prefers LANGUAGE to the locale when it chooses a translation, but not in the C locale.
  // The real German locale on the next line is therefore needed as well.
  setenv("LANGUAGE", "de", 1);
  ASSERT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
  BindCatalog(QUILLON_CATALOG_FOLDER);
  // Qt formats numbers by its own default locale, which neither LANGUAGE nor the C library's
  // locale changes once Qt has read it, so it is set separately.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QSettings().clear();
  // A size with a fraction, so that the field shows the German decimal comma: "12,5".
  QSettings().setValue(QStringLiteral("compressionTargetMB"), 12.5);

  const QStringList dialog = PictureOfOptionsDialog("options-dialog-de.png");
  for (const std::string& german : {CatalogText("Compress video"), CatalogText("Maximum size"),
                                    CatalogText("Resolution"), CatalogText("Remove audio"), CatalogText("Compress"),
                                    CatalogText("Cancel"), std::string("12,5")}) {
    // contains() on a list compares whole entries, so a text that is translated only in part does
    // not pass.
    EXPECT_TRUE(dialog.contains(QString::fromStdString(german))) << german << " in " << dialog.join('|').toStdString();
  }
  const WindowTexts window = PicturesOfCompressionWindow("compression-window-de");
  // Takes the translation for a count of 1 and then puts the number in place of %1. The finished
  // run has one success, one skip and one error, so the singular form is right for all three.
  const auto count = [](const char* english, std::string_view n) {
    return WithArguments(CatalogText(english, english, 1), {n});
  };
  // The cases refer to the lists inside window without copying them, so window has to stay alive
  // until the loop below is done.
  const struct {
    const QStringList& texts;
    std::vector<std::string> german;
  } cases[] = {
      {window.running,
       {CatalogText("Vantrel · Video Compression"),
        WithArguments(CatalogText("%1 of %2 · %3"), {"3", "3", "birthday party.mov"}),
        CatalogText("Analysing video for precise compression (pass 1 of 2)…"), CatalogText("Cancel"),
        CatalogText("Show in Folder")}},
      {window.finished,
       {CatalogText("Compression complete"),
        WithArguments(CatalogText("%1 · %2 · %3. Originals kept."),
                      {count("%1 compressed", "1"), count("%1 skipped", "1"), count("%1 failed", "1")}),
        CatalogText("Done")}},
  };
  for (const auto& c : cases) {
    for (const std::string& german : c.german) {
      EXPECT_TRUE(c.texts.contains(QString::fromStdString(german)))
          << german << " in " << c.texts.join('|').toStdString();
    }
  }
  // The results are one long text, so below each expected piece is looked for inside it. The fake
  // sizes 48213000 and 19650000 bytes appear there as "48,21" and "19,65".
  const QString results = window.finished.value(3);
  // The sizes as the German locale writes numbers.
  for (const std::string& german :
       {WithArguments(CatalogText("%1 MB → %2 MB"), {"48,21", "19,65"}),
        CatalogText("Already below the size limit. Original kept."),
        WithArguments(CatalogText("Video encoding failed. Original kept. See %1 for details."),
                      {"~/.local/state/quillon/Vantrel Compression.log"})}) {
    EXPECT_TRUE(results.contains(QString::fromStdString(german))) << german << " in " << results.toStdString();
  }
  // Both settings hold for the whole process, so they are undone for the tests that follow.
  unsetenv("LANGUAGE");
  QLocale::setDefault(QLocale::c());
}

// Scripts other than the Latin alphabet, with wider and taller glyphs: every text comes from
// the catalog, each character drawn by a font that has it, and none cut off.
TEST(Pictures, InJapaneseAndRussian) {
  // dgettext returns the English text itself when it finds no translation, so a lookup never fails
  // visibly. The check for a catalog in the loop below depends on this.
  const auto tr = [](const char* english) { return QString::fromUtf8(dgettext(kTextDomain, english)); };
  const auto filled = [](const QString& pattern, std::initializer_list<std::string_view> arguments) {
    return QString::fromStdString(WithArguments(pattern.toStdString(), arguments));
  };
  // The count is used twice: dngettext chooses the plural form by it, and it then fills %1.
  // Languages differ in how many forms they have, so the choice is left to the catalog. The
  // English text serves as both singular and plural fallback.
  const auto counted = [](const char* english, unsigned long count) {
    return WithArguments(dngettext(kTextDomain, english, english, count), {std::to_string(count)});
  };
  // The language picks the catalog, the locale makes gettext translate at all, and the QLocale
  // formats the numbers. The three have to agree within a case.
  const struct {
    const char* language;
    const char* locale;
    QLocale numbers;
  } cases[] = {
      {"ja", "ja_JP.UTF-8", QLocale(QLocale::Japanese, QLocale::Japan)},
      {"ru", "ru_RU.UTF-8", QLocale(QLocale::Russian, QLocale::Russia)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setenv("LANGUAGE", c.language, 1);
    // gettext keeps the texts it found until the locale changes.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(UseTestLocale(LC_ALL, c.locale));
    BindCatalog(QUILLON_CATALOG_FOLDER);
    QLocale::setDefault(c.numbers);
    QSettings().clear();
    QSettings().setValue(QStringLiteral("compressionTargetMB"), 12.5);
    // Without a catalog both the window and the expected texts would be English, and the
    // comparisons below would pass while proving nothing.
    ASSERT_NE(tr("Compress video"), QStringLiteral("Compress video")) << "no catalog for " << c.language;

    const QStringList dialog = PictureOfOptionsDialog((std::string("options-dialog-") + c.language + ".png").c_str());
    // The size is formatted by the same QLocale that was made the default, so no decimal sign is
    // written into the test.
    for (const QString& expected : {tr("Compress video"), tr("Maximum size"), tr("MB"), tr("Resolution"), tr("Automatic"),
                                    tr("Remove audio"), tr("Compress"), tr("Cancel"), c.numbers.toString(12.5)}) {
      EXPECT_TRUE(dialog.contains(expected)) << expected.toStdString() << " in " << dialog.join('|').toStdString();
    }

    const WindowTexts window = PicturesOfCompressionWindow(std::string("compression-window-") + c.language);
    // Built in two steps, as the parts are separate catalog entries: each count is turned into its
    // phrase first, and the three phrases then fill the sentence. A language may reorder them
    // through the numbered places.
    const std::string summary =
        WithArguments(dgettext(kTextDomain, "%1 · %2 · %3. Originals kept."),
                      {counted("%1 compressed", 1), counted("%1 skipped", 1), counted("%1 failed", 1)});
    const struct {
      const QStringList& texts;
      QStringList expected;
    } shown[] = {
        {window.running,
         {tr("Vantrel · Video Compression"), filled(tr("%1 of %2 · %3"), {"3", "3", "birthday party.mov"}),
          tr("Analysing video for precise compression (pass 1 of 2)…"), tr("Cancel"), tr("Show in Folder")}},
        {window.finished, {tr("Compression complete"), QString::fromStdString(summary), tr("Done")}},
    };
    // Whole entries are compared here, while the results below are searched for pieces, since they
    // form one text with many lines.
    for (const auto& s : shown) {
      for (const QString& expected : s.expected) {
        EXPECT_TRUE(s.texts.contains(expected)) << expected.toStdString() << " in " << s.texts.join('|').toStdString();
      }
    }
    const QString results = window.finished.value(3);
    for (const QString& expected :
         {filled(tr("%1 MB → %2 MB"), {c.numbers.toString(48.21, 'f', 2).toStdString(),
                                       c.numbers.toString(19.65, 'f', 2).toStdString()}),
          tr("Already below the size limit. Original kept."),
          filled(tr("Video encoding failed. Original kept. See %1 for details."),
                 {"~/.local/state/quillon/Vantrel Compression.log"})}) {
      EXPECT_TRUE(results.contains(expected)) << expected.toStdString() << " in " << results.toStdString();
    }
  }
  unsetenv("LANGUAGE");
  QLocale::setDefault(QLocale::c());
}

// Every language shipped fits the dialog and the window, each with its own number format.
TEST(Pictures, EveryLanguageFits) {
  // Counts the rounds, because a loop over an empty folder would pass without checking a single
  // language.
  int languages = 0;
  for (const std::string& language : testing::PoLanguages(QUILLON_PO_DIR)) {
    ++languages;
    SCOPED_TRACE(language);
    setenv("LANGUAGE", language.c_str(), 1);
    // Any locale but C lets gettext follow LANGUAGE; setting it anew drops the texts it found.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
    BindCatalog(QUILLON_CATALOG_FOLDER);
    // Built from the catalog's language name, so that the numbers in the pictures follow that
    // language although the C library stays on a German locale.
    QLocale::setDefault(QLocale(QString::fromStdString(language)));
    QSettings().clear();
    QSettings().setValue(QStringLiteral("compressionTargetMB"), 12.5);
    // The checks for fit and for missing glyphs are made inside these two helpers, so the texts
    // they return are not needed here.
    PictureOfOptionsDialog(("options-dialog-" + language + ".png").c_str());
    PicturesOfCompressionWindow("compression-window-" + language);
  }
  // More than one, so a wrong folder or one with a single catalog left in it fails the test.
  EXPECT_GT(languages, 1);
  unsetenv("LANGUAGE");
  QLocale::setDefault(QLocale::c());
}

// A name without spaces wider than the window wraps inside its label, in no more whole
// lines than the label holds, and a text too long for them ends with "…".
TEST(Pictures, LongNamesStayInsideTheirLabels) {
  // This name has no blanks to break at, so it can only wrap inside the word. The longer one below
  // is used twice in a row to overflow the label's lines as well.
  const std::string name = "VID_20240105_102231_HDR_export_final_v2.mp4";
  const std::string overlong = "GX010042_drone_flight_over_the_harbour_at_sunset_4K_HDR_stabilised_colour_graded_v7.mp4";
  const struct {
    const char* picture;
    std::string title;
    std::string status;
  } cases[] = {
      {"compression-window-long-name.png", "1 of 3 · " + name, "Analysing video for precise compression (pass 1 of 2)…"},
      {"compression-window-overlong-name.png", "3 of 3 · " + overlong + overlong,
       "/media/camera/DCIM/100GOPRO/" + overlong + "/" + overlong + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // The window is filled straight from a CompressionRun, with neither controller nor worker, so
    // any text can be shown without a script that produces it.
    CompressionWindow window;
    CompressionRun run;
    run.title = c.title;
    run.status = c.status;
    run.results = {name + "\n48.21 MB → 19.65 MB", overlong + "\nAlready below the size limit. Original kept."};
    // Render comes before show, so the window already has its texts when it appears and is
    // grabbed.
    window.Render(run);
    window.show();
    const QImage image = Save(window, c.picture);
    for (QLabel* label : {window.titleLabel(), window.statusLabel()}) {
      const std::string text = label->text().toStdString();
      SCOPED_TRACE(text);
      ExpectText(image, window, label, "label");
      // The two strips checked below take their background from the label's top left pixel. Their
      // commonest colour would not do: if cut-off text filled a strip, the ink itself could be
      // taken for the background and go unnoticed.
      const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
      // Text cut off at the right edge leaves ink in the label's last columns.
      EXPECT_EQ(InkPixels(image, {area.right() - 1, area.top(), 2, area.height()}, image.pixel(area.topLeft())), 0);
      // A line cut in half shows below the last whole line.
      const int wholeLines = area.height() / label->fontMetrics().lineSpacing();
      ASSERT_GE(wholeLines, 2);
      const int linesEnd = wholeLines * label->fontMetrics().lineSpacing();
      EXPECT_EQ(InkPixels(image, area.adjusted(0, linesEnd, 0, 0), image.pixel(area.topLeft())), 0);

      auto* wrapping = dynamic_cast<WrappingLabel*>(label);
      ASSERT_TRUE(wrapping);
      const QStringList lines = wrapping->shownLines();
      // Stops the test here when there are too many lines.
      ASSERT_LE(lines.size(), wholeLines);
      // Measured with the label's own font, so a line that is too wide is found even where the
      // painting would clip it.
      for (const QString& line : lines) EXPECT_LE(label->fontMetrics().horizontalAdvance(line), area.width());
      // Limited to the title whose name is short enough to fit. Joining the lines without a
      // separator puts a name back together that was broken in the middle.
      if (label == window.titleLabel() && c.title.find(overlong) == std::string::npos) {
        EXPECT_TRUE(lines.join(QString()).endsWith(QString::fromStdString(name))) << "the name shows whole";
      }
      // A difference beyond the blanks lost at breaks means that part of the text is missing, and
      // the ellipsis has to say so on the last line. A text that fits skips this check.
      if (lines.join(QString()).remove(QLatin1Char(' ')) != label->text().remove(QLatin1Char(' '))) {
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << "an overlong text ends with an ellipsis";
      }
    }
  }
}

TEST(WrappingLabel, FitsTextWrappingBetweenWordsFirstAndEllipsisLast) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  // Room for ten digits and not eleven; digits share one width.
  const int width = metrics.horizontalAdvance(QStringLiteral("0123456789")) + metrics.horizontalAdvance('0') / 2;
  // The expected ellipsis comes from Qt itself, because how many digits remain beside the "…"
  // depends on the font.
  const auto elided = [&](const QString& text) { return metrics.elidedText(text, Qt::ElideRight, width); };
  // In the third case the break at the blank comes first, "0123", and the word of 15 digits that
  // follows is split into ten and five. With 24 digits on two lines, ten fill the first and the
  // other 14 are shortened on the second. With a single line the whole text is shortened at once.
  const struct {
    QString text;
    int maxLines;
    QStringList expected;
  } cases[] = {
      {"short", 2, {"short"}},
      {"01234567890123456789", 2, {"0123456789", "0123456789"}},
      {"0123 567890123456789", 3, {"0123", "5678901234", "56789"}},
      // Between words it would take three lines; anywhere, it fits in two.
      {"0123 567890123456", 2, {"0123 56789", "0123456"}},
      {"012345678901234567890123", 2, {"0123456789", elided("01234567890123")}},
      {"01234567890123456789", 1, {elided("01234567890123456789")}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitLines(c.text, font, width, c.maxLines), c.expected) << c.text.toStdString();
  // Makes sure that the shortened texts expected above really are shortened: had 14 digits fitted
  // the width, those cases would no longer test the ellipsis.
  EXPECT_TRUE(elided("01234567890123").endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace quillon
