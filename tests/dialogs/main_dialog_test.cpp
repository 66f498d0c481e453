// The main transfer dialog against a simulated printer: typing and Enter, the confirmation,
// no printer, drops, Browse's start folder, the stored path, and the INI texts.
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>

#include "dialog_fixture.h"
#include "sendora/common/format_text.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"
#include "sendora/resources/string_table.h"

namespace dialogs_test {
namespace {

namespace fs = std::filesystem;
using sendora::CVPK_TransferDlg;
using sendora::FindControl;
using sendora::MsgAnswer;

// Exercises the transfer dialog mostly without its modal loop: a test opens it, fills the path
// field, presses a key or button, and then compares the messages shown, the dialog's state, the
// stored path and the number of files the simulator received. Answers for the message boxes are
// scripted before the press, because the boxes come up during it. CurrentFolder switches the
// working folder of the whole process for a scope and switches back at its end, which lets a test
// type a bare file name.
class CurrentFolder {
  public:
    // The old folder is saved before the body changes it. If the new folder cannot be entered,
    // current_path throws, the destructor does not run and the old folder stays in force.
    explicit CurrentFolder(const fs::path& folder) : m_saved(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_saved); }

  private:
    fs::path m_saved;
};

class MainDialogTest : public DialogTest {
  protected:
    // Uses show instead of DoModal, so control comes back to the test at once. InitDialog comes
    // first, as it fills in the stored path and the INI texts that the tests look at.
    std::unique_ptr<CVPK_TransferDlg> OpenDialog() {
        auto dialog = std::make_unique<CVPK_TransferDlg>(m_ui, m_connection);
        dialog->InitDialog();
        dialog->show();
        return dialog;
    }
    // The cast gives null when the control is not a line edit, and the tests use the result
    // unchecked, so the number must match the dialog template.
    static QLineEdit* PathField(const CVPK_TransferDlg& dialog) {
        return qobject_cast<QLineEdit*>(FindControl(&dialog, 2002));
    }
    static QPushButton* Button(const CVPK_TransferDlg& dialog, int id) {
        return qobject_cast<QPushButton*>(FindControl(&dialog, id));
    }
};

// The name is typed without a folder, yet the stored path must be the full one: "Labels.vpk" typed
// while the working folder is the package folder is stored as that folder plus "Labels.vpk". The
// question shows the file name only.
TEST_F(MainDialogTest, EnterInThePathFieldTransfersAndStoresTheFullPath) {
    StartPrinter();
    const fs::path package = MakePackage("Labels.vpk");
    CurrentFolder inPackages(m_packages);
    auto dialog = OpenDialog();
    PathField(*dialog)->setText("Labels.vpk");
    // The answers are used in order: Yes to the question, Ok to the success message.
    sendora::MessageBox::ArmScript({MsgAnswer::Yes, MsgAnswer::Ok});

    // The key press returns only after the transfer and its messages are over, so the checks can
    // follow without waiting.
    QTest::keyClick(PathField(*dialog), Qt::Key_Return);

    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{Text(sendora::ids::kConfirmTransfer, "Labels.vpk"),
                                        Text(sendora::ids::kTransferDone)}));
    EXPECT_EQ(dialog->result(), sendora::IDOK);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(StoredLastFilePath(), package.string());
    EXPECT_EQ(StoredFiles(), 1);
}

// A queue before the last that gets nothing: never the success message, and the printer is named
// with its cause after the message of its result.
TEST_F(MainDialogTest, APartialDeliveryNamesThePrinterThatGotNothing) {
    StartPrinterAfterADeadQueue();
    MakePackage("Labels.vpk");
    CurrentFolder inPackages(m_packages);
    auto dialog = OpenDialog();
    PathField(*dialog)->setText("Labels.vpk");
    // Three boxes are expected: the question, the message for the result, and the one that lists
    // the printers left out.
    sendora::MessageBox::ArmScript({MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok});

    QTest::keyClick(PathField(*dialog), Qt::Key_Return);

    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                  Text(sendora::ids::kConfirmTransfer, "Labels.vpk"),
                                  Text(sendora::ids::kNoPrinter),
                                  Text(sendora::ids::kUndeliveredPrinters,
                                       "QL Back Room: " + Text(sendora::ids::kCausePortRefused))}));
    EXPECT_TRUE(dialog->isVisible());  // as after any failure
    EXPECT_EQ(StoredFiles(), 1);       // the live printer received its file
}

TEST_F(MainDialogTest, EnterOnTheTransferButtonTransfersToo) {
    StartPrinter();
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog();
    PathField(*dialog)->setText(QString::fromStdString(package.string()));
    sendora::MessageBox::ArmScript({MsgAnswer::Yes, MsgAnswer::Ok});

    // Here Enter goes to the button that has the key, not through the path field.
    QTest::keyClick(Button(*dialog, 2003), Qt::Key_Return);

    EXPECT_EQ(dialog->result(), sendora::IDOK);
    EXPECT_EQ(StoredLastFilePath(), package.string());
    EXPECT_EQ(StoredFiles(), 1);
}

