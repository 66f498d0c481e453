// The window the program's dialogs and message boxes belong to: the running main or simple
// dialog, or none (the unattended run).
#pragma once

class QWidget;

namespace sendora {

QWidget* MainWindow();
void SetMainWindow(QWidget* window);

// Makes the images, animations and icons of the dialogs available (safe to call repeatedly).
void InitDialogResources();

}  // namespace sendora
