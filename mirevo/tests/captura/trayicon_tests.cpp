/*
 * Compares the tray's frame lists by their rendered pixels, then drives one real tray icon through
 * menu, frames, hint and balloon calls where no notification area exists.
 */
#include "captura/TrayIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTest>

namespace {

// QIcon has no equality operator, so frames are rendered at 16 x 16 and compared as images.
QImage Imagen(const QIcon& icono) { return icono.pixmap(16, 16).toImage(); }

TEST(TrayIcon, MonitoringCyclesTwelveDistinctFramesDisabledShowsOne) {
    const auto monitoreo = tray::IconosMonitoreo();
    ASSERT_EQ(monitoreo.size(), 12u);
    for (std::size_t i = 1; i < monitoreo.size(); ++i) {
        EXPECT_NE(Imagen(monitoreo[i]), Imagen(monitoreo[i - 1])) << "frame " << i;
    }
    const auto deshabilitado = tray::IconosDeshabilitado();
    ASSERT_EQ(deshabilitado.size(), 1u);
    EXPECT_NE(Imagen(deshabilitado[0]), Imagen(monitoreo[0]));
}

TEST(TrayIcon, RealIconWithoutANotificationAreaStillTakesEverything) {
    // Headless: no notification area, so no balloons either.
    tray::TQtTrayIcon icono;
    QMenu menu;
    icono.SetPopupMenu(&menu);
    icono.SetIconList(tray::IconosMonitoreo());
    icono.SetHint("Estado :Buscando Puerto");
    EXPECT_EQ(icono.Hint(), "Estado :Buscando Puerto");
    EXPECT_FALSE(icono.SupportsMessages());
    icono.ShowBalloonHint("t", "x", tray::TBalloonHintIcon::bitInfo, 10);
    icono.HideBalloonHint();
    // qWait keeps the event loop running for two cycle intervals plus 50 ms, so timer-driven frame
    // changes can happen during the test.
    QTest::qWait(2 * tray::kCycleIntervalMs + 50);
    icono.SetIconList(tray::IconosDeshabilitado());
    // The menu is declared after the icon and so destroyed first; detaching it keeps the icon from
    // outliving a menu it was given.
    icono.SetPopupMenu(nullptr);
}

}  // namespace
