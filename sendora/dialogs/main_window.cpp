#include "sendora/dialogs/main_window.h"

#include <QPointer>
#include <QWidget>

// The resource file is compiled into a static library, so it must be registered by hand.
static void InitDialogResourcesOnce() {
    Q_INIT_RESOURCE(dialogs);
}

namespace sendora {

namespace {
QPointer<QWidget>& MainWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}
}  // namespace

QWidget* MainWindow() {
    return MainWindowSlot().data();
}

void SetMainWindow(QWidget* window) {
    MainWindowSlot() = window;
}

void InitDialogResources() {
    static const bool done = [] {
        InitDialogResourcesOnce();
        return true;
    }();
    (void)done;
}

}  // namespace sendora