TEST_F(MainDialogTest, AnsweringNoLeavesTheDialogOpenWithNoFurtherMessage) {
    StartPrinter();
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog();
    PathField(*dialog)->setText(QString::fromStdString(package.string()));
    // A single answer is enough, because No must end the matter without another box.
    sendora::MessageBox::ArmScript({MsgAnswer::No});

    Button(*dialog, 2003)->click();

    EXPECT_EQ(TakeMessages(),
              std::vector<std::string>{Text(sendora::ids::kConfirmTransfer, "Labels.vpk")});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(PathField(*dialog)->text().toStdString(), package.string());
    // A path is not stored when the question was answered with No, so the next start would not
    // offer it.
    EXPECT_EQ(StoredLastFilePath(), "");
    EXPECT_EQ(StoredFiles(), 0);
}

// The field holds a valid package, so the missing printer is the sole reason for the message. The
// question does not appear at all, which means the printer is checked before the user is asked.
TEST_F(MainDialogTest, NoPrinterShowsTheMessageAndAsksNothing) {
    NoPrinter();
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog();
    PathField(*dialog)->setText(QString::fromStdString(package.string()));

    QTest::keyClick(PathField(*dialog), Qt::Key_Return);

    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Text(sendora::ids::kNoPrinter)});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainDialogTest, FailuresAreReportedAndTheDialogStays) {
    StartPrinter();
    const fs::path notPackage = m_packages / "notes.txt";
    std::ofstream(notPackage) << "text";
    // With a trusted key installed, an unsigned package is refused before the question.
    InstallTrustedKey();
    const fs::path unsigned_ = MakePackage("Labels.vpk");
    auto dialog = OpenDialog();
    // One dialog goes through all three failures in turn, so each must leave it ready for the next
    // try. The text file is reported as no package, not as unsigned, although a key is installed.
    // The signature message has two gaps, filled with the file name and then the reason.
    for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
             {(m_packages / "missing.vpk").string(), Text(sendora::ids::kPackageNotFound)},
             {notPackage.string(), Text(sendora::ids::kNotAPackage, "notes.txt")},
             {unsigned_.string(),
              sendora::FormatText(Text(sendora::ids::kSignatureRefused),
                                  {"Labels.vpk", Text(sendora::ids::kSignatureMissing)})}}) {
        PathField(*dialog)->setText(QString::fromStdString(path));
        Button(*dialog, 2003)->click();
        // TakeMessages also empties the list, so each round sees just its own message.
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{message}) << path;
        EXPECT_TRUE(dialog->isVisible()) << path;
    }
    EXPECT_EQ(StoredLastFilePath(), "");
}

TEST_F(MainDialogTest, DroppingThreeFilesLeavesTheLastPathAndStartsNothing) {
    StartPrinter();
    std::vector<fs::path> files;
    QList<QUrl> urls;
    // The order matters: c.vpk is added last and is the path expected in the field.
    for (const char* name : {"a.vpk", "b.vpk", "c.vpk"}) {
        files.push_back(MakePackage(name));
        urls << QUrl::fromLocalFile(QString::fromStdString(files.back().string()));
    }
    auto dialog = OpenDialog();
    // The events hold only a pointer to this object, so it must outlive both of them.
    QMimeData data;
    data.setUrls(urls);
    // The point lies inside the path field, but the events go to the dialog, which therefore has
    // to take the drop itself.
    const QPointF inside(PathField(*dialog)->geometry().center());

    QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &enter);
    // Qt delivers a real drop only to a widget that accepted the drag first, so this is checked
    // apart from the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &drop);

    EXPECT_EQ(PathField(*dialog)->text().toStdString(), files.back().string());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(StoredFiles(), 0);
}

TEST_F(MainDialogTest, BrowseOpensWhereTheRulesSay) {
    const fs::path package = MakePackage("Labels.vpk");
    const fs::path otherFolder = m_root.Root() / "elsewhere";
    fs::create_directories(otherFolder);

    struct Case {
        const char* what;
        std::string field;
        std::string stored;
        fs::path directory;
        std::string selected;
    };
    const std::vector<Case> cases = {
        {"field names a file", package.string(), (otherFolder / "x.vpk").string(), m_packages,
         "Labels.vpk"},
        {"stored file gone, its folder kept", "", (otherFolder / "gone.vpk").string(), otherFolder,
         ""},
        {"nothing usable", (m_packages / "typo.vpk").string(),
         (m_root.Root() / "no-folder" / "gone.vpk").string(), m_programFolder, ""},
    };
    for (const Case& c : cases) {
        StoreLastFilePath(c.stored);
        auto dialog = OpenDialog();
        // Replaces whatever the dialog put into the field when it opened.
        PathField(*dialog)->setText(QString::fromStdString(c.field));
        sendora::BrowseStart seen;
        QStringList filters;
        // The hook stands in for the file chooser and records what it would have been given. It
        // refers to variables of this round, so it is set anew in each one.
        CVPK_TransferDlg::SetFileDialogHook(
            [&](const sendora::BrowseStart& start, const QStringList& offered) {
                seen = start;
                filters = offered;
                return QString();  // Cancel
            });
        Button(*dialog, 2001)->click();
        EXPECT_EQ(seen.directory.toStdString(), c.directory.string()) << c.what;
        EXPECT_EQ(seen.selectFile.toStdString(), c.selected) << c.what;
        // Cancel must leave the typed text alone, even one that names no file.
        EXPECT_EQ(PathField(*dialog)->text().toStdString(), c.field) << c.what;
        // The bracket pattern matches the extension in any mix of cases, such as Labels.VPK.
        EXPECT_EQ(filters, (QStringList{"Transfer Package file (*.vpk) (*.[vV][pP][kK])",
                                        "All Files  (*.*) (*)"}));
    }
}

