#pragma once
// The compression window: runs one Shrinkmill worker for a request's videos and
// shows its progress and results.

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>

#include "compression_options_record.h"
#include "host_paths.h"

namespace quillon {

class CompressionController : public QObject, public std::enable_shared_from_this<CompressionController> {
  Q_OBJECT
 public:
  CompressionController(QStringList paths, CompressionOptionsRecord options,
                        std::filesystem::path resourcesDir = BundleResourcesDir());
  ~CompressionController() override;

  // Fired on the main thread, once, when the window is about to close.
  std::function<void()> onClose;

  // Shows the window and launches the worker. Called once, after onClose is set.
  void start();
};

}  // namespace quillon
