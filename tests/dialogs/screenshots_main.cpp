// dialogs_screenshots OUTDIR LANG: shows every dialog and message box of the program in a real
// window, takes its picture from the screen and writes OUTDIR/<name>-<LANG>.png (LANG en or
// ja). Run under a display (scripts/screenshots.sh uses Xvfb). Works in a throw-away system
// root and profile, so the person's own settings are neither read nor written.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/dialogs/dev_prog_dlg.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/message_box.h"
#include "sendora/dialogs/qt_user_interface.h"
#include "sendora/dialogs/tr_progress_dlg.h"
#include "sendora/dialogs/ui_text.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"

namespace {

// Both are set once in main from the command line, before the first picture; Save builds each path
// from them.
QString g_outDir;
QString g_language;
// Counts pictures that could not be shown or written. The run goes on after a failure, and main
// turns a count above 0 into exit status 1.
int g_failures = 0;

// The window as the screen shows it; the toolkit's own rendering where the platform cannot
// read the screen back.
QPixmap Picture(QWidget* window) {
    QTest::qWait(400);  // let the animation and late layout settle
    QScreen* screen = window->screen();
    QPixmap shot;
    // The offscreen platform has no real screen to read back, so shot stays null there and the
    // toolkit's rendering below is used.
    if (screen != nullptr && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        shot = screen->grabWindow(window->winId());
    }
    // The grab must match the window in real pixels: a 400x300 window at a device pixel ratio of 2
    // needs an 800x600 picture. A null or wrongly sized one is replaced by the widget's own
    // rendering.
    if (shot.isNull() || shot.size() != window->size() * shot.devicePixelRatio()) {
        shot = window->grab();
    }
    return shot;
}

void Save(QWidget* window, const QString& name) {
    const QString path =
        g_outDir + QLatin1Char('/') + name + QLatin1Char('-') + g_language + QStringLiteral(".png");
    // QPixmap::save takes the format from the .png suffix and returns false when the file cannot
    // be written.
    if (!Picture(window).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void ShowAndSave(QWidget* window, const QString& name) {
    window->show();
    // This runs the event loop until the window is on the screen or the wait times out. A picture
    // taken right after show() could catch an area that is not painted yet.
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "%s was never shown\n", qPrintable(name));
        ++g_failures;
        return;
    }
    window->activateWindow();
    Save(window, name);
}

// A real message box: its picture is taken while it is up, then it is answered.
void MessageShot(const QString& name, const std::string& text, sendora::MsgIcon icon,
                 sendora::MsgButtons buttons) {
    // The timer has to be started first, because Show below returns only once the box is answered.
    // The lambda then runs inside the box's own event loop and finds it as the active modal
    // widget.
    QTimer::singleShot(50, [name] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            std::fprintf(stderr, "message %s did not open\n", qPrintable(name));
            ++g_failures;
            return;
        }
        // Unlike in ShowAndSave, a box that was not exposed is counted but not left early: it
        // still has to be answered below, or Show would keep waiting.
        if (!QTest::qWaitForWindowExposed(box)) ++g_failures;
        Save(box, name);
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            // The button set for Esc answers the box as a user would. A window that is not a
            // QMessageBox, or has no such button set, is closed instead.
            if (message->escapeButton() != nullptr) {
                message->escapeButton()->click();
                return;
            }
        }
        box->close();
    });
    sendora::MessageBox::Show(QString::fromStdString(text), icon, buttons);
}

