// Pictures of the dialog and the window for a person to look at; they fail when
// text renders blank (no font, or labels left empty).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

#include <map>

#include "compression_controller.h"
#include "compression_options_dialog.h"
#include "compression_window.h"
#include "fake_worker.h"

namespace quillon {
namespace {

// Text leaves pixels well apart from the area's dominant (background) colour.
int InkPixels(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) std::tie(background, most) = std::tie(colour, count);
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 60) ++ink;
  return ink;
}

QImage Save(QWidget& widget, const char* name) {
  QDir().mkpath(QUILLON_PICTURES_DIR);
  const QImage image = widget.grab().toImage();
  EXPECT_TRUE(image.save(QStringLiteral(QUILLON_PICTURES_DIR "/") + name)) << name;
  return image;
}

void ExpectText(const QImage& image, QWidget& top, QWidget* part, const char* what) {
  const QRect area(part->mapTo(&top, QPoint(0, 0)) * image.devicePixelRatio(), part->size() * image.devicePixelRatio());
  EXPECT_GT(InkPixels(image, area), 30) << what << " renders blank";
}

TEST(Pictures, OptionsDialog) {
  QSettings().clear();
  bool grabbed = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<CompressionOptionsDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || grabbed) return;
    grabbed = true;
    const QImage image = Save(*dialog, "options-dialog.png");
    for (QLabel* label : dialog->findChildren<QLabel*>()) ExpectText(image, *dialog, label, qPrintable(label->text()));
    ExpectText(image, *dialog, dialog->sizeField(), "size field");
    ExpectText(image, *dialog, dialog->compressButton(), "Compress");
    dialog->reject();
  });
  timer.start();
  EXPECT_EQ(CompressionOptions(), std::nullopt);
  EXPECT_TRUE(grabbed);
}

TEST(Pictures, CompressionWindowRunningAndFinished) {
  const testing::FakeWorkerBundle paused(R"(
echo '{"type":"success","output":"/tmp/holiday_under-20MB.mp4","name":"holiday.mov","originalBytes":48213000,"outputBytes":19650000}'
echo '{"type":"skipped","name":"intro.mov","detail":"Already below the size limit. Original kept.","originalBytes":1}'
echo '{"type":"state","name":"birthday party.mov","index":2,"total":3,"detail":"Analysing video for precise compression (pass 1 of 2)…"}'
echo '{"type":"progress","index":2,"total":3,"fraction":0.3}'
while [ ! -e "$TERM_FILE" ]; do sleep 0.02; done
echo '{"type":"error","name":"birthday party.mov","detail":"Video encoding failed. Original kept. See Library/Logs/Vantrel Compression.log for details."}'
echo '{"type":"finished","successes":1,"failures":1,"skips":1,"cancelled":0}'
)");
  auto controller = std::make_shared<CompressionController>(
      std::vector<std::string>{"/tmp/holiday.mov", "/tmp/intro.mov", "/tmp/birthday party.mov"},
      CompressionOptionsRecord{20},
      paused.resourcesDir());
  controller->start();
  CompressionWindow& window = *controller->window();
  ASSERT_TRUE(testing::WaitUntil([&] { return controller->run().barValue > 70; }));
  QImage image = Save(window, "compression-window-running.png");
  for (QWidget* part : std::initializer_list<QWidget*>{window.titleLabel(), window.statusLabel(), window.results()->viewport(),
                                                       window.cancelButton(), window.finderButton()}) {
    ExpectText(image, window, part, part->metaObject()->className());
  }

  FILE* go = fopen(paused.termFile().c_str(), "w");
  ASSERT_TRUE(go);
  fclose(go);
  ASSERT_TRUE(testing::WaitUntil([&] { return !controller->run().running; }));
  image = Save(window, "compression-window-finished.png");
  ExpectText(image, window, window.titleLabel(), "finished title");
  ExpectText(image, window, window.statusLabel(), "finished status");
  EXPECT_EQ(window.cancelButton()->text(), "Done");
}

}  // namespace
}  // namespace quillon