TEST_F(MainDialogTest, EnterOnBrowsePutsTheChosenFileIntoTheFieldOnly) {
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog();
    CVPK_TransferDlg::SetFileDialogHook([&](const sendora::BrowseStart&, const QStringList&) {
        return QString::fromStdString(package.string());
    });
    // Enter must press Browse and not Transfer; the empty message list below shows that no
    // question came up.
    QTest::keyClick(Button(*dialog, 2001), Qt::Key_Return);
    EXPECT_EQ(PathField(*dialog)->text().toStdString(), package.string());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    // Choosing a file does not store its path.
    EXPECT_EQ(StoredLastFilePath(), "");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainDialogTest, TheStoredPathIsShownOnlyWhileItsFileExists) {
    const fs::path package = MakePackage("Labels.vpk");
    StoreLastFilePath(package.string());
    // The temporary dialog lives until the end of this statement, so the field pointer is still
    // valid when its text is read.
    EXPECT_EQ(PathField(*OpenDialog())->text().toStdString(), package.string());

    fs::remove(package);
    // A second dialog is needed, because the stored path is looked at when a dialog opens.
    auto dialog = OpenDialog();
    EXPECT_EQ(PathField(*dialog)->text().toStdString(), "");
}

TEST_F(MainDialogTest, EscapeAndExitEndTheDialogWithCancel) {
    for (const bool viaEscape : {true, false}) {
        CVPK_TransferDlg dialog(m_ui, m_connection);
        // The timer is set before DoModal, which blocks, and fires in its event loop. Escape is
        // sent to the path field, so it also has to pass from there to the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            if (viaEscape) {
                QTest::keyClick(PathField(dialog), Qt::Key_Escape);
            } else {
                Button(dialog, 2)->click();
            }
        });
        EXPECT_EQ(dialog.DoModal(), sendora::IDCANCEL) << viaEscape;
    }
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

// The INI texts as the dialogs apply them: the whole text read, warning 101 at the limit.
TEST_F(MainDialogTest, CustomTextsFromTheIniFile) {
    struct Case {
        const char* key;
        std::size_t length;
        bool warned;
        std::size_t shownLength;  // 0: the template text stays
    };
    // The warning starts at 200 characters for MainMsg and at 80 for SubMsg, but the text is still
    // shown. Only a longer MainMsg is cut: of 300 characters the first 259 appear. An empty value
    // gives neither a warning nor a change.
    const std::vector<Case> cases = {
        {"MainMsg", 199, false, 199}, {"MainMsg", 200, true, 200}, {"MainMsg", 300, true, 259},
        {"MainMsg", 0, false, 0},     {"SubMsg", 79, false, 79},   {"SubMsg", 80, true, 80},
    };
    for (const Case& c : cases) {
        std::string value;
        // Cycling letters show where a cut was made. The first 259 of 300 begin with "a", while
        // the last 259 would begin at index 41, which is 41 % 26 = 15, a "p".
        for (std::size_t i = 0; i < c.length; ++i) value.push_back(static_cast<char>('a' + i % 26));
        WriteIni(std::string("[MSG]\n") + c.key + "=" + value + "\n");
        const bool main = std::string(c.key) == "MainMsg";
        std::unique_ptr<CVPK_TransferDlg> dialog;
        // MainMsg belongs to label 1010 of the main dialog, SubMsg to label 1011 of the simple
        // one.
        if (main) {
            dialog = std::make_unique<CVPK_TransferDlg>(m_ui, m_connection);
        } else {
            dialog = std::make_unique<sendora::CVPK_TransferSimpleDlg>(m_ui, m_connection);
        }
        auto* label = qobject_cast<QLabel*>(FindControl(dialog.get(), main ? 1010 : 1011));
        ASSERT_NE(label, nullptr);
        // Read before InitDialog, which may replace it; the case with an empty value compares
        // against it.
        const QString templateText = label->text();
        dialog->InitDialog();

        const auto messages = TakeMessages();
        EXPECT_EQ(messages, c.warned ? std::vector<std::string>{Text(sendora::ids::kIniTextTooLong)}
                                     : std::vector<std::string>{})
            << c.key << " " << c.length;
        if (c.shownLength == 0) {
            EXPECT_EQ(label->text(), templateText);
        } else {
            EXPECT_EQ(label->text().toStdString(), value.substr(0, c.shownLength))
                << c.key << " " << c.length;
        }
    }
}

}  // namespace
}  // namespace dialogs_test
