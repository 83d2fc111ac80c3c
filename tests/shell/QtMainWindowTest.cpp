// The Qt window's status line and "Menu" menu, on the real window under the offscreen
// platform.

#include "platform/qt/QtMainWindow.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Look = platform::MainWindow::StatusLook;

// Pixels of the line's picture whose colour is plainly red: text drawn in red, anti-aliased
// or not, has some; black or grey text on the window's face has none.
int RedPixels(QWidget& widget) {
  const QImage picture = widget.grab().toImage();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor colour = picture.pixelColor(x, y);
      red += colour.red() > 150 && colour.green() < 100 && colour.blue() < 100;
    }
  }
  return red;
}

TEST(QtMainWindow, StatusLineSitsUnderTheBoxAsWideAsItAndTheWindowGrewByIt) {
  platform::QtMainWindow window;
  window.Show();
  QApplication::processEvents();

  EXPECT_EQ(window.cmdService().geometry(), QRect(8, 8, 105, 33));
  const QRect box = window.txtActividad().geometry();
  EXPECT_EQ(box, QRect(8, 48, 449, 217));
  const QRect line = window.statusLine().geometry();
  EXPECT_EQ(line.left(), box.left());
  EXPECT_EQ(line.width(), box.width());
  EXPECT_GT(line.top(), box.bottom());
  EXPECT_LE(line.top() - box.bottom(), 4) << "directly under the box";
  EXPECT_GE(line.height(), window.statusLine().fontMetrics().height())
      << "room for one line of text";
  EXPECT_EQ(window.centralWidget()->size(), QSize(464, 272 + line.height()));
  EXPECT_TRUE(window.statusLine().isVisible());
}

// A line longer than the window is cut with an ellipsis, and the pointer resting on it shows
// the whole; a line that fits shows as it is, with no tooltip to repeat it.
TEST(QtMainWindow, StatusLineEndsInAnEllipsisWhenCutAndShowsTheWholeAsATooltip) {
  platform::QtMainWindow window;
  window.Show();
  const Text longLine = u"Pendientes: 3   Último envío: 17:05:09   Último error: 17:06:00 " +
                        Text(u"No fue posible conectar con el servidor de facturación ") +
                        u"porque no respondió a tiempo";

  window.SetStatusLine(longLine, Look::Normal);
  const QString shown = window.statusLine().text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(window.statusLine().fontMetrics().horizontalAdvance(shown),
            window.statusLine().width());
  EXPECT_EQ(window.statusLine().toolTip().toStdU16String(), longLine);

  window.SetStatusLine(u"Pendientes: 0", Look::Normal);
  EXPECT_EQ(window.statusLine().text(), QStringLiteral("Pendientes: 0"));
  EXPECT_TRUE(window.statusLine().toolTip().isEmpty());
}

// Scrolled back to read, the box stays where the operator left it; at its end, it follows.
TEST(QtMainWindow, ActivityBoxFollowsNewLinesOnlyWhileAtItsEnd) {
  platform::QtMainWindow window;
  window.Show();
  Text day;
  for (int i = 0; i < 200; ++i) {
    day += u"14/12/2026 17:05:09 linea\n";
  }
  window.SetActivityText(day);
  QApplication::processEvents();
  QScrollBar* bar = window.txtActividad().verticalScrollBar();
  ASSERT_GT(bar->maximum(), 20);

  bar->setValue(10);
  window.AppendActivityText(u"14/12/2026 17:06:00 nueva\n");
  window.AppendActivityText(u"");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 10);

  bar->setValue(bar->maximum());
  window.AppendActivityText(u"14/12/2026 17:07:00 otra\n");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(QtMainWindow, StatusLineShowsItsTextInRedOnlyWhileAlarmed) {
  platform::QtMainWindow window;
  window.Show();
  const struct {
    const char* name;
    Text text;
    Look look;
    bool red;
  } rows[] = {
      {"normal", u"Pendientes: 3   Último envío: 17:05:09", Look::Normal, false},
      {"alarm", u"Pendientes: 12   Último error: 17:05:09 No fue posible", Look::Alarm, true},
      {"normal again after an alarm", u"Pendientes: 0", Look::Normal, false},
      {"stopped service", u"Servicio detenido   Pendientes: ?", Look::Normal, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    window.SetStatusLine(row.text, row.look);
    QApplication::processEvents();
    EXPECT_EQ(window.statusLine().text().toStdU16String(), row.text);
    if (row.red) {
      EXPECT_GT(RedPixels(window.statusLine()), 10);
    } else {
      EXPECT_EQ(RedPixels(window.statusLine()), 0);
    }
  }
}

// The menu's items in order, separators left out.
std::vector<QAction*> MenuItems(platform::QtMainWindow& window) {
  const QList<QAction*> entries = window.menuBar()->actions();
  EXPECT_EQ(entries.size(), 1);
  if (entries.isEmpty() || entries.front()->menu() == nullptr) {
    return {};
  }
  EXPECT_EQ(entries.front()->text(), QStringLiteral("Menu"));
  std::vector<QAction*> items;
  for (QAction* item : entries.front()->menu()->actions()) {
    if (!item->isSeparator()) {
      items.push_back(item);
    }
  }
  return items;
}

TEST(QtMainWindow, MenuItemsCallTheirHandlers) {
  platform::QtMainWindow window;
  std::vector<QAction*> items = MenuItems(window);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Sincronizar ahora"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("Abrir carpeta"));
  EXPECT_EQ(items[2]->text(), QString::fromStdU16String(u"Configuración…"));
  EXPECT_EQ(items[3]->text(), QString::fromStdU16String(u"Iniciar con la sesión"));
  QAction* settingsItem = items[2];
  // The rest of this test drives the check item as the third.
  items.erase(items.begin() + 2);
  EXPECT_FALSE(items[0]->isCheckable());
  EXPECT_TRUE(items[2]->isCheckable());

  // Without handlers the items do nothing.
  for (QAction* item : items) {
    item->trigger();
  }

  int syncs = 0;
  int opens = 0;
  int settings = 0;
  std::vector<bool> starts;
  window.SetMenuHandlers({.syncNow = [&] { ++syncs; },
                          .openFolder = [&] { ++opens; },
                          .startWithSession = [&](bool start) { starts.push_back(start); },
                          .settings = [&] { ++settings; }});
  window.SetStartWithSessionChecked(false);
  items[0]->trigger();
  items[1]->trigger();
  items[1]->trigger();
  settingsItem->trigger();
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(settings, 1);

  items[2]->trigger();
  EXPECT_EQ(starts, std::vector<bool>{true}) << "newly checked";
  items[2]->trigger();
  EXPECT_EQ(starts, (std::vector<bool>{true, false})) << "unchecked";

  // The handler hears of the operator's wish; the mark shows what the program sets.
  platform::MainWindow::MenuHandlers failing;
  failing.startWithSession = [&](bool start) {
    starts.push_back(start);
    window.SetStartWithSessionChecked(false);
  };
  window.SetMenuHandlers(failing);
  items[2]->trigger();
  EXPECT_FALSE(items[2]->isChecked()) << "a registration that failed takes the mark back";
  window.SetStartWithSessionChecked(true);
  EXPECT_TRUE(items[2]->isChecked());
}

} // namespace
