// Placeholder until the compression window lands; keeps the host linkable.
#include "compression_controller.h"
#include "compression_options_dialog.h"

namespace quillon {

CompressionController::CompressionController(QStringList, CompressionOptionsRecord, std::filesystem::path) {}
CompressionController::~CompressionController() = default;
void CompressionController::start() {}
std::optional<CompressionOptionsRecord> CompressionOptions() { return std::nullopt; }

}  // namespace quillon
