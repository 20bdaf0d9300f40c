#pragma once
// The Dolphin menu provider: adapts KIO's selection to the menu decisions and runs the
// chosen action.

#include <KAbstractFileItemActionPlugin>
#include <QVariantList>

namespace quillon {

class DolphinMenuProvider : public KAbstractFileItemActionPlugin {
  Q_OBJECT

 public:
  DolphinMenuProvider(QObject* parent, const QVariantList& arguments);

  QList<QAction*> actions(const KFileItemListProperties& fileItemInfos, QWidget* parentWidget) override;
};

}  // namespace quillon
