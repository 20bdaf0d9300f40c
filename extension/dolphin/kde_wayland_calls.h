#pragma once
// Where the KDE Frameworks keep the Wayland calls for a launch token: KWindowSystem in KF5,
// KWaylandExtras since KF6, with the same names, arguments and signal.
#include <QtGlobal>

#if QT_VERSION_MAJOR >= 6
#include <KWaylandExtras>
namespace quillon {
using KdeWaylandCalls = KWaylandExtras;
}
#else
#include <KWindowSystem>
namespace quillon {
using KdeWaylandCalls = KWindowSystem;
}
#endif