// Puts one argument into a text of the string table, going through QString and back to UTF-8.
std::string Format(unsigned id, const std::string& argument) {
    return sendora::FormatWithOneString(sendora::UiString(id), QString::fromStdString(argument))
        .toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Windows are hidden and closed between pictures. Losing the last visible one must not ask the
    // application to quit, which would end the event loops that later boxes wait in.
    QApplication::setQuitOnLastWindowClosed(false);
    // Checked after QApplication is built, since that takes its own options, such as -platform,
    // out of argc and argv. Status 2 keeps wrong usage apart from failed pictures, which give 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialogs_screenshots OUTDIR en|ja\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    g_language = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_outDir);
    // Has to come before the first dialog and the message table, which fetch their texts as they
    // are built. A LANG other than ja selects English.
    sendora::ForceLanguage(g_language == QLatin1String("ja") ? sendora::Language::Japanese
                                                             : sendora::Language::English);

    // A private system root and profile: nothing of the person's is touched.
    QTemporaryDir scratch;
    // Set ahead of the printer list, the connection and the dialogs, so paths they look up already
    // lie in the scratch folder. As scratch is declared before them, its folder is removed only
    // after they are destroyed.
    qputenv("SENDORA_SYSTEM_ROOT", (scratch.path() + QStringLiteral("/root")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toLocal8Bit());
    sendora::SetProgramPathForTesting((scratch.path() + QStringLiteral("/sendora")).toStdString());

    sendora::CPrinterList printers;
    sendora::PrinterConnection connection(printers);
    sendora::QtUserInterface ui;
    const std::string package = "LS-820 Firmware 2.1.vpk";

    sendora::CVPK_TransferDlg mainDialog(ui, connection);
    mainDialog.InitDialog();
    // The text is set after InitDialog, so it replaces whatever that put in the field. No such
    // package is created; the path is there for the picture.
    qobject_cast<QLineEdit*>(sendora::FindControl(&mainDialog, 2002))
        ->setText(QStringLiteral("/home/label/Downloads/") + QString::fromStdString(package));
    sendora::SetMainWindow(&mainDialog);
    ShowAndSave(&mainDialog, QStringLiteral("main"));

    sendora::CVPK_TransferSimpleDlg simple(ui, connection);
    // The path goes in before InitDialog, the same order the tests of this dialog use.
    simple.SetPackagePath("/opt/lumetta-sendora/" + package);
    simple.InitDialog();
    ShowAndSave(&simple, QStringLiteral("simple"));
    // A screen grab includes whatever lies over the window, so a finished dialog is hidden before
    // the next one is shown.
    simple.hide();

    sendora::CTrProgressDlg progress(&mainDialog);
    progress.m_aviResourceId = 1110;
    progress.show();
    // The longest name the run shows: 32 characters and "...".
    progress.SetFileText(QString::fromStdString(
        Format(sendora::ids::kTransferring, "LS820_Firmware_Main_Program_2_1A...")));
    // A value between the ends, so the picture shows both the filled and the empty part of the
    // bar.
    progress.SetPercent(42);
    ShowAndSave(&progress, QStringLiteral("progress"));
    progress.hide();

    sendora::CDevProgDlg processing;
    processing.ShowCentredOver(&mainDialog);
    ShowAndSave(&processing, QStringLiteral("processing"));
    processing.Destroy();

    using sendora::MsgButtons;
    using sendora::MsgIcon;
    namespace ids = sendora::ids;
    // The name becomes the file name of the picture. The texts are loaded while the table is
    // built, so they are in the language forced above.
    const struct {
        const char* name;
        std::string text;
        MsgIcon icon;
        MsgButtons buttons;
    } messages[] = {
        {"message-10002", Format(ids::kConfirmTransfer, package), MsgIcon::Information,
         MsgButtons::YesNo},
        {"message-10009", sendora::LoadString(ids::kTransferDone), MsgIcon::Information,
         MsgButtons::Ok},
        {"message-10027", sendora::LoadString(ids::kNoPrinter), MsgIcon::Error, MsgButtons::Ok},
        {"message-10001", sendora::LoadString(ids::kPackageNotFound), MsgIcon::Error,
         MsgButtons::Ok},
        {"message-10003", Format(ids::kNotAPackage, "notes.txt"), MsgIcon::Error, MsgButtons::Ok},
        {"message-10007", sendora::LoadString(ids::kTransferFailed), MsgIcon::Error,
         MsgButtons::Ok},
        {"message-10008", sendora::LoadString(ids::kTransferCancelled), MsgIcon::Exclamation,
         MsgButtons::Ok},
        {"message-10033", sendora::LoadString(ids::kPackageProblem), MsgIcon::Error,
         MsgButtons::Ok},
        {"message-10100", sendora::LoadString(ids::kPackageNotFoundShort), MsgIcon::Error,
         MsgButtons::Ok},
        {"message-10101", sendora::LoadString(ids::kTransferCancelledShort), MsgIcon::Exclamation,
         MsgButtons::Ok},
        {"message-10014", "Layout.vx3\n" + sendora::LoadString(ids::kPrinterIdError), MsgIcon::None,
         MsgButtons::Ok},
        {"message-101", sendora::LoadString(ids::kIniTextTooLong), MsgIcon::Exclamation,
         MsgButtons::Ok},
        {"message-20900",
         sendora::FormatText(sendora::LoadString(ids::kSignatureRefused),
                             {"Labels.vpk", sendora::LoadString(ids::kSignatureBad)}),
         MsgIcon::Error, MsgButtons::Ok},
    };
    // MessageShot returns after its box is answered, so the boxes come up one after another and do
    // not cover each other.
    for (const auto& m : messages)
        MessageShot(QString::fromLatin1(m.name), m.text, m.icon, m.buttons);

    // mainDialog is a local of main; the registered pointer must not outlive it.
    sendora::SetMainWindow(nullptr);
    return g_failures == 0 ? 0 : 1;
}
