#include "dolphin_menu_provider.h"

#include <KFileItem>
#include <KFileItemListProperties>
#include <KStartupInfo>
#include <KWindowSystem>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chosen_action.h"
#include "kde_wayland_calls.h"
#include "launch_token.h"
#include "menu_decisions.h"
#include "served_folders_listing.h"
#include "system_log.h"

namespace quillon {

namespace {

// A file by its local path: KIO gives one for local files, and for files of other schemes
// that a worker reaches through a local mount. Anything else by its URL, which counts for
// nothing.
SelectedItem SelectedItemFor(const KFileItem& item) {
  const QString path = item.localPath();
  if (!path.isEmpty()) return {true, QFile::encodeName(path).toStdString()};
  return {false, item.url().toString().toStdString()};
}

// A token from KDE's own launching, the way KIO starts a program: on Wayland one that KWin
// issues for Dolphin's window, on X11 a startup notification it announces.
void RequestLaunchToken(const std::function<void(std::string)>& give) {
  if (KWindowSystem::isPlatformX11()) {
    KStartupInfoId id;
    id.initId(KStartupInfo::createNewStartupId());
    KStartupInfoData data;
    data.setName(QStringLiteral("Quillon"));
    KStartupInfo::sendStartup(id, data);
    give(id.id().toStdString());
    return;
  }
  QWindow* window = QGuiApplication::focusWindow();
  if (!KWindowSystem::isPlatformWayland() || !window) {
    give({});
    return;
  }
  const quint32 serial = KdeWaylandCalls::lastInputSerial(window);
  // Whichever comes first, once: the token, or going on without one when no answer comes
  // (a desktop without KDE's Wayland integration never answers).
  auto* wait = new QObject();
  auto ran = std::make_shared<bool>(false);
  const auto run = [give, wait, ran](const QString& token) {
    if (std::exchange(*ran, true)) return;
    give(token.toStdString());
    wait->deleteLater();
  };
  QObject::connect(KdeWaylandCalls::self(), &KdeWaylandCalls::xdgActivationTokenArrived, wait,
                   [run, serial](int answered, const QString& token) {
                     if (static_cast<quint32>(answered) == serial) run(token);
                   });
  QTimer::singleShot(std::chrono::seconds(2), wait, [run] { run({}); });
  KdeWaylandCalls::requestXdgActivationToken(window, serial, QStringLiteral("org.quillon.Quillon"));
}

QAction* BuildAction(const MenuEntry& entry, const SharedSelection& selection, QObject* owner) {
  const QString title = QString::fromStdString(entry.title);
  if (entry.kind == MenuEntry::Kind::kItem) {
    auto* action = new QAction(title, owner);
    const Action* chosen = entry.action;
    action->setObjectName(QString::fromStdString("Quillon::" + std::string(chosen ? chosen->name : "")));
    QObject::connect(action, &QAction::triggered, action, [chosen, selection] {
      if (!chosen) return;
      // Asked for once the menu has closed, so that Dolphin's window has the focus again.
      RunWithLaunchToken(*chosen, selection, KWindowSystem::isPlatformWayland(), [](auto give) {
        QTimer::singleShot(0, [give = std::move(give)] { RequestLaunchToken(give); });
      });
    });
    return action;
  }
  auto* menu = new QMenu(title);
  QObject::connect(owner, &QObject::destroyed, menu, &QObject::deleteLater);
  for (const MenuEntry& child : entry.entries) {
    if (child.kind == MenuEntry::Kind::kSeparator) {
      menu->addSeparator();
    } else {
      menu->addAction(BuildAction(child, selection, menu));
    }
  }
  return menu->menuAction();
}

}  // namespace

DolphinMenuProvider::DolphinMenuProvider(QObject* parent, const QVariantList&)
    : KAbstractFileItemActionPlugin(parent) {
  // KIO makes a plugin for every context menu; the start-up lines are the module's, written
  // once when it is first used, as the GLib modules write them when they are loaded.
  [[maybe_unused]] static const bool started = (LogExtensionStartUp(), true);
}

// KIO cannot tell a folder's background menu from a selected folder, and a selection that
// holds a folder has no common type: the metadata asks for files only, so the background
// menu stays empty.
QList<QAction*> DolphinMenuProvider::actions(const KFileItemListProperties& fileItemInfos, QWidget*) {
  LogToSystem(MenuKindLogLine(kContextMenuKind));
  auto selection = std::make_shared<std::vector<SelectedItem>>();
  for (const KFileItem& item : fileItemInfos.items()) selection->push_back(SelectedItemFor(item));
  QList<QAction*> actions;
  BindModuleCatalog();
  // The menus live as long as this plugin, which KIO keeps for one context menu.
  for (const MenuEntry& entry : MenuForMenuKind(kContextMenuKind, *selection)) {
    actions.append(BuildAction(entry, selection, this));
  }
  return actions;
}

}  // namespace quillon
